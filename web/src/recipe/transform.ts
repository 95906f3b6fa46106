// Transform edits: moving, turning and resizing parts change recipe fields (`at`, `rotate`,
// `scale` or the shape's own sizes), in the part's parent frame. Expressions are kept where they
// can be ("w/2" moved by 5 is "w/2 + 5"); under the "adjust" policy the dimensions a bound value
// follows are solved so that it reaches the dragged result.
import {
  dimensionValues,
  featureInstances,
  multiply,
  rotation,
  rotationX,
  rotationY,
  rotationZ,
  sinCos,
  type Matrix,
} from "./check";
import {
  evaluateExpression,
  formatNumber,
  isParamRef,
  scalarNames,
  scalarValue,
  type DimensionValues,
  type Scalar,
} from "./expression";
import { shapeBounds } from "./mesh";
import { setDimension } from "./palette";
import { featureName, findFeature, topmostPaths, updateFeature } from "./tree";
import type { Feature, Recipe, Shape } from "./types";
import type { Vec3 } from "./vector";

export const TRANSFORM_TEXTS = {
  unreachable: "Those values can’t all be reached by changing the dimensions they follow.",
  sizes: "Sizes must stay above zero.",
  turned: (name: string) => `“${name}” is turned, so these parts can only resize in proportion: hold Shift.`,
} as const;

export type Policy = "replace" | "adjust";
export type { Vec3 };

export const GRID_STEPS: readonly number[] = [0.1, 0.25, 0.5, 1, 2, 5, 10];
export const ANGLE_STEPS: readonly number[] = [1, 5, 15, 45];

function fail(sentence: string): never {
  throw new Error(sentence);
}

export function roundTo(value: number, digits: number): number {
  const f = 10 ** digits;
  const r = Math.round(value * f) / f;
  return r === 0 ? 0 : r;
}

// ---------------------------------------------------------------------------------------------
// Placements

export interface Placement {
  at: Vec3;
  rotate: Vec3;
  scale: Vec3;
}

const axisValue = (list: unknown, i: number, values: DimensionValues, fallback: number) => {
  const v = Array.isArray(list) ? scalarValue(list[i], values) : null;
  return v ?? fallback;
};

export function placementOf(feature: Feature, values: DimensionValues): Placement {
  const at: Vec3 = [0, 1, 2].map((i) => axisValue(feature.at, i, values, 0)) as Vec3;
  const rotate: Vec3 = [0, 1, 2].map((i) => axisValue(feature.rotate, i, values, 0)) as Vec3;
  let scale: Vec3 = [1, 1, 1];
  if (Array.isArray(feature.scale)) scale = [0, 1, 2].map((i) => axisValue(feature.scale, i, values, 1)) as Vec3;
  else if (feature.scale !== undefined) {
    const s = scalarValue(feature.scale, values) ?? 1;
    scale = [s, s, s];
  }
  return { at, rotate, scale };
}

export function placementMatrix(p: Placement): Matrix {
  const [sx, sy, sz] = p.scale;
  const m = multiply(rotation(p.rotate), [sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, sz, 0, 0, 0, 0, 1]);
  m[3] = p.at[0];
  m[7] = p.at[1];
  m[11] = p.at[2];
  return m;
}

/** The product of the placements of the path's enclosing groups, outermost first. */
export function parentFrame(recipe: Recipe, path: string, values = dimensionValues(recipe)): Matrix {
  let m: Matrix = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1];
  const ids = path.split("/");
  for (let n = 1; n < ids.length; n++) {
    const group = findFeature(recipe, ids.slice(0, n).join("/"));
    if (group) m = multiply(m, placementMatrix(placementOf(group, values)));
  }
  return m;
}

/** The 3×3 part of a matrix applied to a vector. */
export function applyLinear(m: Matrix, v: readonly number[]): Vec3 {
  return [0, 1, 2].map((r) => m[r * 4]! * v[0]! + m[r * 4 + 1]! * v[1]! + m[r * 4 + 2]! * v[2]!) as Vec3;
}

