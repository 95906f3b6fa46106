import { describe, expect, it } from "vitest";
import { LIBRARY, type LibraryItem } from "../recipe/library";
import type { Vec3 } from "../recipe/transform";
import type { Recipe } from "../recipe/types";
import { meshModel } from "../viewport/tools/library-drop";
import { dropTarget, onWorkplane, placedMatrix, previewModel, sideOf, type DropScene } from "./drop";
import { clickIntent } from "./items";

const item = (id: string): LibraryItem => LIBRARY.find((i) => i.id === id)!;

// A 30 mm tall model standing on the bed, seen from above and in front.
const REPORT = {
  bounds: { min: [-10, -10, 0], max: [10, 10, 30] },
  features: [{ id: "box", min: [-10, -10, 0], max: [10, 10, 30] }],
};
const down = (x: number, y: number): DropScene["ray"] => ({ origin: [x, y - 100, 100], direction: [0, 0.6, -0.8] });

function scene(over: Partial<DropScene>): DropScene {
  return {
    item: item("box"),
    free: false,
    grid: 1,
    ray: down(40.3, 0),
    hit: null,
    workplane: null,
    report: REPORT,
    partName: (p) => (p === "box" ? "Box" : null),
    thickness: () => null,
    ...over,
  };
}

describe("where a dragged item lands", () => {
  it("names the side a face looks toward", () => {
    const rows: [Vec3, string][] = [
      [[-1, 0, 0], "the left side"],
      [[1, 0, 0], "the right side"],
      [[0, -1, 0], "the front"],
      [[0, 1, 0], "the back"],
      [[0, 0, -1], "the bottom"],
      [[0, 0, 2], "the top"],
      [[0, 0.0009, 1], "the top"],
      [[0, 0.1, 1], "a sloped face"],
    ];
    for (const [n, side] of rows) expect(sideOf(n), n.join(",")).toBe(side);
  });

  it("over the bed: snapped to the grid, or at the exact pointer with Ctrl", () => {
    // The ray from (40.3, -100, 100) meets the bed at y = 75 - 100 = -25.
    const rows: [Partial<DropScene>, Vec3][] = [
      [{}, [40, -25, 0]],
      [{ grid: 5, ray: down(42.6, 1.4) }, [45, -25, 0]],
      [{ free: true, ray: down(40.327, 1.234) }, [40.33, -23.77, 0]],
    ];
    for (const [over, point] of rows) {
      const t = dropTarget(scene(over))!;
      expect(t.text).toBe("on the bed");
      expect(t.placement.point).toEqual(point);
      expect(t.placement.onPart).toBe(false);
    }
  });

  it("over the floor beyond the printer's bed: in the bed's middle, and where dropped on it", () => {
    const BED = [256, 256, 256];
    // Rays that come down at y = -169 (in front of the bed), x = 140 (right of it) and y = -120 (on it).
    const rows: [string, Partial<DropScene>, Vec3][] = [
      ["in front of the bed", { bed: BED, ray: down(20, -144) }, [0, 0, 0]],
      ["right of the bed", { bed: BED, ray: down(140, 0) }, [0, 0, 0]],
      ["near the bed's front edge", { bed: BED, ray: down(20, -95) }, [20, -120, 0]],
    ];
    for (const [where, over, point] of rows) {
      const t = dropTarget(scene(over))!;
      expect(t.text, where).toBe("on the bed");
      expect(t.placement.point, where).toEqual(point);
    }
  });

  it("a hole over empty bed starts at the model's top and reaches down to the bed", () => {
    const t = dropTarget(scene({ item: item("cylinder-hole") }))!;
    expect(t.placement.point[2]).toBe(30);
    expect(t.placement.depth).toBe(30);
    expect(t.text).toBe("on the bed");
    // A model lifted off the bed: only the part above the bed counts.
    const lifted = { bounds: { min: [-10, -10, 4], max: [10, 10, 12] } };
    expect(dropTarget(scene({ item: item("cylinder-hole"), report: lifted }))!.placement.depth).toBe(8);
    // Without a model above the bed, 20 mm from z = 20.
    const none = dropTarget(scene({ item: item("cylinder-hole"), report: null }))!;
    expect([none.placement.point[2], none.placement.depth]).toEqual([20, 20]);
  });

  it("on a face: the part's side, snapped across the face, holes as deep as the part under them", () => {
    const top = { point: [3.4, -2.6, 30] as Vec3, normal: [0, 0, 1] as Vec3, feature: "box" };
    const solid = dropTarget(scene({ hit: top }))!;
    expect(solid.text).toBe("on the top of “Box”");
    expect(solid.part).toBe("box");
    expect(solid.placement).toEqual({ point: [3, -3, 30], rotate: [0, 0, 0], depth: 20, onPart: true });

    const hole = (thickness: number | null, feature: string | null, report: unknown = REPORT) =>
      dropTarget(scene({ item: item("cylinder-hole"), hit: { ...top, feature }, thickness: () => thickness, report }))!;
    expect(hole(30, "box").placement.depth).toBe(30);
    // Where the ray finds no far wall, the hit part's largest side, else 20 mm.
    expect(hole(null, "box", { features: [{ id: "box", min: [0, 0, 0], max: [12, 40, 5] }] }).placement.depth).toBe(40);
    expect(hole(null, null).placement.depth).toBe(20);
    expect(hole(null, null).text).toBe("on the top");

    const side = dropTarget(scene({ hit: { point: [10, 0.2, 12.7], normal: [1, 0, 0], feature: "box" } }))!;
    expect(side.text).toBe("on the right side of “Box”");
    expect(side.placement.point).toEqual([10, 0, 13]);
    const sloped = dropTarget(scene({ hit: { point: [1, 1, 1], normal: [0, -1, 1], feature: "box" } }))!;
    expect(sloped.text).toBe("on a sloped face of “Box”");
  });

  it("a bed-only item over the model, and any item over a cut face, still lands on the bed", () => {
    const hit = { point: [0, 0, 30] as Vec3, normal: [0, 0, 1] as Vec3, feature: "box" };
    for (const over of [{ item: item("hinge"), hit }, { hit: { ...hit, cut: true } }]) {
      const t = dropTarget(scene(over))!;
      expect(t.text).toBe("on the bed");
      expect(t.placement.point[2]).toBe(0);
      expect(t.part).toBeNull();
    }
  });

  it("on a workplane: the pointer in the plane's frame rounded to the grid, turned as the plane", () => {
    // A plane through (0, 0, 10) standing up, facing -y: its x along the world's x, its y up.
    const workplane = { origin: [0, 0, 10] as Vec3, x: [1, 0, 0] as Vec3, y: [0, 0, 1] as Vec3, z: [0, -1, 0] as Vec3 };
    const ray = { origin: [12.4, -50, 17.6] as Vec3, direction: [0, 1, 0] as Vec3 };
    const t = dropTarget(scene({ workplane, ray }))!;
    expect(t.text).toBe("on the workplane");
    expect(t.placement.point).toEqual([12, 0, 18]);
    expect(t.placement.rotate).toEqual([90, 0, 0]);
    expect(dropTarget(scene({ workplane, ray, free: true }))!.placement.point).toEqual([12.4, 0, 17.6]);
    // A bed-only item ignores the workplane.
    expect(dropTarget(scene({ workplane, ray: down(0, 0), item: item("hinge") }))!.text).toBe("on the bed");
  });

  it("lands nowhere when the ray never comes down to the bed", () => {
    expect(dropTarget(scene({ ray: { origin: [0, -100, 10], direction: [0, 1, 0.1] } }))).toBeNull();
    expect(dropTarget(scene({ ray: { origin: [0, -100, -10], direction: [0, 0.6, -0.8] } }))).toBeNull();
  });
});

