import { describe, expect, it } from "vitest";
import type { Recipe } from "../recipe/types";
import { box } from "../testing/features";
import { GHOST_PICK_INDICES, noEffectPaths, rayHitsModel, wantedGhosts } from "./hole-ghosts";
import type { PreparedModel } from "../model/types";

describe("the ghosts of holes and hidden parts", () => {
  const shaped: Recipe = {
    version: 3,
    title: "T",
    features: [
      box("a"),
      box("notch", { op: "cut" }),
      box("keep", { op: "intersect" }),
      { id: "g", op: "add", hidden: true, shape: { kind: "group", features: [box("inner", { op: "cut" })] } },
      box("tint", { op: "paint" }),
    ],
  };
  const none = new Set<string>();
  it.each<[string, string[], string | null, boolean, Set<string>, [string, string][]]>([
    ["nothing asked", [], null, false, none, []],
    ["every hole faint, none inside hidden parts", [], null, true, none, [["notch", "faint-hole"]]],
    [
      "the ones that changed nothing faint, also with show-all-holes off, but not inside hidden parts",
      [],
      null,
      false,
      new Set(["keep", "g/inner", "a"]),
      [["keep", "faint-hole"]],
    ],
    [
      "the selected ones in their styles",
      ["a", "keep", "g/inner", "tint", "gone"],
      null,
      false,
      none,
      [
        ["a", "solid"],
        ["keep", "intersect"],
        ["g/inner", "hidden"],
        ["tint", "paint"],
      ],
    ],
    ["the one pointed at in the list outranks the faint one", [], "notch", true, none, [["notch", "hole"]]],
  ])("%s", (_, selection, hovered, all, noEffect, want) =>
    expect([...wantedGhosts(shaped, selection, hovered, all, noEffect)]).toEqual(want),
  );

  it.each<[string, unknown, string[]]>([
    ["no report", null, []],
    ["no feature list", { warnings: [] }, []],
    [
      "only the flagged entries with a text id",
      {
        features: [
          { id: "a" },
          { id: "b", noEffect: true },
          { id: 3, noEffect: true },
          null,
          { id: "c", noEffect: "yes" },
        ],
      },
      ["b"],
    ],
  ])("reads the features that changed nothing: %s", (_, report, want) =>
    expect([...noEffectPaths(report)]).toEqual(want),
  );
});

describe("hitting a ghost with a ray", () => {
  // A 10 mm square at height 5, as two triangles.
  const square = (index = new Uint32Array([0, 1, 2, 0, 2, 3])) =>
    ({
      parts: [
        {
          positions: new Float32Array([0, 0, 5, 10, 0, 5, 10, 10, 5, 0, 10, 5]),
          index,
          min: [0, 0, 5],
          max: [10, 10, 5],
        },
      ],
    }) as unknown as PreparedModel;
  it.each<[string, [number, number, number], [number, number, number], number | null]>([
    ["from above", [3, 3, 20], [0, 0, -1], 15],
    ["from below: ghosts have two sides", [3, 3, -1], [0, 0, 1], 6],
    ["aslant", [0, 3, 15], [0.6, 0, -0.8], 12.5],
    ["beside it", [13, 3, 20], [0, 0, -1], null],
    ["pointing away", [3, 3, 20], [0, 0, 1], null],
  ])("%s", (_, origin, dir, want) => {
    const got = rayHitsModel(square(), origin, dir);
    if (want === null) expect(got).toBeNull();
    else expect(got).toBeCloseTo(want, 6);
  });

  it("skips a ghost too big to test", () => {
    const big = new Uint32Array(GHOST_PICK_INDICES + 3);
    big.set([0, 1, 2, 0, 2, 3]);
    expect(rayHitsModel(square(big), [3, 3, 20], [0, 0, -1])).toBeNull();
  });
});
