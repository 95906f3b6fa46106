#!/usr/bin/env python3
"""The screens a person meets first, in the real program's window at the wider sizes people use
(1400 × 900 and 1600 × 1000), light and dark: the welcome screen, the workbench with a part
selected, the print check, the export dialog and Settings, each reached by real pointer clicks
(xdotool, through the X server). Dark is chosen as the Settings dialog stores it. On each size and
theme the page fills the window, and the inspector's unchecked check boxes are drawn in the
page's own colours, not solid as the GTK theme would draw them. With QM_SCREENSHOTS set, each
screen's screenshot is written there ("window-screen-{screen}-{width}-{theme}.png").

Usage: window_screens_test.py PATH_TO_QUILLMERE (on a display, with a session bus)."""

import base64
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from webdriver_test import finish  # noqa: E402
from window_appearance_test import luminance, painted_screenshot, png_pixels  # noqa: E402
from window_flow_test import (SAMPLE, Program, check, click_element, data_folder, failures,  # noqa: E402
                              wait_for, window_id)

SIZES = ((1400, 900), (1600, 1000))

HOME_BUTTON = "document.querySelector('.topbar button[aria-label=\"Quillmere home\"]')"
FIRST_PART = "document.querySelector('[role=\"tree\"][aria-label=\"Parts\"] [role=\"treeitem\"]')"
INSPECTOR_TAB = "document.querySelector('[role=\"tab\"][data-tab=\"inspector\"]')"
PRINT_TAB = "document.querySelector('[role=\"tab\"][data-tab=\"print\"]')"
PRINT_DONE = "return !!document.querySelector('.print-tile strong')"
EXPORT = ("[...document.querySelectorAll('.topbar button')]"
          ".find((b) => b.textContent.trim() === 'Export' || b.getAttribute('aria-label') === 'Export')")
EXPORT_DIALOG = "return !!document.querySelector('dialog.export-dialog[open]')"
SETTINGS = "document.querySelector('.topbar button[aria-label=\"Settings\"]')"
SETTINGS_DIALOG = "return !!document.querySelector('dialog.settings[open]')"
NO_DIALOG = "return !document.querySelector('dialog[open]')"
# The inspector's unchecked check boxes (Hidden, Locked, Separate print object), in the window's
# pixels.
UNCHECKED = ("const ratio = devicePixelRatio;"
             " return [...document.querySelectorAll('[role=\"tabpanel\"] input[type=\"checkbox\"]:not(.switch)')]"
             "  .filter((e) => !e.checked && e.getClientRects().length > 0).map((e) => {"
             "   const r = e.getBoundingClientRect();"
             "   return {left: r.left * ratio, top: r.top * ratio, right: r.right * ratio, bottom: r.bottom * ratio}; });")


def resize(driver, width, height):
    """Sizes the window as a person drags it; whether the page then has that size."""
    subprocess.run(["xdotool", "windowsize", "--sync", window_id(), str(width), str(height)], check=False)
    return wait_for(driver, f"return innerWidth === {width} && innerHeight === {height}", 30)


def shot(driver, screen, width, theme):
    painted_screenshot(driver, f"window-screen-{screen}-{width}-{theme}.png")


def unchecked_drawn(driver, width, theme):
    """The inspector's unchecked check boxes are as dark (or light) as the page inside."""
    boxes = driver.run(UNCHECKED)
    check(f"{width} {theme}: the inspector shows unchecked check boxes", bool(boxes), str(boxes))
    _, _, rows = png_pixels(base64.b64decode(driver.s("GET", "/screenshot")))
    for b in boxes:
        pixels = [rows[y][x] for y in range(int(b["top"]) + 3, int(b["bottom"]) - 3)
                  for x in range(int(b["left"]) + 3, int(b["right"]) - 3)]
        inside = luminance(tuple(sum(p[i] for p in pixels) / max(1, len(pixels)) for i in range(3)))
        ok = inside < 0.25 if theme == "dark" else inside > 0.6
        check(f"{width} {theme}: an unchecked check box is drawn in the page's colours", ok,
              f"luminance {inside:.2f} inside {b}")


def closed_by_click(driver):
    """Closes the open dialog by a real click on its close button."""
    return (click_element(driver, "document.querySelector('dialog[open] button[aria-label=\"Close\"]')")
            and wait_for(driver, NO_DIALOG, 10))


