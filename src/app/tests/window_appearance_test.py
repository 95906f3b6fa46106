#!/usr/bin/env python3
"""The appearance chosen in the real program's window, as a person chooses it: real pointer
clicks (xdotool, through the X server) open Settings from the home screen and pick "Dark"; the
window's theme and the page turn dark at once, and both start dark after a restart. On the way,
Settings and About name the graphics the back end found, never the name WebKitGTK puts in place
of the real renderer's. In both themes the check boxes and radio buttons are drawn as the page
draws them, not as the GTK theme would: unchecked ones in the colours of the page around them,
checked ones in the accent. WebKitWebDriver only starts the program and reads the page; it never
clicks. With QM_SCREENSHOTS set, the window's screenshots are written there.

Usage: window_appearance_test.py PATH_TO_QUILLMERE (on a display, with a session bus)."""

import base64
import json
import os
import struct
import sys
import zlib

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


def png_pixels(data):
    """(width, height, rows of RGB tuples) of a non-interlaced 8-bit RGB or RGBA PNG."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    at, chunks, header = 8, [], None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            chunks.append(body)
        at += 12 + length
    width, height, depth, colour, _, _, interlace = header
    assert depth == 8 and colour in (2, 6) and interlace == 0, f"unexpected PNG form {header}"
    step = 3 if colour == 2 else 4
    raw = zlib.decompress(b"".join(chunks))
    stride = width * step
    rows, previous, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            left = line[i - step] if i >= step else 0
            up = previous[i]
            corner = previous[i - step] if i >= step else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append([tuple(line[i:i + 3]) for i in range(0, stride, step)])
        previous = line
    return width, height, rows


def luminance(rgb):
    def lin(v):
        v /= 255
        return v / 12.92 if v <= 0.03928 else ((v + 0.055) / 1.055) ** 2.4
    r, g, b = (lin(c) for c in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


# Probes beside the Settings dialog's own radios: a check box of each state, as every check box
# of the page is drawn (Settings itself has only switches).
ADD_PROBES = ("const at = document.querySelector('dialog.settings[open] #settings-appearance');"
              " for (const checked of [false, true]) {"
              "   const box = document.createElement('input'); box.type = 'checkbox';"
              "   box.checked = checked; box.className = 'appearance-probe'; at.prepend(box); }"
              " at.scrollIntoView({block: 'start'}); return null;")
# Each control's box in the window's pixels, whether it is checked, and the page's background.
CONTROLS = ("const ratio = devicePixelRatio;"
            " const boxes = [...document.querySelectorAll('dialog.settings[open] .accent-choice input,"
            " dialog.settings[open] input.appearance-probe')].map((e) => {"
            "   const r = e.getBoundingClientRect();"
            "   return {type: e.type, checked: e.checked, left: r.left * ratio, top: r.top * ratio,"
            "           right: r.right * ratio, bottom: r.bottom * ratio}; });"
            " return boxes;")


def controls_drawn(driver, theme, shot):
    """In the theme, unchecked check boxes and radios are as dark (or light) as the page, and
    checked ones stand apart from them."""
    driver.run(ADD_PROBES)
    painted_screenshot(driver, shot)
    boxes = driver.run(CONTROLS)
    width, height, rows = png_pixels(base64.b64decode(driver.s("GET", "/screenshot")))
    kinds = {(b["type"], b["checked"]) for b in boxes}
    check(f"{theme}: Settings shows check boxes and radios of both states",
          kinds >= {("checkbox", False), ("checkbox", True), ("radio", False), ("radio", True)}, str(kinds))

    def mean(b):
        # The inside of the control, its border left out.
        pixels = [rows[y][x] for y in range(int(b["top"]) + 3, int(b["bottom"]) - 3)
                  for x in range(int(b["left"]) + 3, int(b["right"]) - 3) if 0 <= x < width and 0 <= y < height]
        return tuple(sum(p[i] for p in pixels) / max(1, len(pixels)) for i in range(3))

    for b in boxes:
        inside = luminance(mean(b))
        if b["checked"]:
            continue
        dark_enough = inside < 0.25 if theme == "dark" else inside > 0.6
        check(f"{theme}: an unchecked {b['type']} is drawn in the page's own colours",
              dark_enough, f"luminance {inside:.2f} inside {b}")
    for kind in ("checkbox", "radio"):
        on = [mean(b) for b in boxes if b["type"] == kind and b["checked"]]
        off = [mean(b) for b in boxes if b["type"] == kind and not b["checked"]]
        if on and off:
            apart = max(abs(a - c) for a, c in zip(on[0], off[0]))
            check(f"{theme}: a checked {kind} stands apart from an unchecked one", apart > 40,
                  f"{on[0]} against {off[0]}")
    driver.run("document.querySelectorAll('.appearance-probe').forEach((e) => e.remove()); return null;")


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
            controls_drawn(driver, "light", "window-controls-light.png")
            check("a real click chooses Dark", click_element(driver, DARK))
            check("the page turns dark at once", wait_for(driver, f"return {PAGE_DARK}", 10))
            check("Dark is the checked choice",
                  driver.run(f"return ({DARK}).querySelector('input').checked") is True)
            check("the window's theme turns dark", window_theme(driver) == "dark", str(window_theme(driver)))
            painted_screenshot(driver, "window-appearance-dark.png")
            controls_drawn(driver, "dark", "window-controls-dark.png")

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
