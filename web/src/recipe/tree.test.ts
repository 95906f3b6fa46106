import { describe, expect, it } from "vitest";
import {
  addFeature,
  deleteParts,
  duplicateParts,
  featureName,
  findFeature,
  groupSelection,
  listFeatures,
  nameFromId,
  newId,
  newName,
  renamePart,
  reorderPart,
  setAt,
  setColor,
  setHidden,
  setOperation,
  setSeparateObject,
  structureProblem,
  topmostPaths,
  ungroup,
  updateFeature,
} from "./tree";
import type { Feature, Recipe } from "./types";
import { box, group } from "../testing/features";

const recipe = (features: Feature[], extra: Partial<Recipe> = {}): Recipe => ({
  version: 3,
  title: "T",
  features,
  ...extra,
});

/** Runs an edit and checks it left its input alone. */
function run<T>(r: Recipe, edit: (r: Recipe) => T): T {
  const before = JSON.stringify(r);
  const out = edit(r);
  expect(JSON.stringify(r)).toBe(before);
  return out;
}

function refusal(r: Recipe, edit: (r: Recipe) => unknown): string {
  const before = JSON.stringify(r);
  try {
    edit(r);
  } catch (error) {
    expect(JSON.stringify(r)).toBe(before);
    return (error as Error).message;
  }
  throw new Error("the edit was not refused");
}

describe("ids and names", () => {
  it.each<[string, string[], string, number, string]>([
    ["box from Box", [], "Box", 1, "box1"],
    ["copy of box1", ["box1"], "box1", 2, "box2"],
    ["skips taken", ["box1", "box2"], "box", 1, "box3"],
    ["3D print", [], "3D print", 1, "part_3d_print1"],
    ["empty", [], "", 1, "part1"],
    ["accents", [], "Émail", 1, "mail1"],
    ["long", [], "a".repeat(50), 1, `${"a".repeat(34)}1`],
    ["underscores", [], "__lid__", 1, "lid1"],
  ])("newId %s", (_n, taken, base, start, id) => {
    const set = new Set(taken);
    expect(newId(set, base, start)).toBe(id);
    expect(set.has(id)).toBe(true);
  });

  it("newName strips a trailing number and counts on", () => {
    const r = recipe([box("a", { name: "Lid" }), box("b", { name: "Lid 2" })]);
    expect(newName(r, "Lid 2")).toBe("Lid 3");
    expect(newName(r, "Knob")).toBe("Knob");
    expect(newName(r, "  ")).toBe("Part");
    expect(newName(r, "x".repeat(70))).toBe("x".repeat(56));
  });

  it.each<[string, Feature, string]>([
    ["named", box("a", { name: "  Lid " }), "Lid"],
    ["from id with digits", box("roundBox02"), "Round box 2"],
    ["cut fallback", box("part7", { op: "cut" }), "Hole 7"],
    ["short id", box("ab"), "Box"],
    ["snake id", box("wall_left"), "Wall left"],
    ["hexagon", { id: "p", op: "add", shape: { kind: "polygon", sides: 6, radius: 1, height: 1 } }, "Hexagon"],
    ["heptagon", { id: "p", op: "add", shape: { kind: "polygon", sides: 7, radius: 1, height: 1 } }, "Polygon"],
    [
      "helical",
      { id: "g1", op: "add", shape: { kind: "gear", teeth: 9, module: 1, thickness: 1, helix: 20 } },
      "Helical gear 1",
    ],
    ["thread hole", { id: "t", op: "cut", shape: { kind: "thread", diameter: 3, length: 5, internal: true } }, "Hole"],
    [
      "internal thread added",
      { id: "t", op: "add", shape: { kind: "thread", diameter: 3, length: 5, internal: true } },
      "Thread hole",
    ],
    ["blend", { id: "shape", op: "blend", voxel: 1 }, "Blend"],
    ["unknown kind", { id: "x", op: "add", shape: { kind: "blob" } }, "Shape"],
    ["no shape", { id: "x", op: "add" }, "Part"],
  ])("featureName %s", (_n, feature, name) => {
    expect(featureName(feature)).toBe(name);
  });

  it("nameFromId drops leading zeros only", () => {
    expect(nameFromId("lid0", "Box")).toBe("Lid 0");
    expect(nameFromId("copy3", "Box")).toBe("Box 3");
  });
});

