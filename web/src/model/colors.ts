// Small readers of filament colours and painted triangles.
import { NO_ENTRY, type DecodedModel } from "./types";

/** [r, g, b] of "#RRGGBB" (hex digits in either case), else null. */
export function parseColor(text: string): [number, number, number] | null {
  const m = /^#([0-9a-fA-F]{2})([0-9a-fA-F]{2})([0-9a-fA-F]{2})$/.exec(text);
  return m ? [parseInt(m[1], 16), parseInt(m[2], 16), parseInt(m[3], 16)] : null;
}

/** The palette index a triangle shows: its paint entry when it has one, else its region's. */
export function triangleFilament(model: DecodedModel, region: number, triangle: number): number {
  const r = model.regions[region];
  const painted = r.paint?.[triangle];
  return painted === undefined || painted === NO_ENTRY ? r.filament : painted;
}
