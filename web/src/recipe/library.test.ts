import { describe, expect, it } from "vitest";
import { checkRecipe, dimensionValues, rotation } from "./check";
import {
  addGearPartner,
  addLibraryItem,
  bedPlacement,
  DEFAULT_PLACEMENT,
  depthUnder,
  freeSpot,
  LIBRARY,
  outlinePlacementHint,
  placementFor,
  searchLibrary,
  surfacePlacement,
} from "./library";
import { featureMeshes, meshBounds, meshBuffers } from "./mesh";
import { findFeature } from "./tree";
import type { Recipe } from "./types";

const empty: Recipe = { version: 3, title: "Test", features: [] };
const byId = (id: string) => LIBRARY.find((i) => i.id === id)!;

describe("the catalogue", () => {
  it("has 46 items in order", () => {
    expect(LIBRARY).toHaveLength(46);
    expect(LIBRARY.map((i) => i.id).slice(0, 3)).toEqual(["box", "rounded-box", "rounded-plate"]);
    expect(LIBRARY.at(-1)!.id).toBe("plant-pot");
    expect(new Set(LIBRARY.map((i) => i.id)).size).toBe(46);
  });

  it.each(LIBRARY.map((i) => [i.id, i] as const))("%s makes a recipe the checks take", (_id, item) => {
    for (const variant of item.variants.length ? item.variants.map((v) => v.id) : [null]) {
      const start: Recipe = item.hole
        ? { ...empty, features: [{ id: "base", op: "add", shape: { kind: "box", size: [50, 50, 20] } }] }
        : empty;
      const out = addLibraryItem(start, item, variant, DEFAULT_PLACEMENT, null);
      expect(checkRecipe(out.recipe)).toBeNull();
      expect(out.select).toEqual([out.recipe.features![start.features!.length]!.id]);
    }
  });

  it("labels the edits with an article", () => {
    expect(byId("box").label(null)).toBe("Add a box");
    expect(byId("countersunk").label("M3")).toBe("Add an M3 screw hole");
    expect(byId("octagon").label(null)).toBe("Add an octagon");
    expect(byId("bearing-seat").label("608")).toBe("Add a 608 bearing seat");
    expect(byId("insert-hole").label("M2.5")).toBe("Add an M2.5 insert hole");
  });
});

describe("searchLibrary", () => {
  it("finds holes for m3 with the M3 variant", () => {
    expect(searchLibrary("m3 hole").map((h) => [h.item.id, h.variant])).toEqual([
      ["countersunk", "M3"],
      ["thread-hole", "M3"],
      ["insert-hole", "M3"],
      ["nut-trap", "M3"],
    ]);
  });
  it("ranks the box before the rounded box for cube", () => {
    expect(searchLibrary("cube").map((h) => h.item.id)).toEqual(["box", "rounded-box"]);
  });
  it("lists everything for no words and ranks the name first", () => {
    expect(searchLibrary("  ")).toHaveLength(46);
    expect(searchLibrary("gear")[0]!.item.id).toBe("gear");
    expect(searchLibrary("Émail")).toEqual([]);
    expect(searchLibrary("sténcil").map((h) => [h.item.id, h.variant])).toEqual([
      ["text", "stencil"],
      ["engraved-text", "stencil"],
    ]);
  });
});

