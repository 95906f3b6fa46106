// The print settings the user keeps in the page, and the analysis settings the back end is sent:
// only what differs from the back end's own defaults, so that default checks share one key.
import type { PreferenceStorage } from "../workbench/state";

export interface PrintSettings {
  layerHeight: number;
  nozzle: number;
  infill: number;
  overhang: number;
  /** Material name (upper case) → g/cm³. */
  densities: Record<string, number>;
}

export const PRINT_SETTINGS_KEY = "print-settings";

export const LAYER_HEIGHTS = [0.08, 0.12, 0.16, 0.2, 0.24, 0.28, 0.32] as const;
export const NOZZLES = [0.2, 0.4, 0.6, 0.8] as const;
export const INFILL_RANGE = { min: 0, max: 100 } as const;
export const OVERHANG_RANGE = { min: 20, max: 80 } as const;
export const DENSITY_RANGE = { min: 0.5, max: 3 } as const;

export const DEFAULT_PRINT_SETTINGS: PrintSettings = {
  layerHeight: 0.2,
  nozzle: 0.4,
  infill: 15,
  overhang: 45,
  densities: {},
};

export const BUILT_IN_DENSITIES: Readonly<Record<string, number>> = {
  PLA: 1.24,
  PETG: 1.27,
  PET: 1.27,
  ABS: 1.04,
  ASA: 1.04,
  TPU: 1.24,
  PC: 1.04,
  PA: 1.04,
  PVA: 1.24,
  HIPS: 1.06,
  PCTG: 1.27,
  PP: 0.93,
};

const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
const oneOf = (v: unknown, list: readonly number[], fallback: number) => (finite(v) && list.includes(v) ? v : fallback);
const clampRound = (v: unknown, range: { min: number; max: number }, fallback: number) =>
  finite(v) ? Math.min(range.max, Math.max(range.min, Math.round(v))) : fallback;

/** Settings from any value: unknown list entries become the default, numbers are clamped. */
export function normalizeSettings(value: unknown): PrintSettings {
  const v = value !== null && typeof value === "object" ? (value as Record<string, unknown>) : {};
  const densities: Record<string, number> = {};
  if (v.densities !== null && typeof v.densities === "object" && !Array.isArray(v.densities)) {
    for (const [name, d] of Object.entries(v.densities as Record<string, unknown>)) {
      const key = name.trim().toUpperCase();
      if (key && finite(d) && d >= DENSITY_RANGE.min && d <= DENSITY_RANGE.max) densities[key] = d;
    }
  }
  return {
    layerHeight: oneOf(v.layerHeight, LAYER_HEIGHTS, DEFAULT_PRINT_SETTINGS.layerHeight),
    nozzle: oneOf(v.nozzle, NOZZLES, DEFAULT_PRINT_SETTINGS.nozzle),
    infill: clampRound(v.infill, INFILL_RANGE, DEFAULT_PRINT_SETTINGS.infill),
    overhang: clampRound(v.overhang, OVERHANG_RANGE, DEFAULT_PRINT_SETTINGS.overhang),
    densities,
  };
}

export function readPrintSettings(storage: PreferenceStorage | null): PrintSettings {
  try {
    const text = storage?.getItem(PRINT_SETTINGS_KEY);
    return text ? normalizeSettings(JSON.parse(text)) : DEFAULT_PRINT_SETTINGS;
  } catch {
    return DEFAULT_PRINT_SETTINGS;
  }
}

export function writePrintSettings(storage: PreferenceStorage | null, settings: PrintSettings): void {
  try {
    storage?.setItem(PRINT_SETTINGS_KEY, JSON.stringify(settings));
  } catch {
    // Settings that cannot be kept still apply to this window.
  }
}

const two = (v: number) => Math.round(v * 100) / 100;

/** The thin-wall and thick-wall limits in millimetres. */
export function wallLimits(nozzle: number): { thin: number; thick: number } {
  const thin = two(2 * nozzle);
  return { thin, thick: two(Math.max(3 * nozzle, 1.5 * thin)) };
}

/** The analysis settings record, null when nothing differs from the back end's defaults. */
export function analysisSettings(s: PrintSettings): Record<string, unknown> | null {
  const out: Record<string, unknown> = {};
  if (s.layerHeight !== 0.2) out.layerHeight = s.layerHeight;
  if (s.nozzle !== 0.4) {
    out.nozzleDiameter = s.nozzle;
    out.lineWidth = two(s.nozzle + 0.02);
    out.minWall = wallLimits(s.nozzle).thin;
  }
  if (s.infill !== 15) out.sparseInfillDensity = s.infill / 100;
  if (s.overhang !== 45) out.overhangAngle = s.overhang;
  if (Object.keys(s.densities).length > 0) out.densities = { ...BUILT_IN_DENSITIES, ...s.densities };
  return Object.keys(out).length > 0 ? out : null;
}

/** "{project}:{revision}:{analysis settings JSON}". */
export function checkKey(project: string, revision: string, s: PrintSettings): string {
  return `${project}:${revision}:${JSON.stringify(analysisSettings(s))}`;
}

const leading = (name: string) => /^[A-Z]+/.exec(name)?.[0] ?? "";

/** g/cm³ of a material: by name, then by its leading letters; the user's table first; else PLA's. */
export function densityOf(material: string | null | undefined, s: PrintSettings): number {
  const name = (material ?? "").trim().toUpperCase();
  const tables = [s.densities, BUILT_IN_DENSITIES];
  for (const key of name ? [name, leading(name)] : [])
    for (const t of tables) if (key && t[key] !== undefined) return t[key]!;
  return s.densities.PLA ?? BUILT_IN_DENSITIES.PLA!;
}
