// The filament slots as the legend and the print panel list them: per palette colour its parts,
// the amount the build report gives it, and the loaded tray it would print from.
//
// A colour's amount is the print estimate's for it whenever the estimate is of the model shown,
// so that the slots, the Print tab and the status bar's chip count the same filament (walls and
// infill, not the solid, and painted colours too). Only without one do they fall back to the
// build report's solid volume and its weight.
import {
  compareMaterials,
  density,
  distanceCategory,
  matchTrays,
  trayLabel,
  trayList,
  type Ams,
  type LoadedTray,
} from "../recipe/filament";
import { weightText } from "../print/measure";
import { colorUses } from "../recipe/palette";
import { featureName, findFeature, topmostPaths } from "../recipe/tree";
import { effectivePalette, type Recipe } from "../recipe/types";

export const COLOR_ROW_TEXTS = {
  notUsed: "Not used",
  more: (n: number) => ` +${n}`,
  amount: (cm3: string, grams: string) => `${cm3} cm³ · ${grams}`,
  noTray: "no tray",
  noTrayTip: "No loaded filament is close to this color",
} as const;

export interface ColorRow {
  /** The palette colour's id. */
  color: string;
  name: string;
  hex: string;
  material?: string;
  /** Filament slot, from 1. */
  slot: number;
  used: boolean;
  /** The topmost parts showing the colour. */
  parts: { path: string; name: string }[];
  /** mm³: the print estimate's filament when one is given, else the report's solid volume. */
  volume: number | null;
  grams: number | null;
  tray: LoadedTray | null;
  distance: number | null;
  fit: "unknown" | "same" | "different";
}

interface ReportColors {
  colors?: unknown;
}

/** The report's volume per filament id; none when the report has no colour volumes. */
function volumes(report: unknown): Map<string, number> | null {
  const list = (report as ReportColors | null | undefined)?.colors;
  if (!Array.isArray(list)) return null;
  const out = new Map<string, number>();
  for (const entry of list) {
    const e = (entry && typeof entry === "object" ? entry : {}) as Record<string, unknown>;
    const v = Number(e.volume);
    if (typeof e.filament !== "string" || !Number.isFinite(v)) continue;
    out.set(e.filament, (out.get(e.filament) ?? 0) + v);
  }
  return out;
}

/** A filament row of the print estimate: the filament it prints with (mm³, g), by filament id. */
export interface PrintedFilament {
  filament: string;
  volume?: number | null;
  grams: number | null;
}

export function colorRows(
  recipe: Recipe,
  report: unknown,
  ams: Ams,
  printed: readonly PrintedFilament[] | null = null,
): ColorRow[] {
  const palette = effectivePalette(recipe);
  const byFilament = volumes(report);
  const printedAmount = (id: string) => {
    const own = printed!.filter((p) => p.filament === id);
    if (!own.length) return { volume: null, grams: null };
    const sum = (v: number | null | undefined) => (typeof v === "number" && Number.isFinite(v) ? v : 0);
    return {
      volume: own.reduce((n, p) => n + sum(p.volume), 0),
      grams: own.reduce((n, p) => n + sum(p.grams), 0),
    };
  };
  const parts = palette.map((f) =>
    topmostPaths(
      recipe,
      colorUses(recipe, f.id).map((u) => u.path),
    ).map((path) => ({ path, name: featureName(findFeature(recipe, path)!) })),
  );
  const trays = trayList(ams);
  const match = matchTrays(palette, trays, (i) => parts[i]!.length > 0);
  return palette.map((f, i) => {
    const solid = byFilament?.get(f.id) ?? null;
    const amount = printed
      ? printedAmount(f.id)
      : { volume: solid, grams: solid === null ? null : (solid / 1000) * density(f.material) };
    const m = match[i]!;
    const tray = m.tray >= 0 ? trays[m.tray]! : null;
    const row: ColorRow = {
      color: f.id,
      name: f.name,
      hex: f.color,
      slot: i + 1,
      used: parts[i]!.length > 0,
      parts: parts[i]!,
      ...amount,
      tray,
      distance: tray ? m.distance : null,
      fit: tray ? compareMaterials(f.material, tray.material) : "unknown",
    };
    if (f.material) row.material = f.material;
    return row;
  });
}

/** "Not used", or the first two parts' names and how many more. */
export function partsText(row: Pick<ColorRow, "parts">): string {
  if (!row.parts.length) return COLOR_ROW_TEXTS.notUsed;
  const shown = row.parts
    .slice(0, 2)
    .map((p) => p.name)
    .join(", ");
  return row.parts.length > 2 ? shown + COLOR_ROW_TEXTS.more(row.parts.length - 2) : shown;
}

/** The colour's filament in cm³ and grams, or null without a volume. */
export function amountText(row: Pick<ColorRow, "volume" | "grams">): string | null {
  if (row.volume === null || row.grams === null) return null;
  // Written as the Print tab writes grams, so that a row reads the figure the tab's row does.
  return COLOR_ROW_TEXTS.amount((row.volume / 1000).toFixed(1), weightText(row.grams));
}

/** A slot's tray tag: the tray it prints from, "no tray" for a used colour without one, else null. */
export function trayTag(
  row: Pick<ColorRow, "used" | "tray" | "distance" | "fit">,
): { text: string; title: string; color: string | null } | null {
  if (!row.tray)
    return row.used ? { text: COLOR_ROW_TEXTS.noTray, title: COLOR_ROW_TEXTS.noTrayTip, color: null } : null;
  const d = row.distance ?? 0;
  const how = distanceCategory(d) === "same" ? "the same color" : `ΔE ${d.toFixed(1)}, ${distanceCategory(d)}`;
  const material = row.fit === "different" ? ` Different material: ${row.tray.material}.` : "";
  return {
    text: row.tray.key,
    title: `Prints from tray ${row.tray.key}: ${trayLabel(row.tray)} (${how})${material}`,
    color: row.tray.color,
  };
}