export function applyPoint(m: Matrix, v: readonly number[]): Vec3 {
  const l = applyLinear(m, v);
  return [l[0] + m[3]!, l[1] + m[7]!, l[2] + m[11]!];
}

/** The inverse of a 3×3 part, row-major 3×3, or null when it is not invertible. */
export function inverse3(m: Matrix): number[] | null {
  const [a, b, c, d, e, f, g, h, i] = [m[0]!, m[1]!, m[2]!, m[4]!, m[5]!, m[6]!, m[8]!, m[9]!, m[10]!];
  const det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
  if (!Number.isFinite(det) || Math.abs(det) < 1e-12) return null;
  return [
    (e * i - f * h) / det,
    (c * h - b * i) / det,
    (b * f - c * e) / det,
    (f * g - d * i) / det,
    (a * i - c * g) / det,
    (c * d - a * f) / det,
    (d * h - e * g) / det,
    (b * g - a * h) / det,
    (a * e - b * d) / det,
  ];
}

const apply3 = (m: number[], v: readonly number[]): Vec3 =>
  [0, 1, 2].map((r) => m[r * 3]! * v[0]! + m[r * 3 + 1]! * v[1]! + m[r * 3 + 2]! * v[2]!) as Vec3;

/** The inverse of a rigid-or-scaled placement matrix. */
export function inverse4(m: Matrix): Matrix | null {
  const inv = inverse3(m);
  if (!inv) return null;
  const t = apply3(inv, [m[3]!, m[7]!, m[11]!]);
  return [
    inv[0]!,
    inv[1]!,
    inv[2]!,
    -t[0],
    inv[3]!,
    inv[4]!,
    inv[5]!,
    -t[1],
    inv[6]!,
    inv[7]!,
    inv[8]!,
    -t[2],
    0,
    0,
    0,
    1,
  ];
}

// ---------------------------------------------------------------------------------------------
// Scalars

const FOLD = /^(.*?[A-Za-z0-9_.)])\s*([+-])\s*(\d+(?:\.\d*)?|\.\d+)$/;

/** A scalar moved by `delta`, keeping an expression as an expression. */
export function offsetScalar(scalar: unknown, delta: number, values: DimensionValues, digits = 3): Scalar {
  const d = roundTo(delta, digits);
  if (d === 0) return (scalar as Scalar | undefined) ?? 0;
  if (scalar === undefined || scalar === null || typeof scalar === "number")
    return roundTo(((scalar as number | undefined) ?? 0) + d, digits);
  if (isParamRef(scalar)) {
    const offset = roundTo((scalar.offset ?? 0) + d, digits);
    const { offset: _, ...rest } = scalar;
    return offset === 0 ? rest : { ...rest, offset };
  }
  const text = String(scalar).trim();
  const signed = (head: string, n: number) =>
    n < 0 ? `${head} - ${formatNumber(-n, digits)}` : `${head} + ${formatNumber(n, digits)}`;
  const fold = FOLD.exec(text);
  if (fold && !/\d[eE]$/.test(fold[1]!.trimEnd())) {
    const head = fold[1]!.trimEnd();
    const n = roundTo((fold[2] === "-" ? -1 : 1) * Number(fold[3]) + d, digits);
    const folded = n === 0 ? head : signed(head, n);
    let old: number | null = null;
    try {
      old = evaluateExpression(text, values);
    } catch {
      old = null;
    }
    let now: number | null = null;
    try {
      now = evaluateExpression(folded, values);
    } catch {
      now = null;
    }
    if (old === null || (now !== null && Math.abs(now - (old + d)) <= 0.000001)) return folded;
  }
  return signed(text, d);
}

export interface Solved {
  id: string;
  value: number;
}

