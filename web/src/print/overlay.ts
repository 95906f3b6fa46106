// The analysis overlay as the viewport paints it: one byte per triangle, a ramp of colours and a
// legend. The stage refuses a spec that does not match the model it shows, so a stale check
// can never colour the wrong triangles.
import type { RegionOverlay } from "../model/overlay";
import type { DecodedModel } from "../model/types";
import { wallLimits } from "./settings";

export interface OverlaySpec {
  title: string;
  /** One list per region, one byte per triangle; null for a region without values. */
  values: (Uint8Array | null)[];
  /** In rising `value`. */
  ramp: { value: number; color: string }[];
  legend: { color: string; label: string }[];
}

export type OverlayKind = "none" | "overhangs" | "walls";

export const OVERHANG_BANDS = [
  { value: 1, color: "#F2CF3D" },
  { value: 64, color: "#F09A2B" },
  { value: 128, color: "#E2582C" },
  { value: 192, color: "#C0282A" },
] as const;

export const THIN_COLOR = "#F0A43A";
export const TOO_THIN_COLOR = "#D6304A";
/** Triangles without an overlay colour. */
export const UNCOLORED = "#A9B0A8";
export const HIDDEN_MODES_NOTE = "Shown in the Normal, Section, Layers and Exploded modes";

/** The overhang angle a byte stands for, with `t` the overhang setting. */
export const overhangAngle = (byte: number, t: number) => t + ((byte - 1) / 254) * (90 - t);

/** At most two decimals, no trailing zeros. */
export const limitText = (v: number) => String(Math.round(v * 100) / 100);

export function overhangSpec(regions: readonly RegionOverlay[], overhang: number): OverlaySpec {
  const legend = OVERHANG_BANDS.map((band, i) => {
    const a = Math.round(overhangAngle(band.value, overhang));
    const last = i === OVERHANG_BANDS.length - 1;
    const b = Math.round(overhangAngle(last ? 255 : OVERHANG_BANDS[i + 1]!.value, overhang));
    return { color: band.color, label: last ? `${a}–90° (flat)` : `${a}–${b}°` };
  });
  return {
    title: "Overhangs",
    values: regions.map((r) => r.overhang),
    ramp: OVERHANG_BANDS.map((b) => ({ ...b })),
    legend,
  };
}

// The panel's legend and the stage's colours both ask for one check's wall overlay (an
// `OverlaySpec`): its bytes, a pass over every triangle, are worked out once per check and nozzle.
const wallSpecs = new WeakMap<readonly RegionOverlay[], Map<number, OverlaySpec>>();

export function wallSpec(regions: readonly RegionOverlay[], nozzle: number): OverlaySpec {
  let byNozzle = wallSpecs.get(regions);
  if (!byNozzle) wallSpecs.set(regions, (byNozzle = new Map()));
  let spec = byNozzle.get(nozzle);
  if (!spec) byNozzle.set(nozzle, (spec = wallSpecOf(regions, nozzle)));
  return spec;
}

function wallSpecOf(regions: readonly RegionOverlay[], nozzle: number): OverlaySpec {
  const { thin, thick } = wallLimits(nozzle);
  const values = regions.map((r) => {
    const out = new Uint8Array(r.thickness.length);
    for (let i = 0; i < out.length; i++) {
      const t = r.thickness[i]!;
      out[i] = t < thin ? 2 : t < thick ? 1 : 0;
    }
    return out;
  });
  return {
    title: "Wall thickness",
    values,
    ramp: [
      { value: 1, color: THIN_COLOR },
      { value: 2, color: TOO_THIN_COLOR },
    ],
    legend: [
      { color: TOO_THIN_COLOR, label: `Under ${limitText(thin)} mm: too thin` },
      { color: THIN_COLOR, label: `${limitText(thin)}–${limitText(thick)} mm: thin` },
    ],
  };
}

/** Whether a spec fits the model: no more lists than regions, each one byte per triangle. */
export function overlayFits(spec: OverlaySpec, model: DecodedModel): boolean {
  if (spec.values.length > model.regions.length) return false;
  return spec.values.every((v, i) => v === null || v.length === model.regions[i]!.indices.length / 3);
}

/** The ramp entry a byte takes: the last whose value is at most the byte; -1 for none. */
export function rampIndex(byte: number, ramp: OverlaySpec["ramp"]): number {
  if (byte === 0) return -1;
  let at = -1;
  for (let i = 0; i < ramp.length; i++) if (ramp[i]!.value <= byte) at = i;
  return at;
}

export interface ColorGroup {
  start: number;
  count: number;
  /** A ramp colour, or null for uncoloured triangles. */
  color: string | null;
}

/**
 * A part's index reordered so that triangles of one colour are contiguous (a counting sort, colours
 * numbered in order of first appearance), with one group per colour. `order` maps the part's
 * output triangles to the region's (null: the same order).
 */
export function colorGroups(
  index: Uint32Array,
  order: Uint32Array | null,
  values: Uint8Array,
  ramp: OverlaySpec["ramp"],
): { index: Uint32Array; groups: ColorGroup[] } {
  const triangles = index.length / 3;
  // Each byte's ramp entry (0 for none, else its index + 1), looked up rather than searched.
  const rampOf = new Uint16Array(256);
  for (let byte = 1; byte < 256; byte++) rampOf[byte] = rampIndex(byte, ramp) + 1;
  const entryOf = new Uint16Array(triangles);
  const counts = new Uint32Array(ramp.length + 1);
  // The ramp entries in order of first appearance: the colours' order.
  const seen: number[] = [];
  for (let t = 0; t < triangles; t++) {
    const r = rampOf[values[order ? order[t]! : t]!]!;
    entryOf[t] = r;
    if (counts[r]!++ === 0) seen.push(r);
  }
  const next = new Uint32Array(ramp.length + 1);
  let start = 0;
  const groups = seen.map((r) => {
    next[r] = start;
    const group = { start: start * 3, count: counts[r]! * 3, color: r === 0 ? null : ramp[r - 1]!.color };
    start += counts[r]!;
    return group;
  });
  const out = new Uint32Array(index.length);
  // Runs of one colour are copied whole: painted areas are mostly contiguous in the part's order.
  for (let t = 0; t < triangles;) {
    const r = entryOf[t]!;
    let end = t + 1;
    while (end < triangles && entryOf[end] === r) end++;
    const at = next[r]! * 3;
    next[r]! += end - t;
    if (end - t > 8) out.set(index.subarray(3 * t, 3 * end), at);
    else for (let i = 3 * t, j = at; i < 3 * end; i++, j++) out[j] = index[i]!;
    t = end;
  }
  return { index: out, groups };
}
