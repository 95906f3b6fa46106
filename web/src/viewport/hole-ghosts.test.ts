import { describe, expect, it } from "vitest";
import type { Recipe } from "../recipe/types";
import { box } from "../testing/features";
import { noEffectPaths, wantedGhosts } from "./hole-ghosts";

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
