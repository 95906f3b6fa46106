// Cutting a print object in two: each half becomes a print object of its own, a group holding
// copies of the object's parts, the box that keeps its side of the cut, and the pins (on the
// lower half) or their holes (on the upper half), laid out side by side by the split's plan.
import { dimensionValues } from "../recipe/check";
import { rotation } from "../recipe/matrix";
import { placementOf } from "../recipe/transform";
import { allIds, allNames, featureName, nestingOf, newId, newName } from "../recipe/tree";
import type { Feature, Recipe } from "../recipe/types";
import {
  apply,
  clean,
  fromEuler,
  multiply,
  splitProblem,
  toEuler,
  type M3,
  type SplitPlan,
  type Transform,
  type V3,
} from "./placement";
import { freeId, objectTargets, repeats, turnObject } from "./turn";

export const SPLIT_TEXTS = {
  nothing: "There is nothing to split.",
  stretched: (name: string) => `“${name}” is stretched unevenly, so it can’t be split here. Ungroup it first.`,
  nested: "Groups nested two deep can’t be split here. Ungroup one level first.",
} as const;

const SIDES: Record<number, [string, string]> = { 0: ["left", "right"], 1: ["front", "back"], 2: ["bottom", "top"] };
/** Turns a cylinder's +z onto the cut axis. */
const ALONG: Record<number, V3> = { 0: [0, 90, 0], 1: [-90, 0, 0], 2: [0, 0, 0] };
const IDENTITY3: M3 = [1, 0, 0, 0, 1, 0, 0, 0, 1];

const r4 = (v: number) => {
  const r = Math.round(v * 10000) / 10000;
  return r === 0 ? 0 : r;
};
const transpose = (m: M3): M3 => [m[0], m[3], m[6], m[1], m[4], m[7], m[2], m[5], m[8]];

const without = (f: Feature, key: string): Feature => {
  const { [key]: _, ...rest } = f;
  return rest as Feature;
};

/** The object name a half is named after: the title or the part's name, at most 51 characters. */
export const halfName = (name: string) => name.slice(0, 51).trim() || "Model";

/**
 * The frame the cut is made in: world space, or a group's own (rotation R, uniform scale s,
 * position t: a world point p is R s q + t for the group's point q). The keep boxes and pins are
 * laid out in world space and carried into the frame.
 */
interface CutFrame {
  r: M3;
  s: number;
  t: V3;
  /** The group whose parts are cut, when the cut is made in its frame. */
  group: Feature | null;
}

const WORLD: CutFrame = { r: IDENTITY3, s: 1, t: [0, 0, 0], group: null };

/** The features to cut and the frame they are cut in; throws the sentence of a refusal. */
function cutFrame(recipe: Recipe, targets: Feature[]): { parts: Feature[]; frame: CutFrame } {
  if (targets.every((f) => nestingOf(f) <= 1)) return { parts: targets, frame: WORLD };
  const group = targets[0]!;
  if (targets.length !== 1 || group.shape?.kind !== "group" || repeats(group)) throw new Error(SPLIT_TEXTS.nested);
  const p = placementOf(group, dimensionValues(recipe));
  const s = p.scale[0];
  if (!(s > 0) || p.scale.some((v) => Math.abs(v - s) > 1e-9))
    throw new Error(SPLIT_TEXTS.stretched(featureName(group)));
  const m = rotation(p.rotate);
  const r = [m[0], m[1], m[2], m[4], m[5], m[6], m[8], m[9], m[10]] as M3;
  return { parts: group.shape.features ?? [], frame: { r, s, t: p.at, group } };
}

/** A world point in the frame's own coordinates. */
const intoFrame = (frame: CutFrame, p: readonly number[]): V3 =>
  apply(
    transpose(frame.r),
    [0, 1, 2].map((i) => (p[i]! - frame.t[i]!) / frame.s),
  );

/** A world-axis turn (angles) as seen in the frame, omitted when it does not turn. */
function turnInFrame(frame: CutFrame, angles: V3): V3 | null {
  const r = toEuler(clean(multiply(transpose(frame.r), fromEuler(angles))));
  return r.some((v) => v !== 0) ? r : null;
}