/** The value of the one dimension a scalar follows that makes it reach `target`, or null. */
export function solveDimension(recipe: Recipe, scalar: unknown, target: number): Solved | null {
  const names = [...new Set(scalarNames(scalar))];
  const parameters = recipe.parameters ?? [];
  if (names.length !== 1) return null;
  const p = parameters.find((x) => x.id === names[0]);
  if (!p || typeof p.value !== "number") return null;
  const values = dimensionValues(recipe);
  const f = (v: number) => scalarValue(scalar, { ...values, [p.id]: v });
  const s = f(p.value);
  const c = f(p.value + 1);
  if (s === null || c === null || Math.abs(c - s) < 1e-12) return null;
  const v = roundTo(p.value + (target - s) / (c - s), 6);
  const reached = f(v);
  if (reached === null || Math.abs(reached - target) > 0.0001 * Math.max(1, Math.abs(target))) return null;
  if (v < Number(p.min) || v > Number(p.max)) return null;
  return { id: p.id, value: v };
}

export interface Binding {
  path: string;
  keys: (string | number)[];
  what: "size" | "scale" | "rotation";
  expr: Scalar;
  value: number;
  adjustable: boolean;
}

/** Every binding solved at once; null when one cannot be, or two disagree. */
export function solveDimensions(recipe: Recipe, bindings: readonly Binding[]): Record<string, number> | null {
  const out: Record<string, number> = {};
  for (const b of bindings) {
    if (!b.adjustable) return null;
    const solved = solveDimension(recipe, b.expr, b.value);
    if (!solved) return null;
    if (Object.hasOwn(out, solved.id) && Math.abs(out[solved.id]! - solved.value) > 0.000001) return null;
    out[solved.id] = solved.value;
  }
  return out;
}

const isBoundScalar = (v: unknown) => typeof v === "string" || isParamRef(v);

/** Collects the bound values an operation overwrites and decides what each field gets. */
export class Bindings {
  readonly list: Binding[] = [];
  constructor(readonly policy: Policy) {}

  /** The scalar to write for a new number of a field that held `old`. */
  take(
    path: string,
    keys: (string | number)[],
    what: Binding["what"],
    old: unknown,
    value: number,
    adjustable = true,
  ): Scalar {
    const rounded = roundTo(value, what === "size" ? 3 : 6);
    if (!isBoundScalar(old)) return rounded;
    const ok = adjustable && what !== "rotation";
    this.list.push({ path, keys, what, expr: old as Scalar, value: rounded, adjustable: ok });
    return this.policy === "adjust" && ok ? (old as Scalar) : rounded;
  }

  /** Under "adjust", solves the dimensions the kept expressions follow and sets them. */
  finish(before: Recipe, after: Recipe): Recipe {
    if (this.policy !== "adjust") return after;
    const kept = this.list.filter((b) => b.adjustable);
    if (!kept.length) return after;
    const solved = solveDimensions(before, kept);
    if (!solved) fail(TRANSFORM_TEXTS.unreachable);
    let next = after;
    for (const [id, value] of Object.entries(solved)) next = setDimension(next, id, value);
    return next;
  }
}

// ---------------------------------------------------------------------------------------------
// Moving

const allZero = (at: unknown) => Array.isArray(at) && at.every((v) => v === 0);

export function moveFeature(
  feature: Feature,
  delta: readonly number[],
  values: DimensionValues,
  moveCenter = false,
): Feature {
  if (delta.every((d) => roundTo(d, 3) === 0)) return feature;
  const old = (Array.isArray(feature.at) ? feature.at : [0, 0, 0]) as unknown[];
  const at = [0, 1, 2].map((i) => offsetScalar(old[i] ?? 0, delta[i]!, values));
  let out: Feature = { ...feature, at };
  const pattern = feature.pattern as Record<string, unknown> | undefined;
  if (moveCenter && pattern?.kind === "polar" && (roundTo(delta[0]!, 3) !== 0 || roundTo(delta[1]!, 3) !== 0)) {
    const center = (Array.isArray(pattern.center) ? pattern.center : [0, 0]) as unknown[];
    out.pattern = {
      ...pattern,
      center: [offsetScalar(center[0], delta[0]!, values), offsetScalar(center[1], delta[1]!, values)],
    };
  }
  if (allZero(out.at)) {
    const { at: _, ...rest } = out;
    out = rest as Feature;
  }
  return out;
}

