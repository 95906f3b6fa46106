import { describe, expect, it } from "vitest";
import type { Recipe } from "../../recipe/types";
import { box } from "../../testing/features";
import { fitBox, newPaths, outlineOf, pulseSteps, unionOf, type Bounds } from "./framing";
import { createCanvasMenuLending } from "../../workbench/viewport/canvas-seams";

const recipe: Recipe = {
  version: 3,
  title: "T",
  features: [
    box("a"),
    { id: "g", op: "add", shape: { kind: "group", features: [box("b"), box("c")] } },
    { id: "h", op: "add", shape: { kind: "group", features: [box("d")] } },
  ],
};

describe("framing new parts", () => {
  it.each<[string, string[], string[]]>([
    ["nothing new", ["a", "g", "g/b", "g/c", "h", "h/d"], []],
    ["a new group stands for its parts", ["a"], ["g", "h"]],
    ["a part added inside a group", ["a", "g", "g/b", "h", "h/d"], ["g/c"]],
  ])("%s", (_, before, fresh) => expect(newPaths(new Set(before), recipe)).toEqual(fresh));

  it("joins boxes, skipping missing ones", () => {
    expect(unionOf([{ min: [0, 0, 0], max: [1, 1, 1] }, null, { min: [-2, 0.5, 0], max: [0, 3, 4] }])).toEqual({
      min: [-2, 0, 0],
      max: [1, 3, 4],
    });
    expect(unionOf([null])).toBeNull();
  });

  it("outlines the box's twelve edges, grown on every side", () => {
    const lines = outlineOf({ min: [0, 0, 0], max: [10, 20, 30] }, 0.5, "#23645E", 0.5);
    expect(lines).toHaveLength(12);
    const xs = lines.flatMap((l) => [l.from[0], l.to[0]]);
    expect([Math.min(...xs), Math.max(...xs)]).toEqual([-0.5, 10.5]);
    expect(lines.every((l) => l.width === 2.4 && l.opacity === 0.5)).toBe(true);
  });

  it.each<[boolean, number[]]>([
    [false, [1, 5 / 6, 4 / 6, 3 / 6, 2 / 6, 1 / 6]],
    [true, [1, 1, 1, 1, 1, 1]],
  ])("pulses in six steps (reduced motion: %s)", (reduced, steps) =>
    pulseSteps(reduced).forEach((v, i) => expect(v).toBeCloseTo(steps[i]!, 9)),
  );
});

describe("the canvas menu's lent entries", () => {
  it("are taken back by their provider only", () => {
    const menu = createCanvasMenuLending();
    const paste = () => {};
    const parts = () => [];
    const stopPaste = menu.provide({ paste });
    const stopParts = menu.provide({ partEntries: parts });
    expect(menu.seams()).toEqual({ paste, partEntries: parts });
    stopPaste();
    expect(menu.seams()).toEqual({ partEntries: parts });
    const other = () => [];
    menu.provide({ partEntries: other });
    stopParts();
    expect(menu.seams().partEntries).toBe(other);
  });
});

describe("what F fits", () => {
  const placed: Record<string, Bounds> = {
    a: { min: [0, 0, 0], max: [10, 10, 10] },
    b: { min: [20, -5, 0], max: [30, 5, 4] },
  };
  const own: Record<string, Bounds> = {
    a: { min: [-1, -1, -1], max: [1, 1, 1] },
    c: { min: [-40, 0, 0], max: [-30, 2, 2] },
  };
  it.each<[string, string[], Bounds | null]>([
    ["one part's placed bounds win over its own box", ["a"], placed.a!],
    ["several parts' placed bounds together", ["a", "b"], { min: [0, -5, 0], max: [30, 10, 10] }],
    ["a part not shown yet by its own box", ["b", "c"], { min: [-40, -5, 0], max: [30, 5, 4] }],
    ["a part with neither is left out", ["a", "gone"], placed.a!],
    ["nothing to fit", ["gone"], null],
  ])("%s", (_name, paths, expected) => {
    expect(
      fitBox(
        paths,
        (p) => placed[p] ?? null,
        (p) => own[p] ?? null,
      ),
    ).toEqual(expected);
  });
});
