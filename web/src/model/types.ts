// The model document as the page holds it, and its drawing-ready form. Field names follow the
// document's header so that a decoded model can be written back unchanged.
import type { Vec3 } from "../recipe/vector";

export interface Filament {
  id: string;
  name: string;
  color: string;
  /** Present only when the header gives text. */
  material?: string;
}

export interface DecodedRegion {
  object: number;
  filament: number;
  /** Three per vertex. */
  positions: Float32Array;
  /** Three per triangle. */
  indices: Uint32Array;
  /** One per triangle; NO_ENTRY means none. */
  features: Uint16Array;
  /** One per triangle, only when the region is painted; NO_ENTRY means none. */
  paint?: Uint16Array;
}

export interface DecodedModel {
  palette: Filament[];
  objects: { name: string }[];
  features: string[];
  regions: DecodedRegion[];
}

/** A run of index entries (three per triangle) drawn in one palette filament. */
export interface FilamentGroup {
  start: number;
  count: number;
  filament: number;
}

/** A three-mesh-bvh hierarchy in its serialised form, without the geometry's index. */
export interface SerializedHierarchy {
  version: 1;
  roots: ArrayBuffer[];
  /** Triangle numbers in the hierarchy's order (16-bit when they fit). */
  indirectBuffer: Uint32Array | Uint16Array;
}

export type { Vec3 };

export interface PreparedPart {
  region: number;
  positions: Float32Array;
  normals: Float32Array;
  index: Uint32Array;
  groups: FilamentGroup[];
  /** Output triangle → the region's triangle number; null when the order is the region's own. */
  order: Uint32Array | null;
  min: Vec3;
  max: Vec3;
  center: Vec3;
  radius: number;
  /** Cubic millimetres, signed by winding. */
  volume: number;
  centroid: Vec3;
  bvh: SerializedHierarchy;
}

export interface ModelBounds {
  min: Vec3;
  max: Vec3;
  center: Vec3;
  radius: number;
}

export interface PreparedModel {
  model: DecodedModel;
  parts: PreparedPart[];
  bounds: ModelBounds;
}

/** The "no feature" and "no paint" entry of the per-triangle lists. */
export const NO_ENTRY = 65535;