/** How close to the bed a part's bottom counts as resting on it, in mm. */
export const RESTING = 0.005;

/** The lowest world z of a part's quick bounds (every copy), or null when its shape has none. */
export function partBottom(recipe: Recipe, path: string): number | null {
  const feature = findFeature(recipe, path);
  const values = dimensionValues(recipe);
  const box = feature?.shape ? shapeBounds(feature.shape, values) : null;
  if (!feature || !box) return null;
  let instances: Matrix[];
  try {
    instances = featureInstances(feature, values);
  } catch {
    return null;
  }
  const parent = parentFrame(recipe, path, values);
  let low = Infinity;
  for (const m of instances) {
    const world = multiply(parent, m);
    for (let c = 0; c < 8; c++) {
      const corner = [0, 1, 2].map((i) => ((c >> i) & 1 ? box.max[i]! : box.min[i]!));
      low = Math.min(low, applyPoint(world, corner)[2]);
    }
  }
  return Number.isFinite(low) ? low : null;
}

/**
 * `after` (an edit of the part at `path` in `before`) with the part set down on the bed again
 * when it rested there before: a shape that changes size about its centre would otherwise float
 * or sink.
 */
export function keepResting(before: Recipe, after: Recipe, path: string): Recipe {
  const was = partBottom(before, path);
  if (was === null || Math.abs(was) >= RESTING) return after;
  const now = partBottom(after, path);
  if (now === null || Math.abs(now) < 1e-9) return after;
  return moveParts(after, [path], [0, 0, -now]);
}

/** Moves the parts by a world delta, each in its own parent frame. */
export function moveParts(recipe: Recipe, paths: readonly string[], worldDelta: readonly number[]): Recipe {
  const values = dimensionValues(recipe);
  let next = recipe;
  for (const path of topmostPaths(recipe, paths)) {
    const inv = inverse3(parentFrame(recipe, path, values));
    const local = inv ? apply3(inv, worldDelta) : ([...worldDelta] as Vec3);
    next = updateFeature(next, path, (f) => moveFeature(f, local, values, true));
  }
  return next;
}

// ---------------------------------------------------------------------------------------------
// Turning

function principalAxis(axis: readonly number[]): { k: 0 | 1 | 2; sign: number } | null {
  for (const k of [0, 1, 2] as const)
    if (Math.abs(Math.abs(axis[k]!) - 1) <= 0.000000001) return { k, sign: Math.sign(axis[k]!) };
  return null;
}

/** The rotation by `angle` degrees about an axis, exact about the principal axes. */
export function axisRotation(axis: readonly number[], angle: number): Matrix {
  const principal = principalAxis(axis);
  if (principal) return [rotationX, rotationY, rotationZ][principal.k](principal.sign * angle);
  const len = Math.hypot(axis[0]!, axis[1]!, axis[2]!);
  const [x, y, z] = [axis[0]! / len, axis[1]! / len, axis[2]! / len];
  const [s, c] = sinCos(angle);
  const t = 1 - c;
  return [
    t * x * x + c,
    t * x * y - s * z,
    t * x * z + s * y,
    0,
    t * x * y + s * z,
    t * y * y + c,
    t * y * z - s * x,
    0,
    t * x * z - s * y,
    t * y * z + s * x,
    t * z * z + c,
    0,
    0,
    0,
    0,
    1,
  ];
}

/** An angle in (−180, 180], with −180 written 180. */
export function reduceAngle(a: number): number {
  let r = roundTo(((((a + 180) % 360) + 360) % 360) - 180, 6);
  if (r === -180) r = 180;
  return r === 0 ? 0 : r;
}

/** The angles [x, y, z] with Rz(z) × Ry(y) × Rx(x) equal to the matrix. */
export function eulerAngles(m: Matrix): Vec3 {
  const deg = 180 / Math.PI;
  const sy = Math.max(-1, Math.min(1, -m[8]!));
  const y = Math.asin(sy) * deg;
  if (Math.abs(Math.abs(sy) - 1) < 1e-12) return [reduceAngle(Math.atan2(-m[6]!, m[5]!) * deg), reduceAngle(y), 0];
  return [reduceAngle(Math.atan2(m[9]!, m[10]!) * deg), reduceAngle(y), reduceAngle(Math.atan2(m[4]!, m[0]!) * deg)];
}

