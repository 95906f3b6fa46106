import { describe, expect, it } from "vitest";
import { mergeMarks, type MarkSet } from "./overlays";
import { ghostColour } from "./palette";

describe("marks sets", () => {
  it("keep a set with something in it and drop one with nothing", () => {
    const line: MarkSet = { lines: [{ from: [0, 0, 0], to: [1, 0, 0] }] };
    let sets = mergeMarks(new Map(), "ruler", line);
    sets = mergeMarks(sets, "measure", { dots: [{ at: [0, 0, 0] }] });
    expect([...sets.keys()]).toEqual(["ruler", "measure"]);
    sets = mergeMarks(sets, "ruler", { lines: [] });
    expect([...sets.keys()]).toEqual(["measure"]);
    expect([...mergeMarks(sets, "measure", null).keys()]).toEqual([]);
  });
});

describe("ghost colours", () => {
  it("take the style's own colour, else the ghost's first filament, else grey", () => {
    expect(ghostColour("hole", "#FF0000")).toBe("#8c9693");
    expect(ghostColour("intersect", null)).toBe("#7d93a8");
    expect(ghostColour("solid", "#FF0000")).toBe("#ff0000");
    expect(ghostColour("paint", null)).toBe("#8c9693");
  });
});
