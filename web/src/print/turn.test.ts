import { describe, expect, it } from "vitest";
import { checkRecipe } from "../recipe/check";
import { multiply } from "../recipe/matrix";
import type { Feature, Recipe } from "../recipe/types";
import { box, group, stand } from "../testing/features";
import { matrixGap, moveMatrix, worldParts } from "../testing/placements";
import { clean, fromEuler, IDENTITY, type Transform } from "./placement";
import { printObjects, turnObject, turnPrintObject } from "./turn";

const recipe = (features: Feature[]): Recipe => ({
  version: 3,
  title: " Stand ",
  palette: [
    { id: "main", name: "Main", color: "#D28F61" },
    { id: "red", name: "Red", color: "#C0282A" },
  ],
  parameters: [{ id: "w", label: "Width", value: 20, min: 1, max: 100 }],
  features,
});
const turn = (angles: number[], t: [number, number, number]): Transform => ({ r: clean(fromEuler(angles)), t });

/** A group two deep: `stand` inside another. */
const nested = (id: string, extra: Partial<Feature> = {}) =>
  group(id, [stand(`${id}_stand`), box(`${id}_foot`, { at: [20, 0, 5] })], { scale: 1.5, color: "main", ...extra });

describe("print objects", () => {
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
});

describe("turning a print object keeps its look", () => {
  // Each row: the features, which object, the turn, and what the top list holds afterwards.
  const rows: [string, Feature[], string | null, Transform, string[], string | null][] = [
    [
      "an ungrouped part, turned in place",
      [box("a", { at: [5, 0, 5], color: "red" }), box("lid", { object: true })],
      null,
      turn([90, 0, 0], [1, 2, 3]),
      ["a", "lid"],
      null,
    ],
    [
      "a part on a slanted face",
      [box("a", { at: [5, 0, 5], rotate: [0, 0, 30] })],
      null,
      turn([30, 0, 50], [1, 2, 3]),
      ["a"],
      null,
    ],
    [
      "a scaled, turned and coloured group, turned in place",
      [box("a"), stand("s", { object: true })],
      "s",
      turn([0, 90, 0], [0, 0, 12]),
      ["a", "s"],
      "s",
    ],
    [
      "loose parts, wrapped together",
      [box("a", { at: [-20, 0, 5] }), stand("s"), box("lid", { object: true })],
      null,
      turn([180, 0, 90], [0, 0, 40]),
      ["turned", "lid"],
      null,
    ],
    [
      "a repeated print object, wrapped and still the print object",
      [box("a"), stand("s", { object: true, pattern: { kind: "linear", count: 3, step: [30, 0, 0] } })],
      "s",
      turn([0, -90, 0], [4, 0, 8]),
      ["a", "s_turned"],
      "s_turned",
    ],
    [
      "loose parts with a group two deep, each turned in place",
      [nested("n"), box("a", { at: [40, 0, 5] })],
      null,
      turn([90, 0, 0], [0, 0, 10]),
      ["n", "a"],
      null,
    ],
  ];

  it.each(rows)("%s", (_, features, ref, move, top, after) => {
    const before = recipe(features);
    const out = turnObject(before, ref, move);
    expect(checkRecipe(out.recipe)).toBeNull();
    expect(out.recipe.features!.map((f) => f.id)).toEqual(top);
    expect(out.ref).toBe(after);
    const m = moveMatrix(move.r, move.t);
    const old = worldParts(before);
    const now = worldParts(out.recipe);
    expect(now.map((p) => p.feature.id)).toEqual(old.map((p) => p.feature.id));
    now.forEach((part, i) => {
      const was = old[i]!;
      // The object's own parts take the turn; the rest stay where they were.
      const turned = objectPaths(features, ref).has(was.path.split("/")[0]!);
      expect(part.color, part.path).toBe(was.color);
      expect(part.placements.length).toBe(was.placements.length);
      part.placements.forEach((p, k) => {
        const want = turned ? multiply(m, was.placements[k]!) : was.placements[k]!;
        expect(matrixGap(p, want), `${part.path} copy ${k}`).toBeLessThan(1e-3);
      });
    });
  });

  it("names the wrapping group, and the wrapped print object keeps its name and loses its inner mark", () => {
    const loose = turnPrintObject(
      recipe([
        box("a", { at: [-20, 0, 5] }),
        box("turned", { name: "Turned for printing" }),
        box("lid", { object: true }),
      ]),
      null,
      turn([180, 0, 0], [0, 0, 10]),
    );
    expect(loose.features![0]).toMatchObject({
      id: "turned2",
      name: "Turned for printing 2",
      rotate: [180, 0, 0],
      at: [0, 0, 10],
    });
    const object = turnPrintObject(
      recipe([box("a"), stand("s", { object: true, name: "Stand", mirror: ["x"] })]),
      "s",
      turn([0, 0, 90], [0, 0, 0]),
    );
    const wrapped = object.features![1]!;
    expect([wrapped.id, wrapped.name, wrapped.object, wrapped.rotate]).toEqual(["s_turned", "Stand", true, [0, 0, 90]]);
    expect((wrapped.shape!.features as Feature[])[0]!.object).toBeUndefined();
  });

  it("keeps a position's expression through a quarter turn, negated where the turn flips it", () => {
    const out = turnPrintObject(recipe([box("a", { at: ["w/2", "w", 5] })]), null, turn([0, 0, 90], [1, 0, 0]));
    expect(out.features![0]!.at).toEqual(["-w + 1", "w/2", 5]);
  });
});

/** The top-level ids of an object's parts. */
function objectPaths(features: Feature[], ref: string | null): Set<string> {
  return new Set(features.filter((f) => (ref === null ? f.object !== true : f.id === ref)).map((f) => f.id));
}

describe("turning a print object refuses", () => {
  const nestedTwoDeep =
    "Parts repeated or mirrored inside groups nested two deep can’t be turned together. Ungroup one level first.";
  it.each([
    ["a print object that is gone", [box("a")], "gone", "That print object is no longer in the model."],
    ["nothing visible", [box("a", { hidden: true })], null, "There is nothing to turn."],
    [
      "too many parts",
      Array.from({ length: 300 }, (_, i) => box(`p${i}`)),
      null,
      "A model can have at most 300 parts, counting those inside groups.",
    ],
    [
      "a pattern beside a group two deep",
      [nested("n"), box("a", { pattern: { kind: "linear", count: 2, step: [15, 0, 0] } })],
      null,
      nestedTwoDeep,
    ],
    ["a mirrored group two deep", [box("a"), nested("n", { object: true, mirror: ["y"] })], "n", nestedTwoDeep],
    ["a repeated group two deep", [nested("n", { pattern: { kind: "polar", count: 4 } })], null, nestedTwoDeep],
  ] as const)("%s", (_, features, ref, sentence) => {
    expect(() => turnPrintObject(recipe([...features]), ref, { r: IDENTITY, t: [0, 0, 0] })).toThrow(sentence);
  });
});
