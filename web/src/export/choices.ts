// The export dialog's decisions: the formats, what the dialog opens on, the printer preset, the
// filament for each colour, what mixed colours cost, the estimate line, which colours get
// slots, and what blocks or warns before a file is written.
import { deltaE, materialFamily, normalizeColorText } from "../recipe/filament";
import type { ExportFormat } from "../api/types";
import type { PreferenceStorage } from "../workbench/state";
import { fitsOnBed, type Vec3 } from "../workbench/printers";
import type {
  BambuStatus,
  ColorMixOptions,
  MixAccuracy,
  MixOption,
  PrinterSummary as BambuPrinterRow,
} from "../api/records";

export type { ExportFormat };

export interface FormatInfo {
  id: ExportFormat;
  title: string;
  detail: string;
  opensInBambu: boolean;
}

export const EXPORT_FORMATS: readonly FormatInfo[] = [
  {
    id: "bambu",
    title: "Bambu Studio project — ready to print",
    detail: "Printer, process and a filament for every color chosen here: it opens in Bambu Studio ready to slice.",
    opensInBambu: true,
  },
  {
    id: "3mf",
    title: "Bambu Studio / OrcaSlicer 3MF",
    detail: "Every color is a part on its own filament; pick the printer and filaments in the slicer.",
    opensInBambu: true,
  },
  {
    id: "3mf-standard",
    title: "Standard color 3MF",
    detail:
      "Plain 3MF colors: Bambu Studio 2.9.1+ matches or mixes them as it opens the file; Windows viewers show them.",
    opensInBambu: true,
  },
  {
    id: "stl",
    title: "STL",
    detail: "One closed mesh without colors, for any slicer or print service.",
    opensInBambu: true,
  },
  {
    id: "stl-colors",
    title: "STL per color",
    detail: "A zip of one STL per color, to load together as the parts of one object (PrusaSlicer, Cura).",
    opensInBambu: false,
  },
  {
    id: "obj",
    title: "OBJ + MTL",
    detail: "Mesh with colored materials, for 3D apps and some slicers.",
    opensInBambu: true,
  },
  { id: "glb", title: "GLB", detail: "Binary glTF with colors, for viewers, the web and AR.", opensInBambu: false },
];

const FORMAT_IDS = new Set<string>(EXPORT_FORMATS.map((f) => f.id));

export interface ExportChoices {
  format?: ExportFormat;
  printer?: string;
  processes: Record<string, string>;
  filaments: Record<string, Record<string, string>>;
  openProject?: boolean;
  openFile?: boolean;
  unused?: boolean;
}

export const EXPORT_CHOICES_KEY = "export-choices";

const isRecord = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === "object" && !Array.isArray(v);
const strings = (v: unknown): Record<string, string> =>
  isRecord(v)
    ? Object.fromEntries(Object.entries(v).filter((e): e is [string, string] => typeof e[1] === "string"))
    : {};

/** The remembered choices; unreadable data counts as none. */
export function readChoices(storage: PreferenceStorage | null): ExportChoices {
  let v: unknown;
  try {
    v = JSON.parse(storage?.getItem(EXPORT_CHOICES_KEY) ?? "null");
  } catch {
    v = null;
  }
  if (!isRecord(v)) return { processes: {}, filaments: {} };
  const filaments: Record<string, Record<string, string>> = {};
  if (isRecord(v.filaments))
    for (const [k, f] of Object.entries(v.filaments)) if (isRecord(f)) filaments[k] = strings(f);
  const flag = (x: unknown) => (typeof x === "boolean" ? x : undefined);
  return {
    format: typeof v.format === "string" && FORMAT_IDS.has(v.format) ? (v.format as ExportFormat) : undefined,
    printer: typeof v.printer === "string" ? v.printer : undefined,
    processes: strings(v.processes),
    filaments,
    openProject: flag(v.openProject),
    openFile: flag(v.openFile),
    unused: flag(v.unused),
  };
}

export function writeChoices(storage: PreferenceStorage | null, choices: ExportChoices): void {
  try {
    storage?.setItem(EXPORT_CHOICES_KEY, JSON.stringify(choices));
  } catch {
    // Choices that cannot be kept are asked again next time.
  }
}

export type { BambuStatus, PrinterSummary as BambuPrinterRow } from "../api/records";

export const LOOKING = "Looking for Bambu Studio…";

