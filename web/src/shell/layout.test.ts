import { describe, expect, it } from "vitest";
import type { WorkbenchState } from "../workbench/state";
import { clampWidth, fitAttribute, gridColumns, keyedWidth, nextFit, statusOverflows } from "../workbench/layout";
import { stageAction } from "./Stage";

const panel = (open: boolean, width: number) => ({ tab: "x", open, width });

describe("the workbench grid's columns", () => {
  it.each([
    ["wide, both open", panel(true, 264), panel(true, 340), false, "264px minmax(0, 1fr) 340px"],
    ["wide, left closed", panel(false, 264), panel(true, 340), false, "44px minmax(0, 1fr) 340px"],
    ["wide, right closed", panel(true, 300), panel(false, 500), false, "300px minmax(0, 1fr) 44px"],
    [
      "narrow: the left is a rail, the right at most 300",
      panel(true, 264),
      panel(true, 340),
      true,
      "44px minmax(0, 1fr) 300px",
    ],
    [
      "narrow, a slim right panel keeps its width",
      panel(true, 264),
      panel(true, 280),
      true,
      "44px minmax(0, 1fr) 280px",
    ],
    ["narrow, right closed", panel(true, 264), panel(false, 340), true, "44px minmax(0, 1fr) 44px"],
  ])("%s", (_name, left, right, narrow, columns) => {
    expect(gridColumns(left, right, narrow)).toBe(columns);
  });
});

describe("resizer clamps", () => {
  it.each([
    ["within range", "left", 300, 1600, 340, 300],
    ["below the left range", "left", 100, 1600, 340, 220],
    ["above the left range", "left", 9999, 1600, 340, 420],
    ["the right range", "right", 600, 1600, 264, 560],
    ["the stage keeps 380 px", "right", 560, 1100, 264, 456],
    ["the stage's room below the minimum still gives the range's minimum", "right", 560, 700, 264, 280],
  ] as const)("%s", (_name, side, width, windowWidth, other, expected) => {
    expect(clampWidth(side, width, windowWidth, other)).toBe(expected);
  });

  it.each([
    ["left, towards the stage", "left", "ArrowRight", false, 280],
    ["left, away", "left", "ArrowLeft", false, 248],
    ["left, Shift", "left", "ArrowRight", true, 328],
    ["right, towards the stage", "right", "ArrowLeft", false, 280],
    ["right, away with Shift", "right", "ArrowRight", true, 200],
    ["another key", "left", "ArrowUp", false, null],
  ] as const)("arrow keys: %s", (_name, side, key, shift, expected) => {
    expect(keyedWidth(side, 264, key, shift)).toBe(expected);
  });
});

describe("the status bar's fitting", () => {
  it.each([
    [0, ""],
    [1, "colors"],
    [2, "colors grams"],
    [3, "colors grams label"],
    [4, "colors grams label"],
  ])("%i steps read %j", (taken, attribute) => {
    expect(fitAttribute(taken)).toBe(attribute);
  });

  it.each([
    ["room for everything", 400, [120, 80], 12, true, false],
    ["the left side's room counts while it shows something", 300, [120, 80], 12, true, true],
    ["no left side, no room kept for it", 300, [120, 80], 12, false, false],
    ["exactly full", 320, [120, 80], 12, true, false],
    ["hidden items take no gap", 224, [120, 0, 80, 0], 12, false, false],
    ["one pixel short", 319, [120, 80], 12, true, true],
  ])("%s", (_, room, right, gap, leftShown, overflows) => {
    expect(statusOverflows(room, right, gap, leftShown)).toBe(overflows);
  });

  it.each([
    ["overflowing takes a step at this width", [], 500, true, [500]],
    ["overflowing again takes the next", [500], 480, true, [500, 480]],
    ["no more than the last step", [500, 480, 460], 400, true, [500, 480, 460]],
    ["fitting at the same width keeps the steps", [500, 480], 480, false, [500, 480]],
    ["wider than the last step gives it back", [500, 480], 490, false, [500]],
    ["narrower and fitting keeps them", [500], 300, false, [500]],
    ["nothing taken stays so", [], 900, false, []],
  ])("%s", (_, taken, room, overflowing, next) => {
    expect(nextFit(taken, room, overflowing)).toEqual(next);
  });
});

describe("the status's button", () => {
  const state = (job: WorkbenchState["job"], tab = "inspector", open = true) =>
    ({ job, right: { tab, open, width: 340 } }) as unknown as WorkbenchState;
  it.each([
    ["a chat turn with the inspector shown", state({ kind: "chat", status: "Thinking…" }), "chat"],
    ["a chat turn with the right panel closed", state({ kind: "chat", status: "Thinking…" }, "chat", false), "chat"],
    ["a chat turn with the chat shown", state({ kind: "chat", status: "Thinking…" }, "chat"), null],
    ["an import", state({ kind: "import", status: "Reading knob.stl…" }), "cancel"],
    ["a sample build", state({ kind: "sample", status: "Building the Wall hook sample…" }), "cancel"],
    ["an export", state({ kind: "export", status: "Exporting…" }), null],
    ["an edit", state({ kind: "edit", status: "Saving…" }), null],
    ["nothing running", state(null), null],
  ])("%s", (_, s, action) => {
    expect(stageAction(s)).toBe(action);
  });
});
