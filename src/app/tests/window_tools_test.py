#!/usr/bin/env python3
"""The viewport's select tool in the real program's window, with the X server's pointer
(xdotool): WebDriver pointer actions lose button releases in WebKitGTK, so a drag is pressed,
moved and released by xdotool. The "Box with lid" sample is built, a click selects the lid, its
x arrow is dragged 100 px, and the committed revision is read back through `open_project`.
Points are projected with the stage's debug hook ("viewport-debug"). With QM_SCREENSHOTS set,
the window's screenshots are written there.

Usage: window_tools_test.py PATH_TO_QUILLMERE (on a display, with a session bus)."""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from webdriver_test import finish  # noqa: E402
from window_flow_test import (data_folder, reload_with_hook, SAMPLE, build_sample_by_click, Program,  # noqa: E402
                              check, click_element, failures, screenshot, wait_for, window_id)

# The page point of a model point, in device pixels, or null.
PROJECT = ("const v = window.__quillmereViewport; if (!v) return null;"
           " const r = v.stage.canvas.getBoundingClientRect(); const p = v.stage.tools.project(arguments[0]);"
           " return p ? [(r.left + p[0]) * devicePixelRatio, (r.top + p[1]) * devicePixelRatio] : null;")

# The x arrow's label point (60% along it), in device pixels, or null while the gizmo has none.
ARROW = ("const v = window.__quillmereViewport; if (!v) return null;"
         " const r = v.stage.canvas.getBoundingClientRect();"
         " const h = v.stage.tools.handlePoints().find((h) => h.key === 'move0');"
         " return h ? [(r.left + h.at[0]) * devicePixelRatio, (r.top + h.at[1]) * devicePixelRatio] : null;")

OPENED = ("const done = arguments[arguments.length - 1];"
          "__quillmereShell.invoke('list_projects', {})"
          ".then((l) => __quillmereShell.invoke('open_project', {id: l[0].id}))"
          ".then((p) => done({count: p.revisionCount,"
          " lid: JSON.stringify(p.recipe.features.find((f) => f.id === 'lid').at)}), (e) => done(String(e)));")


def xdo(*args):
    subprocess.run(["xdotool", *args], check=True)


def project(driver, point):
    return driver.s("POST", "/execute/sync", {"script": PROJECT, "args": [point]})


def main():
    program = sys.argv[1]
    with data_folder("tools") as (_, env), Program(program, env) as app:
        driver = app.driver
        build_sample_by_click(driver)
        check("the design shows again with the hook",
              reload_with_hook(driver, "viewport-debug", "__quillmereViewport"))
        time.sleep(1.5)
        before = driver.run_async(OPENED)
        check("the design reads back", isinstance(before, dict), str(before))
        lid = project(driver, [45, 0, 2.4])
        check("the lid is on screen", lid is not None)
        win = window_id()
        xdo("mousemove", "--sync", "--window", win, str(round(lid[0])), str(round(lid[1])), "click", "1")
        check("a click selects the lid",
              wait_for(driver, "return (document.querySelector('.status-hint') || {}).textContent"
                               " === '“Lid” selected'", 20))
        arrow = None
        for _ in range(100):
            arrow = driver.run(ARROW)
            if isinstance(arrow, list):
                break
            time.sleep(0.2)
        check("the gizmo offers the x arrow", isinstance(arrow, list),
              str(driver.run("return window.__quillmereViewport.stage.tools.handlePoints().map((h) => h.key)")))
        if not isinstance(arrow, list):
            return finish(failures)
        ratio = driver.run("return devicePixelRatio")
        x, y = round(arrow[0]), round(arrow[1])
        xdo("mousemove", "--sync", "--window", win, str(x), str(y))
        # The arrow is taken where the page last saw the pointer: let it see this move first.
        time.sleep(0.5)
        xdo("mousedown", "1")
        for step in range(1, 11):
            xdo("mousemove", "--sync", "--window", win, str(x + round(10 * step * ratio)), str(y))
            time.sleep(0.05)
        check("the readout shows beside the pointer",
              wait_for(driver, "return [...document.querySelectorAll('[data-label=\"readout\"]')]"
                               ".some((e) => e.textContent.startsWith('X '))", 30))
        screenshot(driver, "window-tools-drag.png")
        xdo("mouseup", "1")
        after = before
        for _ in range(150):
            after = driver.run_async(OPENED)
            if isinstance(after, dict) and after.get("count") != before.get("count"):
                break
            time.sleep(0.2)
        check("the release commits one revision",
              isinstance(after, dict) and after.get("count") == before.get("count", 0) + 1, str(after))
        check("the lid moved along x", isinstance(after, dict) and after.get("lid") != before.get("lid"),
              f"{before} -> {after}")
    return finish(failures)


if __name__ == "__main__":
    sys.exit(main())