/** Why the project format can't be chosen, or null when it can. `status` undefined: still checking. */
export function projectBlocked(status: BambuStatus | null | undefined): string | null {
  if (status === undefined) return LOOKING;
  if (status?.projects) return null;
  if (status?.problem) return status.problem;
  return status?.installed ? "Needs Bambu Studio 2.0 or newer." : "Bambu Studio wasn’t found on this computer.";
}

/**
 * The format the dialog opens on: a remembered format other than the project at once; the
 * project (by memory or by default) only when Bambu Studio can write projects, else "3mf".
 * `status` null: the check failed; undefined: still checking.
 */
export function defaultFormat(
  remembered: ExportFormat | undefined,
  status: BambuStatus | null | undefined,
): ExportFormat {
  if (remembered && remembered !== "bambu") return remembered;
  return status?.projects ? "bambu" : "3mf";
}

/** The viewport printers' Bambu Studio models, in the order their presets are offered. */
export const BAMBU_MODELS: Readonly<Record<string, readonly string[]>> = {
  "bambu-a1-mini": ["Bambu Lab A1 mini"],
  "bambu-a1": ["Bambu Lab A1"],
  "bambu-p1": ["Bambu Lab P1S", "Bambu Lab P1P"],
  "bambu-p2s": ["Bambu Lab P2S"],
  "bambu-x1": ["Bambu Lab X1 Carbon", "Bambu Lab X1", "Bambu Lab X1E"],
  "bambu-h2d": ["Bambu Lab H2D", "Bambu Lab H2D Pro"],
  "bambu-h2s": ["Bambu Lab H2S"],
};

/** The printer preset the dialog starts on, or null without presets. */
export function choosePrinter(
  printers: readonly BambuPrinterRow[],
  viewportPrinter: string,
  remembered?: string,
): string | null {
  const models = BAMBU_MODELS[viewportPrinter] ?? [];
  const mapped = models.flatMap((m) =>
    printers.filter((p) => p.model === m).sort((a, b) => Number(b.nozzle === 0.4) - Number(a.nozzle === 0.4)),
  );
  if (mapped.length) return mapped.find((p) => p.name === remembered)?.name ?? mapped[0]!.name;
  if (remembered && printers.some((p) => p.name === remembered)) return remembered;
  return printers.find((p) => p.model === "Bambu Lab X1 Carbon" && p.nozzle === 0.4)?.name ?? printers[0]?.name ?? null;
}

/** A model's preset whose nozzle is nearest the current one (0.4 when none), the smaller on a tie. */
export function presetForModel(
  printers: readonly BambuPrinterRow[],
  model: string,
  nozzle: number | null,
): string | null {
  const want = nozzle ?? 0.4;
  const of = printers.filter((p) => p.model === model);
  of.sort((a, b) => Math.abs(a.nozzle - want) - Math.abs(b.nozzle - want) || a.nozzle - b.nozzle);
  return of[0]?.name ?? null;
}

// ---- costs and estimates ----------------------------------------------------------------------

export const MIX_CHANGE_GRAMS = 0.403;
export const MIX_CHANGE_SECONDS = 103;

/** Extra filament changes (and their purge and time) of a mixed colour over `layers` layers. */
export function mixCost(
  ratios: readonly number[],
  layers: number,
  printer: string,
  layerHeight: number | null,
): { changes: number; grams: number; seconds: number } {
  let changes = 0;
  if (ratios.length >= 2 && layers > 0) {
    if (/H3C|P3C/.test(printer) && (layerHeight === 0.2 || layerHeight === 0.24)) changes = layers * ratios.length;
    else {
      const sum = ratios.reduce((a, b) => a + b, 0);
      changes = Math.round(layers * Math.min(1, 2 * (1 - Math.max(...ratios) / sum)));
    }
  }
  return { changes, grams: changes * MIX_CHANGE_GRAMS, seconds: changes * MIX_CHANGE_SECONDS };
}

/** "{n} s" below 59.5 s, "{n} min" below an hour, else "{h} h {m} min" or "{h} h". */
export function timeText(seconds: number): string {
  if (seconds < 59.5) return `${Math.max(1, Math.round(seconds))} s`;
  const minutes = Math.round(seconds / 60);
  if (minutes < 60) return `${minutes} min`;
  const h = Math.floor(minutes / 60);
  const m = minutes % 60;
  return m ? `${h} h ${m} min` : `${h} h`;
}