const multipleOf = (v: number, step: number) => Math.abs(v / step - Math.round(v / step)) < 1e-9;

export interface TransformResult {
  recipe: Recipe;
  bound: Binding[];
}

function rotateFeature(
  feature: Feature,
  path: string,
  axis: readonly number[],
  angle: number,
  pivot: readonly number[],
  values: DimensionValues,
  bindings: Bindings,
): Feature {
  const R = axisRotation(axis, angle);
  const p = placementOf(feature, values);
  const rel = [p.at[0] - pivot[0]!, p.at[1] - pivot[1]!, p.at[2] - pivot[2]!];
  const turned = applyLinear(R, rel);
  const move = [0, 1, 2].map((i) => turned[i]! + pivot[i]! - p.at[i]!);
  let out = moveFeature(feature, move, values);
  const old = (Array.isArray(feature.rotate) ? [...feature.rotate] : [0, 0, 0]) as unknown[];
  const principal = principalAxis(axis);
  const [rx, ry, rz] = p.rotate;
  let rotate: unknown[];
  if (
    principal &&
    (principal.k === 2 ||
      (principal.k === 1 && multipleOf(rz, 180)) ||
      (principal.k === 0 && multipleOf(ry, 180) && multipleOf(rz, 180)))
  ) {
    rotate = [...old];
    rotate[principal.k] = offsetScalar(old[principal.k] ?? 0, principal.sign * angle, values, 6);
  } else {
    const angles = eulerAngles(multiply(R, rotation([rx, ry, rz])));
    rotate = [0, 1, 2].map((i) =>
      Math.abs(reduceAngle(angles[i]! - p.rotate[i]!)) < 0.000001
        ? (old[i] ?? 0)
        : bindings.take(path, ["rotate", i], "rotation", old[i], angles[i]!, false),
    );
  }
  rotate = rotate.map((v) => (typeof v === "number" ? reduceAngle(v) : v));
  if (rotate.every((v) => v === 0)) {
    const { rotate: _, ...rest } = out;
    out = rest as Feature;
  } else out = { ...out, rotate };
  return out;
}

/** Turns one part about an axis and pivot in its parent frame. */
export function rotatePart(
  recipe: Recipe,
  path: string,
  axis: readonly number[],
  angle: number,
  pivot: readonly number[],
  policy: Policy,
): TransformResult {
  const values = dimensionValues(recipe);
  const bindings = new Bindings(policy);
  const next = updateFeature(recipe, path, (f) => rotateFeature(f, path, axis, angle, pivot, values, bindings));
  return { recipe: bindings.finish(recipe, next), bound: bindings.list };
}

/** Turns parts about a world axis and pivot. */
export function rotateParts(
  recipe: Recipe,
  paths: readonly string[],
  worldAxis: readonly number[],
  angle: number,
  worldPivot: readonly number[],
  policy: Policy,
): TransformResult {
  const values = dimensionValues(recipe);
  const bindings = new Bindings(policy);
  const len = Math.hypot(worldAxis[0]!, worldAxis[1]!, worldAxis[2]!) || 1;
  const unit = worldAxis.map((v) => v / len);
  let next = recipe;
  for (const path of topmostPaths(recipe, paths)) {
    const frame = parentFrame(recipe, path, values);
    const inv = inverse4(frame);
    const axis = inv ? applyLinear(inv, unit) : (unit as Vec3);
    const axisLen = Math.hypot(...axis) || 1;
    const pivot = inv ? applyPoint(inv, worldPivot) : ([...worldPivot] as Vec3);
    next = updateFeature(next, path, (f) =>
      rotateFeature(
        f,
        path,
        axis.map((v) => roundTo(v / axisLen, 12)),
        angle,
        pivot,
        values,
        bindings,
      ),
    );
  }
  return { recipe: bindings.finish(recipe, next), bound: bindings.list };
}

