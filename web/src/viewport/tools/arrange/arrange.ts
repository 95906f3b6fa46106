// The arrange tools' recipe arithmetic: align parts by their sides or centres, spread three or
// more out evenly, flip parts across the selection's middle plane, and drop them onto the bed.
// Boxes are given in the working frame (the workplane's, else the world's); the answers are
// moves in that frame, or whole recipes for a flip. Pure.
import { isParamRef, type DimensionValues } from "../../../recipe/expression";
import { dimensionValues, multiply, rotation, type Matrix } from "../../../recipe/check";
import {
  applyLinear,
  applyPoint,
  eulerAngles,
  inverse3,
  offsetScalar,
  parentFrame,
  placementOf,
  reduceAngle,
  roundTo,
  type Vec3,
} from "../../../recipe/transform";
import { featureName, findFeature, topmostPaths, updateFeature } from "../../../recipe/tree";
import type { Feature, Recipe } from "../../../recipe/types";
import type { Box } from "../../../recipe/snap";

export type Side = "min" | "center" | "max";
export const SIDE_NAMES: Record<Side, [string, string, string]> = {
  min: ["left", "front", "bottom"],
  center: ["center", "middle", "middle"],
  max: ["right", "back", "top"],
};
export const AXIS = ["X", "Y", "Z"] as const;

export interface PartBox {
  path: string;
  box: Box;
  locked: boolean;
  name: string;
}

export const ARRANGE_TEXTS = {
  selectAlign: "Select parts to align them.",
  selectFlip: "Select parts to flip them.",
  openFirst: "Open a model first.",
  distributeCount: "Select three or more parts to distribute them.",
  distributeLocked: (names: string, several: boolean) =>
    `${names} ${several ? "are" : "is"} locked, so the parts can’t be spread out.`,
  flipLocked: (names: string, several: boolean) =>
    several ? `${names} are locked, so they can’t be flipped.` : `${names} is locked, so it can’t be flipped.`,
  stretched: (name: string) => `“${name}” sits in a stretched group, so it can only flip along that group’s own axes.`,
  lockedStay: "Locked parts stay where they are.",
  already: (workplane: boolean) => `Already on ${workplane ? "the workplane" : "the bed"}.`,
} as const;

/** Names in curly quotes: two joined by " and ", more as a list ending in " and ". */
export function quotedNames(names: readonly string[]): string {
  const q = names.map((n) => `“${n}”`);
  if (q.length <= 1) return q.join("");
  return `${q.slice(0, -1).join(", ")} and ${q[q.length - 1]}`;
}

const sideValue = (b: Box, axis: number, side: Side) =>
  side === "min" ? b.min[axis]! : side === "max" ? b.max[axis]! : (b.min[axis]! + b.max[axis]!) / 2;

export function unionBox(boxes: readonly Box[]): Box {
  const min: Vec3 = [Infinity, Infinity, Infinity];
  const max: Vec3 = [-Infinity, -Infinity, -Infinity];
  for (const b of boxes)
    for (let i = 0; i < 3; i++) {
      min[i] = Math.min(min[i]!, b.min[i]!);
      max[i] = Math.max(max[i]!, b.max[i]!);
    }
  return { min, max };
}

/** The reference of an alignment: the bed (or the workplane's origin), or the selection's box. */
export function alignReference(
  parts: readonly PartBox[],
  alignTo: "selection" | "bed",
  bed: Vec3,
  workplane: boolean,
): { box: Box; bed: boolean } {
  if (alignTo === "bed" || parts.length === 1) {
    if (workplane) return { box: { min: [0, 0, 0], max: [0, 0, 0] }, bed: true };
    return { box: { min: [-bed[0] / 2, -bed[1] / 2, 0], max: [bed[0] / 2, bed[1] / 2, bed[2]] }, bed: true };
  }
  return { box: unionBox(parts.map((p) => p.box)), bed: false };
}

