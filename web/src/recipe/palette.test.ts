import { describe, expect, it } from "vitest";
import {
  addColor,
  colorUses,
  defaultColorForNewPart,
  deleteColor,
  deleteDimension,
  dimensionUsers,
  duplicateColors,
  mergeColors,
  nameList,
  newDimensionId,
  normalizeDimension,
  partColorProblem,
  removeColorProblem,
  reorderPalette,
  replaceColor,
  saveDimension,
  setDimension,
  shownColors,
  unusedColors,
  updateColor,
  withDefaultColor,
} from "./palette";
import { findFeature } from "./tree";
import type { Feature, Filament, Recipe } from "./types";
import { box, group } from "../testing/features";

const color = (id: string, hex = "#FFFFFF", material?: string): Filament => ({
  id,
  name: id[0]!.toUpperCase() + id.slice(1),
  color: hex,
  ...(material ? { material } : {}),
});
const recipe = (features: Feature[], palette?: Filament[], extra: Partial<Recipe> = {}): Recipe => ({
  version: 3,
  title: "T",
  ...(palette ? { palette } : {}),
  features,
  ...extra,
});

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

describe("colour uses", () => {
  const r = recipe(
    [
      box("plain"),
      box("red1", { color: "red" }),
      box("hole", { op: "cut" }),
      group("tinted", [box("inner"), box("hole2", { op: "cut" })], { color: "red" }),
      group("open", [box("inner2")]),
      { id: "scan", op: "add", color: "red", shape: { kind: "mesh", asset: "a", paint: ["main", "blue"] } },
    ],
    [color("main"), color("red", "#FF0000"), color("blue", "#0000FF")],
  );
  it("counts own, paint and default uses, but not inside coloured groups", () => {
    expect(colorUses(r, "main").map((u) => [u.path, u.how])).toEqual([
      ["plain", "default"],
      ["open/inner2", "default"],
      ["scan", "paint"],
    ]);
    expect(colorUses(r, "red").map((u) => u.path)).toEqual(["red1", "tinted", "scan"]);
  });
  it.each<[string, string[]]>([
    ["plain", ["main"]],
    ["hole", []],
    ["tinted/inner", ["red"]],
    ["tinted/hole2", []],
    ["open", ["main"]],
    ["scan", ["red", "main", "blue"]],
    ["gone", []],
  ])("shownColors %s", (path, colors) => {
    expect(shownColors(r, path)).toEqual(colors);
  });
  it("names users in lists", () => {
    expect(nameList(["a"])).toBe("“a”");
    expect(nameList(["a", "b"])).toBe("“a” and “b”");
    expect(nameList(["a", "b", "c"])).toBe("“a”, “b” and “c”");
    expect(nameList(["a", "b", "c", "d", "e"])).toBe("“a”, “b” and 3 more");
  });
});