// ---------------------------------------------------------------------------------------------
// Resizing

const same = (a: number, b: number) => Math.abs(a - b) <= 0.000000001;

type Resize = [field: string, index: number | null, factor: 0 | 1 | 2 | "xy"][];

/** Which fields a native resize changes, or null when the shape cannot resize natively. */
function nativeFields(shape: Shape, f: Vec3): Resize | null {
  const [fx, fy, fz] = f;
  const xy = same(fx, fy);
  const xyz = xy && same(fy, fz);
  switch (shape.kind) {
    case "box":
    case "wedge":
    case "roof":
    case "roundroof":
      return [
        ["size", 0, 0],
        ["size", 1, 1],
        ["size", 2, 2],
      ];
    case "ellipsoid":
      return [
        ["radii", 0, 0],
        ["radii", 1, 1],
        ["radii", 2, 2],
      ];
    case "cylinder":
    case "paraboloid":
      return xy
        ? [
            ["radius", null, 0],
            ["height", null, 2],
          ]
        : null;
    case "tube":
      return xy
        ? [
            ["radius", null, 0],
            ["wall", null, 0],
            ["height", null, 2],
          ]
        : null;
    case "cone":
      return xy
        ? [
            ["r1", null, 0],
            ["r2", null, 0],
            ["height", null, 2],
          ]
        : null;
    case "polygon":
      return xy
        ? [
            ["radius", null, 0],
            ["height", null, 2],
          ]
        : null;
    case "star":
      return xy
        ? [
            ["outer", null, 0],
            ["inner", null, 0],
            ["height", null, 2],
          ]
        : null;
    case "pyramid":
      return shape.base !== undefined
        ? [
            ["base", 0, 0],
            ["base", 1, 1],
            ["height", null, 2],
          ]
        : null;
    case "sphere":
    case "halfsphere":
      return xyz ? [["radius", null, 0]] : null;
    case "torus":
      return xyz
        ? [
            ["major", null, 0],
            ["minor", null, 0],
          ]
        : null;
    case "capsule":
      return xyz
        ? [
            ["from", 0, 0],
            ["from", 1, 0],
            ["from", 2, 0],
            ["to", 0, 0],
            ["to", 1, 0],
            ["to", 2, 0],
            ["radius", null, 0],
          ]
        : null;
    case "extrude":
      return same(fx, 1) && same(fy, 1) ? [["height", null, 2]] : null;
    default:
      return null;
  }
}

function nativeResize(
  feature: Feature,
  path: string,
  factors: Vec3,
  values: DimensionValues,
  bindings: Bindings,
): Feature | null {
  const shape = feature.shape;
  if (!shape || !shapeBounds(shape, values)) return null;
  const fields = nativeFields(shape, factors);
  if (!fields) return null;
  const next: Record<string, unknown> = { ...shape };
  for (const [field, index, axis] of fields) {
    const factor = factors[axis === "xy" ? 0 : axis];
    if (same(factor, 1)) continue;
    const old = index === null ? shape[field] : (shape[field] as unknown[] | undefined)?.[index];
    const value = scalarValue(old, values);
    if (value === null) return null;
    const keys: (string | number)[] = index === null ? ["shape", field] : ["shape", field, index];
    const scalar = bindings.take(path, keys, "size", old, value * factor);
    if (index === null) next[field] = scalar;
    else {
      const list = [...((next[field] as unknown[]) ?? [])];
      list[index] = scalar;
      next[field] = list;
    }
  }
  return { ...feature, shape: next as Shape };
}