/** Per movable part, the move along the axis that brings its side to the reference's; null when nothing moves. */
export function alignMoves(
  parts: readonly PartBox[],
  reference: Box,
  axis: number,
  side: Side,
): Map<string, Vec3> | null {
  const target = sideValue(reference, axis, side);
  const moves = new Map<string, Vec3>();
  let all = true;
  for (const p of parts) {
    if (p.locked) continue;
    const d = target - sideValue(p.box, axis, side);
    if (Math.abs(d) > 1e-6) all = false;
    if (Math.abs(d) < 1e-9) continue;
    const v: Vec3 = [0, 0, 0];
    v[axis] = d;
    moves.set(p.path, v);
  }
  return all ? null : moves;
}

/**
 * The target plane of an alignment, as the four corners of a rectangle in the working frame: at
 * the reference's side on the axis, spanning the union of the selection and the reference on
 * the other two axes.
 */
export function alignPlane(parts: readonly PartBox[], reference: Box, axis: number, side: Side): Vec3[] {
  const span = unionBox([...parts.map((p) => p.box), reference]);
  const at = sideValue(reference, axis, side);
  const [u, v] = [0, 1, 2].filter((k) => k !== axis) as [number, number];
  const corner = (a: number, b: number): Vec3 => {
    const p: Vec3 = [0, 0, 0];
    p[axis] = at;
    p[u] = a;
    p[v] = b;
    return p;
  };
  return [
    corner(span.min[u]!, span.min[v]!),
    corner(span.max[u]!, span.min[v]!),
    corner(span.max[u]!, span.max[v]!),
    corner(span.min[u]!, span.max[v]!),
  ];
}

/**
 * The sides an axis offers dots for. Toward the bed or a workplane the parts' bottoms go down
 * onto it; on the bed's other axes any side lines up with the bed's, while a workplane has only
 * its origin there. Toward the selection every side does.
 */
export function alignSides(axis: number, bed: boolean, workplane: boolean): Side[] {
  if (!bed) return ["min", "center", "max"];
  if (axis === 2) return ["min"];
  return workplane ? ["center"] : ["min", "center", "max"];
}

/** The label's ending for an alignment. */
export function alignLabel(parts: string, axis: number, side: Side, bed: boolean, workplane: boolean): string {
  const name = SIDE_NAMES[side][axis]!;
  if (!bed) return `Align ${parts} ${name}`;
  if (axis === 2 && side === "min") return `Align ${parts} onto the ${workplane ? "workplane" : "bed"}`;
  if (workplane)
    return axis === 2
      ? `Align ${parts} to the workplane’s surface`
      : `Align ${parts} to the workplane’s ${AXIS[axis]} origin`;
  return `Align ${parts} to the bed’s ${name}`;
}

/** How far apart on screen two align dots' centres stay (px): a dot is 14 px, 18 while pointed at. */
export const DOT_GAP = 20;

/**
 * The align dots that can be told apart on screen: from some views an axis runs towards the
 * viewer and its dots fall on one spot, or a dot of one axis lands on another's. Axes whose own
 * dots crowd together give way first, then the later axes: a dot that would stand within `gap`
 * px of one already kept is left out (it is reached from another view).
 */
export function apartDots<T extends { axis: number; x: number; y: number }>(dots: readonly T[], gap = DOT_GAP): T[] {
  const near = (a: T, b: T) => Math.hypot(a.x - b.x, a.y - b.y) < gap;
  const crowded = (axis: number) => {
    const own = dots.filter((d) => d.axis === axis);
    return own.some((a, i) => own.slice(i + 1).some((b) => near(a, b)));
  };
  const axes = [...new Set(dots.map((d) => d.axis))];
  const order = [...axes.filter((a) => !crowded(a)), ...axes.filter(crowded)];
  const kept: T[] = [];
  for (const axis of order)
    for (const dot of dots) if (dot.axis === axis && !kept.some((k) => near(k, dot))) kept.push(dot);
  // In the order they came, as the overlay lists them.
  return dots.filter((d) => kept.includes(d));
}