describe("palette edits", () => {
  it("adds a colour to the effective palette", () => {
    const out = addColor(recipe([box("a")]), { name: " Sky blue ", color: "#00aaff", material: "  PETG " });
    expect(out.id).toBe("sky_blue1");
    expect(out.recipe.palette).toEqual([
      { id: "main", name: "Main", color: "#D28F61" },
      { id: "sky_blue1", name: "Sky blue", color: "#00AAFF", material: "PETG" },
    ]);
  });
  it.each<[string, Recipe, (r: Recipe) => unknown, string]>([
    [
      "full palette",
      recipe(
        [],
        Array.from({ length: 32 }, (_, i) => color(`c${i}`)),
      ),
      (r) => addColor(r, { name: "X", color: "#000000" }),
      "A palette holds at most 32 colors.",
    ],
    [
      "blank name",
      recipe([]),
      (r) => addColor(r, { name: " ", color: "#000000" }),
      "A color needs a name of 1 to 40 characters.",
    ],
    ["bad hex", recipe([]), (r) => addColor(r, { name: "X", color: "#00000" }), "Colors are written #RRGGBB."],
    ["gone", recipe([]), (r) => updateColor(r, "red", { name: "X" }), "That color is no longer in the palette."],
    ["last colour", recipe([]), (r) => deleteColor(r, "main", null), "A model needs at least one color."],
    [
      "default users",
      recipe([box("a"), box("b")], [color("main"), color("red")]),
      (r) => deleteColor(r, "main", null),
      "Used by “Box”. Recolor it first.",
    ],
    [
      "own users",
      recipe(
        [box("plain"), box("lid", { color: "red" }), box("knob", { color: "red" })],
        [color("main"), color("red")],
      ),
      (r) => deleteColor(r, "red", null),
      "Used by “Lid” and “Knob”. Recolor them first.",
    ],
    ["replace outside", recipe([box("a")]), (r) => replaceColor(r, "main", "x"), "That color is not in the palette."],
    [
      "order",
      recipe([], [color("main"), color("red")]),
      (r) => reorderPalette(r, ["red", "red"]),
      "The new order must list every color once.",
    ],
  ])("refuses: %s", (_n, r, edit, sentence) => {
    expect(refusal(r, edit)).toBe(sentence);
  });

  it("deletes with a replacement", () => {
    const r = recipe([box("plain"), box("lid", { color: "red" })], [color("main"), color("red")]);
    const out = deleteColor(r, "red", "main");
    expect(out.palette!.map((f) => f.id)).toEqual(["main"]);
    expect(findFeature(out, "lid")?.color).toBe("main");
  });

  it("reordering keeps the look of default users", () => {
    const r = recipe([box("a"), group("g", [box("b")], { color: "red" })], [color("main"), color("red")]);
    const out = reorderPalette(r, ["red", "main"]);
    expect(out.palette!.map((f) => f.id)).toEqual(["red", "main"]);
    expect(findFeature(out, "a")?.color).toBe("main");
    expect(findFeature(out, "g/b")).not.toHaveProperty("color");
  });

  it("merges three equal whites into the first", () => {
    const r = recipe(
      [box("a"), box("b", { color: "w2" }), box("c", { color: "w3" })],
      [
        color("main", "#000000"),
        color("w1", "#ffffff"),
        color("w2", "#FFFFFF"),
        color("w3", "#FFFFFF"),
        color("pla", "#FFFFFF", "PLA"),
      ],
    );
    expect(duplicateColors(r)).toEqual([["w1", "w2", "w3"]]);
    const out = mergeColors(r, ["w1", "w2", "w3"]);
    expect(out.palette!.map((f) => f.id)).toEqual(["main", "w1", "pla"]);
    expect(["b", "c"].map((id) => findFeature(out, id)?.color)).toEqual(["w1", "w1"]);
  });

  it("lists unused colours, all but the first when none is used", () => {
    expect(unusedColors(recipe([box("a", { op: "cut" })], [color("main"), color("red"), color("blue")]))).toEqual([
      "red",
      "blue",
    ]);
    expect(unusedColors(recipe([box("a", { color: "red" })], [color("main"), color("red"), color("blue")]))).toEqual([
      "main",
      "blue",
    ]);
  });
});

describe("colour of new parts", () => {
  const r = recipe([box("a"), box("b", { color: "blue" })], [color("main"), color("red"), color("blue")]);
  it.each<[string, unknown, string | null]>([
    [
      "red the largest",
      {
        colors: [
          { filament: "main", volume: 10 },
          { filament: "red", volume: 50 },
        ],
      },
      "red",
    ],
    [
      "main the largest",
      {
        colors: [
          { filament: "main", volume: 90 },
          { filament: "red", volume: 50 },
        ],
      },
      null,
    ],
    [
      "a tie keeps the earlier",
      {
        colors: [
          { filament: "red", volume: 5 },
          { filament: "blue", volume: 5 },
        ],
      },
      "red",
    ],
    ["no report counts users, a tie keeps main", null, null],
  ])("%s", (_n, report, answer) => {
    expect(defaultColorForNewPart(r, report)).toBe(answer);
    const made = withDefaultColor(r, box("new"), report);
    expect(made.color).toBe(answer ?? undefined);
  });
  it("leaves holes and groups alone", () => {
    const report = { colors: [{ filament: "red", volume: 50 }] };
    expect(withDefaultColor(r, box("h", { op: "cut" }), report)).not.toHaveProperty("color");
    expect(withDefaultColor(r, group("g", [box("x")]), report)).not.toHaveProperty("color");
  });
  it.each<[string, string | null]>([
    ["gone", "That part is no longer in the model."],
    ["h", "“Hole” is a hole: holes take no color, they remove material of every color."],
    ["i", "“Intersect” is an intersection: it takes no color, it trims material of every color."],
    ["g/x", "The group “Tray” colors everything inside it."],
    ["a", null],
  ])("partColorProblem %s", (path, sentence) => {
    const p = recipe([
      box("a"),
      box("h", { op: "cut" }),
      box("i", { op: "intersect" }),
      group("g", [box("x")], { color: "main", name: "Tray" }),
    ]);
    expect(partColorProblem(p, path)).toBe(sentence);
  });
});

