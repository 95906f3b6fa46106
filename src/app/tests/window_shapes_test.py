#!/usr/bin/env python3
"""The Shapes tab and the parts list in the real program's window, with the X server's pointer
and keyboard (xdotool): on the "Box with lid" sample, a click on the Box tile adds a box, and the
new box's row is renamed in the tree with F2, typed keys and Enter. Both edits are read back
through `open_project`, one revision each. With QM_SCREENSHOTS set, the window's screenshots are
written there.

Usage: window_shapes_test.py PATH_TO_QUILLMERE (on a display, with a session bus)."""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_flow_test import (build_sample_by_click, check, click_element, run_on_fresh_data, screenshot,  # noqa: E402
                              wait_for)

OPENED = ("const done = arguments[arguments.length - 1];"
          "__quillmereShell.invoke('list_projects', {})"
          ".then((l) => __quillmereShell.invoke('open_project', {id: l[0].id}))"
          ".then((p) => done({count: p.revisionCount, features: p.recipe.features.map((f) =>"
          " ({id: f.id, name: f.name || null, kind: f.shape && f.shape.kind}))}), (e) => done(String(e)));")

TAB = "[...document.querySelectorAll('[role=tab]')].find((t) => t.textContent.trim() === '{}')"
BOX_TILE = "document.querySelector('.tile[data-item=\"box\"]')"
RENAMED = "Base plate"


def row(path):
    return f"document.querySelector('[role=treeitem][data-path=\"{path}\"]')"


def opened_after(driver, count, seconds=60):
    """The design as stored once it has more than `count` revisions (or as it is at the end)."""
    end = time.time() + seconds
    now = driver.run_async(OPENED)
    while time.time() < end and not (isinstance(now, dict) and now.get("count", 0) > count):
        time.sleep(0.2)
        now = driver.run_async(OPENED)
    return now


def add_and_rename(driver):
    build_sample_by_click(driver)
    check("the home screen has closed", wait_for(driver, "return !document.querySelector('.home')", 30))
    before = opened_after(driver, 0)
    check("the sample reads back", isinstance(before, dict), str(before))
    if not isinstance(before, dict):
        return

    check("a real click opens the Shapes tab", click_element(driver, TAB.format("Shapes")))
    check("the Box tile shows its picture",
          wait_for(driver, f"const t = {BOX_TILE}; return !!t && !!t.querySelector('img')", 60))
    screenshot(driver, "window-shapes-tiles.png")
    check("a real click on the Box tile", click_element(driver, BOX_TILE))
    added = opened_after(driver, before["count"])
    known = {f["id"] for f in before["features"]}
    new = [f for f in added.get("features", []) if f["id"] not in known] if isinstance(added, dict) else []
    check("the click stores one revision",
          isinstance(added, dict) and added.get("count") == before["count"] + 1, f"{before} -> {added}")
    check("the revision adds one box", len(new) == 1 and new[0]["kind"] == "box", str(new))
    if len(new) != 1:
        return
    box = new[0]["id"]

    check("a real click opens the Parts tab", click_element(driver, TAB.format("Parts")))
    check("the tree shows the new box", wait_for(driver, f"return !!({row(box)})", 30))
    check("a real click selects its row", click_element(driver, row(box)))
    check("the row is selected",
          wait_for(driver, f"const r = {row(box)}; return !!r && r.getAttribute('aria-selected') === 'true'"
                           " && document.activeElement === r", 20))
    subprocess.run(["xdotool", "key", "F2"], check=True)
    check("F2 starts renaming the row",
          wait_for(driver, "const f = document.querySelector('.row-rename');"
                           " return !!f && document.activeElement === f", 20))
    # The field starts with the whole name selected: typing replaces it.
    subprocess.run(["xdotool", "type", "--delay", "40", RENAMED], check=True)
    check("the field holds the typed name",
          wait_for(driver, f"return (document.querySelector('.row-rename') || {{}}).value === '{RENAMED}'", 20))
    subprocess.run(["xdotool", "key", "Return"], check=True)
    renamed = opened_after(driver, added["count"])
    check("Enter stores one revision",
          isinstance(renamed, dict) and renamed.get("count") == added["count"] + 1, f"{added} -> {renamed}")
    names = {f["id"]: f["name"] for f in renamed.get("features", [])} if isinstance(renamed, dict) else {}
    check("the box has its new name", names.get(box) == RENAMED, str(names))
    check("the row shows the new name",
          wait_for(driver, f"const r = {row(box)}; return !!r && r.textContent.includes('{RENAMED}')", 20))
    screenshot(driver, "window-shapes-renamed.png")


if __name__ == "__main__":
    sys.exit(run_on_fresh_data(sys.argv[1], "shapes", add_and_rename))