/** The recipe with the print object `ref` (null: the loose parts) cut in two by the plan. */
export function splitPrintObject(recipe: Recipe, ref: string | null, plan: SplitPlan, objectName: string): Recipe {
  const problem = splitProblem(plan.bounds, plan.axis, plan.at, plan.pins);
  if (problem) throw new Error(problem);
  const features = recipe.features ?? [];
  const targets = objectTargets(recipe, ref);
  if (!targets.some((f) => f.hidden !== true)) throw new Error(SPLIT_TEXTS.nothing);
  const { parts, frame } = cutFrame(recipe, targets);
  const ids = allIds(recipe);
  const names = allNames(recipe);
  const { axis, at, bounds } = plan;
  const size = [0, 1, 2].map((k) => bounds.max[k]! - bounds.min[k]!);
  const grow = 2 + 0.05 * Math.max(...size);
  const base = halfName(objectName);
  const pins = plan.pins;
  /** A world-space part (centre, turn, lengths) placed in the frame. */
  const placed = (f: Feature, centre: V3, angles: V3): Feature => {
    const out: Feature = { ...f, at: intoFrame(frame, centre).map(r4) };
    const rotate = turnInFrame(frame, angles);
    if (rotate) out.rotate = rotate;
    return out;
  };
  const length = (v: number) => r4(v / frame.s);
  const halves = SIDES[axis]!.map((side, k) => {
    const upper = k === 1;
    const min = bounds.min.map((v) => v - grow);
    const max = bounds.max.map((v) => v + grow);
    if (upper) min[axis] = at;
    else max[axis] = at;
    const keep = placed(
      {
        id: freeId(ids, `keep_${side}`),
        name: `Keep the ${side}`,
        op: "intersect",
        shape: { kind: "box", size: [0, 1, 2].map((i) => length(max[i]! - min[i]!)) },
      },
      [0, 1, 2].map((i) => (min[i]! + max[i]!) / 2) as V3,
      [0, 0, 0],
    );
    const pinParts: Feature[] = (pins?.at ?? []).map((spot, n, list) => {
      const several = list.length > 1;
      const radius = pins!.diameter / 2 + (upper ? pins!.clearance : 0);
      const height = upper ? pins!.length + pins!.clearance + 1 : pins!.length + 1;
      const centre = [...spot.point] as V3;
      centre[axis] = at - 1 + height / 2;
      const name = upper ? (several ? `Pin hole ${n + 1}` : "Pin hole") : several ? `Pin ${n + 1}` : "Pin";
      const part = placed(
        {
          id: newId(ids, upper ? "pin_hole" : "pin"),
          name,
          op: upper ? "cut" : "add",
          shape: { kind: "cylinder", radius: length(radius), height: length(height) },
        },
        centre,
        ALONG[axis]!,
      );
      if (!upper && spot.color) part.color = spot.color;
      return part;
    });
    const layout: Transform = upper ? plan.high : plan.low;
    // The half's frame: the layout after the cut frame, so its parts keep their look.
    const r = clean(multiply(layout.r, frame.r));
    const t = apply(layout.r, frame.t).map((v, i) => r4(v + layout.t[i]!));
    const group: Feature = {
      id: freeId(ids, side),
      name: newName(recipe, `${base} (${side})`, names),
      op: "add",
      object: true,
      at: t,
      shape: { kind: "group", features: [...parts.map((f) => without(f, "object")), keep, ...pinParts] },
    };
    const rotate = toEuler(r);
    if (rotate.some((v) => v !== 0)) group.rotate = rotate;
    if (frame.group?.scale !== undefined) group.scale = frame.group.scale;
    if (frame.group?.color !== undefined) group.color = frame.group.color;
    return group;
  });
  const first = features.indexOf(targets[0]!);
  const out = features.filter((f) => !targets.includes(f));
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
      // A turn that wraps a print object in a group moves the object to the group's id.
      const turned = turn ? turnObject(recipe, ref, turn) : { recipe, ref };
      return split ? splitPrintObject(turned.recipe, turned.ref, split, objectName) : turned.recipe;
    },
  };
}