describe("placement", () => {
  const size = { min: [-10, -10, 0] as [number, number, number], max: [10, 10, 20] as [number, number, number] };
  it("uses the origin for an empty design and a spot beside the model otherwise", () => {
    expect(placementFor(byId("hinge"), null, [], size).point).toEqual([0, 0, 0]);
    const report = { bounds: { min: [-50, -20, 0], max: [50, 20, 30] } };
    expect(placementFor(byId("hinge"), report, [], size).point).toEqual([70, 0, 0]);
    expect(placementFor(byId("box"), report, [], size).point).toEqual([70, 0, 0]);
  });
  it("goes on top of the selection", () => {
    const report = { features: [{ id: "a", min: [0, 0, 0], max: [10, 20, 5] }] };
    expect(placementFor(byId("box"), report, ["a"], size)).toEqual({
      point: [5, 10, 5],
      rotate: [0, 0, 0],
      depth: 5,
      onPart: true,
    });
  });
  it("puts holes on the model's top, as deep as the model", () => {
    const report = { bounds: { min: [-5, -5, 2], max: [5, 5, 12] } };
    expect(placementFor(byId("cylinder-hole"), report, [], size)).toMatchObject({ point: [0, 0, 12], depth: 10 });
  });
  it("tries right, front, left and behind inside the bed", () => {
    const item = { min: [-10, -10, 0] as [number, number, number], max: [10, 10, 10] as [number, number, number] };
    expect(freeSpot({ min: [0, -5, 0], max: [115, 5, 5] }, item)).toEqual([57.5, -25, 0]);
    expect(freeSpot({ min: [-128, -128, 0], max: [128, 128, 5] }, item)).toBeNull();
  });
  it("snaps surface and bed placements", () => {
    expect(surfacePlacement([1.26, 2.74, 10.004], [0, 0, 1], 0.5, 5)).toEqual({
      point: [1.5, 2.5, 10],
      rotate: [0, 0, 0],
      depth: 5,
      onPart: true,
    });
    expect(surfacePlacement([0, 0, 0], [0, 0, -1], 1, 5).rotate).toEqual([180, 0, 0]);
    for (const normal of [
      [1, 0, 0],
      [0, -1, 0],
      [1, 2, 3],
    ]) {
      const m = rotation(surfacePlacement([0, 0, 0], normal, 1, 5).rotate);
      const len = Math.hypot(...normal);
      [m[2]!, m[6]!, m[10]!].forEach((v, k) => expect(v).toBeCloseTo(normal[k]! / len, 5));
    }
    expect(bedPlacement([1.2, 3.7, 9], 1)).toEqual({ point: [1, 4, 0], rotate: [0, 0, 0], depth: 20, onPart: false });
  });
  it("measures the depth under a point", () => {
    const meshes = featureMeshes([{ id: "b", op: "add", shape: { kind: "box", size: [10, 10, 8] } }], {}, "main");
    expect(depthUnder([meshBuffers(meshes)], [0, 0, 4], [0, 0, 1])).toBe(8);
    expect(depthUnder([meshBuffers(meshes)], [50, 0, 4], [0, 0, 1])).toBeNull();
  });
});

describe("adding items", () => {
  it("gives a second box with lid its own dimension prefix", () => {
    const lid = byId("lidded-box");
    const one = addLibraryItem(empty, lid, null, DEFAULT_PLACEMENT, null);
    expect(one.recipe.parameters!.map((p) => p.id)).toEqual([
      "container1_x",
      "container1_y",
      "container1_z",
      "container1_wall",
      "container1_gap",
    ]);
    const two = addLibraryItem(one.recipe, lid, "screws", DEFAULT_PLACEMENT, null);
    expect(two.select).toEqual(["container2"]);
    expect(two.recipe.parameters!.slice(5).map((p) => p.id)).toEqual([
      "container2_x",
      "container2_y",
      "container2_z",
      "container2_wall",
    ]);
    expect(findFeature(two.recipe, "container2")?.name).toBe("Box with lid 2");
    expect(checkRecipe(two.recipe)).toBeNull();
  });

  it("inlines a template's expressions when its dimensions would not fit", () => {
    const full: Recipe = {
      ...empty,
      parameters: Array.from({ length: 58 }, (_, i) => ({ id: `d${i}`, label: "D", value: 1, min: 0, max: 2 })),
    };
    const out = addLibraryItem(full, byId("plant-pot"), null, DEFAULT_PLACEMENT, null);
    expect(out.recipe.parameters).toHaveLength(58);
    expect(JSON.stringify(out.recipe.features)).not.toMatch(/plant_pot1_/);
    expect(findFeature(out.recipe, "plant_pot1/outside")?.shape).toEqual({ kind: "cone", r1: 30, r2: 40, height: 70 });
    expect(checkRecipe(out.recipe)).toBeNull();
  });

  it("moves a bound template by adding to its expressions, and refuses turning it", () => {
    const stand = byId("phone-stand");
    const moved = addLibraryItem(empty, stand, null, { ...DEFAULT_PLACEMENT, point: [10, 0, 0] }, null);
    expect(findFeature(moved.recipe, "phone_stand1")?.at).toEqual([10, 0, 0]);
    const lid = addLibraryItem(empty, byId("lidded-box"), null, { ...DEFAULT_PLACEMENT, point: [5, -2, 0] }, null);
    expect(findFeature(lid.recipe, "lid1")?.at).toEqual(["container1_x + 2*container1_wall + 10 + 5", -2, 0]);
    expect(() =>
      addLibraryItem(empty, byId("lidded-box"), null, { ...DEFAULT_PLACEMENT, rotate: [0, 90, 0] }, null),
    ).toThrow("“Box with lid lid” can only go on the bed.");
  });

  it("sinks solids into the surface they are dropped on", () => {
    const out = addLibraryItem(
      empty,
      byId("sphere"),
      null,
      { point: [0, 0, 10], rotate: [0, 0, 0], depth: 20, onPart: true },
      null,
    );
    expect(findFeature(out.recipe, "sphere1")?.at).toEqual([0, 0, 19]);
  });

  it("colours new solids like the model", () => {
    const painted: Recipe = {
      ...empty,
      palette: [
        { id: "main", name: "Main", color: "#FFFFFF" },
        { id: "red", name: "Red", color: "#FF0000" },
      ],
    };
    const report = { colors: [{ filament: "red", volume: 100 }] };
    expect(addLibraryItem(painted, byId("box"), null, DEFAULT_PLACEMENT, report).recipe.features![0]!.color).toBe(
      "red",
    );
  });

  it("every item's quick mesh bounds lie where the item is placed", () => {
    for (const item of LIBRARY.filter((i) => !i.hole)) {
      const out = addLibraryItem(empty, item, null, DEFAULT_PLACEMENT, null);
      const values = dimensionValues(out.recipe);
      const meshes = featureMeshes(out.recipe.features!, values, "main");
      expect(meshes.length).toBeGreaterThan(0);
      // Solids rest on the bed: their lift puts the bottom at z = 0.
      expect(meshBounds(meshes)!.min[2]).toBeCloseTo(0, 1);
    }
  });
});

