import { describe, expect, it } from "vitest";
import {
  alignLabel,
  alignSides,
  alignMoves,
  alignPlane,
  alignReference,
  apartDots,
  distributeMoves,
  dropMoves,
  flipParts,
  negateScalar,
  quotedNames,
  type PartBox,
} from "./arrange";
import type { Recipe } from "../../../recipe/types";
import type { Vec3 } from "../../stage/camera";
import type { Box } from "../../../recipe/snap";

const part = (path: string, min: Vec3, max: Vec3, locked = false): PartBox => ({
  path,
  box: { min, max },
  locked,
  name: path,
});

describe("align", () => {
  const a = part("a", [0, 0, 0], [10, 10, 10]);
  const b = part("b", [20, 0, 5], [24, 4, 9]);

  it("one part's bottom goes onto the bed even when aligning to the selection", () => {
    const lifted = part("a", [0, 0, 4], [10, 10, 14]);
    const ref = alignReference([lifted], "selection", [256, 256, 256], false);
    expect(ref.bed).toBe(true);
    expect(alignMoves([lifted], ref.box, 2, "min")!.get("a")).toEqual([0, 0, -4]);
  });

  it.each<[string, number, "min" | "center" | "max", Record<string, Vec3>]>([
    ["left sides", 0, "min", { b: [-20, 0, 0] }],
    ["right sides", 0, "max", { a: [14, 0, 0] }],
    ["middles", 2, "center", { b: [0, 0, -2] }],
  ])("to the selection: %s", (_, axis, side, expected) => {
    const ref = alignReference([a, b], "selection", [256, 256, 256], false);
    expect(Object.fromEntries(alignMoves([a, b], ref.box, axis, side)!)).toEqual(expected);
  });

  it("locked parts never move, and nothing is offered when every part is there", () => {
    const ref = alignReference([a, { ...b, locked: true }], "selection", [256, 256, 256], false);
    expect(alignMoves([a, { ...b, locked: true }], ref.box, 0, "min")).toBeNull();
  });

  it.each<[number, "min" | "center" | "max", boolean, boolean, string]>([
    [2, "min", true, false, 'Align "Box" onto the bed'],
    [0, "max", true, false, 'Align "Box" to the bed’s right'],
    [2, "min", true, true, 'Align "Box" onto the workplane'],
    [2, "center", true, true, 'Align "Box" to the workplane’s surface'],
    [1, "center", true, true, 'Align "Box" to the workplane’s Y origin'],
    [1, "min", false, false, 'Align "Box" front'],
  ])("label for axis %s %s (bed %s, workplane %s)", (axis, side, bed, workplane, label) =>
    expect(alignLabel('"Box"', axis, side, bed, workplane)).toBe(label),
  );

  it.each<[string, boolean, boolean, string[][], string]>([
    [
      "the selection",
      false,
      false,
      [
        ["min", "center", "max"],
        ["min", "center", "max"],
        ["min", "center", "max"],
      ],
      'Align "Box" bottom',
    ],
    ["the bed", true, false, [["min", "center", "max"], ["min", "center", "max"], ["min"]], 'Align "Box" onto the bed'],
    ["a workplane", true, true, [["center"], ["center"], ["min"]], 'Align "Box" onto the workplane'],
  ])("dots toward %s, and the z dot's label", (_, bed, workplane, sides, zLabel) => {
    expect([0, 1, 2].map((axis) => alignSides(axis, bed, workplane))).toEqual(sides);
    expect(alignLabel('"Box"', 2, alignSides(2, bed, workplane)[0]!, bed, workplane)).toBe(zLabel);
  });
});

