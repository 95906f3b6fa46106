import { describe, expect, it } from "vitest";
import { clampWidth, gridColumns, keyedWidth } from "./layout";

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