export const gramsText = (g: number) => (g >= 10 ? `${Math.round(g)} g` : `${(Math.round(g * 10) / 10).toFixed(1)} g`);
const plural = (n: number, one: string, many = `${one}s`) => `${n.toLocaleString("en-US")} ${n === 1 ? one : many}`;

export function mixCostText(cost: { changes: number; grams: number; seconds: number }, layers: number | null): string {
  if (layers === null) return "Each mixed layer swaps filament: more purge and a longer print.";
  return (
    `About ${plural(cost.changes, "extra filament change")} on its ${layers.toLocaleString("en-US")} layers: ` +
    `${gramsText(cost.grams)} more purge, ${timeText(cost.seconds)} longer.`
  );
}

export interface Estimate {
  seconds: number;
  grams: number;
  metres: number;
  colors: number;
  changes: number;
  purge: number;
  /** Changes the mixes add. */
  mixChanges: number;
}

/** The estimate line under the slots: undefined while waiting, null when it failed. */
export function estimateText(e: Estimate | null | undefined): string[] {
  if (e === undefined) return ["Estimating…"];
  if (e === null) return ["No estimate for this model right now."];
  let line = `≈ ${timeText(e.seconds)} ±30 % · ${gramsText(e.grams)}`;
  if (e.colors <= 1) line += ` · ${(Math.round(e.metres * 10) / 10).toFixed(1)} m`;
  else line += ` · ${plural(e.changes, "color change")} · ${gramsText(e.purge)} purge`;
  const out = [line];
  if (e.mixChanges > 0)
    out.push(
      `Including about ${e.mixChanges.toLocaleString("en-US")} changes for mixed colors (about 0.4 g and 2 min each).`,
    );
  return out;
}

// ---- slots --------------------------------------------------------------------------------------

export interface SlotColor {
  name: string;
  used: boolean;
}

export interface Slot {
  /** Palette index. */
  color: number;
  spare: boolean;
  title: string | null;
}

/**
 * The colours that go out, in palette order: all of them when "Also export" is ticked or none is
 * used; up to the last used one in tray order (unused ones as spares, so slots keep their trays);
 * else only the used ones.
 */
export function exportSlots(colors: readonly SlotColor[], alsoUnused: boolean, trayOrder: boolean): Slot[] {
  const used = colors.map((c) => c.used);
  const any = used.includes(true);
  if (alsoUnused || !any) return colors.map((_, i) => ({ color: i, spare: false, title: null }));
  if (trayOrder) {
    const last = used.lastIndexOf(true);
    return colors.slice(0, last + 1).map((c, i) => ({
      color: i,
      spare: !c.used,
      title: c.used ? null : `Kept so slot ${i + 1} prints from tray ${i + 1} after you sync filaments from your AMS`,
    }));
  }
  return colors.flatMap((c, i) => (c.used ? [{ color: i, spare: false, title: null }] : []));
}

/** The "Also export" tick box's label, or null when every colour is used. */
export function unusedLabel(colors: readonly SlotColor[]): string | null {
  const unused = colors.filter((c) => !c.used).map((c) => `“${c.name}”`);
  if (!unused.length) return null;
  if (unused.length === 1) return `Also export the color no part uses: ${unused[0]}`;
  const shown = unused.slice(0, 2);
  const rest = unused.length - shown.length;
  const list = rest > 0 ? `${shown.join(", ")} and ${rest} more` : `${shown[0]} and ${shown[1]}`;
  return `Also export the ${unused.length} colors no part uses: ${list}`;
}

// ---- blockers and warnings ----------------------------------------------------------------------

export const WAIT_FOR_SAVED = "Wait until the saved model is showing.";

export interface SlotChoice {
  name: string;
  mode: "spool" | "mix";
  preset: string | null;
  /** For a mix: undefined while asking, null when there is no usable mix of the chosen kind. */
  mix?: { components: number[] } | null;
  /** A spool mix that names colours no longer exported as spools. */
  staleSpools?: boolean;
}

/** The problems that block the export, first one first. */
export function exportBlockers(fields: {
  format: ExportFormat;
  savedShown: boolean;
  printer: string | null;
  process: string | null;
  slots: readonly SlotChoice[];
}): string[] {
  const out: string[] = [];
  if (fields.format === "bambu") {
    if (!fields.printer) out.push("Choose a printer.");
    if (!fields.process) out.push("Choose a process.");
    for (const s of fields.slots) {
      if (s.mode === "spool") {
        if (!s.preset) out.push(`Choose a filament for “${s.name}”.`);
      } else if (s.mix === undefined) out.push(`Finding a mix for “${s.name}”…`);
      else if (s.mix === null) out.push(`“${s.name}” has no mix of that kind; choose another source or a spool.`);
      else if (s.staleSpools) out.push(`“${s.name}” mixes colors that aren't spools any more; choose its mix again.`);
    }
  }
  if (!fields.savedShown) out.push(WAIT_FOR_SAVED);
  return out;
}

