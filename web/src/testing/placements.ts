// What a recipe looks like, part by part, for tests of edits that must not change it: every
// part that is not a group with its world placements (one per copy) and the colour it is drawn
// in (the nearest enclosing group's colour, else its own).
import { dimensionValues, featureInstances } from "../recipe/check";
import { multiply, type Matrix } from "../recipe/matrix";
import type { Feature, Recipe } from "../recipe/types";

export interface WorldPart {
  path: string;
  feature: Feature;
  color: string | undefined;
  /** Row-major 4 × 4, one per copy. */
  placements: Matrix[];
}

export function worldParts(recipe: Recipe): WorldPart[] {
  const values = dimensionValues(recipe);
  const out: WorldPart[] = [];
  const walk = (list: Feature[], prefix: string, frames: Matrix[], color: string | undefined) => {
    for (const f of list) {
      const path = prefix + f.id;
      const own = featureInstances(f, values);
      const placements = frames.flatMap((m) => own.map((o) => multiply(m, o)));
      if (f.shape?.kind === "group") walk(f.shape.features ?? [], `${path}/`, placements, f.color ?? color);
      else out.push({ path, feature: f, color: color ?? f.color, placements });
    }
  };
  walk(recipe.features ?? [], "", [[1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]], undefined);
  return out;
}

/** A rotation and move (3 × 3 row-major and a vector) as a 4 × 4 matrix. */
export const moveMatrix = (r: readonly number[], t: readonly number[]): Matrix => [
  r[0]!,
  r[1]!,
  r[2]!,
  t[0]!,
  r[3]!,
  r[4]!,
  r[5]!,
  t[1]!,
  r[6]!,
  r[7]!,
  r[8]!,
  t[2]!,
  0,
  0,
  0,
  1,
];

/** The largest difference between two matrices' entries. */
export const matrixGap = (a: Matrix, b: Matrix) => Math.max(...a.map((v, i) => Math.abs(v - b[i]!)));
