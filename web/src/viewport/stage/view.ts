// The view settings the stage applies (look, edges and the analysis modes), and the cut planes
// of the Section and Layers modes. Pure, so the plane arithmetic is tested without a drawing
// context.
import type { Vec3 } from "./camera";
import type { Look } from "./look";

export type { Look } from "./look";
export type ViewMode = "normal" | "xray" | "section" | "layers" | "overhangs" | "exploded";

export interface ViewSettings {
  look: Look;
  edges: boolean;
  mode: ViewMode;
  section: { axis: "x" | "y" | "z"; at: number; flip: boolean };
  layers: { height: number; at: number };
  /** Whole degrees from vertical. */
  overhang: number;
  explode: number;
}

export const DEFAULT_VIEW: ViewSettings = {
  look: "realistic",
  edges: true,
  mode: "normal",
  section: { axis: "y", at: 0.5, flip: false },
  layers: { height: 0.2, at: 0.5 },
  overhang: 45,
  explode: 1,
};

/** A copy of the settings with the given fields replaced (the nested records field by field). */
export function mergeView(base: ViewSettings, change: Partial<ViewSettings>): ViewSettings {
  return {
    ...base,
    ...change,
    section: { ...base.section, ...change.section },
    layers: { ...base.layers, ...change.layers },
  };
}

/** A plane that keeps the points p with normal · p + constant ≥ 0, as three.js clips. */
export interface CutPlane {
  normal: Vec3;
  constant: number;
}

const AXES = { x: 0, y: 1, z: 2 } as const;

/** The Section mode's plane over the model's bounds: the cut coordinate lifted by 0.001 mm. */
export function sectionPlane(bounds: { min: Vec3; max: Vec3 }, section: ViewSettings["section"]): CutPlane {
  const k = AXES[section.axis];
  const c = bounds.min[k] + section.at * (bounds.max[k] - bounds.min[k]) + 0.001;
  const normal: Vec3 = [0, 0, 0];
  normal[k] = section.flip ? -1 : 1;
  return { normal, constant: section.flip ? c : -c };
}

/** The Layers mode's layer count, shown layer (from 1) and its top in millimetres. */
export function layerOf(maxZ: number, layers: ViewSettings["layers"]): { count: number; index: number; top: number } {
  const h = layers.height;
  const count = Math.max(1, Math.ceil(maxZ / h - 1e-6));
  const index = Math.min(count, Math.max(1, Math.round(layers.at * count)));
  return { count, index, top: index * h };
}

/** The Layers mode's plane, or null when the top layer is shown (the whole model). */
export function layersPlane(maxZ: number, layers: ViewSettings["layers"]): CutPlane | null {
  const { count, index, top } = layerOf(maxZ, layers);
  if (index >= count) return null;
  return { normal: [0, 0, -1], constant: top - 0.001 };
}

/** The plane the settings cut the model with, or null. */
export function activePlane(settings: ViewSettings, bounds: { min: Vec3; max: Vec3 } | null): CutPlane | null {
  if (!bounds) return null;
  if (settings.mode === "section") return sectionPlane(bounds, settings.section);
  if (settings.mode === "layers") return layersPlane(bounds.max[2], settings.layers);
  return null;
}

/** What the exploded offsets need of a part. */
export interface ExplodePart {
  object: number;
  min: Vec3;
  max: Vec3;
  volume: number;
  centroid: Vec3;
}

/**
 * Exploded colors: each part's offset at full amount. Parts of one print object move away from
 * the object's centre (the |volume|-weighted mean of their centroids); parts at that centre are
 * stacked upward instead, the largest staying; an object with one part stays; an object whose
 * parts would reach below its box is lifted by the difference.
 */
export function explodeOffsets(parts: ExplodePart[]): Vec3[] {
  const offsets: Vec3[] = parts.map(() => [0, 0, 0]);
  const objects = new Map<number, number[]>();
  parts.forEach((p, i) => objects.set(p.object, [...(objects.get(p.object) ?? []), i]));
  for (const members of objects.values()) {
    if (members.length < 2) continue;
    const min: Vec3 = [Infinity, Infinity, Infinity];
    const max: Vec3 = [-Infinity, -Infinity, -Infinity];
    let weight = 0;
    const weighted: Vec3 = [0, 0, 0];
    for (const i of members) {
      const p = parts[i];
      for (let k = 0; k < 3; k++) {
        min[k] = Math.min(min[k], p.min[k]);
        max[k] = Math.max(max[k], p.max[k]);
        weighted[k] += Math.abs(p.volume) * p.centroid[k];
      }
      weight += Math.abs(p.volume);
    }
    const centre: Vec3 =
      weight > 0
        ? [weighted[0] / weight, weighted[1] / weight, weighted[2] / weight]
        : [(min[0] + max[0]) / 2, (min[1] + max[1]) / 2, (min[2] + max[2]) / 2];
    const o = Math.hypot(max[0] - min[0], max[1] - min[1], max[2] - min[2]) / 2;
    const stacked: number[] = [];
    for (const i of members) {
      const d: Vec3 = [0, 1, 2].map((k) => parts[i].centroid[k] - centre[k]) as Vec3;
      const length = Math.hypot(d[0], d[1], d[2]);
      if (length <= 0.04 * o) {
        stacked.push(i);
        continue;
      }
      const s = 0.9 + (0.1 * o) / length;
      offsets[i] = [d[0] * s, d[1] * s, d[2] * s];
    }
    stacked
      .sort((a, b) => Math.abs(parts[b].volume) - Math.abs(parts[a].volume))
      .forEach((i, k) => {
        if (k > 0) offsets[i] = [0, 0, k * 0.8 * o];
      });
    let lowest = Infinity;
    for (const i of members) lowest = Math.min(lowest, parts[i].min[2] + offsets[i][2]);
    if (lowest < min[2]) for (const i of members) offsets[i][2] += min[2] - lowest;
  }
  return offsets;
}