describe("align dots on screen", () => {
  const dot = (axis: number, x: number, y: number) => ({ id: `${axis}:${x},${y}`, axis, x, y });
  it.each([
    ["all apart: every dot stays", [dot(0, 0, 0), dot(0, 50, 0), dot(1, 0, 50)], [0, 1, 2]],
    // Looking down onto the bed: the z axis's three dots fall on one spot; the first one stays.
    [
      "an axis towards the viewer",
      [dot(0, 0, 0), dot(0, 60, 0), dot(2, 100, 100), dot(2, 100, 104), dot(2, 101, 108)],
      [0, 1, 2],
    ],
    // The end of x's line and the start of y's meet at the box's corner: the later axis gives way.
    ["two axes meeting at a corner", [dot(0, 0, 0), dot(0, 80, 0), dot(1, 85, 6), dot(1, 85, 80)], [0, 1, 3]],
    // The bed's single z dot stays, the crowded x line keeps only its first dot.
    ["a crowded axis beside a single dot", [dot(0, 0, 0), dot(0, 5, 0), dot(2, 100, 0)], [0, 2]],
  ])("%s", (_name, dots, kept) => {
    expect(apartDots(dots)).toEqual(kept.map((i) => dots[i]));
  });
});

describe("distribute", () => {
  const gapsAfter = (parts: PartBox[], moves: Map<string, Vec3>) => {
    const moved = parts
      .map((p) => {
        const d = moves.get(p.path)?.[0] ?? 0;
        return [p.box.min[0] + d, p.box.max[0] + d] as const;
      })
      .sort((x, y) => x[0] - y[0]);
    return moved.slice(1).map((m, i) => m[0] - moved[i]![1]);
  };

  it.each<[string, PartBox[], number]>([
    [
      "apart",
      [part("a", [0, 0, 0], [10, 1, 1]), part("b", [12, 0, 0], [15, 1, 1]), part("c", [40, 0, 0], [50, 1, 1])],
      13.5,
    ],
    [
      "overlapping: negative gaps",
      [part("a", [0, 0, 0], [10, 1, 1]), part("b", [2, 0, 0], [12, 1, 1]), part("c", [6, 0, 0], [16, 1, 1])],
      -7,
    ],
  ])("by gaps, %s", (_, parts, gap) => {
    const gaps = gapsAfter(parts, distributeMoves(parts, 0, "gaps"));
    for (const g of gaps) expect(g).toBeCloseTo(gap);
  });

  it("by centres keeps the ends and spaces the middles", () => {
    const parts = [part("a", [0, 0, 0], [2, 1, 1]), part("b", [3, 0, 0], [5, 1, 1]), part("c", [18, 0, 0], [20, 1, 1])];
    expect(Object.fromEntries(distributeMoves(parts, 0, "centers"))).toEqual({ b: [6, 0, 0] });
  });

  it.each<[string, PartBox[], string]>([
    [
      "two parts",
      [part("a", [0, 0, 0], [1, 1, 1]), part("b", [0, 0, 0], [1, 1, 1])],
      "Select three or more parts to distribute them.",
    ],
    [
      "locked parts",
      [
        part("a", [0, 0, 0], [1, 1, 1], true),
        part("b", [0, 0, 0], [1, 1, 1], true),
        part("c", [0, 0, 0], [1, 1, 1], true),
      ],
      "“a”, “b” and “c” are locked, so the parts can’t be spread out.",
    ],
  ])("refused: %s", (_, parts, sentence) => expect(() => distributeMoves(parts, 0, "gaps")).toThrow(sentence));

  it("names: two joined by and", () => expect(quotedNames(["a", "b"])).toBe("“a” and “b”"));
});

describe("drop", () => {
  it("moves floating parts down and leaves the rest", () => {
    const moves = dropMoves([
      part("a", [0, 0, 5], [1, 1, 6]),
      part("b", [0, 0, 0], [1, 1, 1]),
      part("c", [0, 0, 3], [1, 1, 4], true),
    ]);
    expect(Object.fromEntries(moves)).toEqual({ a: [0, 0, -5] });
  });
  it("nothing when everything is on the bed", () =>
    expect(dropMoves([part("a", [0, 0, 1e-7], [1, 1, 1])]).size).toBe(0));
});