describe("the drop ghost", () => {
  it("sinks an item on a part along the placement's up, not on the bed", () => {
    const on = { point: [1, 2, 3] as Vec3, rotate: [180, 0, 0] as Vec3, depth: 20, onPart: true };
    const m = placedMatrix(on, 1);
    expect([m[3], m[7], m[11]].map((v) => Math.round(v! * 1e9) / 1e9)).toEqual([1, 2, 4]);
    expect([m[10]]).toEqual([-1]);
    const bed = placedMatrix({ ...on, rotate: [0, 0, 0], onPart: false }, 1);
    expect([bed[3], bed[7], bed[11]]).toEqual([1, 2, 3]);
  });

  it("is the item's preview in parts by tone, remade deeper for a deeper hole", () => {
    const recipe: Recipe = { version: 3, title: "T", features: [] };
    const solid = meshModel(previewModel(item("box"), null, 20, recipe).meshes, recipe);
    expect(solid.parts).toHaveLength(1);
    expect(solid.bounds.max[2] - solid.bounds.min[2]).toBeCloseTo(20, 6);
    const shallow = meshModel(previewModel(item("cylinder-hole"), null, 10, recipe).meshes, recipe);
    const deep = meshModel(previewModel(item("cylinder-hole"), null, 30, recipe).meshes, recipe);
    expect(deep.bounds.min[2]).toBeLessThan(shallow.bounds.min[2] - 19);
    for (const part of deep.parts) expect(part.normals.length).toBe(part.positions.length);
  });
});

describe("a click with a workplane set", () => {
  const plane = { origin: [5, 6, 10] as Vec3, x: [1, 0, 0] as Vec3, y: [0, 0, 1] as Vec3, z: [0, -1, 0] as Vec3 };
  const recipe: Recipe = {
    version: 3,
    title: "T",
    features: [{ id: "box", op: "add", shape: { kind: "box", size: [20, 20, 30] }, at: [0, 0, 15] }],
  };

  it("puts the item at the plane's origin, a hole as deep as the model under it, else 20 mm", () => {
    expect(onWorkplane(plane, plane.origin, item("box"), () => 7)).toEqual({
      point: [5, 6, 10],
      rotate: [90, 0, 0],
      depth: 20,
      onPart: false,
    });
    expect(onWorkplane(plane, plane.origin, item("cylinder-hole"), () => 7).depth).toBe(7);
    expect(onWorkplane(plane, plane.origin, item("cylinder-hole"), () => null).depth).toBe(20);
  });

  it("takes the workplane only for items that may leave the bed, while nothing is selected", () => {
    const spot = onWorkplane(plane, plane.origin, item("box"), () => null);
    const rows: [string, string[], string][] = [
      ["box", [], "Add a box on the workplane"],
      ["box", ["box"], 'Add a box on "Box"'],
      ["hinge", [], "Add a hinge"],
    ];
    for (const [id, selection, label] of rows) {
      const intent = clickIntent(recipe, item(id), null, REPORT, selection, spot);
      expect(intent.label, id).toBe(label);
      const out = intent.apply(recipe) as { recipe: Recipe };
      const added = out.recipe.features!.at(-1)!;
      expect(Array.isArray(added.rotate) && added.rotate[0] === 90, id).toBe(label.endsWith("workplane"));
    }
  });
});
