#!/usr/bin/env python3
"""The viewport's select tool in the real program's window, with the X server's pointer
(xdotool): WebDriver pointer actions lose button releases in WebKitGTK, so a drag is pressed,
moved and released by xdotool. The "Box with lid" sample is built, a click selects the lid, its
x arrow is dragged 100 px, and the committed revision is read back through `open_project`. Then a
dimension's slider is dragged and Ctrl+Z, pressed at once, takes that drag back.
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
          ".then((p) => done({count: p.revisionCount, number: p.revisionNumber,"
          " width: p.recipe.parameters.find((d) => d.id === 'width').value,"
          " lid: JSON.stringify(p.recipe.features.find((f) => f.id === 'lid').at)}), (e) => done(String(e)));")

# The Width slider's thumb and track end, in device pixels, or null while the model panel lacks it.
WIDTH_SLIDER = ("const e = document.querySelector('input[type=range][aria-label=\"Width slider\"]');"
                " if (!e) return null; const r = e.getBoundingClientRect();"
                " const at = (e.value - e.min) / (e.max - e.min);"
                " return [(r.left + 8 + at * (r.width - 16)) * devicePixelRatio,"
                " (r.top + r.height / 2) * devicePixelRatio];")


def polled(read, done, tries=150):
    """Reads again every 0.2 s until `done` holds for the answer, at most `tries` times; the
    last answer."""
    answer = read()
    for _ in range(tries):
        if done(answer):
            break
        time.sleep(0.2)
        answer = read()
    return answer


def opened_when(driver, done):
    """The design as `open_project` reads it once `done` holds for it (or after 30 s)."""
    return polled(lambda: driver.run_async(OPENED), lambda d: isinstance(d, dict) and done(d))


def pointed(driver, script):
    """The point `script` answers once it answers one (or after 20 s)."""
    return polled(lambda: driver.run(script), lambda p: isinstance(p, list), 100)


def xdo(*args):
    subprocess.run(["xdotool", *args], check=True)


def press_and_move(win, x, y, steps, step_px):
    """Presses the left button at (x, y) and moves right by `step_px` device pixels `steps` times."""
    xdo("mousedown", "1")
    for step in range(1, steps + 1):
        xdo("mousemove", "--sync", "--window", win, str(x + round(step_px * step)), str(y))
        time.sleep(0.05)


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
        arrow = pointed(driver, ARROW)
        check("the gizmo offers the x arrow", isinstance(arrow, list),
              str(driver.run("return window.__quillmereViewport.stage.tools.handlePoints().map((h) => h.key)")))
        if not isinstance(arrow, list):
            return finish(failures)
        ratio = driver.run("return devicePixelRatio")
        x, y = round(arrow[0]), round(arrow[1])
        xdo("mousemove", "--sync", "--window", win, str(x), str(y))
        # The arrow is taken where the page last saw the pointer: let it see this move first.
        time.sleep(0.5)
        press_and_move(win, x, y, 10, 10 * ratio)
        check("the readout shows beside the pointer",
              wait_for(driver, "return [...document.querySelectorAll('[data-label=\"readout\"]')]"
                               ".some((e) => e.textContent.startsWith('X '))", 30))
        screenshot(driver, "window-tools-drag.png")
        xdo("mouseup", "1")
        after = opened_when(driver, lambda d: d.get("count") != before.get("count"))
        check("the release commits one revision",
              isinstance(after, dict) and after.get("count") == before.get("count", 0) + 1, str(after))
        check("the lid moved along x", isinstance(after, dict) and after.get("lid") != before.get("lid"),
              f"{before} -> {after}")
        if not isinstance(after, dict):
            return finish(failures)

        # With nothing selected the model panel shows the dimensions and their sliders.
        xdo("key", "Escape")
        thumb = pointed(driver, WIDTH_SLIDER)
        check("the model panel shows the Width slider", isinstance(thumb, list))
        if not isinstance(thumb, list):
            return finish(failures)
        # The panel has just replaced the part's: read the thumb again once it has settled.
        time.sleep(0.5)
        thumb = pointed(driver, WIDTH_SLIDER)
        x, y = round(thumb[0]), round(thumb[1])
        xdo("mousemove", "--sync", "--window", win, str(x), str(y))
        time.sleep(0.5)
        press_and_move(win, x, y, 5, 8 * ratio)
        check("the drag moves the slider",
              wait_for(driver, "return document.querySelector('input[type=range][aria-label=\"Width slider\"]')"
                               f".value != {after['width']}", 30))
        xdo("mouseup", "1")
        xdo("key", "ctrl+z")
        dragged = opened_when(driver, lambda d: d.get("count") == after["count"] + 1)
        check("the slider's drag is one revision",
              isinstance(dragged, dict) and dragged.get("count") == after["count"] + 1, str(dragged))
        undone = opened_when(driver, lambda d: d.get("number") == after["number"])
        check("Ctrl+Z at once takes the drag back",
              isinstance(undone, dict) and undone.get("number") == after["number"]
              and undone.get("width") == after["width"], f"{after} -> {undone}")
        wait_for(driver, "return !(document.querySelector('.viewport-size')?.textContent ?? '').includes('Loading')", 20)
        screenshot(driver, "window-tools-slider-undone.png")
    return finish(failures)


if __name__ == "__main__":
    sys.exit(main())
