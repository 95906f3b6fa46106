// Where a library item dragged over the view would land: on the face under the pointer, on the
// workplane, or on the bed; the words the floating label says about it; and the item's preview
// meshes that its ghost is made of.
import { dimensionValues, rotation } from "../recipe/check";
import { featureMeshes, type FeatureMesh } from "../recipe/mesh";
import { bedPlacement, surfacePlacement, type LibraryItem, type Placement } from "../recipe/library";
import { eulerAngles, roundTo, type Vec3 } from "../recipe/transform";
import { effectivePalette, type Recipe } from "../recipe/types";

/** How far the pointer moves from a press before it is a drag. */
export const DRAG_START_PX = 5;

export const DROP_TEXTS = {
  hint: "Esc cancels · Ctrl: no snapping",
  nowhere: "Drop it on the model or the bed",
  bed: "on the bed",
  workplane: "on the workplane",
  on: (side: string, part: string | null) => (part ? `on ${side} of “${part}”` : `on ${side}`),
  label: (name: string) => `Add "${name}"`,
  suspended: "Shape library",
} as const;

/** The words for the side a face looks toward: an axis within 0.001, else a sloped face. */
export function sideOf(normal: readonly number[]): string {
  const len = Math.hypot(normal[0]!, normal[1]!, normal[2]!) || 1;
  const n = normal.map((v) => v / len);
  const names: [number, number, string][] = [
    [0, -1, "the left side"],
    [0, 1, "the right side"],
    [1, -1, "the front"],
    [1, 1, "the back"],
    [2, -1, "the bottom"],
    [2, 1, "the top"],
  ];
  for (const [axis, sign, name] of names) if (Math.abs(n[axis]! - sign) <= 0.001) return name;
  return "a sloped face";
}

export interface DropFrame {
  origin: Vec3;
  x: Vec3;
  y: Vec3;
  z: Vec3;
}

export interface DropHit {
  point: Vec3;
  normal: Vec3;
  /** The feature path the triangle belongs to, when it has one. */
  feature: string | null;
  /** A cut face: a section of the model, not one of its faces. */
  cut?: boolean;
}

export interface DropScene {
  item: LibraryItem;
  /** Ctrl or Alt held: the exact pointer, no grid. */
  free: boolean;
  grid: number;
  ray: { origin: Vec3; direction: Vec3 };
  hit: DropHit | null;
  workplane: DropFrame | null;
  report: unknown;
  /** The part's name for a feature path, or null. */
  partName: (path: string) => string | null;
  /** The model's thickness below a point, against the normal, or null where the ray leaves nothing. */
  thickness: (point: Vec3, normal: Vec3) => number | null;
  /** The chosen printer's bed (width, depth, height), centred on the origin; null: no bed to keep to. */
  bed?: readonly number[] | null;
}

export interface DropTarget {
  placement: Placement;
  text: string;
  /** The part the item lands on, to highlight. */
  part: string | null;
}

interface ReportLike {
  bounds?: { min?: unknown; max?: unknown } | null;
  features?: { id?: unknown; min?: unknown; max?: unknown }[];
}

const triple = (v: unknown): Vec3 | null =>
  Array.isArray(v) && v.length === 3 && v.every((x) => typeof x === "number" && Number.isFinite(x))
    ? (v as Vec3)
    : null;

function reportBox(b: { min?: unknown; max?: unknown } | null | undefined): { min: Vec3; max: Vec3 } | null {
  const min = triple(b?.min);
  const max = triple(b?.max);
  return min && max ? { min, max } : null;
}

/** A hole's depth at a point on a face: through the part below it, else the hit part's size. */
function holeDepth(scene: DropScene, point: Vec3, normal: Vec3, feature: string | null): number {
  const through = scene.thickness(point, normal);
  if (through !== null) return through;
  const own = (scene.report as ReportLike | null)?.features?.find((f) => f?.id === feature);
  const box = own ? reportBox(own) : null;
  if (box) return Math.max(...[0, 1, 2].map((k) => box.max[k]! - box.min[k]!));
  return 20;
}

/** An item at a point of a workplane, turned as the plane; a hole as deep as the model under it along the plane's z. */
export function onWorkplane(
  frame: DropFrame,
  point: readonly number[],
  item: LibraryItem,
  thickness: DropScene["thickness"],
): Placement {
  const { x, y, z } = frame;
  const at = point.map((v) => roundTo(v, 3)) as Vec3;
  const matrix = [x[0], y[0], z[0], 0, x[1], y[1], z[1], 0, x[2], y[2], z[2], 0, 0, 0, 0, 1];
  const depth = item.hole ? (thickness(at, z) ?? 20) : 20;
  return { point: at, rotate: eulerAngles(matrix), depth: Math.max(0.5, depth), onPart: false };
}

