import { describe, expect, it } from "vitest";
import type { Recipe } from "../recipe/types";
import {
  addColorIntent,
  colorPartsWithNewIntent,
  deleteColorIntent,
  deleteUnusedIntent,
  mergeColorsIntent,
  moveColorIntent,
  replaceColorIntent,
  saveDimensionIntent,
  setDimensionIntent,
  updateColorIntent,
} from "./palette-intents";

const r: Recipe = {
  version: 3,
  title: "T",
  palette: [
    { id: "main", name: "Main", color: "#FFFFFF" },
    { id: "red", name: "Red", color: "#FF0000" },
    { id: "blue", name: "Blue", color: "#0000FF" },
  ],
  parameters: [{ id: "w", label: "Width", value: 10, min: 0, max: 100 }],
  features: [{ id: "lid", op: "add", name: "Lid", shape: { kind: "box", size: [1, 1, 1] } }],
};

describe("palette and dimension labels", () => {
  it.each<[string, () => { label: string; coalesce?: string } | null, string | null, string?]>([
    ["set", () => setDimensionIntent(r, "w", 12.1234567), "Set Width = 12.123457", "dimension:w"],
    [
      "add dimension",
      () => saveDimensionIntent(r, { label: " Depth ", value: 1, min: 0, max: 2 }),
      'Add dimension "Depth"',
    ],
    [
      "edit dimension",
      () => saveDimensionIntent(r, { id: "w", label: "Width", value: 1, min: 0, max: 2 }),
      'Edit dimension "Width"',
    ],
    ["add colour", () => addColorIntent({ name: "Sky", color: "#00AAFF" }), 'Add color "Sky"'],
    [
      "new colour for parts",
      () => colorPartsWithNewIntent(r, ["lid"], { name: "Sky", color: "#00AAFF" }),
      'Set color of "Lid" to Sky (new)',
    ],
    [
      "rename colour",
      () => updateColorIntent(r, "red", { name: "Cherry" }),
      'Rename color "Red" to "Cherry"',
      "color:red:name",
    ],
    ["recolour", () => updateColorIntent(r, "red", { color: "#EE0000" }), 'Recolor "Red"', "color:red:color"],
    [
      "no material",
      () => updateColorIntent(r, "red", { material: " " }),
      'Set material of "Red" to none',
      "color:red:material",
    ],
    ["delete into", () => deleteColorIntent(r, "red", "blue"), 'Delete color "Red" (its parts become Blue)'],
    ["delete", () => deleteColorIntent(r, "red", null), 'Delete color "Red"'],
    ["replace", () => replaceColorIntent(r, "red", "blue"), "Replace Red with Blue"],
    ["move", () => moveColorIntent(r, "blue", 0), 'Move "Blue" to slot 1'],
    ["move clamped", () => moveColorIntent(r, "main", 9), 'Move "Main" to slot 3'],
    ["move nowhere", () => moveColorIntent(r, "red", 1), null],
    ["move a gone colour", () => moveColorIntent(r, "pink", 1), null],
    ["merge", () => mergeColorsIntent(r, [["red", "blue"]]), 'Merge 2 colors into "Red"'],
    [
      "merge sets",
      () =>
        mergeColorsIntent(r, [
          ["red", "blue"],
          ["main", "x"],
        ]),
      "Merge 2 sets of duplicate colors",
    ],
    ["unused one", () => deleteUnusedIntent(r, ["blue"]), 'Delete unused color "Blue"'],
    ["unused many", () => deleteUnusedIntent(r, ["red", "blue"]), "Delete 2 unused colors"],
  ])("%s", (_n, make, label, coalesce) => {
    const intent = make();
    expect(intent?.label ?? null).toBe(label);
    if (coalesce) expect(intent?.coalesce).toBe(coalesce);
  });

  it("moves a colour where the label says", () => {
    const out = moveColorIntent(r, "blue", 0)!.apply(r) as Recipe;
    expect(out.palette!.map((f) => f.id)).toEqual(["blue", "main", "red"]);
  });

  it("colours the parts with the new colour in the same edit", () => {
    const out = colorPartsWithNewIntent(r, ["lid"], { name: "Sky", color: "#00aaff" }).apply(r) as { recipe: Recipe };
    expect(out.recipe.features![0]!.color).toBe("sky1");
    expect(out.recipe.palette!.at(-1)).toEqual({ id: "sky1", name: "Sky", color: "#00AAFF" });
  });
});