const whole = (s: Vec3) => `${Math.round(s[0])} × ${Math.round(s[1])} × ${Math.round(s[2])} mm`;
const bedText = (b: Vec3) => `${Math.round(b[0])} × ${Math.round(b[1])} × ${Math.round(b[2])} mm`;

/** One warning per object larger than the bed, even turned 90° on it. */
export function sizeWarnings(objects: readonly { name: string; size: Vec3 }[], printer: string, bed: Vec3): string[] {
  return objects
    .filter((o) => fitsOnBed(o.size, bed) === "no")
    .map((o) => `“${o.name}” (${whole(o.size)}) is larger than the ${printer} prints (${bedText(bed)}).`);
}

// ---- filaments ----------------------------------------------------------------------------------

export interface FilamentPreset {
  name: string;
  material: string | null;
  vendor?: string | null;
  density?: number | null;
  colors?: { name: string; color: string }[];
}

export const FAMILY_ORDER = ["PLA", "PETG", "ABS", "ASA", "TPU", "PC", "PA"] as const;

/**
 * The filament preset a colour starts on: the remembered one for its family when offered; the
 * printer's default when the colour has no material, or when the default is of the family and
 * the material is one word; else the best-scored preset of the family; else the default.
 */
export function filamentFor(
  material: string | null | undefined,
  presets: readonly FilamentPreset[],
  defaultPreset: string | null,
  remembered: Record<string, string> = {},
): string | null {
  const family = materialFamily(material);
  const fallback =
    defaultPreset && presets.some((p) => p.name === defaultPreset) ? defaultPreset : (presets[0]?.name ?? null);
  const wanted = family ? remembered[family] : undefined;
  if (wanted && presets.some((p) => p.name === wanted)) return wanted;
  if (!family) return fallback;
  const text = (material ?? "").trim().toLowerCase();
  const defaultFamily = materialFamily(presets.find((p) => p.name === fallback)?.material);
  if (defaultFamily === family && !/\s/.test(text)) return fallback;
  const score = (p: FilamentPreset) => {
    const n = p.name.toLowerCase();
    return (n.startsWith("bambu") ? 4 : 0) + (n.includes(text) ? 2 : 0) + (n.includes("basic") ? 1 : 0);
  };
  const of = presets.filter((p) => materialFamily(p.material) === family);
  of.sort((a, b) => score(b) - score(a) || a.name.localeCompare(b.name));
  return of[0]?.name ?? fallback;
}

/** The ΔE (CIEDE2000) within which a preset's own colour counts as the colour being printed. */
export const BAMBU_COLOR_DELTA_E = 6;

/**
 * The name of the preset's colour nearest `color` when it lies within ΔE 6, else null. Entries
 * without colour text or without a name are passed over: they could only mislabel the preset.
 */
export function bambuColorOf(preset: FilamentPreset, color: string): string | null {
  const want = normalizeColorText(color);
  if (!want) return null;
  let best: { name: string; distance: number } | null = null;
  for (const c of preset.colors ?? []) {
    const own = normalizeColorText(c.color);
    if (!own || !c.name.trim()) continue;
    const distance = deltaE(want, own);
    if (distance <= BAMBU_COLOR_DELTA_E && (!best || distance < best.distance)) best = { name: c.name, distance };
  }
  return best?.name ?? null;
}

/** A preset as the filament list shows it for one colour: with its matching Bambu colour named. */
export function filamentLabel(preset: FilamentPreset, color: string): string {
  const named = bambuColorOf(preset, color);
  return named ? `${preset.name} · Bambu color: ${named}` : preset.name;
}

