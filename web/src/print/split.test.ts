import { describe, expect, it } from "vitest";
import { checkRecipe } from "../recipe/check";
import type { Feature, Recipe } from "../recipe/types";
import { model, region } from "../testing/models";
import { makePrintable, type Candidate, type PrintablePlan, type V3 } from "./placement";
import { printablePlanEdit, splitPrintObject } from "./split";

/** A box centred on `at`, as the recipe places it, and its mesh. */
function boxMesh(min: V3, max: V3) {
  const positions: number[] = [];
  for (let i = 0; i < 8; i++) positions.push(i & 1 ? max[0] : min[0], i & 2 ? max[1] : min[1], i & 4 ? max[2] : min[2]);
  // prettier-ignore
  const indices = [0,2,1, 1,2,3, 4,5,6, 5,7,6, 0,1,4, 1,5,4, 2,6,3, 3,6,7, 0,4,2, 2,4,6, 1,3,5, 3,7,5];
  return { positions, indices };
}

const BAR: Recipe = {
  version: 3,
  title: "Long bar",
  palette: [{ id: "main", name: "Main", color: "#D28F61" }],
  features: [{ id: "bar", op: "add", color: "main", at: [0, 0, 5], shape: { kind: "box", size: [300, 20, 10] } }],
};
const still: Candidate = {
  rotate: [0, 0, 0],
  down: [0, 0, -1],
  overhangArea: 0,
  bedContactArea: 6000,
  height: 10,
  score: 1,
};

function plan(): PrintablePlan {
  const m = model([region(boxMesh([-150, -10, 0], [150, 10, 10]))], { palette: BAR.palette!.map((p) => ({ ...p })) });
  return makePrintable(m, 0, [still], [256, 256, 256]) as PrintablePlan;
}

const parts = (f: Feature) => (f.shape as { features: Feature[] }).features;

describe("cutting a print object in two", () => {
  it("makes two print objects with their keep boxes, pins and pin holes, side by side", () => {
    const p = plan();
    const edit = printablePlanEdit(null, "Long bar", p.turn?.move ?? null, p.split);
    expect(edit.label).toBe("Make “Long bar” printable (cut in two)");
    const out = edit.apply(BAR);
    expect(checkRecipe(out)).toBeNull();
    const [left, right] = out.features!;
    expect([left!.id, left!.name, left!.object, right!.id, right!.name, right!.object]).toEqual([
      "left",
      "Long bar (left)",
      true,
      "right",
      "Long bar (right)",
      true,
    ]);
    expect(parts(left!).map((f) => [f.name ?? f.id, f.op])).toEqual([
      ["bar", "add"],
      ["Keep the left", "intersect"],
      ["Pin 1", "add"],
      ["Pin 2", "add"],
    ]);
    expect(parts(right!).map((f) => [f.name ?? f.id, f.op])).toEqual([
      ["bar", "add"],
      ["Keep the right", "intersect"],
      ["Pin hole 1", "cut"],
      ["Pin hole 2", "cut"],
    ]);
    // Pins point along the cut axis and start 1 mm below the cut; holes are wider by the clearance.
    const pin = parts(left!)[2]!;
    expect(pin).toMatchObject({
      rotate: [0, 90, 0],
      color: "main",
      shape: { kind: "cylinder", radius: 2.5, height: 7 },
    });
    expect((pin.at as number[])[0]).toBeCloseTo(2.5);
    expect(parts(right!)[2]!.shape).toEqual({ kind: "cylinder", radius: 2.7, height: 7.2 });
    // The halves sit 10 mm apart across y, as laid out.
    expect((right!.at as number[])[1]! - (left!.at as number[])[1]!).toBeCloseTo(30);
  });

  it("refuses a cut outside the object", () => {
    const p = plan();
    expect(() => splitPrintObject(BAR, null, { ...p.split!, at: -149.9 }, "Long bar")).toThrow(
      "Put the cut inside the model: between -149.8 and 149.8 mm along X.",
    );
  });
});