/**
 * The moves that spread the parts evenly along an axis: equal gaps between the outer ends
 * (negative when the parts overlap), or equal steps between the first and last centres.
 */
export function distributeMoves(
  parts: readonly PartBox[],
  axis: number,
  spacing: "gaps" | "centers",
): Map<string, Vec3> {
  if (parts.length < 3) throw new Error(ARRANGE_TEXTS.distributeCount);
  const locked = parts.filter((p) => p.locked);
  if (locked.length)
    throw new Error(ARRANGE_TEXTS.distributeLocked(quotedNames(locked.map((p) => p.name)), locked.length > 1));
  const centre = (p: PartBox) => (p.box.min[axis]! + p.box.max[axis]!) / 2;
  const sorted = parts
    .map((p, i) => ({ p, i }))
    .sort((a, b) => centre(a.p) - centre(b.p) || a.i - b.i)
    .map((x) => x.p);
  const n = sorted.length;
  const moves = new Map<string, Vec3>();
  const put = (p: PartBox, d: number) => {
    if (Math.abs(d) < 1e-9) return;
    const v: Vec3 = [0, 0, 0];
    v[axis] = d;
    moves.set(p.path, v);
  };
  if (spacing === "centers") {
    const first = centre(sorted[0]!);
    const step = (centre(sorted[n - 1]!) - first) / (n - 1);
    sorted.forEach((p, k) => put(p, first + k * step - centre(p)));
    return moves;
  }
  const start = sorted[0]!.box.min[axis]!;
  const span = sorted[n - 1]!.box.max[axis]! - start;
  const sizes = sorted.map((p) => p.box.max[axis]! - p.box.min[axis]!);
  const gap = (span - sizes.reduce((s, x) => s + x, 0)) / (n - 1);
  let at = start;
  sorted.forEach((p, k) => {
    put(p, at - p.box.min[axis]!);
    at += sizes[k]! + gap;
  });
  return moves;
}

/** Per part whose bottom is off z = 0, the move down onto it. */
export function dropMoves(parts: readonly PartBox[]): Map<string, Vec3> {
  const moves = new Map<string, Vec3>();
  for (const p of parts) {
    if (p.locked || Math.abs(p.box.min[2]!) <= 1e-6) continue;
    moves.set(p.path, [0, 0, -p.box.min[2]!]);
  }
  return moves;
}

// ---- flipping ----------------------------------------------------------------------------------

/** Whether an expression's text is one parenthesised expression: its first "(" closes at its end. */
function wrapped(text: string): boolean {
  if (!text.startsWith("(") || !text.endsWith(")")) return false;
  let depth = 0;
  for (let i = 0; i < text.length; i++) {
    if (text[i] === "(") depth++;
    else if (text[i] === ")") {
      depth--;
      if (depth === 0 && i < text.length - 1) return false;
    }
    if (depth < 0) return false;
  }
  return depth === 0;
}

const BARE = /^[A-Za-z_][A-Za-z0-9_]*$/;

/** A value negated so that it stays readable. `fallback` is the default used for a missing value. */
export function negateScalar(value: unknown, fallback = 0): unknown {
  if (value === undefined || value === null) return fallback === 0 ? 0 : -fallback;
  if (typeof value === "number") return value === 0 ? 0 : -value;
  if (isParamRef(value)) {
    const ref = value as unknown as Record<string, unknown>;
    const out: Record<string, unknown> = { ...ref, scale: -(typeof ref.scale === "number" ? ref.scale : 1) };
    if (typeof ref.offset === "number") out.offset = ref.offset === 0 ? 0 : -ref.offset;
    return out;
  }
  if (typeof value === "string") {
    const t = value.trim();
    if (BARE.test(t)) return `-${t}`;
    if (t.startsWith("-")) {
      const rest = t.slice(1).trim();
      if (BARE.test(rest)) return rest;
      if (wrapped(rest)) return rest.slice(1, -1).trim();
    }
    return `-(${t})`;
  }
  return value;
}