/** The feature resized by factors: natively where the shape allows, else by its `scale`. */
export function scaleFeature(
  feature: Feature,
  path: string,
  factors: Vec3,
  values: DimensionValues,
  bindings: Bindings,
): { feature: Feature; native: boolean } {
  if (factors.every((f) => same(f, 1))) return { feature, native: true };
  const native = nativeResize(feature, path, factors, values, bindings);
  if (native) return { feature: native, native: true };
  const uniform = same(factors[0], factors[1]) && same(factors[1], factors[2]);
  const old = feature.scale;
  let scale: unknown;
  if (Array.isArray(old)) {
    scale = [0, 1, 2].map((i) => {
      const v = scalarValue(old[i], values) ?? 1;
      return same(factors[i]!, 1) ? old[i] : bindings.take(path, ["scale", i], "scale", old[i], v * factors[i]!);
    });
  } else {
    const v = old === undefined ? 1 : (scalarValue(old, values) ?? 1);
    if (uniform) scale = bindings.take(path, ["scale"], "scale", old, v * factors[0]);
    else scale = factors.map((f, i) => bindings.take(path, ["scale", i], "scale", old, v * f, false));
  }
  const ones = Array.isArray(scale) ? scale.every((s) => s === 1) : scale === 1;
  if (ones) {
    const { scale: _, ...rest } = feature;
    return { feature: rest as Feature, native: false };
  }
  return { feature: { ...feature, scale }, native: false };
}

/** Resizes one part so that the anchor (in its own axes, relative to `at`) stays put. */
export function scalePart(
  recipe: Recipe,
  path: string,
  factors: readonly number[],
  anchor: readonly number[],
  policy: Policy,
): TransformResult & { native: boolean } {
  if (factors.length !== 3 || factors.some((f) => !Number.isFinite(f) || f <= 0)) fail(TRANSFORM_TEXTS.sizes);
  const values = dimensionValues(recipe);
  const bindings = new Bindings(policy);
  let native = false;
  const next = updateFeature(recipe, path, (f) => {
    const p = placementOf(f, values);
    const scaled = scaleFeature(f, path, factors as Vec3, values, bindings);
    native = scaled.native;
    const shift = applyLinear(
      rotation(p.rotate),
      [0, 1, 2].map((i) => anchor[i]! - anchor[i]! * factors[i]!),
    );
    return moveFeature(scaled.feature, shift, values);
  });
  return { recipe: bindings.finish(recipe, next), bound: bindings.list, native };
}

/**
 * Resizes parts in a shared frame (the selection box's, frame to world) about an anchor in it.
 * Non-uniform factors need every part's axes to lie on the frame's.
 */
export function scaleParts(
  recipe: Recipe,
  paths: readonly string[],
  factors: readonly number[],
  frame: Matrix,
  anchor: readonly number[],
  policy: Policy,
): TransformResult & { native: Record<string, boolean> } {
  if (factors.length !== 3 || factors.some((f) => !Number.isFinite(f) || f <= 0)) fail(TRANSFORM_TEXTS.sizes);
  const values = dimensionValues(recipe);
  const bindings = new Bindings(policy);
  const uniform = same(factors[0]!, factors[1]!) && same(factors[1]!, factors[2]!);
  const frameInv = inverse4(frame);
  const native: Record<string, boolean> = {};
  let next = recipe;
  for (const path of topmostPaths(recipe, paths)) {
    const feature = findFeature(recipe, path)!;
    const parent = parentFrame(recipe, path, values);
    const p = placementOf(feature, values);
    const world = multiply(parent, placementMatrix({ ...p, scale: [1, 1, 1] }));
    const toFrame = frameInv ? multiply(frameInv, world) : world;
    let own = [factors[0]!, factors[1]!, factors[2]!] as Vec3;
    if (!uniform) {
      own = [0, 1, 2].map((i) => {
        const column = [toFrame[i]!, toFrame[4 + i]!, toFrame[8 + i]!];
        const len = Math.hypot(...column) || 1;
        const j = column.findIndex((c) => Math.abs(Math.abs(c / len) - 1) <= 0.000001);
        if (j < 0) fail(TRANSFORM_TEXTS.turned(featureName(feature)));
        return factors[j]!;
      }) as Vec3;
    }
    const position = applyPoint(toFrame, [0, 0, 0]);
    const target = [0, 1, 2].map((i) => anchor[i]! + factors[i]! * (position[i]! - anchor[i]!));
    const worldDelta = applyLinear(
      frame,
      [0, 1, 2].map((i) => target[i]! - position[i]!),
    );
    const inv = inverse3(parent);
    const local = inv ? apply3(inv, worldDelta) : worldDelta;
    next = updateFeature(next, path, (f) => {
      const scaled = scaleFeature(f, path, own, values, bindings);
      native[path] = scaled.native;
      return moveFeature(scaled.feature, local, values, true);
    });
  }
  return { recipe: bindings.finish(recipe, next), bound: bindings.list, native };
}

