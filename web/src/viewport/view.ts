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