/** Where the item would land for this pointer, or null when it lands nowhere. */
export function dropTarget(scene: DropScene): DropTarget | null {
  const { item, free, hit, workplane, ray } = scene;
  const grid = free ? 0 : scene.grid;
  if (!item.bed && hit && !hit.cut) {
    const depth = item.hole ? holeDepth(scene, hit.point, hit.normal, hit.feature) : 20;
    const part = hit.feature ? scene.partName(hit.feature) : null;
    return {
      placement: surfacePlacement(hit.point, hit.normal, grid, depth),
      text: DROP_TEXTS.on(sideOf(hit.normal), part),
      part: hit.feature,
    };
  }
  if (!item.bed && workplane) {
    const { origin: o, x, y, z } = workplane;
    const d = ray.direction;
    const facing = d[0] * z[0] + d[1] * z[1] + d[2] * z[2];
    if (Math.abs(facing) > 1e-9) {
      const t =
        ((o[0] - ray.origin[0]) * z[0] + (o[1] - ray.origin[1]) * z[1] + (o[2] - ray.origin[2]) * z[2]) / facing;
      if (t > 0) {
        const p = [0, 1, 2].map((k) => ray.origin[k]! + t * d[k]!);
        const rel = p.map((v, k) => v - o[k]!);
        const step = (v: number) => (grid > 0 ? Math.round(v / grid) * grid : roundTo(v, 2));
        const u = step(rel[0]! * x[0] + rel[1]! * x[1] + rel[2]! * x[2]);
        const w = step(rel[0]! * y[0] + rel[1]! * y[1] + rel[2]! * y[2]);
        const point = [0, 1, 2].map((k) => o[k]! + u * x[k]! + w * y[k]!) as Vec3;
        return {
          placement: onWorkplane(workplane, point, item, scene.thickness),
          text: DROP_TEXTS.workplane,
          part: null,
        };
      }
    }
  }
  // The bed: the ray must come down onto it.
  if (ray.direction[2] >= -1e-9) return null;
  const t = -ray.origin[2] / ray.direction[2];
  if (t <= 0) return null;
  let at = [ray.origin[0] + t * ray.direction[0], ray.origin[1] + t * ray.direction[1], 0];
  // The floor around the bed is not the bed: an item let go there lands in the bed's middle.
  const bed = scene.bed;
  if (bed && (Math.abs(at[0]!) > bed[0]! / 2 || Math.abs(at[1]!) > bed[1]! / 2)) at = [0, 0, 0];
  if (!item.hole) return { placement: bedPlacement(at, grid), text: DROP_TEXTS.bed, part: null };
  const box = reportBox((scene.report as ReportLike | null)?.bounds);
  const top = box && box.max[2] > 0 ? box.max[2] : 20;
  const bottom = box && box.max[2] > 0 ? Math.max(0, box.min[2]) : 0;
  const placement = bedPlacement(at, grid, Math.max(0.5, top - bottom));
  placement.point = [placement.point[0], placement.point[1], roundTo(top, 3)];
  return { placement, text: DROP_TEXTS.bed, part: null };
}

/** The ghost's frame for a placement, row-major; on a part the item sinks by its own sink. */
export function placedMatrix(placement: Placement, sink: number): number[] {
  const R = rotation(placement.rotate);
  const down = placement.onPart ? sink : 0;
  const t = [0, 1, 2].map((k) => placement.point[k]! - down * R[k * 4 + 2]!);
  return [R[0]!, R[1]!, R[2]!, t[0]!, R[4]!, R[5]!, R[6]!, t[1]!, R[8]!, R[9]!, R[10]!, t[2]!, 0, 0, 0, 1];
}

/** The item's preview meshes at the origin for a hole depth, and the first feature's name. */
export function previewModel(
  item: LibraryItem,
  variant: string | null,
  depth: number,
  recipe: Recipe,
): { meshes: FeatureMesh[]; name: string } {
  const made = item.make({ variant, depth: Math.max(0.5, depth), prefix: "preview", name: item.name, recipe });
  const values = {
    ...dimensionValues(recipe),
    ...Object.fromEntries((made.parameters ?? []).map((p) => [p.id, p.value as number])),
  };
  const main = effectivePalette(recipe)[0]!.id;
  return { meshes: featureMeshes(made.features, values, main), name: made.features[0]?.name ?? item.name };
}