describe("flip", () => {
  it.each<[string, unknown, unknown]>([
    ["a missing value (default 0)", undefined, 0],
    ["a number", 5, -5],
    ["zero", 0, 0],
    ["a bare name", "w", "-w"],
    ["a minus before a bare name", "-w", "w"],
    ["a minus before one parenthesised expression", "-(a+b)", "a+b"],
    ["a minus before two parenthesised expressions", "-(a)+(b)", "-(-(a)+(b))"],
    ["anything else", "w/2 + 1", "-(w/2 + 1)"],
    ["a parameter reference", { param: "w" }, { param: "w", scale: -1 }],
    [
      "a parameter reference with scale and offset",
      { param: "w", scale: 2, offset: 3 },
      { param: "w", scale: -2, offset: -3 },
    ],
  ])("negating %s", (_, value, expected) => expect(negateScalar(value)).toEqual(expected));

  it("a missing value with a default becomes the negated default", () => expect(negateScalar(undefined, 1)).toBe(-1));

  const recipe = (feature: Record<string, unknown>): Recipe => ({
    title: "t",
    features: [{ id: "p", op: "add", shape: { kind: "box", size: [10, 4, 2] }, ...feature }],
  });

  it("a part turned 90° about z flipped along x negates its local y scale", () => {
    const out = flipParts(recipe({ at: [5, 0, 0], rotate: [0, 0, 90] }), ["p"], [5, 0, 0], [1, 0, 0]);
    const f = out.features![0]!;
    expect(f.scale).toEqual([1, -1, 1]);
    expect(f.rotate).toEqual([0, 0, 90]);
    expect(f.at).toEqual([5, 0, 0]);
  });

  it("a flip across a plane off the part moves it to the mirrored place", () => {
    const out = flipParts(recipe({ at: [2, 3, 0] }), ["p"], [10, 0, 0], [1, 0, 0]);
    expect(out.features![0]!.at).toEqual([18, 3, 0]);
    expect(out.features![0]!.scale).toEqual([-1, 1, 1]);
  });

  it("a linear pattern's step is negated on the flipped axis", () => {
    const out = flipParts(
      recipe({ pattern: { kind: "linear", count: 3, step: [5, 0, 0] } }),
      ["p"],
      [0, 0, 0],
      [1, 0, 0],
    );
    expect((out.features![0]!.pattern as { step: unknown[] }).step).toEqual([-5, 0, 0]);
  });

  it("a locked part is refused", () =>
    expect(() => flipParts(recipe({ locked: true }), ["p"], [0, 0, 0], [1, 0, 0])).toThrow(
      "“Box” is locked, so it can’t be flipped.",
    ));
});

describe("the alignment's target plane", () => {
  const a = part("a", [0, 0, 0], [10, 10, 10]);
  const b = part("b", [20, 2, 5], [24, 4, 9]);
  it.each<[string, PartBox[], Box, number, "min" | "center" | "max", Vec3[]]>([
    [
      "left sides: at the selection's left, across its y and z",
      [a, b],
      { min: [0, 0, 0], max: [24, 10, 10] },
      0,
      "min",
      [
        [0, 0, 0],
        [0, 10, 0],
        [0, 10, 10],
        [0, 0, 10],
      ],
    ],
    [
      "onto the bed: the bed's floor, spanning the bed and the part beyond it",
      [part("a", [120, -5, 4], [140, 5, 14])],
      { min: [-128, -128, 0], max: [128, 128, 256] },
      2,
      "min",
      [
        [-128, -128, 0],
        [140, -128, 0],
        [140, 128, 0],
        [-128, 128, 0],
      ],
    ],
    [
      "middles in y",
      [a, b],
      { min: [0, 0, 0], max: [24, 10, 10] },
      1,
      "center",
      [
        [0, 5, 0],
        [24, 5, 0],
        [24, 5, 10],
        [0, 5, 10],
      ],
    ],
  ])("%s", (_, parts, reference, axis, side, corners) => {
    expect(alignPlane(parts, reference, axis, side)).toEqual(corners);
    // The previewed parts' sides land on that plane.
    const moves = alignMoves(parts, reference, axis, side)!;
    for (const p of parts) {
      const d = moves.get(p.path)?.[axis] ?? 0;
      const s =
        side === "min"
          ? p.box.min[axis]!
          : side === "max"
            ? p.box.max[axis]!
            : (p.box.min[axis]! + p.box.max[axis]!) / 2;
      expect(s + d).toBeCloseTo(corners[0]![axis]!, 9);
    }
  });
});