// ---------------------------------------------------------------------------------------------
// Relative transforms

/** The matrix that takes placement a to placement b, when it moves or turns. */
export function relativeTransform(a: Placement, b: Placement): Matrix | null {
  if (!a.scale.every((s, i) => same(s, b.scale[i]!))) return null;
  const ia = inverse4(placementMatrix(a));
  if (!ia) return null;
  const m = multiply(placementMatrix(b), ia);
  const moves = Math.hypot(m[3]!, m[7]!, m[11]!) > 0.000001;
  const id = [1, 0, 0, 0, 1, 0, 0, 0, 1];
  const lin = [m[0]!, m[1]!, m[2]!, m[4]!, m[5]!, m[6]!, m[8]!, m[9]!, m[10]!];
  const turns = lin.some((v, i) => Math.abs(v - id[i]!) > 0.000000001);
  return moves || turns ? m : null;
}

/** The axis and angle (degrees) of a matrix's turn, or null when it does not turn. */
export function axisAngle(m: Matrix): { axis: Vec3; angle: number } | null {
  const trace = m[0]! + m[5]! + m[10]!;
  const angle = Math.acos(Math.max(-1, Math.min(1, (trace - 1) / 2)));
  if (angle < 1e-9) return null;
  let axis: number[] = [m[9]! - m[6]!, m[2]! - m[8]!, m[4]! - m[1]!];
  if (Math.hypot(...axis) < 1e-9) {
    // A half turn: the largest column of (R + I) / 2 lies along the axis.
    const cols = [0, 1, 2].map((c) => [0, 1, 2].map((r) => (m[r * 4 + c]! + (r === c ? 1 : 0)) / 2));
    axis = cols.reduce((best, c) => (Math.hypot(...c) > Math.hypot(...best) ? c : best));
  }
  const len = Math.hypot(...axis);
  return {
    axis: axis.map((v) => roundTo(v / len, 12)) as Vec3,
    angle: roundTo((angle * 180) / Math.PI, 6),
  };
}

/** Applies a world transform to parts: turns each about its own origin, then moves them. */
export function transformParts(recipe: Recipe, paths: readonly string[], m: Matrix, policy: Policy): TransformResult {
  let next = recipe;
  const bound: Binding[] = [];
  const turn = axisAngle(m);
  if (turn) {
    const values = dimensionValues(recipe);
    for (const path of topmostPaths(recipe, paths)) {
      const origin = placementOf(findFeature(next, path)!, values).at;
      const out = rotatePart(next, path, turn.axis, turn.angle, origin, policy);
      next = out.recipe;
      bound.push(...out.bound);
    }
  }
  next = moveParts(next, paths, [m[3]!, m[7]!, m[11]!]);
  return { recipe: next, bound };
}

// ---------------------------------------------------------------------------------------------
// Steps and lengths

export function snapSize(value: number, step: number): number {
  if (step <= 0) return Math.max(0.01, roundTo(value, 2));
  return Math.max(step, roundTo(Math.round(value / step) * step, 6));
}

export function lengthText(value: number): string {
  return formatNumber(roundTo(value, 2), 2);
}

export function parseLength(text: string): number | null {
  const t = text
    .trim()
    .replace(/\s*mm$/i, "")
    .replace(/°$/, "");
  try {
    const v = evaluateExpression(t, {});
    return Number.isFinite(v) ? v : null;
  } catch {
    return null;
  }
}
