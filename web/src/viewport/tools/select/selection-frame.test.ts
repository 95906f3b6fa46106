import { describe, expect, it } from "vitest";
import type { Recipe } from "../../../recipe/types";
import type { Vec3 } from "../../stage/camera";
import { bottomCentre, movedFrame, selectionFrame } from "./selection-frame";
import { movesIntent } from "../arrange/arrange-tool";
import type { Frame } from "../../../model/frame";

const recipe: Recipe = {
  title: "t",
  features: [
    { id: "a", op: "add", shape: { kind: "box", size: [10, 4, 2] }, at: [0, 0, 0] },
    { id: "b", op: "add", shape: { kind: "box", size: [6, 6, 6] }, at: [20, 3, 1] },
  ],
};
// Turned 90° about z and 5 mm below the bed.
const turned: Frame = { origin: [0, 0, -5], x: [0, 1, 0], y: [-1, 0, 0], z: [0, 0, 1] };
const near = (v: readonly number[]) => v.map((x) => Math.round(x * 1e9) / 1e9 + 0);

describe("the selection on a workplane", () => {
  it("several parts take the workplane's frame, and their box and height are measured on it", () => {
    const onBed = selectionFrame(recipe, ["a", "b"], () => null)!;
    const on = selectionFrame(recipe, ["a", "b"], () => null, turned)!;
    expect(on.axes).toEqual([turned.x, turned.y, turned.z]);
    const w = onBed.worldBox;
    expect(near(on.planeBox.min)).toEqual(near([w.min[1], -w.max[0], w.min[2] + 5]));
    expect(near(on.planeBox.max)).toEqual(near([w.max[1], -w.min[0], w.max[2] + 5]));
    expect(near(onBed.planeBox.min)).toEqual(near(w.min));
    // The bottom's middle lies on the selection's bottom, in the middle of the workplane's box.
    expect(near(bottomCentre(on))).toEqual(near([(w.min[0] + w.max[0]) / 2, (w.min[1] + w.max[1]) / 2, w.min[2]]));
  });

  it("one part keeps its own box but turns its handles to the workplane", () => {
    const on = selectionFrame(recipe, ["a"], () => null, turned)!;
    const onBed = selectionFrame(recipe, ["a"], () => null)!;
    expect(on.box).toEqual(onBed.box);
    expect(on.axes).toEqual([turned.x, turned.y, turned.z]);
  });

  it("a move in the world shifts the box on the workplane by its components there", () => {
    const on = selectionFrame(recipe, ["a", "b"], () => null, turned)!;
    const moved = movedFrame(on, [0, 3, 2]);
    expect(near(moved.planeBox.min)).toEqual(
      near([on.planeBox.min[0] + 3, on.planeBox.min[1], on.planeBox.min[2] + 2]),
    );
    expect(near(moved.worldBox.max)).toEqual(
      near([on.worldBox.max[0], on.worldBox.max[1] + 3, on.worldBox.max[2] + 2]),
    );
    expect(near(moved.pivot)).toEqual(near([on.pivot[0], on.pivot[1] + 3, on.pivot[2] + 2]));
  });

  it("the arrange tools' moves along the workplane's axes land in the world", () => {
    const moves = new Map<string, Vec3>([
      ["a", [2, 0, 0]],
      ["b", [0, 1, -1]],
    ]);
    const out = movesIntent("Align", moves, turned).apply(recipe) as Recipe;
    expect(near(out.features![0]!.at as number[])).toEqual([0, 2, 0]);
    expect(near(out.features![1]!.at as number[])).toEqual([19, 3, 0]);
  });
});

describe("a part measured on the shown model", () => {
  // A 40 × 10 × 4 mm slab of an imported mesh, turned 30° about y and resting on the bed.
  const c = Math.cos(Math.PI / 6);
  const s = Math.sin(Math.PI / 6);
  const own: Vec3[] = [-20, 20].flatMap((x) => [-5, 5].flatMap((y) => [-2, 2].map((z) => [x, y, z] as Vec3)));
  const lift = 20 * s + 2 * c;
  const world = own.map(([x, y, z]) => [c * x + s * z, y, -s * x + c * z + lift] as Vec3);
  const mesh: Recipe = {
    title: "t",
    features: [{ id: "m", op: "add", shape: { kind: "mesh", asset: "a" }, at: [0, 0, lift], rotate: [0, 30, 0] }],
  };
  const bounds = (_: string, into?: readonly number[]) => {
    const pts = world.map((p) =>
      into
        ? ([0, 4, 8].map((r) => into[r]! * p[0] + into[r + 1]! * p[1] + into[r + 2]! * p[2] + into[r + 3]!) as Vec3)
        : p,
    );
    return {
      min: [0, 1, 2].map((i) => Math.min(...pts.map((p) => p[i]!))) as Vec3,
      max: [0, 1, 2].map((i) => Math.max(...pts.map((p) => p[i]!))) as Vec3,
    };
  };

  it("gets its own box in its turned frame, and rests on the bed as the triangles do", () => {
    const f = selectionFrame(mesh, ["m"], bounds)!;
    expect(near(f.box.min)).toEqual([-20, -5, -2]);
    expect(near(f.box.max)).toEqual([20, 5, 2]);
    expect(near(f.planeBox.min)[2]).toBe(0);
    expect(near(f.worldBox.max)).toEqual(near(bounds("m").max));
  });
});
