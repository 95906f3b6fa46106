#!/usr/bin/env python3
"""The page's recipe logic in the real program's window (WebKitGTK): with the page's debug hook
("page-debug") on, a box from the catalogue is added through the page's own store beside the
"Box with lid" sample and selected with the lid. The lid is a separate print object, which Group
refuses with its reason; once the lid is back in the model (an edit through the store), a real
click (xdotool) on the tool strip's Group groups the two, and the back end's committed revision
is read back through `open_project`. Then the table of search, recipe-check and id-making cases in
web/tests/engines/cases.json is asked of WebKitGTK: its answers are the ones fixed there, which
Chromium gives too (web/tests/e2e/engines.test.ts). With QM_SCREENSHOTS set, the window's
screenshot is written there.

Usage: window_recipe_test.py PATH_TO_QUILLMERE (on a display, with a session bus)."""

import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from webdriver_test import finish  # noqa: E402
from window_flow_test import (data_folder, reload_with_hook, SAMPLE, build_sample_by_click, Program,  # noqa: E402
                              check, click_element, failures, screenshot, wait_for)

CASES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../web/tests/engines/cases.json")

# The open design as the back end has it: its revision count and its top-level parts, a group
# as its id with its parts' ids.
OPENED = ("const done = arguments[arguments.length - 1];"
          "const wb = window.__quillmerePage.objects.workbench;"
          "__quillmereShell.invoke('open_project', {id: wb.store.getState().project.id})"
          ".then((p) => done({count: p.revisionCount, parts: p.recipe.features.map((f) =>"
          " f.shape && f.shape.kind === 'group' ? [f.id, f.shape.features.map((g) => g.id)] : f.id)}),"
          " (e) => done(String(e)));")

# A tile's click on the catalogue's box, through the page's own edit pipeline; the new part's id.
ADD_BOX = ("const done = arguments[arguments.length - 1];"
           "const {objects, lib} = window.__quillmerePage; const wb = objects.workbench;"
           "const s = wb.store.getState(); const box = lib.LIBRARY.find((i) => i.id === 'box');"
           "const before = lib.allIds(s.recipe);"
           "if (!wb.applyEdit(lib.clickIntent(s.recipe, box, null, s.project.report, []))) {"
           " done('refused: ' + (s.notice && s.notice.text)); } else {"
           " wb.whenEditsSaved().then(() => done([...lib.allIds(wb.store.getState().recipe)]"
           ".filter((id) => !before.has(id))), (e) => done(String(e))); }")

GROUP = "document.querySelector('[data-tool=\"group\"]')"


def main():
    program = sys.argv[1]
    with open(CASES, encoding="utf-8") as f:
        cases = json.load(f)
    with data_folder("recipe") as (_, env), Program(program, env) as app:
        driver = app.driver
        build_sample_by_click(driver)
        check("the design shows again with the page's hook",
              reload_with_hook(driver, "page-debug", "__quillmerePage"))
        before = driver.run_async(OPENED)
        check("the sample reads back with its lid",
              isinstance(before, dict) and any((p[0] if isinstance(p, list) else p) == "lid" for p in before["parts"]),
              str(before))

        added = driver.run_async(ADD_BOX)
        check("the page's store adds one box", isinstance(added, list) and len(added) == 1, str(added))
        box = added[0] if isinstance(added, list) and added else "box1"
        select = f"window.__quillmerePage.objects.workbench.select({json.dumps([box, 'lid'])}); return null;"
        driver.run(select)
        # The sample's lid is a separate print object, which no group may hold: Group says so.
        check("Group gives the lid's reason",
              wait_for(driver, f"const b = {GROUP}; return !!b && b.getAttribute('aria-disabled') === 'true'"
                               " && b.getAttribute('data-tip-detail') === 'Separate print objects can’t go into"
                               " a group.'", 30),
              str(driver.run(f"const b = {GROUP}; return b && b.outerHTML")))
        joined = driver.run_async(
            "const done = arguments[arguments.length - 1];"
            "const {objects, lib} = window.__quillmerePage; const wb = objects.workbench;"
            "wb.applyEdit(lib.separateObjectIntent(wb.store.getState().recipe, 'lid', false));"
            "wb.whenEditsSaved().then(() => done(true), (e) => done(String(e)));")
        check("the lid goes back into the model", joined is True, str(joined))
        driver.run(select)
        check("Group is offered for the box and the lid",
              wait_for(driver, f"const b = {GROUP}; return !!b && !b.hasAttribute('aria-disabled')", 30),
              str(driver.run(f"const b = {GROUP}; return b && b.outerHTML")))
        check("a real click on Group", click_element(driver, GROUP))
        after = before
        for _ in range(300):
            after = driver.run_async(OPENED)
            if isinstance(after, dict) and isinstance(before, dict) and after["count"] >= before["count"] + 3:
                break
            time.sleep(0.2)
        check("the back end commits the box, the lid's change and the group",
              isinstance(after, dict) and isinstance(before, dict) and after["count"] == before["count"] + 3,
              f"{before} -> {after}")
        groups = [p for p in (after["parts"] if isinstance(after, dict) else []) if isinstance(p, list)]
        check("the committed group holds the box and the lid",
              any(sorted(g[1]) == sorted([box, "lid"]) for g in groups), str(after))
        screenshot(driver, "window-recipe-group.png")

        for case in cases:
            got = driver.run("const lib = window.__quillmerePage.lib; " + case["script"])
            check(f"WebKitGTK: {case['name']}", got == case["want"], f"got {got!r}, want {case['want']!r}")
    return finish(failures)


if __name__ == "__main__":
    sys.exit(main())
