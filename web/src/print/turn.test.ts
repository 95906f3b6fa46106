import { describe, expect, it } from "vitest";
import type { Recipe } from "../recipe/types";
import { fromEuler, IDENTITY, type Transform } from "./placement";
import { printObjects, turnPrintObject } from "./turn";

const recipe = (features: Recipe["features"]): Recipe => ({ title: " Stand ", features });
const box = (id: string, fields: Record<string, unknown> = {}) => ({
  id,
  op: "add",
  shape: { kind: "box", size: [10, 10, 10] },
  ...fields,
});

describe("print objects and their turns", () => {
  it("lists the loose parts first, then each visible print object", () => {
    expect(
      printObjects(
        recipe([box("a"), box("b", { object: true, name: "Lid" }), box("c", { object: true, hidden: true })]),
      ),
    ).toEqual([
      { ref: null, name: "Stand" },
      { ref: "b", name: "Lid" },
    ]);
  });

  it("turns the loose parts upside down about x and moves them", () => {
    const move: Transform = { r: fromEuler([180, 0, 0]).map((v) => Math.round(v)) as Transform["r"], t: [0, 0, 10] };
    const turned = turnPrintObject(recipe([box("a", { at: [0, 0, 5] }), box("lid", { object: true })]), null, move);
    const a = turned.features![0]!;
    expect(a.rotate).toEqual([180, 0, 0]);
    expect(a.at).toEqual([0, 0, 5]);
    // The print object is left as it was.
    expect(turned.features![1]).toEqual(box("lid", { object: true }));
  });

  it.each([
    ["a print object that is gone", recipe([box("a")]), "gone", "That print object is no longer in the model."],
    ["nothing visible", recipe([box("a", { hidden: true })]), null, "There is nothing to turn."],
    [
      "too many parts",
      recipe(Array.from({ length: 301 }, (_, i) => box(`p${i}`))),
      null,
      "A model can have at most 300 parts, counting those inside groups.",
    ],
  ] as const)("refuses %s", (_, r, ref, sentence) => {
    expect(() => turnPrintObject(r, ref, { r: IDENTITY, t: [0, 0, 0] })).toThrow(sentence);
  });
});
