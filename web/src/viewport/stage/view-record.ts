// The view settings kept under "viewport-view": read back field by field, each falling back
// to its default, and written on every change.
import { DEFAULT_VIEW, type ViewMode, type ViewSettings } from "./view";

export const VIEW_KEY = "viewport-view";
export const LAYER_HEIGHTS = [0.08, 0.12, 0.16, 0.2, 0.24, 0.28, 0.32];
const MODES: ViewMode[] = ["normal", "xray", "section", "layers", "overhangs", "exploded"];

const unit = (v: unknown, fallback: number) =>
  typeof v === "number" && Number.isFinite(v) ? Math.min(1, Math.max(0, v)) : fallback;
const bool = (v: unknown, fallback: boolean) => (typeof v === "boolean" ? v : fallback);
const object = (v: unknown): Record<string, unknown> =>
  v !== null && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, unknown>) : {};

export function parseView(text: string | null): ViewSettings {
  let raw: unknown = null;
  try {
    raw = text ? JSON.parse(text) : null;
  } catch {
    raw = null;
  }
  const r = object(raw);
  const section = object(r.section);
  const layers = object(r.layers);
  const d = DEFAULT_VIEW;
  return {
    look: r.look === "realistic" || r.look === "flat" ? r.look : d.look,
    edges: bool(r.edges, d.edges),
    mode: MODES.includes(r.mode as ViewMode) ? (r.mode as ViewMode) : d.mode,
    section: {
      axis: section.axis === "x" || section.axis === "y" || section.axis === "z" ? section.axis : d.section.axis,
      at: unit(section.at, d.section.at),
      flip: bool(section.flip, d.section.flip),
    },
    layers: {
      height: LAYER_HEIGHTS.includes(layers.height as number) ? (layers.height as number) : d.layers.height,
      at: unit(layers.at, d.layers.at),
    },
    overhang:
      typeof r.overhang === "number" && Number.isFinite(r.overhang)
        ? Math.round(Math.min(80, Math.max(20, r.overhang)))
        : d.overhang,
    explode: unit(r.explode, d.explode),
  };
}

export function readView(storage: Pick<Storage, "getItem"> | null): ViewSettings {
  try {
    return parseView(storage?.getItem(VIEW_KEY) ?? null);
  } catch {
    return parseView(null);
  }
}

export function writeView(storage: Pick<Storage, "setItem"> | null, view: ViewSettings): void {
  try {
    storage?.setItem(VIEW_KEY, JSON.stringify(view));
  } catch {
    // Only a preference.
  }
}

/** A length in a mode's note: two decimals below 100, one from 100 up. */
export function noteLength(mm: number): string {
  return `${Math.abs(mm) < 100 ? mm.toFixed(2) : mm.toFixed(1)} mm`;
}
