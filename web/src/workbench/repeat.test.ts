import { describe, expect, it } from "vitest";
import { findFeature } from "../recipe/tree";
import { moveParts } from "../recipe/transform";
import type { Recipe } from "../recipe/types";
import { createDuplicateRepeat } from "./repeat";

const start: Recipe = {
  version: 3,
  title: "T",
  features: [{ id: "peg", op: "add", at: [0, 0, 0], shape: { kind: "cylinder", radius: 2, height: 5 } }],
};

type Out = { recipe: Recipe; select: string[] };

describe("duplicate and repeat", () => {
  it("repeats the move made to the copy", () => {
    const repeat = createDuplicateRepeat();
    const first = repeat.intent(start, ["peg"]);
    expect(first.label).toBe('Duplicate "Peg"');
    const one = first.apply(start) as Out;
    expect(one.select).toEqual(["peg2"]);
    const moved = moveParts(one.recipe, ["peg2"], [10, 0, 0]);
    const second = repeat.intent(moved, ["peg2"]);
    expect(second.label).toBe('Duplicate "Peg 2" and repeat');
    const two = second.apply(moved) as Out;
    expect(two.select).toEqual(["peg3"]);
    expect(findFeature(two.recipe, "peg3")?.at).toEqual([20, 0, 0]);
    const third = repeat.intent(two.recipe, ["peg3"]).apply(two.recipe) as Out;
    expect(findFeature(third.recipe, "peg4")?.at).toEqual([30, 0, 0]);
  });

  it("duplicates plainly when the copy has not moved or the selection changed", () => {
    const repeat = createDuplicateRepeat();
    const one = repeat.intent(start, ["peg"]).apply(start) as Out;
    expect(repeat.intent(one.recipe, ["peg2"]).label).toBe('Duplicate "Peg 2"');
    expect(repeat.intent(one.recipe, ["peg"]).label).toBe('Duplicate "Peg"');
  });
});