/** Presets grouped by family in the list's order, "Bambu" presets first, then by name. */
export function filamentGroups(presets: readonly FilamentPreset[]): { family: string; presets: FilamentPreset[] }[] {
  const groups = new Map<string, FilamentPreset[]>();
  for (const p of presets) {
    const f = materialFamily(p.material) ?? "Other";
    groups.set(f, [...(groups.get(f) ?? []), p]);
  }
  const rank = (f: string) => {
    const i = (FAMILY_ORDER as readonly string[]).indexOf(f);
    return i >= 0 ? i : FAMILY_ORDER.length;
  };
  return [...groups.entries()]
    .sort(([a], [b]) => rank(a) - rank(b) || (a === "Other" ? 1 : b === "Other" ? -1 : a.localeCompare(b)))
    .map(([family, list]) => ({
      family,
      presets: list.sort(
        (a, b) =>
          Number(b.name.startsWith("Bambu")) - Number(a.name.startsWith("Bambu")) || a.name.localeCompare(b.name),
      ),
    }));
}

// ---- the Bambu Studio status card -------------------------------------------------------------

export interface BambuCard {
  title: string;
  text: string;
  /** The found program, shown below. */
  path: string | null;
  locate: "Locate Bambu Studio…" | "Change…";
  /** Whether "Get Bambu Studio" is offered. */
  get: boolean;
  done: boolean;
}

/** What the status card says: `status` undefined while checking; a string is the check's failure. */
export function bambuCard(status: BambuStatus | string | undefined): BambuCard {
  const none = { path: null, locate: "Locate Bambu Studio…" as const, get: true, done: false };
  if (status === undefined)
    return { ...none, title: "Looking for Bambu Studio…", text: "Exports for any slicer work either way." };
  if (typeof status === "string") return { ...none, title: "Bambu Studio", text: status };
  const version = status.version ? ` ${status.version}` : "";
  if (status.installed && status.projects)
    return {
      title: `Bambu Studio${version} is ready`,
      text: `Exports can be Bambu Studio projects that open ready to print${status.mixing ? ", mixed colors included" : ""}, and open in it straight away.`,
      path: status.path,
      locate: "Change…",
      get: false,
      done: true,
    };
  if (status.installed)
    return {
      title: `Bambu Studio${version} needs an update`,
      text: `${status.problem ?? "This version can’t open ready-to-print projects."} 3MF and STL exports open in it as they are.`,
      path: status.path,
      locate: "Change…",
      get: true,
      done: false,
    };
  return {
    ...none,
    title: "Bambu Studio isn’t installed",
    text:
      "Quillmere didn’t find it on this computer. Exports still work in any slicer (3MF, STL and more). " +
      "Install Bambu Studio for projects that open ready to print, or locate it if it’s somewhere else.",
  };
}

// ---- mixed colours --------------------------------------------------------------------------

export type { ColorMixOptions, MixAccuracy, MixComponent, MixOption } from "../api/records";

export type MixSource = "kit" | "spools";

/** What is asked of `mix_options` for one colour: the colour and the other spools on offer. */
export interface MixQuestion {
  color: string;
  spools: { color: string; material: string }[];
}

export const mixQuestionKey = (q: MixQuestion) => JSON.stringify([q.color.toUpperCase(), q.spools]);

export const MIX_TEXTS = {
  spool: "Spool",
  spoolDetail: "A spool of filament in this color",
  mix: "Mix",
  mixDetail: "Mixed from 2–3 spools printed in alternating layers",
  noMixing: (version: string | null) =>
    `Mixed colors need Bambu Studio 2.9.1 or newer; you have ${version ?? "an older version"}.`,
  mixesUnsupported: "Mixed colors need Bambu Studio 2.9.1 or newer.",
  kit: "PLA Palette kit",
  kitDetail: "Bambu Lab’s measured mixes of its cyan, magenta, yellow, black and white PLA Palette",
  noKit: "Bambu Studio has no PLA Palette filament for this printer.",
  spools: "My other colors",
  spoolsDetail: "A mix of this model’s other spools of the same material",
  noSpoolMix: "The other colors don’t mix into this one: they need at least two spools of one material.",
  noKitMix: "No kit recipe for this color.",
  finding: "Finding the closest mix…",
} as const;

const ACCURACY: Record<MixAccuracy, string> = {
  measured: "measured by Bambu Lab",
  interpolated: "between measured mixes",
  estimated: "rough estimate, may be off by about ΔE 20",
};

/** A mix Bambu Studio can print: two components or more. */
export const usableMix = (o: MixOption | null | undefined): o is MixOption => !!o && o.components.length >= 2;

export const mixLine = (o: MixOption) =>
  `Prints ${o.predicted} · ΔE ${o.deltaE.toFixed(1)} · ${ACCURACY[o.accuracy] ?? o.accuracy}`;

