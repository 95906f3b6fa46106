import { describe, expect, it } from "vitest";
import { checkRecipe } from "./check";
import type { Recipe, Shape } from "./types";
import {
  defaultRim,
  EDGE_TEXTS,
  edgeInfo,
  largestBevel,
  largestRim,
  rimCheck,
  withBevel,
  withCorners,
  withRim,
  withRimSize,
} from "./edges";
import { lockedSize, outlineCount } from "../inspector/ShapeExtras";

const none = {};
const recipeWith = (shape: Shape): Recipe =>
  ({ version: 3, title: "T", features: [{ id: "p", op: "add", shape }] }) as unknown as Recipe;

describe("edges", () => {
  it.each([
    ["box", { kind: "box", size: [10, 20, 5] }, "box", true, 5, 5],
    ["cylinder", { kind: "cylinder", radius: 4, height: 10 }, "round", false, 10, 4],
    ["tube", { kind: "tube", radius: 10, wall: 2, height: 8 }, "round", false, 8, 1],
    ["hexagon", { kind: "polygon", sides: 6, radius: 10, height: 3 }, "prism", true, 3, 10 * Math.cos(Math.PI / 6)],
    ["star", { kind: "star", points: 5, outer: 10, inner: 5, height: 3 }, "prism", true, 3, null],
    ["text", { kind: "text", text: "A", size: 10, depth: 2 }, "prism", false, 2, null],
  ] as const)("a %s's figure, corners, height and room", (_, shape, figure, corners, height, half) => {
    const info = edgeInfo(shape as unknown as Shape, none)!;
    expect([info.figure, info.corners, info.height]).toEqual([figure, corners, height]);
    if (half === null) expect(info.half).toBeNull();
    else expect(info.half).toBeCloseTo(half, 9);
  });
  it("has none for a sphere", () => expect(edgeInfo({ kind: "sphere", radius: 3 }, none)).toBeNull());

  it.each([
    ["a box's top", { kind: "box", size: [40, 40, 10] }, "top", 1],
    ["a box's bottom", { kind: "box", size: [40, 40, 10] }, "bottom", 0.5],
    ["a thin cylinder's top: a quarter of its radius", { kind: "cylinder", radius: 1.5, height: 10 }, "top", 0.75],
    ["10 mm letters: 0.4", { kind: "text", text: "A", size: 10, depth: 2 }, "top", 0.4],
    ["tiny letters: at least 0.1", { kind: "text", text: "A", size: 1, depth: 2 }, "top", 0.1],
    [
      "what the top leaves of a low box",
      { kind: "box", size: [40, 40, 1.2], edges: { top: { kind: "fillet", size: 1 } } },
      "bottom",
      0.2,
    ],
    [
      "no room when the top takes the height",
      { kind: "box", size: [40, 40, 1], edges: { top: { kind: "fillet", size: 1 } } },
      "bottom",
      0,
    ],
  ] as const)("starts %s rim at its default", (_, shape, t, size) => {
    const s = shape as unknown as Shape;
    expect(defaultRim(s, t, edgeInfo(s, none)!, none)).toBeCloseTo(size, 9);
  });

  it("refuses a 3 mm bottom chamfer under a 3 mm top fillet on a 10 × 20 × 5 box", () => {
    const box = withRim(
      withRimSize(withRim({ kind: "box", size: [10, 20, 5] }, "top", "fillet", none), "top", 3),
      "bottom",
      "chamfer",
      none,
    );
    const check = rimCheck(box, "bottom", edgeInfo(box, none)!, none);
    expect(check(3)).toBe("The top and bottom rims together can be at most the height, 5.00 mm.");
    expect(check(2)).toBeNull();
    // The recipe check agrees at both sizes.
    expect(checkRecipe(recipeWith(withRimSize(box, "bottom", 3)))).not.toBeNull();
    expect(checkRecipe(recipeWith(withRimSize(box, "bottom", 2)))).toBeNull();
  });

  it("limits rims and corners to the room across, and the bevel to the smallest side", () => {
    const box: Shape = { kind: "box", size: [10, 20, 5] };
    const largest = largestRim(edgeInfo(box, none)!)!;
    expect(largest).toBe(4.99);
    expect(largestBevel(box, none)).toBeCloseTo(2.49, 9);
    expect(checkRecipe(recipeWith(withCorners(box, largest, none)))).toBeNull();
    expect(checkRecipe(recipeWith(withCorners(box, 5, none)))).not.toBeNull();
    expect(largestRim(edgeInfo({ kind: "star", points: 5, outer: 10, inner: 5, height: 3 }, none)!)).toBeUndefined();
  });

  it.each([
    [
      "a rim on a bevelled box ends the bevel",
      () => withRim({ kind: "box", size: [10, 10, 10], bevel: 1 }, "top", "fillet", none),
      { kind: "box", size: [10, 10, 10], edges: { top: { kind: "fillet", size: 1 } } },
    ],
    [
      "a chamfer keeps the fillet's size",
      () =>
        withRim(
          { kind: "box", size: [10, 10, 10], edges: { top: { kind: "fillet", size: 2 } } },
          "top",
          "chamfer",
          none,
        ),
      { kind: "box", size: [10, 10, 10], edges: { top: { kind: "chamfer", size: 2 } } },
    ],
    [
      "sharpening the last rim removes edges",
      () =>
        withRim(
          { kind: "cylinder", radius: 5, height: 5, edges: { top: { kind: "fillet", size: 1 } } },
          "top",
          "sharp",
          none,
        ),
      { kind: "cylinder", radius: 5, height: 5 },
    ],
    [
      "a bevel replaces rims and corners",
      () =>
        withBevel(
          { kind: "box", size: [10, 10, 10], corners: 1, edges: { top: { kind: "fillet", size: 1 } } },
          2,
          none,
        ),
      { kind: "box", size: [10, 10, 10], bevel: 2 },
    ],
    [
      "corners 0 remove the key",
      () => withCorners({ kind: "extrude", height: 2, outline: [], corners: 1 }, 0, none),
      { kind: "extrude", height: 2, outline: [] },
    ],
    [
      "corners on a box end its bevel",
      () => withCorners({ kind: "box", size: [10, 10, 10], bevel: 1 }, 1, none),
      { kind: "box", size: [10, 10, 10], corners: 1 },
    ],
  ] as const)("%s", (_, run, expected) => {
    expect(run()).toEqual(expected);
  });

  it("names the rim that takes the room", () => {
    expect(EDGE_TEXTS.noRoom("top")).toBe("No room: the top rim takes the whole height");
  });
});

describe("the drawing's size and the outline row", () => {
  it.each([
    ["width follows at the drawing's aspect", 0, 30, 0.5, [60, 30], [30, 15]],
    ["depth sets the width, to 3 decimals", 1, 10, 3, [60, 180], [3.333, 10]],
    ["an unknown aspect keeps the other side", 0, 30, null, [60, 30], [30, 30]],
    ["an expression keeps the other side", 0, "w", 0.5, [60, 30], ["w", 30]],
  ] as const)("%s", (_, side, value, aspect, current, expected) => {
    expect(lockedSize(side, value, aspect, [...current], {})).toEqual(expected);
  });

  it.each([
    [
      [
        [0, 0],
        [1, 0],
        [1, 1],
      ],
      "3 points",
    ],
    [[[0, 0], { arc: { center: [0, 0], radius: 1, from: 0, to: 90 } }, [1, 1]], "2 points · 1 arc"],
    [[[0, 0]], "1 point"],
    [undefined, "0 points"],
  ])("counts %j as %s", (entries, text) => {
    expect(outlineCount(entries)).toBe(text);
  });
});
