// What the Print tab's "Filament and details" section says about one summary of a check: the
// filament per colour, the colour changes, and the measures with the overhangs by steepness.
import type { RegionOverlay } from "../model/overlay";
import type { DecodedModel } from "../model/types";
import { areaText, countText, filamentText, weightText } from "./measure";
import { limitText, OVERHANG_BANDS, overhangSpec } from "./overlay";
import { wallLimits } from "./settings";

export interface Summary {
  printTime: number | null;
  filaments: { filament: string; volume?: number | null; grams: number | null; meters: number | null }[];
  height: number | null;
  layers: number;
  volume?: number | null;
  bodies?: number;
  floatingBodies?: number;
  bedContactArea?: number | null;
  overhangArea?: number | null;
  minThickness?: number | null;
  thinWallArea?: number | null;
  colorChanges: number;
  colorChangeLayers?: number;
  purgeGrams?: number | null;
}

export interface CheckResult {
  objects: (Summary & { name: string })[];
  total: Summary;
  warnings: string[];
}

/** "all" or an object's index. */
export type SummaryChoice = "all" | number;

/** The summary a choice shows; a choice past the objects (after a rebuild) falls back to the total. */
export function chosenSummary(result: CheckResult, choice: SummaryChoice): Summary {
  if (choice === "all" || result.objects.length < 2) return result.total;
  return result.objects[choice] ?? result.total;
}

const n = (v: number | null | undefined) => (typeof v === "number" && Number.isFinite(v) ? v : 0);

/** Grams and metres as the panel writes them together: "{grams} · {metres}". */
export const amountText = (grams: number, meters: number) => `${weightText(grams)} · ${filamentText(meters)}`;

/**
 * The colour-change line, or null for several colours that never change on a layer. The time the changes add is only in the check's colour-change warning,
 * which names it between "and " and " of color changes"; the warning of the chosen object is used
 * (with several objects each warning starts with its object's name, and the whole model's
 * summary takes only a warning that names no object: the objects' times can't be added up).
 */
export function colorChangeText(
  summary: Summary,
  warnings: readonly string[],
  object: { name: string } | null,
  objectNames: readonly string[] = [],
): string | null {
  if (summary.filaments.length < 2) return "One color: no color changes.";
  const changes = n(summary.colorChanges);
  // Colours that never share a layer (one per object, say) cost no changes: nothing to add up.
  if (changes === 0) return null;
  const layers = n(summary.colorChangeLayers);
  const names = objectNames.length > 1 ? objectNames : [];
  const own = warnings.filter(
    (w) =>
      /changes color/i.test(w) &&
      (object ? w.startsWith(`${object.name}: `) : !names.some((name) => w.startsWith(`${name}: `))),
  );
  const time = own.map((w) => / and (.+?) of color changes/.exec(w)?.[1]).find((t) => !!t);
  return (
    `${countText(changes, "color change")} on ${countText(layers, "layer")} use about ` +
    `${weightText(n(summary.purgeGrams))} more filament${time ? ` and add about ${time}` : ""}.`
  );
}

export interface SteepnessBand {
  label: string;
  color: string;
  area: number;
}

/**
 * The overhanging area by band of steepness, from the check's bytes and the shown model's
 * triangle areas; null when the bytes don't fit the model (another revision's check) or the bands
 * hold less than 1 mm².
 */
export function steepnessBands(
  data: readonly RegionOverlay[] | null,
  model: DecodedModel | null,
  areas: readonly Float64Array[] | null,
  overhang: number,
  object: number | null,
): SteepnessBand[] | null {
  if (!data || !model || !areas || data.length > model.regions.length) return null;
  const sums = OVERHANG_BANDS.map(() => 0);
  for (let r = 0; r < data.length; r++) {
    const bytes = data[r]!.overhang;
    const region = model.regions[r]!;
    if (bytes.length !== region.indices.length / 3 || areas[r]!.length !== bytes.length) return null;
    if (object !== null && region.object !== object) continue;
    for (let t = 0; t < bytes.length; t++) {
      const b = bytes[t]!;
      if (b === 0) continue;
      let band = 0;
      while (band + 1 < OVERHANG_BANDS.length && OVERHANG_BANDS[band + 1]!.value <= b) band++;
      sums[band]! += areas[r]![t]!;
    }
  }
  if (sums.reduce((a, b) => a + b, 0) < 1) return null;
  const legend = overhangSpec([], overhang).legend;
  return legend.map((l, i) => ({ label: l.label, color: l.color, area: sums[i]! }));
}

/** The bar's accessible label and its note. */
export function steepnessText(bands: readonly SteepnessBand[]): { label: string; note: string } {
  const held = bands.filter((b) => b.area > 0);
  const most = held.reduce((a, b) => (b.area > a.area ? b : a), held[0]!);
  return {
    label: `Overhangs by steepness: ${held.map((b) => `${b.label} ${areaText(b.area)}`).join(", ")}`,
    note: `Most at ${most.label}`,
  };
}

/** The measure rows under the filament, label and text. */
export function detailRows(summary: Summary, nozzle: number): { label: string; text: string }[] {
  const floating = n(summary.floatingBodies);
  const overhang = n(summary.overhangArea);
  const thin = n(summary.thinWallArea);
  const min = summary.minThickness;
  const thinnest =
    typeof min === "number" && Number.isFinite(min)
      ? // A wall that rounds to 0.00 is written as the check's sentence writes it.
        `${min.toFixed(2) === "0.00" ? "under 0.01" : min.toFixed(2)} mm${thin >= 1 ? ` · ${areaText(thin)} under ${limitText(wallLimits(nozzle).thin)} mm` : ""}`
      : "–";
  return [
    { label: "Volume", text: `${(n(summary.volume) / 1000).toFixed(1)} cm³` },
    {
      label: "Separate pieces",
      text: `${n(summary.bodies).toLocaleString()}${floating > 0 ? ` · ${floating.toLocaleString()} off the bed` : ""}`,
    },
    { label: "Touching the bed", text: areaText(n(summary.bedContactArea)) },
    { label: "Overhangs", text: overhang < 1 ? "none" : areaText(overhang) },
    { label: "Thinnest wall", text: thinnest },
  ];
}