/** A 3×3 (as 4×4) matrix with each column's length. */
function columnLengths(m: Matrix): Vec3 {
  return [0, 1, 2].map((c) => Math.hypot(m[c]!, m[4 + c]!, m[8 + c]!)) as Vec3;
}

/** The reflection across the plane through `center` with the unit normal `n`, as a 4×4 matrix. */
export function reflection(center: Vec3, n: Vec3): Matrix {
  const m: Matrix = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1];
  for (let r = 0; r < 3; r++) for (let c = 0; c < 3; c++) m[r * 4 + c] = (r === c ? 1 : 0) - 2 * n[r]! * n[c]!;
  const d = n[0] * center[0] + n[1] * center[1] + n[2] * center[2];
  for (let r = 0; r < 3; r++) m[r * 4 + 3] = 2 * d * n[r]!;
  return m;
}

function flipFeature(recipe: Recipe, path: string, mirror: Matrix, values: DimensionValues): Feature {
  const feature = findFeature(recipe, path)!;
  const parent = parentFrame(recipe, path, values);
  const lengths = columnLengths(parent);
  const uniform = Math.abs(lengths[0] - lengths[1]) < 1e-9 && Math.abs(lengths[1] - lengths[2]) < 1e-9;
  const inv = inverse3(parent);
  if (!inv) throw new Error(ARRANGE_TEXTS.stretched(featureName(feature)));
  const inv4: Matrix = [
    inv[0]!,
    inv[1]!,
    inv[2]!,
    0,
    inv[3]!,
    inv[4]!,
    inv[5]!,
    0,
    inv[6]!,
    inv[7]!,
    inv[8]!,
    0,
    0,
    0,
    0,
    1,
  ];
  // The mirror's linear part in the parent frame.
  const local = multiply(multiply(inv4, mirror), [
    ...parent.slice(0, 3),
    0,
    ...parent.slice(4, 7),
    0,
    ...parent.slice(8, 11),
    0,
    0,
    0,
    0,
    1,
  ]);
  const p = placementOf(feature, values);
  const R = rotation(p.rotate);
  // The part's axis most aligned with the flip direction (in the parent frame) gets its scale negated.
  const dir = columnOfLargest(local);
  const inPart = [0, 1, 2].map((k) => Math.abs(R[k]! * dir[0] + R[4 + k]! * dir[1] + R[8 + k]! * dir[2]));
  const k = inPart.indexOf(Math.max(...inPart));
  if (!uniform) {
    const aligned = Math.abs(Math.max(...dir.map(Math.abs)) - 1) < 1e-9;
    if (!aligned) throw new Error(ARRANGE_TEXTS.stretched(featureName(feature)));
  }
  const S: Matrix = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1];
  S[k * 5] = -1;
  const turned = multiply(multiply(local, R), S);
  const angles = eulerAngles(turned);
  const oldRotate = (Array.isArray(feature.rotate) ? feature.rotate : [0, 0, 0]) as unknown[];
  const rotate = [0, 1, 2].map((i) =>
    Math.abs(reduceAngle(angles[i]! - p.rotate[i]!)) < 0.000001 ? (oldRotate[i] ?? 0) : roundTo(angles[i]!, 6),
  );
  const oldScale = feature.scale;
  const scale: unknown[] = Array.isArray(oldScale)
    ? [...oldScale]
    : oldScale === undefined
      ? [1, 1, 1]
      : [oldScale, oldScale, oldScale];
  scale[k] = negateScalar(scale[k] ?? 1, 1);
  // The position: mirrored in the world, back in the parent frame.
  const world = applyPoint(parent, p.at);
  const mirrored = applyPoint(mirror, world);
  const back = applyLinear(inv4, [mirrored[0] - parent[3]!, mirrored[1] - parent[7]!, mirrored[2] - parent[11]!]);
  const delta = back.map((v, i) => roundTo(v - p.at[i]!, 6));
  const oldAt = (Array.isArray(feature.at) ? feature.at : [0, 0, 0]) as unknown[];
  const at = [0, 1, 2].map((i) => offsetScalar(oldAt[i] ?? 0, delta[i]!, values));
  let out: Feature = { ...feature, scale, at };
  if (rotate.every((r) => r === 0)) {
    const { rotate: _, ...rest } = out;
    out = rest as Feature;
  } else out = { ...out, rotate };
  out = mirrorPattern(out, local, featureName(feature));
  return out;
}