/** Each component's share in whole per cent. */
export function mixPercents(ratios: readonly number[]): number[] {
  const sum = ratios.reduce((a, b) => a + b, 0);
  return ratios.map((r) => (sum > 0 ? Math.round((r / sum) * 100) : 0));
}

/** The material a spool colour is sent with: its preset's family, else its own material's, else PLA. */
export const spoolMaterial = (presetMaterial: string | null | undefined, colorMaterial: string | null | undefined) =>
  materialFamily(presetMaterial) ?? materialFamily(colorMaterial) ?? "PLA";

/** A colour's choice as the project's filament choices are formed from it. */
export interface SlotMix {
  mode: "spool" | "mix";
  preset: string | null;
  source: MixSource;
  /** The answer for the colour's question: undefined while asking. */
  options?: ColorMixOptions | null;
  /** Palette indices of the spools the question offered, in the order sent. */
  offered: number[];
}

/** The chosen kind of mix of a mixed colour: undefined while asking, null when none is usable. */
export function chosenMix(s: SlotMix): MixOption | null | undefined {
  if (s.options === undefined) return undefined;
  const o = s.options?.[s.source] ?? null;
  return usableMix(o) ? o : null;
}

/** Palette indices of a spool mix's colours, or null for a kit mix. */
export function mixedColors(s: SlotMix, mix: MixOption): number[] | null {
  if (s.source !== "spools") return null;
  return mix.components.map((c) => (c.spool === null ? -1 : (s.offered[c.spool] ?? -1)));
}

export type FilamentChoice =
  { kind: "spool"; preset: string | null } | { kind: "mix"; components: (string | number)[]; ratios: number[] };

/**
 * The project's filament per exported slot: a spool's preset, or a mix's components as kit keys
 * or as the slot positions of the spools it mixes (the export renumbers the palette by slot).
 */
export function projectFilaments(slots: readonly { color: number }[], choices: readonly SlotMix[]): FilamentChoice[] {
  return choices.map((s) => {
    const mix = s.mode === "mix" ? chosenMix(s) : null;
    if (!mix) return { kind: "spool", preset: s.preset };
    const colors = mixedColors(s, mix);
    const components = colors
      ? colors.map((c) => slots.findIndex((slot) => slot.color === c))
      : mix.components.map((c) => c.key ?? "");
    return { kind: "mix", components, ratios: [...mix.ratios] };
  });
}

/** The PLA Palette spools the chosen kit mixes add, first met first. */
export function kitKeys(choices: readonly SlotMix[]): string[] {
  const keys: string[] = [];
  for (const s of choices) {
    const mix = s.mode === "mix" && s.source === "kit" ? chosenMix(s) : null;
    for (const c of mix?.components ?? []) if (c.key && !keys.includes(c.key)) keys.push(c.key);
  }
  return keys;
}

/** "Bambu Studio numbers spools first, then mixes: 1 {name} · … · {key} (PLA Palette) · {name} (mix)". */
export function numberingText(names: readonly string[], choices: readonly SlotMix[]): string | null {
  const mixed = choices.map((s) => s.mode === "mix" && !!chosenMix(s));
  if (!mixed.includes(true)) return null;
  const entries = [
    ...names.filter((_, i) => !mixed[i]),
    ...kitKeys(choices).map((k) => `${k} (PLA Palette)`),
    ...names.filter((_, i) => mixed[i]).map((n) => `${n} (mix)`),
  ];
  return `Bambu Studio numbers spools first, then mixes: ${entries.map((e, i) => `${i + 1} ${e}`).join(" · ")}`;
}

/** The project's warnings about spools: kit spools to load, an AMS too small, too many filaments. */
export function projectSpoolWarnings(choices: readonly SlotMix[], traysLoaded: number): string[] {
  const keys = kitKeys(choices);
  const spools = choices.filter((s) => !(s.mode === "mix" && chosenMix(s))).length + keys.length;
  const out: string[] = [];
  if (keys.length)
    out.push(
      `The mixes add ${plural(keys.length, "PLA Palette spool")} to the project (${keys.join(", ")}): load them with the others.`,
    );
  if (!traysLoaded && spools > 4) out.push(`The project prints from ${spools} spools; one AMS holds 4.`);
  if (choices.length + keys.length > 32) out.push("Bambu Studio projects take up to 32 filaments.");
  return out;
}