describe("paths", () => {
  const r = recipe([box("a"), group("lid", [box("base"), group("knob", [box("k")])])]);
  it("lists depth first with parents and indices", () => {
    expect(listFeatures(r).map((l) => [l.path, l.parent, l.depth, l.index])).toEqual([
      ["a", null, 0, 0],
      ["lid", null, 0, 1],
      ["lid/base", "lid", 1, 0],
      ["lid/knob", "lid", 1, 1],
      ["lid/knob/k", "lid/knob", 2, 0],
    ]);
  });
  it("finds only through groups", () => {
    expect(findFeature(r, "lid/knob/k")?.id).toBe("k");
    expect(findFeature(r, "a/x")).toBeUndefined();
    expect(topmostPaths(r, ["lid/knob", "lid", "a"])).toEqual(["a", "lid"]);
  });
  it.each<[string[], string[]]>([
    [["lid/knob/k"], ["lid/knob/k"]],
    [["lid"], ["lid"]],
    [["gone"], []],
    [["a/x"], []],
    [["lid/gone"], []],
    [[], []],
    [["lid/knob/k", "lid/base"], ["lid/base", "lid/knob/k"]],
  ])("keeps of %j the topmost parts that exist, in tree order", (paths, kept) => {
    expect(topmostPaths(r, paths)).toEqual(kept);
  });
  it("updates copy on write and refuses missing parts", () => {
    const next = run(r, (x) => updateFeature(x, "lid/knob/k", (f) => ({ ...f, name: "K" })));
    expect(findFeature(next, "lid/knob/k")?.name).toBe("K");
    expect(next.features![0]).toBe(r.features![0]);
    expect(refusal(r, (x) => updateFeature(x, "lid/zz", (f) => f))).toBe("There is no part `lid/zz`.");
  });
  it("sets nested fields", () => {
    expect(setAt({ a: [1, { b: 2 }] }, ["a", 1, "b"], 3)).toEqual({ a: [1, { b: 3 }] });
    expect(setAt({ a: { b: 2, c: 1 } }, ["a", "b"], undefined)).toEqual({ a: { c: 1 } });
  });
});

describe("structure rules", () => {
  it.each<[string, Feature[], string | null]>([
    ["fine", [box("a")], null],
    ["empty group", [box("a"), group("g", [])], "The group “Group” has no parts."],
    [
      "hidden group",
      [box("a"), group("g", [box("b", { hidden: true })])],
      "Every part in “Group” is hidden; hide the group instead.",
    ],
    ["first in group", [group("grp", [box("b", { op: "cut" }), box("c")])], "The first part in “Grp” must be a solid."],
    [
      "first at top",
      [box("hole1", { op: "cut" }), box("b")],
      "The first part must be a solid: “Hole 1” needs material before it to work on.",
    ],
    ["nesting", [group("a", [group("b", [group("c", [box("d")])])])], "Groups can nest at most 2 deep."],
    [
      "too many",
      Array.from({ length: 301 }, (_, i) => box(`a${i}`)),
      "A model can have at most 300 parts, counting those inside groups.",
    ],
  ])("%s", (_n, features, answer) => {
    expect(structureProblem(recipe(features))).toBe(answer);
  });
});

