#!/usr/bin/env python3
"""Photo mode in the real program's window (WebKitGTK on Mesa): the "Box with lid" sample is
built by a real click, Shift+P is pressed through the X server (xdotool), and the picture is
traced until the progress line says "Done". Photo mode is a chunk loaded on first use, with a
worker and its own shaders: this shows all three load under the page's content security policy
in the real web view, which Chromium through the loopback host cannot. With QM_SCREENSHOTS set,
the window is photographed there.

Usage: window_photo_test.py PATH_TO_QUILLMERE (on a display, with a session bus)."""

import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from webdriver_test import finish  # noqa: E402
from window_flow_test import (data_folder, SAMPLE, build_sample_by_click, Program, check, click_element,  # noqa: E402
                              failures, screenshot, wait_for, window_id)

# Policy violations and script errors from now on, kept on the page for the test to read.
WATCH = ("window.__photoTrouble = [];"
         " document.addEventListener('securitypolicyviolation',"
         "   (e) => __photoTrouble.push('policy: ' + e.violatedDirective + ' ' + e.blockedURI));"
         " addEventListener('error', (e) => __photoTrouble.push('error: ' + e.message));"
         " return null;")

PROGRESS = "return (document.querySelector('.photo-progress [role=status]') || {}).textContent || null"


def main():
    program = sys.argv[1]
    with data_folder("photo") as (_, env), Program(program, env) as app:
        driver = app.driver
        build_sample_by_click(driver, drawn=False)
        check("the sample is drawn", wait_for(driver, "return window.__quillmereFirstFrame === true"
                                                      " && !document.querySelector('.home')", 180))
        driver.run(WATCH)
        # The window's tier asks for 256 samples, many minutes in software: 16 show as much.
        driver.run("localStorage.setItem('photo-settings', JSON.stringify({samples: 16})); return null;")
        # Keys go to the focused page: a click on the viewport's empty corner gives it focus.
        corner = driver.run("const r = document.querySelector('.viewport-canvas canvas')"
                            ".getBoundingClientRect();"
                            " return [(r.left + 5) * devicePixelRatio, (r.top + 5) * devicePixelRatio];")
        win = window_id()
        subprocess.run(["xdotool", "mousemove", "--sync", "--window", win, str(round(corner[0])),
                        str(round(corner[1])), "click", "1"], check=True)
        subprocess.run(["xdotool", "key", "shift+p"], check=True)
        check("Shift+P opens photo mode",
              wait_for(driver, "return !!document.querySelector('dialog.photo-mode[open]')", 60),
              str(driver.run("return document.activeElement && document.activeElement.outerHTML.slice(0, 80)")))
        done = wait_for(driver, "return /^Done · \\d+ samples in \\d+:\\d\\d$/.test(("
                                + PROGRESS[len("return "):] + "))", 900)
        text = driver.run(PROGRESS)
        check("the picture is traced to the end", done, str(text))
        check("the progress line counts the 16 samples", bool(text and re.match(r"^Done · 16 samples", text)),
              str(text))
        trouble = driver.run("return window.__photoTrouble")
        check("nothing was refused by the page's policy, and no script failed", trouble == [], str(trouble))
        screenshot(driver, "window-photo-done.png")
    return finish(failures)


if __name__ == "__main__":
    sys.exit(main())