describe("gear partners", () => {
  it("meshes a 10-tooth partner with a 20-tooth module-2 gear", () => {
    const r: Recipe = {
      ...empty,
      features: [{ id: "gear1", op: "add", shape: { kind: "gear", teeth: 20, module: 2, thickness: 5 } }],
    };
    const out = addGearPartner(r, "gear1", 10);
    const partner = findFeature(out.recipe, "gear2")!;
    expect(partner.at).toEqual([30, 0, 0]);
    expect(partner.rotate).toEqual([0, 0, -162]);
    expect(partner.shape).toMatchObject({ teeth: 10 });
    expect(out.select).toEqual(["gear2"]);
  });
  it.each<[string, Recipe["features"], string]>([
    ["not a gear", [{ id: "gear1", op: "add", shape: { kind: "box", size: [1, 1, 1] } }], "Select a gear."],
    [
      "no teeth value",
      [{ id: "gear1", op: "add", shape: { kind: "gear", teeth: "q", module: 2, thickness: 5 } }],
      "Its teeth and module must have values.",
    ],
    [
      "stretched",
      [{ id: "gear1", op: "add", scale: [1, 2, 1], shape: { kind: "gear", teeth: 20, module: 2, thickness: 5 } }],
      "It is stretched: scale it evenly first.",
    ],
    [
      "repeated",
      [{ id: "gear1", op: "add", mirror: ["x"], shape: { kind: "gear", teeth: 20, module: 2, thickness: 5 } }],
      "It is repeated or mirrored; add a partner to a single gear.",
    ],
  ])("refuses %s", (_n, features, sentence) => {
    expect(() => addGearPartner({ ...empty, features }, "gear1")).toThrow(sentence);
  });
  it("refuses too many teeth", () => {
    const r: Recipe = {
      ...empty,
      features: [{ id: "gear1", op: "add", shape: { kind: "gear", teeth: 20, module: 2, thickness: 5 } }],
    };
    expect(() => addGearPartner(r, "gear1", 300)).toThrow("A gear needs 6 to 200 teeth.");
  });
});

describe("outlinePlacementHint", () => {
  it("joins the report's bounds with parts it has not built yet", () => {
    const r: Recipe = {
      ...empty,
      features: [
        { id: "a", op: "add", shape: { kind: "box", size: [10, 10, 10] } },
        { id: "b", op: "add", at: [30, 0, 0], shape: { kind: "box", size: [10, 10, 10] } },
      ],
    };
    const report = { features: [{ id: "a", min: [-5, -5, -5], max: [5, 5, 5] }] };
    expect(outlinePlacementHint(r, report, [350, 320, 325])).toEqual({
      min: [-5, -5, -5],
      max: [35, 5, 5],
      bed: [350, 320],
    });
    expect(outlinePlacementHint(empty, report, [256, 256, 256])).toBeNull();
  });
});
