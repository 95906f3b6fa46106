#!/usr/bin/env python3
"""The appearance chosen in the real program's window, as a person chooses it: real pointer
clicks (xdotool, through the X server) open Settings from the home screen and pick "Dark"; the
window's theme and the page turn dark at once, and both start dark after a restart. On the way,
Settings and About name the graphics the back end found, never the name WebKitGTK puts in place
of the real renderer's. WebKitWebDriver only starts the program and reads the page; it never
clicks. With QM_SCREENSHOTS set, the window's screenshots are written there.

Usage: window_appearance_test.py PATH_TO_QUILLMERE (on a display, with a session bus)."""

import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from webdriver_test import finish  # noqa: E402
from window_flow_test import data_folder, Program, check, click_element, failures, screenshot, wait_for  # noqa: E402

# The home screen's Settings button, the Settings dialog, and its "Dark" theme choice.
HOME_SETTINGS = ("[...document.querySelectorAll('dialog.home button')]"
                 ".find((b) => b.textContent.trim() === 'Settings')")
DIALOG = "document.querySelector('dialog.settings[open]')"
DARK = ("[...document.querySelectorAll('dialog.settings[open] label.theme-choice')]"
        ".find((l) => l.querySelector('.choice-name')?.textContent === 'Dark')")
PAGE_DARK = "document.documentElement.getAttribute('data-theme') === 'dark'"
# The Graphics section's adapter name (its first text, before the tier badge), the button that
# opens About, and About's version information.
GPU_NAME = "(document.querySelector('dialog.settings[open] .gpu-name')?.firstChild?.textContent.trim() ?? '')"
BAR_SETTINGS = "document.querySelector('.topbar button[aria-label=\"Settings\"]')"
ABOUT = ("[...document.querySelectorAll('dialog.settings[open] button')]"
         ".find((b) => b.textContent.trim() === 'About & licenses')")
VERSION_INFO = "(document.querySelector('dialog[open] pre.about-info')?.textContent ?? '')"
# WebKitGTK answers WebGL's renderer queries with these in place of the real renderer.
MASKED = ("Apple GPU", "WebKit WebGL")


def window_theme(driver):
    """The window's own theme, as the shell reports it to the page."""
    return driver.run_async("const done = arguments[arguments.length - 1];"
                            "__quillmereShell.window.theme().then(done, (e) => done('failed: ' + e));")


def painted_screenshot(driver, name):
    """A screenshot once the page has drawn two frames since the last change."""
    driver.run_async("const done = arguments[arguments.length - 1];"
                     "requestAnimationFrame(() => requestAnimationFrame(() => done(null)));")
    screenshot(driver, name)


def graphics_named(driver, shot):
    """Settings' Graphics section names an adapter once the back end answered, and not a masked
    name; the section's screenshot is taken."""
    check("Settings names the graphics processor",
          wait_for(driver, f"const n = {GPU_NAME}; return n !== '' && n !== 'Unknown graphics processor'", 30),
          str(driver.run(f"return {GPU_NAME}")))
    name = driver.run(f"return {GPU_NAME}")
    check("the name is not the one WebKitGTK masks the renderer with", name not in MASKED, str(name))
    driver.run("document.querySelector('dialog.settings[open] .gpu-name')?.scrollIntoView({block: 'center'});"
               " return null;")
    painted_screenshot(driver, shot)


def main():
    program = sys.argv[1]
    # A light desktop, so that only the choice can make the window dark.
    with data_folder("appearance") as (data, env):
        with Program(program, env) as first:
            driver = first.driver
            check("the page says it is ready", wait_for(driver, "return window.__quillmereReady === true", 60))
            check("the page starts light", wait_for(driver, "return document.documentElement"
                                                            ".getAttribute('data-theme') === 'light'", 30))
            check("the home screen offers Settings", wait_for(driver, f"return !!({HOME_SETTINGS})", 30))
            check("a real click opens Settings", click_element(driver, HOME_SETTINGS)
                  and wait_for(driver, f"return !!({DIALOG})", 30))
            check("Settings shows the themes", wait_for(driver, f"return !!({DARK})", 30))
            graphics_named(driver, "window-graphics-light.png")
            check("a real click chooses Dark", click_element(driver, DARK))
            check("the page turns dark at once", wait_for(driver, f"return {PAGE_DARK}", 10))
            check("Dark is the checked choice",
                  driver.run(f"return ({DARK}).querySelector('input').checked") is True)
            check("the window's theme turns dark", window_theme(driver) == "dark", str(window_theme(driver)))
            painted_screenshot(driver, "window-appearance-dark.png")

        with open(os.path.join(data, "data", "settings.json")) as f:
            stored = json.load(f).get("appearance")
        check("the settings keep Dark", stored == "dark", str(stored))

        with Program(program, env) as second:
            driver = second.driver
            check("the page is ready again", wait_for(driver, "return window.__quillmereReady === true", 60))
            check("the page starts dark after the restart", wait_for(driver, f"return {PAGE_DARK}", 30),
                  str(driver.run("return document.documentElement.getAttribute('data-theme')")))
            check("the window's theme is dark after the restart", window_theme(driver) == "dark",
                  str(window_theme(driver)))
            painted_screenshot(driver, "window-appearance-restarted.png")
            check("a real click opens Settings again", click_element(driver, BAR_SETTINGS)
                  and wait_for(driver, f"return !!({DIALOG})", 30))
            graphics_named(driver, "window-graphics-dark.png")
            driver.run(f"({ABOUT})?.scrollIntoView({{block: 'center'}}); return null;")
            check("a real click opens About", click_element(driver, ABOUT)
                  and wait_for(driver, f"return {VERSION_INFO}.includes('GPU: ')", 30))
            info = driver.run(f"return {VERSION_INFO}")
            check("About's version information names no masked renderer",
                  not any(masked in str(info) for masked in MASKED), str(info))
            painted_screenshot(driver, "window-about-dark.png")
    return finish(failures)


if __name__ == "__main__":
    sys.exit(main())