/** The unit direction that a reflection's linear part reverses. */
function columnOfLargest(m: Matrix): Vec3 {
  // (I − M) / 2 = n nᵀ: its largest column is n scaled by one of its components.
  const cols = [0, 1, 2].map((c) => [0, 1, 2].map((r) => ((r === c ? 1 : 0) - m[r * 4 + c]!) / 2) as Vec3);
  const best = cols.reduce((a, b) => (Math.hypot(...b) > Math.hypot(...a) ? b : a));
  const l = Math.hypot(...best) || 1;
  return best.map((v) => v / l) as Vec3;
}

/** A pattern kept mirrored; grid and polar patterns only along the frame's own axes. */
function mirrorPattern(feature: Feature, local: Matrix, name: string): Feature {
  const pattern = feature.pattern as Record<string, unknown> | undefined;
  if (!pattern) return feature;
  const dir = columnOfLargest(local);
  const principal = dir.findIndex((v) => Math.abs(Math.abs(v) - 1) < 1e-9);
  const kind = String(pattern.kind);
  if (kind === "linear") {
    const step = (Array.isArray(pattern.step) ? pattern.step : [0, 0, 0]) as unknown[];
    if (principal >= 0) {
      const next = [...step];
      next[principal] = negateScalar(step[principal]);
      return { ...feature, pattern: { ...pattern, step: next } };
    }
    const v = step.map((s) => (typeof s === "number" ? s : 0));
    const m = applyLinear(local, v);
    return { ...feature, pattern: { ...pattern, step: m.map((x) => roundTo(x, 3)) } };
  }
  if (principal < 0) throw new Error(`The ${kind} pattern of “${name}” can only flip along its frame’s own axes.`);
  if (kind === "grid") {
    const step = (Array.isArray(pattern.step) ? pattern.step : []) as unknown[];
    if (principal < step.length) {
      const next = [...step];
      next[principal] = negateScalar(step[principal]);
      return { ...feature, pattern: { ...pattern, step: next } };
    }
    return feature;
  }
  if (kind === "polar") {
    const center = (Array.isArray(pattern.center) ? [...pattern.center] : [0, 0]) as unknown[];
    if (principal < 2) center[principal] = negateScalar(center[principal]);
    const out: Record<string, unknown> = { ...pattern, center };
    const angle = pattern.angle;
    if (principal < 2 && angle !== 360 && angle !== undefined) out.angle = negateScalar(angle);
    return { ...feature, pattern: out };
  }
  return feature;
}

/** Flips the parts across the plane through `center` normal to `axis` (world vectors). */
export function flipParts(recipe: Recipe, paths: readonly string[], center: Vec3, axis: Vec3): Recipe {
  const values = dimensionValues(recipe);
  const locked = paths.map((p) => findFeature(recipe, p)).filter((f): f is Feature => !!f && f.locked === true);
  if (locked.length) throw new Error(ARRANGE_TEXTS.flipLocked(quotedNames(locked.map(featureName)), locked.length > 1));
  const mirror = reflection(center, axis);
  let next = recipe;
  for (const path of topmostPaths(recipe, paths)) {
    const flipped = flipFeature(recipe, path, mirror, values);
    next = updateFeature(next, path, () => flipped);
  }
  return next;
}