describe("operations", () => {
  it("renames, collapsing whitespace, and removes a name equal to the id", () => {
    const r = recipe([box("lid", { name: "Old" })]);
    expect(
      findFeature(
        run(r, (x) => renamePart(x, "lid", "  Big   lid ")),
        "lid",
      )?.name,
    ).toBe("Big lid");
    expect(findFeature(renamePart(r, "lid", "lid"), "lid")).not.toHaveProperty("name");
    expect(refusal(r, (x) => renamePart(x, "lid", "é".repeat(61)))).toBe("Names can have at most 60 characters.");
  });

  it("hides with the structure check", () => {
    const r = recipe([box("a"), box("b", { op: "cut" })]);
    expect(refusal(r, (x) => setHidden(x, ["a"], true))).toBe(
      "The first part must be a solid: “Hole” needs material before it to work on.",
    );
    expect(findFeature(setHidden(recipe([box("a"), box("b")]), ["b"], true), "b")?.hidden).toBe(true);
    expect(
      findFeature(setHidden(recipe([box("a", { hidden: true }), box("b")]), ["a"], false), "a"),
    ).not.toHaveProperty("hidden");
  });

  it.each<[string, Recipe, string | null, boolean, string]>([
    ["nothing selected", recipe([box("a")]), null, true, "Select a part."],
    [
      "inside a group",
      recipe([group("g", [box("a")])]),
      "g/a",
      true,
      "Only parts at the top level, outside groups, can be separate print objects.",
    ],
    ["a hole", recipe([box("a"), box("b", { op: "cut" })]), "b", true, "Only solids can be separate print objects."],
  ])("separate object refused: %s", (_n, r, path, on, sentence) => {
    expect(refusal(r, (x) => setSeparateObject(x, path, on))).toBe(sentence);
  });

  it("changes operations with their colour rules", () => {
    const r = recipe([box("a"), box("b", { color: "main", object: true }), { id: "m", op: "blend", voxel: 1 }], {
      palette: [
        { id: "main", name: "Main", color: "#000000" },
        { id: "red", name: "Red", color: "#FF0000" },
      ],
    });
    const cut = run(r, (x) => setOperation(x, ["b", "m"], "cut"));
    expect(findFeature(cut, "b")).toEqual({ id: "b", op: "cut", shape: { kind: "box", size: [10, 10, 10] } });
    expect(findFeature(cut, "m")?.op).toBe("blend");
    expect(findFeature(setOperation({ ...r, features: [...r.features!, box("c")] }, ["c"], "paint"), "c")?.color).toBe(
      "red",
    );
    expect(refusal(r, (x) => setOperation(x, ["a"], "cut"))).toMatch(/^The first part must be a solid/);
  });

  it("sets colours on add, paint and blend only", () => {
    const r = recipe([box("a", { color: "main" }), box("c", { op: "cut" }), box("p", { op: "paint", color: "main" })]);
    const none = setColor(r, ["a", "c", "p"], null);
    expect(findFeature(none, "a")).not.toHaveProperty("color");
    expect(findFeature(none, "p")?.color).toBe("main");
    expect(findFeature(setColor(r, ["c"], "main"), "c")).not.toHaveProperty("color");
    expect(refusal(r, (x) => setColor(x, ["a"], "blue"))).toBe("That color is not in the palette.");
  });

  it("deletes climbing out of groups that would be empty", () => {
    const r = recipe([box("a"), group("outer", [group("inner", [box("only")])])]);
    const out = run(r, (x) => deleteParts(x, ["outer/inner/only"]));
    expect(out.recipe.features!.map((f) => f.id)).toEqual(["a"]);
    expect(out.select).toEqual([]);
    expect(refusal(recipe([box("a"), box("c", { op: "cut" })]), (x) => deleteParts(x, ["a"]))).toMatch(
      /^The first part/,
    );
  });

  it("duplicates only the topmost parts, right after each", () => {
    const r = recipe([group("lid", [box("knob"), box("rim")], { name: "Lid" }), box("box1")]);
    const out = run(r, (x) => duplicateParts(x, ["lid", "lid/knob", "box1"]));
    expect(out.recipe.features!.map((f) => [f.id, f.name])).toEqual([
      ["lid", "Lid"],
      ["lid2", "Lid 2"],
      ["box1", undefined],
      ["box2", undefined],
    ]);
    expect(out.select).toEqual(["lid2", "box2"]);
    expect(refusal(recipe(Array.from({ length: 300 }, (_, i) => box(`a${i}`))), (x) => duplicateParts(x, ["a0"]))).toBe(
      "A model can have at most 300 parts.",
    );
  });

  it("reorders within the list, clamped", () => {
    const r = recipe([box("a"), box("b"), box("c")]);
    expect(reorderPart(r, "a", 9).recipe.features!.map((f) => f.id)).toEqual(["b", "c", "a"]);
    expect(reorderPart(r, "c", -1).recipe.features!.map((f) => f.id)).toEqual(["c", "a", "b"]);
  });

  it("groups hidden parts into a hidden group, the add first", () => {
    const r = recipe([box("base"), box("h", { op: "cut", hidden: true }), box("s", { hidden: true })]);
    const out = run(r, (x) => groupSelection(x, ["h", "s"]));
    const g = out.recipe.features![1]!;
    expect(g).toMatchObject({ id: "group1", name: "Group", op: "add", hidden: true });
    expect(g.shape!.features!.map((f) => [f.id, f.hidden])).toEqual([
      ["s", undefined],
      ["h", undefined],
    ]);
    expect(out.select).toEqual(["group1"]);
  });

  it.each<[string, Recipe, string[], string]>([
    ["nothing", recipe([box("a")]), [], "Select the parts to group."],
    [
      "two lists",
      recipe([box("a"), group("g", [box("b")])]),
      ["a", "g/b"],
      "Select parts in the same group to group them.",
    ],
    [
      "an object",
      recipe([box("a"), box("o", { object: true })]),
      ["a", "o"],
      "Separate print objects can’t go into a group.",
    ],
    ["no solid", recipe([box("a"), box("c", { op: "cut" })]), ["c"], "A group needs at least one solid."],
    [
      "too deep",
      recipe([group("a", [group("b", [box("c"), box("d")])])]),
      ["a/b/c", "a/b/d"],
      "Groups can nest at most 2 deep.",
    ],
    [
      "a group too deep",
      recipe([box("x"), group("a", [group("b", [box("c")])])]),
      ["x", "a"],
      "Groups can nest at most 2 deep.",
    ],
  ])("group refused: %s", (_n, r, paths, sentence) => {
    expect(refusal(r, (x) => groupSelection(x, paths))).toBe(sentence);
  });

  it("ungroups a moved group into its place, adding its offset", () => {
    const r = recipe(
      [
        box("a"),
        group(
          "g",
          [
            box("a", { at: ["w", 0, 0] }),
            box("b"),
            box("c", { op: "paint", color: "main", pattern: { kind: "polar", count: 3 } }),
          ],
          {
            at: [10, 0, 0],
            color: "main",
            locked: true,
          },
        ),
        box("z"),
      ],
      { parameters: [{ id: "w", label: "W", value: 1, min: 0, max: 9 }] },
    );
    const out = run(r, (x) => ungroup(x, "g"));
    expect(out.recipe.features!.map((f) => f.id)).toEqual(["a", "a2", "b", "c", "z"]);
    expect(out.recipe.features![1]).toMatchObject({ at: ["w + 10", 0, 0], color: "main", locked: true });
    expect(out.recipe.features![2]).toMatchObject({ at: [10, 0, 0] });
    expect(out.recipe.features![3]!.pattern).toEqual({ kind: "polar", count: 3, center: [10, 0] });
    expect(out.select).toEqual(["a2", "b", "c"]);
  });

  it("drops an at of zeros when ungrouping", () => {
    const out = ungroup(recipe([group("g", [box("a", { at: [0, 0, 0] })])]), "g");
    expect(out.recipe.features![0]).not.toHaveProperty("at");
  });

  it.each<[string, Feature, string]>([
    ["not a group", box("g"), "Select a group to ungroup."],
    [
      "a hole",
      group("g", [box("a")], { name: "Tray", op: "cut" }),
      "“Tray” works as one hole; make it a solid to ungroup it.",
    ],
    [
      "a paint",
      group("g", [box("a")], { name: "Tray", op: "paint", color: "main" }),
      "“Tray” works as one paint shape; make it a solid to ungroup it.",
    ],
    [
      "an intersect",
      group("g", [box("a")], { name: "Tray", op: "intersect" }),
      "“Tray” works as one intersecting shape; make it a solid to ungroup it.",
    ],
    [
      "an object",
      group("g", [box("a")], { name: "Tray", object: true }),
      "“Tray” is a separate print object; turn that off to ungroup it.",
    ],
    [
      "rotated",
      group("g", [box("a")], { name: "Tray", rotate: [0, 0, 5] }),
      "“Tray” is rotated or scaled as a whole, so its parts can’t keep their places on their own.",
    ],
    [
      "scaled",
      group("g", [box("a")], { name: "Tray", scale: 2 }),
      "“Tray” is rotated or scaled as a whole, so its parts can’t keep their places on their own.",
    ],
    [
      "mirrored",
      group("g", [box("a")], { name: "Tray", mirror: ["x"] }),
      "“Tray” is mirrored or repeated as a whole; remove that to ungroup it.",
    ],
    [
      "blend",
      group("g", [box("a"), { id: "b", op: "blend", voxel: 1 }], { name: "Tray" }),
      "“Tray” blends its parts together; ungrouping would blend everything before it too.",
    ],
    [
      "intersect",
      group("g", [box("a"), box("b", { op: "intersect" })], { name: "Tray" }),
      "“Tray” intersects inside itself; ungrouping would trim everything before it too.",
    ],
    [
      "mirrored part",
      group("g", [box("a", { mirrorX: true })], { name: "Tray", at: [5, 0, 0] }),
      "“Box” is mirrored inside the moved group “Tray”.",
    ],
  ])("ungroup refused: %s", (_n, g, sentence) => {
    expect(refusal(recipe([box("base"), g]), (x) => ungroup(x, "g"))).toBe(sentence);
  });

  it("adds a feature with a fresh id and name", () => {
    const r = recipe([box("box1", { name: "Box" })]);
    const out = run(r, (x) => addFeature(x, box("box", { name: "Box" })));
    expect(out.recipe.features![1]).toMatchObject({ id: "box2", name: "Box 2" });
    expect(out.select).toEqual(["box2"]);
  });
});
