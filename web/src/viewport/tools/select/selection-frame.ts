// The selection's frame and box, made from the recipe: one part's box lies in its own turned
// frame, several parts' in the workplane's, else their common parent's (else the world's). A
// part's own box comes from its shape's quick bounds, else from the shown model's triangles of
// it taken into its frame, else ±5 mm. Moves, lifts and heights work in the working plane: the
// workplane, else the bed.
import { dimensionValues, multiply, rotation, type Matrix } from "../../../recipe/check";
import { shapeBounds } from "../../../recipe/mesh";
import type { Box } from "../../../recipe/snap";
import { applyPoint, inverse4, parentFrame, placementOf, type Vec3 } from "../../../recipe/transform";
import { featureName, findFeature, parentOf, topmostPaths } from "../../../recipe/tree";
import type { Recipe } from "../../../recipe/types";
import { boxCorners, type GizmoBox, type GizmoSpec } from "./gizmo";
import { fromRuler, inRuler } from "../ruler/ruler";
import { DEFAULT_FRAME, frameMatrix, type Frame } from "../../../model/frame";

/**
 * The box of the shown model's triangles of a part (and the parts inside it), each point first
 * taken by `into` (from the world to another frame) when given; null when none are shown.
 */
export type FeatureBounds = (path: string, into?: Matrix) => Box | null;

export interface SelectionFrame {
  paths: string[];
  /** Frame to world, with unit axes. */
  frame: Matrix;
  box: Box;
  /** The handles' axes: the workplane's, else the parent frame's. */
  axes: [Vec3, Vec3, Vec3];
  /** The working plane: the workplane, else the bed's frame. */
  plane: Frame;
  /** The selection's box in the working plane's frame. */
  planeBox: Box;
  /** Names of the locked parts. */
  locked: string[];
  pivot: Vec3;
  /** The selection's box in the world's axes. */
  worldBox: Box;
}

const column = (m: Matrix, c: number): Vec3 => [m[c]!, m[4 + c]!, m[8 + c]!];
const unitOf = (v: Vec3): Vec3 => {
  const l = Math.hypot(...v) || 1;
  return [v[0] / l, v[1] / l, v[2] / l];
};

/** The matrix with unit axes (a parent's scale taken out). */
function rigid(m: Matrix): Matrix {
  const out = [...m];
  for (let c = 0; c < 3; c++) {
    const [x, y, z] = unitOf(column(m, c));
    out[c] = x;
    out[4 + c] = y;
    out[8 + c] = z;
  }
  return out;
}

function boxOfPoints(points: readonly Vec3[]): Box {
  const min: Vec3 = [Infinity, Infinity, Infinity];
  const max: Vec3 = [-Infinity, -Infinity, -Infinity];
  for (const p of points)
    for (let i = 0; i < 3; i++) {
      min[i] = Math.min(min[i]!, p[i]!);
      max[i] = Math.max(max[i]!, p[i]!);
    }
  return { min, max };
}

const cornersOf = (b: Box): Vec3[] =>
  boxCorners({
    origin: [0, 0, 0],
    axes: [
      [1, 0, 0],
      [0, 1, 0],
      [0, 0, 1],
    ],
    min: b.min,
    max: b.max,
  });

export interface PartFrame {
  /** The part's turned frame (parent × position × rotation, unscaled). */
  frame: Matrix;
  /** Its box in that frame, in world millimetres. */
  box: Box;
  /** The box was measured on the shown model's triangles rather than on the shape. */
  measured: boolean;
}

/** A part's turned frame and its box in it, in world millimetres. */
export function partFrame(recipe: Recipe, path: string, bounds: FeatureBounds): PartFrame | null {
  const feature = findFeature(recipe, path);
  if (!feature) return null;
  const values = dimensionValues(recipe);
  const p = placementOf(feature, values);
  const parent = parentFrame(recipe, path, values);
  const turned = multiply(
    parent,
    multiply([1, 0, 0, p.at[0], 0, 1, 0, p.at[1], 0, 0, 1, p.at[2], 0, 0, 0, 1], rotation(p.rotate)),
  );
  const frame = rigid(turned);
  const lengths = [0, 1, 2].map((c) => Math.hypot(...column(turned, c)));
  const own = feature.shape ? shapeBounds(feature.shape, values) : null;
  if (own) {
    const scaled = cornersOf({ min: own.min as Vec3, max: own.max as Vec3 }).map(
      (c) => c.map((v, i) => v * p.scale[i]! * lengths[i]!) as Vec3,
    );
    return { frame, box: boxOfPoints(scaled), measured: false };
  }
  // The triangles themselves, not the world box's corners: those overshoot a turned part.
  const inv = inverse4(frame);
  const measured = inv ? bounds(path, inv) : null;
  if (measured) return { frame, box: measured, measured: true };
  return { frame, box: { min: [-5, -5, -5], max: [5, 5, 5] }, measured: false };
}