def screens(driver, width, theme):
    """The workbench, the print check, the export dialog and Settings, each by real clicks."""
    check(f"{width} {theme}: a real click selects a part", click_element(driver, FIRST_PART))
    check(f"{width} {theme}: a real click opens the Inspector", click_element(driver, INSPECTOR_TAB))
    time.sleep(0.5)
    shot(driver, "workbench", width, theme)
    unchecked_drawn(driver, width, theme)
    check(f"{width} {theme}: a real click opens the print check",
          click_element(driver, PRINT_TAB) and wait_for(driver, PRINT_DONE, 180))
    time.sleep(0.5)
    shot(driver, "print-check", width, theme)
    check(f"{width} {theme}: a real click opens the export dialog",
          click_element(driver, EXPORT) and wait_for(driver, EXPORT_DIALOG, 30))
    time.sleep(0.5)
    shot(driver, "export", width, theme)
    check(f"{width} {theme}: its close button closes the export dialog", closed_by_click(driver))
    check(f"{width} {theme}: a real click opens Settings",
          click_element(driver, SETTINGS) and wait_for(driver, SETTINGS_DIALOG, 30))
    time.sleep(0.5)
    shot(driver, "settings", width, theme)
    check(f"{width} {theme}: its close button closes Settings", closed_by_click(driver))
    check(f"{width} {theme}: a real click brings the Inspector back", click_element(driver, INSPECTOR_TAB))


def appearance(driver, theme):
    """The theme as the Settings dialog stores it, from the page's next start; whether the page
    shows it after a reload."""
    driver.run(f"localStorage.setItem('appearance', '{theme}'); return null;")
    driver.run_async("const done = arguments[arguments.length - 1];"
                     f"__quillmereShell.invoke('set_appearance', {{appearance: '{theme}'}})"
                     ".then(() => done(null), done);")
    driver.run("location.reload(); return null;")
    time.sleep(1)
    return wait_for(driver, "return window.__quillmereReady === true && document.documentElement"
                            f".getAttribute('data-theme') === '{theme}'", 120)


def main():
    program = sys.argv[1]
    for width, height in SIZES:
        with data_folder(f"screens-{width}") as (_, env):
            with Program(program, env) as app:
                driver = app.driver
                check("the page says it is ready", wait_for(driver, "return window.__quillmereReady === true", 60))
                check(f"{width}: the page takes the window's size", resize(driver, width, height),
                      str(driver.run("return [innerWidth, innerHeight]")))
                # The welcome screen of a first start, with no designs yet, in both themes.
                check(f"{width}: the welcome screen shows", wait_for(driver, f"return !!({SAMPLE})", 30))
                time.sleep(0.5)
                shot(driver, "welcome", width, "light")
                check(f"{width}: the page turns dark", appearance(driver, "dark"))
                # The page starts again on the new design the first start made: the home button
                # brings the welcome screen back.
                if not wait_for(driver, f"return !!({SAMPLE})", 10):
                    click_element(driver, HOME_BUTTON)
                check(f"{width} dark: the welcome screen shows", wait_for(driver, f"return !!({SAMPLE})", 30))
                time.sleep(0.5)
                shot(driver, "welcome", width, "dark")
                # The samples are offered once the back end has answered.
                check(f"{width}: the sample can be chosen",
                      wait_for(driver, f"const b = {SAMPLE}; return !!b && !b.disabled", 60))
                check(f"{width}: a real click builds the sample", click_element(driver, SAMPLE))
                check(f"{width}: the sample's parts are listed", wait_for(driver, f"return !!({FIRST_PART})", 180))
                check(f"{width}: the sample is drawn",
                      wait_for(driver, "return window.__quillmereFirstFrame === true", 180))
                check(f"{width}: the home screen has closed", wait_for(driver, NO_DIALOG, 30))
                screens(driver, width, "dark")
                check(f"{width}: the page turns light", appearance(driver, "light"))
                check(f"{width} light: the sample is drawn again",
                      wait_for(driver, f"return window.__quillmereFirstFrame === true && !!({FIRST_PART})", 180))
                check(f"{width} light: no dialog is open", wait_for(driver, NO_DIALOG, 30))
                screens(driver, width, "light")
    return finish(failures)


if __name__ == "__main__":
    sys.exit(main())
