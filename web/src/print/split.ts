// Cutting a print object in two: each half becomes a print object of its own, a group holding
// copies of the object's parts, the box that keeps its side of the cut, and the pins (on the
// lower half) or their holes (on the upper half), laid out side by side by the split's plan.
import type { Feature, Recipe } from "../recipe/types";
import { allIds, allNames, newId, newName } from "../recipe/tree";
import { splitProblem, toEuler, type SplitPlan, type Transform, type V3 } from "./placement";
import { turnPrintObject } from "./turn";

export const NOTHING_TO_SPLIT = "There is nothing to split.";

const SIDES: Record<number, [string, string]> = { 0: ["left", "right"], 1: ["front", "back"], 2: ["bottom", "top"] };
/** Turns a cylinder's +z onto the cut axis. */
const ALONG: Record<number, V3> = { 0: [0, 90, 0], 1: [-90, 0, 0], 2: [0, 0, 0] };

const r4 = (v: number) => Math.round(v * 10000) / 10000;
/** `base` itself when free, else the tree's numbered id. */
const uniqueId = (taken: Set<string>, base: string) => {
  if (taken.has(base)) return newId(taken, base, 2);
  taken.add(base);
  return base;
};

const without = (f: Feature, key: string): Feature => {
  const { [key]: _, ...rest } = f;
  return rest as Feature;
};

/** The object name a half is named after: the title or the part's name, at most 51 characters. */
export const halfName = (name: string) => name.slice(0, 51).trim() || "Model";

/** The recipe with the print object `ref` (null: the loose parts) cut in two by the plan. */
export function splitPrintObject(recipe: Recipe, ref: string | null, plan: SplitPlan, objectName: string): Recipe {
  const problem = splitProblem(plan.bounds, plan.axis, plan.at, plan.pins);
  if (problem) throw new Error(problem);
  const features = recipe.features ?? [];
  const targets = features.filter((f) => f.hidden !== true && (ref === null ? f.object !== true : f.id === ref));
  if (!targets.length) throw new Error(NOTHING_TO_SPLIT);
  const ids = allIds(recipe);
  const names = allNames(recipe);
  const { axis, at, bounds } = plan;
  const size = [0, 1, 2].map((k) => bounds.max[k]! - bounds.min[k]!);
  const grow = 2 + 0.05 * Math.max(...size);
  const base = halfName(objectName);
  const pins = plan.pins;
  const halves = SIDES[axis]!.map((side, k) => {
    const upper = k === 1;
    const min = bounds.min.map((v) => v - grow);
    const max = bounds.max.map((v) => v + grow);
    if (upper) min[axis] = at;
    else max[axis] = at;
    const keep: Feature = {
      id: uniqueId(ids, `keep_${side}`),
      name: `Keep the ${side}`,
      op: "intersect",
      at: [0, 1, 2].map((i) => r4((min[i]! + max[i]!) / 2)),
      shape: { kind: "box", size: [0, 1, 2].map((i) => r4(max[i]! - min[i]!)) },
    };
    ids.add(keep.id);
    const pinParts: Feature[] = (pins?.at ?? []).map((spot, n, list) => {
      const several = list.length > 1;
      const radius = pins!.diameter / 2 + (upper ? pins!.clearance : 0);
      const height = upper ? pins!.length + pins!.clearance + 1 : pins!.length + 1;
      const centre = [...spot.point];
      centre[axis] = at - 1 + height / 2;
      const name = upper ? (several ? `Pin hole ${n + 1}` : "Pin hole") : several ? `Pin ${n + 1}` : "Pin";
      const part: Feature = {
        id: newId(ids, upper ? "pin_hole" : "pin"),
        name,
        op: upper ? "cut" : "add",
        at: centre.map(r4),
        shape: { kind: "cylinder", radius: r4(radius), height: r4(height) },
      };
      if (axis !== 2) part.rotate = ALONG[axis];
      if (!upper && spot.color) part.color = spot.color;
      ids.add(part.id);
      return part;
    });
    const layout: Transform = upper ? plan.high : plan.low;
    const id = uniqueId(ids, side);
    const name = newName(recipe, `${base} (${side})`, names);
    names.add(name);
    const group: Feature = {
      id,
      name,
      op: "add",
      object: true,
      at: layout.t.map(r4),
      shape: { kind: "group", features: [...targets.map((f) => without(f, "object")), keep, ...pinParts] },
    };
    const rotate = toEuler(layout.r);
    if (rotate.some((v) => v !== 0)) group.rotate = rotate;
    return group;
  });
  const first = features.indexOf(targets[0]!);
  const rest = features.filter((f) => !targets.includes(f));
  const out = [...rest];
  out.splice(features.slice(0, first).filter((f) => !targets.includes(f)).length, 0, ...halves);
  return { ...recipe, features: out };
}

/** The plan's turn and cut as one recipe change, with its history label. */
export function printablePlanEdit(
  ref: string | null,
  objectName: string,
  turn: Transform | null,
  split: SplitPlan | null,
): { label: string; apply: (recipe: Recipe) => Recipe } {
  const what = turn && split ? "turn and cut in two" : split ? "cut in two" : "turn";
  return {
    label: `Make “${objectName}” printable (${what})`,
    apply: (recipe) => {
      const turned = turn ? turnPrintObject(recipe, ref, turn) : recipe;
      return split ? splitPrintObject(turned, ref, split, objectName) : turned;
    },
  };
}