/**
 * A part's box in another frame (`into` takes the world there): its box's corners carried
 * over, or for a measured part its triangles' box there, so that a turned part is not counted
 * larger than it is.
 */
export function partBoxIn(one: PartFrame, path: string, bounds: FeatureBounds, into: Matrix): Box {
  const measured = one.measured ? bounds(path, into) : null;
  return measured ?? boxOfPoints(cornersOf(one.box).map((c) => applyPoint(into, applyPoint(one.frame, c))));
}

const IDENTITY: Matrix = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1];

export function selectionFrame(
  recipe: Recipe,
  selection: readonly string[],
  bounds: FeatureBounds,
  workplane: Frame | null = null,
): SelectionFrame | null {
  const paths = topmostPaths(recipe, selection).filter((p) => findFeature(recipe, p));
  if (!paths.length) return null;
  const values = dimensionValues(recipe);
  const locked = paths
    .map((p) => findFeature(recipe, p)!)
    .filter((f) => f.locked === true)
    .map(featureName);
  const parents = new Set(paths.map(parentOf));
  const parentRigid = parents.size === 1 ? rigid(parentFrame(recipe, paths[0]!, values)) : IDENTITY;
  const axes = workplane
    ? ([workplane.x, workplane.y, workplane.z] as [Vec3, Vec3, Vec3])
    : ([0, 1, 2].map((c) => column(parentRigid, c)) as [Vec3, Vec3, Vec3]);
  const plane = workplane ?? DEFAULT_FRAME;
  const toPlane = inverse4(frameMatrix(plane))!;
  const parts = paths.flatMap((path) => {
    const one = partFrame(recipe, path, bounds);
    return one ? [{ path, one }] : [];
  });
  const union = (into: Matrix) =>
    boxOfPoints(parts.flatMap(({ path, one }) => cornersOf(partBoxIn(one, path, bounds, into))));
  let frame: Matrix;
  let box: Box;
  if (paths.length === 1) {
    frame = parts[0]!.one.frame;
    box = parts[0]!.one.box;
  } else {
    frame = workplane ? frameMatrix(workplane) : parentRigid;
    box = union(inverse4(frame)!);
  }
  const centre = box.min.map((v, i) => (v + box.max[i]!) / 2);
  return {
    paths,
    frame,
    box,
    axes,
    plane,
    planeBox: union(toPlane),
    locked,
    pivot: applyPoint(frame, centre),
    worldBox: union(IDENTITY),
  };
}

/** The frame once its parts moved by a world delta. */
export function movedFrame(f: SelectionFrame, d: Vec3): SelectionFrame {
  const along = inRuler({ ...f.plane, origin: [0, 0, 0] }, d);
  const frame = [...f.frame];
  frame[3] = frame[3]! + d[0];
  frame[7] = frame[7]! + d[1];
  frame[11] = frame[11]! + d[2];
  const shift = (b: Box, by: readonly number[]): Box => ({
    min: b.min.map((v, i) => v + by[i]!) as Vec3,
    max: b.max.map((v, i) => v + by[i]!) as Vec3,
  });
  return {
    ...f,
    frame,
    pivot: f.pivot.map((v, i) => v + d[i]!) as Vec3,
    worldBox: shift(f.worldBox, d),
    planeBox: shift(f.planeBox, along),
  };
}

/** The bottom centre of the selection on the working plane, in the world. */
export function bottomCentre(f: SelectionFrame): Vec3 {
  const b = f.planeBox;
  return fromRuler(f.plane, [(b.min[0]! + b.max[0]!) / 2, (b.min[1]! + b.max[1]!) / 2, b.min[2]!]);
}

export function gizmoBox(f: { frame: Matrix; box: Box }): GizmoBox {
  return {
    origin: [f.frame[3]!, f.frame[7]!, f.frame[11]!],
    axes: [column(f.frame, 0), column(f.frame, 1), column(f.frame, 2)],
    min: [...f.box.min] as Vec3,
    max: [...f.box.max] as Vec3,
  };
}

export function gizmoSpecOf(f: SelectionFrame, editing: boolean): GizmoSpec {
  const offered = editing && f.locked.length === 0;
  return {
    box: gizmoBox(f),
    pivot: f.pivot,
    axes: f.axes,
    locked: f.locked.length > 0,
    move: offered,
    rotate: offered,
    scale: offered,
    lift: offered,
  };
}