describe("dimensions", () => {
  const params = [
    { id: "wall_thickness", label: "Wall thickness", value: 2, min: 1, max: 5 },
    { id: "w", label: "Width", value: 10, min: 1, max: 100 },
  ];
  it.each<[string, string]>([
    ["Wall thickness", "wall_thickness2"],
    ["Height", "height"],
    ["3 mm", "d_3_mm"],
    ["Émail", "email"],
    ["  ", "size"],
    ["pi", "pi2"],
    ["x".repeat(50), "x".repeat(36)],
  ])("newDimensionId %s", (label, id) => {
    expect(newDimensionId(recipe([], undefined, { parameters: params }), label)).toBe(id);
  });

  it("finds the users of a dimension in scalars, not in texts", () => {
    const r = recipe(
      [
        box("a", { at: ["w/2", 0, 0] }),
        group("g", [box("b", { shape: { kind: "box", size: [{ param: "w" }, 1, 1] } })], { name: "w" }),
        { id: "t", op: "add", shape: { kind: "text", text: "w", size: 5, depth: 1, font: "w" } },
        {
          id: "o",
          op: "add",
          shape: {
            kind: "extrude",
            outline: [
              [0, 0],
              ["w", 0],
              [0, 1],
            ],
            height: 1,
          },
        },
      ],
      undefined,
      { parameters: params },
    );
    expect(dimensionUsers(r, "w")).toEqual(["Box", "Sketch"]);
    expect(refusal(r, (x) => deleteDimension(x, "w"))).toBe("Used by “Box” and “Sketch”. Replace it there first.");
  });

  it.each<[string, Parameters<typeof normalizeDimension>[0], string]>([
    ["label", { label: "", value: 1, min: 0, max: 2 }, "A dimension needs a name of 1 to 60 characters."],
    ["numbers", { label: "A", value: 1, min: 0, max: 20000 }, "Use numbers between −10,000 and 10,000."],
    ["min max", { label: "A", value: 1, min: 2, max: 2 }, "The minimum must be less than the maximum."],
    ["value", { label: "A", value: 3, min: 0, max: 2 }, "The value must be between the minimum and the maximum."],
    ["step", { label: "A", value: 1, min: 0, max: 2, step: 0 }, "The step must be more than 0."],
  ])("normalizeDimension refuses %s", (_n, fields, sentence) => {
    expect(() => normalizeDimension(fields)).toThrow(sentence);
  });

  it("saves, sets and refuses out-of-range values", () => {
    const r = recipe([], undefined, { parameters: params });
    const added = saveDimension(r, { label: " Wall thickness ", value: 1, min: 0, max: 3 });
    expect(added.id).toBe("wall_thickness2");
    expect(added.recipe.parameters).toHaveLength(3);
    expect(setDimension(r, "w", 50).parameters![1]!.value).toBe(50);
    expect(refusal(r, (x) => setDimension(x, "w", 500))).toBe("Width must be between 1 and 100.");
    expect(refusal(r, (x) => setDimension(x, "q", 5))).toBe("That dimension no longer exists.");
    const full = recipe([], undefined, {
      parameters: Array.from({ length: 60 }, (_, i) => ({ id: `d${i}`, label: "D", value: 1, min: 0, max: 2 })),
    });
    expect(refusal(full, (x) => saveDimension(x, { label: "More", value: 1, min: 0, max: 2 }))).toBe(
      "A model can have at most 60 dimensions.",
    );
  });
});

describe("removeColorProblem", () => {
  it("counts five users as two and 3 more", () => {
    const r = recipe(
      ["a1", "b1", "c1", "d1", "e1"].map((id) => box(id, { color: "red", name: id.toUpperCase() })),
      [color("main"), color("red")],
    );
    expect(removeColorProblem(r, "red")).toBe("Used by “A1”, “B1” and 3 more. Recolor them first.");
  });
});
