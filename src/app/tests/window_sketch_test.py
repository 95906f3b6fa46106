#!/usr/bin/env python3
"""The Sketch tool and the Print tab in the real program's window, with the X server's pointer
(xdotool): on the "Box with lid" sample, K starts a sketch, a click on the Rectangle button
chooses the tool (the button must be the element under its own centre), two clicks on the bed
draw a rectangle and a click on "Make part" stores it as an extruded part, read back through
`open_project`. A click on the Print tab then shows its panel. Points are projected with the
stage's debug hook ("viewport-debug"). With QM_SCREENSHOTS set, the window's screenshots are
written there.

Usage: window_sketch_test.py PATH_TO_QUILLMERE (on a display, with a session bus)."""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from webdriver_test import finish  # noqa: E402
from window_flow_test import (data_folder, reload_with_hook, build_sample_by_click, Program,  # noqa: E402
                              check, click_element, failures, screenshot, wait_for, window_id)
from window_tools_test import OPENED, project, xdo  # noqa: E402

BUTTON = ("[...document.querySelectorAll('[role=toolbar][aria-label=\"Sketch\"] button')]"
          ".find((b) => b.textContent.trim().startsWith('{}'))")
MAKE = ("[...document.querySelectorAll('[role=dialog] button')]"
        ".find((b) => b.textContent.trim() === 'Make part')")
TAB = "[...document.querySelectorAll('[role=tab]')].find((t) => t.textContent.trim().startsWith('{}'))"
# Whether the element is the one the window finds under its own centre (nothing covers it).
ON_TOP = ("const e = {}; if (!e) return false; const r = e.getBoundingClientRect();"
          " const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);"
          " return !!hit && (hit === e || e.contains(hit));")


def text_shown(driver, text, seconds=20):
    return wait_for(driver, f"return document.body.innerText.includes({text!r})", seconds)


def click_model(driver, point):
    at = project(driver, point)
    check(f"the bed point {point} is on screen", at is not None)
    if at is not None:
        xdo("mousemove", "--sync", "--window", window_id(), str(round(at[0])), str(round(at[1])))
        time.sleep(0.3)
        xdo("click", "1")


def sketch_and_print(driver):
    build_sample_by_click(driver)
    check("the design shows again with the hook",
          reload_with_hook(driver, "viewport-debug", "__quillmereViewport"))
    time.sleep(1.5)
    before = driver.run_async(OPENED)
    check("the design reads back", isinstance(before, dict), str(before))
    if not isinstance(before, dict):
        return

    xdo("mousemove", "--sync", "--window", window_id(), "20", "300")
    xdo("key", "k")
    rectangle = BUTTON.format("Rectangle")
    check("K shows the sketch tools", wait_for(driver, f"return !!({rectangle})", 20))
    check("the Rectangle button is on top under its centre", driver.run(ON_TOP.format(rectangle)) is True)
    check("a real click on Rectangle", click_element(driver, rectangle))
    check("the click chooses the rectangle",
          wait_for(driver, f"return ({rectangle}).getAttribute('aria-pressed') === 'true'", 20))
    check("the rectangle's first step is told", text_shown(driver, "Click a corner of the rectangle on the bed."))
    screenshot(driver, "window-sketch-tools.png")
    click_model(driver, [-40, -60, 0])
    check("the second step is told",
          text_shown(driver, "Click the opposite corner, or type the width (Tab: the height)."))
    click_model(driver, [-20, -45, 0])
    check("the make card opens", wait_for(driver, f"return !!({MAKE})", 30))
    time.sleep(1.0)
    screenshot(driver, "window-sketch-make.png")
    check("a real click on Make part", click_element(driver, MAKE))
    after = before
    for _ in range(150):
        after = driver.run_async(OPENED)
        if isinstance(after, dict) and after.get("count") != before.get("count"):
            break
        time.sleep(0.2)
    check("Make part stores one revision",
          isinstance(after, dict) and after.get("count") == before["count"] + 1, f"{before} -> {after}")

    print_tab = TAB.format("Print")
    check("a real click opens the Print tab", click_element(driver, print_tab))
    check("the Print tab shows its filament slots", text_shown(driver, "Filament slots", 30))
    time.sleep(1.0)
    screenshot(driver, "window-print-tab.png")


def main():
    with data_folder("sketch") as (_, env), Program(sys.argv[1], env) as app:
        sketch_and_print(app.driver)
    return finish(failures)


if __name__ == "__main__":
    sys.exit(main())
