#!/usr/bin/env python3
"""An export through the real program's window and the real GTK save dialog: the "Box with lid"
sample is built, the top bar's Export opens the export dialog (without Bambu Studio it opens on
the slicer 3MF), "Export…" shows GTK's save dialog, and xdotool types a path into it as a person
does. The file is written there and the page's notice names it. Pointer clicks and keys go
through the X server; WebKitWebDriver only starts the program and reads the page. With
QM_SCREENSHOTS set, the window's screenshots are written there.

Usage: window_export_test.py PATH_TO_QUILLMERE (on a display, with a session bus)."""

import json
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from webdriver_test import finish  # noqa: E402
from window_flow_test import (data_folder, SAMPLE, build_sample_by_click, Program, check, click_element,  # noqa: E402
                              failures, screenshot, wait_for)

# The title the back end gives the export's save dialog.
SAVE_TITLE = "Export the displayed model"

EXPORT_BUTTON = "document.querySelector('button.export-button')"
EXPORT_ACTION = ("[...document.querySelectorAll('dialog[open] button')]"
                 ".find((b) => b.textContent === 'Export…')")


def xdo(*args):
    return subprocess.run(["xdotool", *args], check=True, capture_output=True, text=True).stdout


def save_dialog(seconds):
    """The GTK save dialog's window, once it is mapped, or None."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", SAVE_TITLE],
                               capture_output=True, text=True)
        if found.stdout.split():
            return found.stdout.split()[-1]
        time.sleep(0.2)
    return None


def main():
    program = sys.argv[1]
    with data_folder("export") as (data, env):
        out = os.path.join(data, "out")
        os.makedirs(out)
        target = os.path.join(out, "box.3mf")
        env.pop("QUILLMERE_BAMBU_STUDIO", None)
        with Program(program, env) as app:
            driver = app.driver
            build_sample_by_click(driver)
            check("the saved model shows", wait_for(driver, "return !!document.querySelector('.save-status')", 60))
            check("a click on Export opens the dialog", click_element(driver, EXPORT_BUTTON)
                  and wait_for(driver, f"return !!({EXPORT_ACTION})", 30))
            check("the dialog opens on the slicer 3MF without Bambu Studio",
                  wait_for(driver, "const r = [...document.querySelectorAll('input[name=export-format]')]"
                                   ".find((i) => i.checked); return !!r && r.value === '3mf';", 60))
            check("the export is not blocked",
                  wait_for(driver, f"const b = {EXPORT_ACTION}; return !!b && !b.disabled;", 60))
            screenshot(driver, "window-export-dialog.png")
            check("a click on “Export…” asks where to save", click_element(driver, EXPORT_ACTION))
            dialog = save_dialog(60)
            check("GTK's save dialog appears", dialog is not None)
            if dialog is None:
                return finish(failures)
            check("the page says it waits for the dialog",
                  wait_for(driver, "return (document.querySelector('.export-progress') || {}).textContent"
                                   " === 'Choose where to save it…'", 30))
            # The name field has the focus with the suggested name selected; a whole path there
            # saves into that folder.
            xdo("windowfocus", "--sync", dialog)
            time.sleep(0.5)
            xdo("key", "--clearmodifiers", "ctrl+a")
            xdo("type", "--delay", "20", target)
            xdo("key", "--clearmodifiers", "Return")
            notice = f"Saved — {target}"
            check("the page's notice names the file",
                  wait_for(driver, f"return document.body.innerText.includes({json.dumps(notice)})", 120))
            check("the file is written there", os.path.isfile(target) and os.path.getsize(target) > 0)
            if os.path.isfile(target):
                with open(target, "rb") as f:
                    check("it is a zip package", f.read(2) == b"PK")
            check("the export dialog is closed", wait_for(driver, f"return !({EXPORT_ACTION})", 30))
            screenshot(driver, "window-export-saved.png")
    return finish(failures)


if __name__ == "__main__":
    sys.exit(main())
