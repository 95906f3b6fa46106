// Filament colours: the catalogue of real filament colours, perceptual colour distance (CIELAB
// and CIEDE2000), materials and densities, the user's AMS trays, and the optimal matching of a
// design's palette to the loaded trays. Our own colour maths: the page ships no colour package.
import { colorUses, mergeColors, recolorUses } from "./palette";
import { newId } from "./tree";
import { effectivePalette, type Filament, type Recipe } from "./types";

export const FILAMENT_TEXTS = {
  catalogueCaption: "Bambu PLA Basic and Matte colors",
  tooManyColors: (n: number) => `${n} colors: PrusaSlicer and older slicers take at most 16.`,
  moreThanTrays: (n: number, m: number) =>
    `This model uses ${n} colors but your AMS has ${m} loaded ${m === 1 ? "tray" : "trays"}.`,
  noTray: (name: string) => `No loaded filament is close to “${name}”.`,
  otherMaterial: (name: string, material: string, key: string, trayMaterial: string) =>
    `“${name}” is ${material} but tray ${key} holds ${trayMaterial}.`,
  trayName: (key: string) => `Tray ${key}`,
} as const;

export interface CatalogueColor {
  name: string;
  color: string;
  material: string;
}

const RAW_CATALOGUE: [string, string, boolean?][] = [
  ["Jade White", "#FFFFFF"],
  ["Bone White", "#CBC6B8", true],
  ["Beige", "#F7E6DE"],
  ["Desert Tan", "#E8DBB7", true],
  ["Light Gray", "#D1D3D5"],
  ["Silver", "#A6A9AA"],
  ["Gray", "#8E9089"],
  ["Blue Gray", "#5B6579"],
  ["Dark Gray", "#545454"],
  ["Black", "#000000"],
  ["Latte Brown", "#D3B7A7", true],
  ["Caramel", "#AE835B", true],
  ["Brown", "#9D432C"],
  ["Cocoa Brown", "#6F5034"],
  ["Bronze", "#847D48"],
  ["Gold", "#E4BD68"],
  ["Lemon Yellow", "#F7D959", true],
  ["Yellow", "#F4EE2A"],
  ["Sunflower Yellow", "#FEC600"],
  ["Pumpkin Orange", "#FF9016"],
  ["Mandarin Orange", "#F99963", true],
  ["Orange", "#FF6A13"],
  ["Scarlet Red", "#DE4343", true],
  ["Red", "#C12E1F"],
  ["Maroon Red", "#9D2235"],
  ["Sakura Pink", "#E8AFCF", true],
  ["Pink", "#F55A74"],
  ["Hot Pink", "#F5547C"],
  ["Magenta", "#EC008C"],
  ["Lilac Purple", "#AE96D4", true],
  ["Purple", "#5E43B7"],
  ["Indigo Purple", "#482960"],
  ["Bright Green", "#BECF00"],
  ["Grass Green", "#61C680", true],
  ["Bambu Green", "#00AE42"],
  ["Mistletoe Green", "#3F8E43"],
  ["Turquoise", "#00B1B7"],
  ["Ice Blue", "#A3D8E1", true],
  ["Sky Blue", "#56B7E6", true],
  ["Cyan", "#0086D6"],
  ["Cobalt Blue", "#0056B8"],
  ["Blue", "#0A2989"],
];

export const FILAMENT_CATALOGUE: readonly CatalogueColor[] = RAW_CATALOGUE.map(([name, color, matte]) => ({
  name,
  color,
  material: matte ? "PLA Matte" : "PLA",
}));

export const SUGGESTION_ORDER: readonly string[] = [
  "Bambu Green",
  "Cyan",
  "Red",
  "Yellow",
  "Orange",
  "Purple",
  "Black",
  "Jade White",
  "Gray",
  "Pink",
  "Cobalt Blue",
  "Brown",
];

export const MATERIALS: readonly string[] = [
  "PLA",
  "PLA Matte",
  "PLA Silk",
  "PLA-CF",
  "PETG",
  "PETG-CF",
  "ABS",
  "ASA",
  "TPU",
  "PC",
  "PA",
];

const DENSITIES: Readonly<Record<string, number>> = {
  PLA: 1.24,
  "PLA MATTE": 1.32,
  "PLA SILK": 1.32,
  "PLA-CF": 1.22,
  PETG: 1.27,
  "PETG-CF": 1.25,
  ABS: 1.04,
  ASA: 1.05,
  TPU: 1.22,
  PC: 1.2,
  PA: 1.14,
};

// ---------------------------------------------------------------------------------------------
// Colour maths

/** "#RRGGBB" from "RGB", "#RGB", "RRGGBB", "#RRGGBB" (with two more alpha digits allowed), or null. */
export function normalizeColorText(text: string): string | null {
  const t = text.trim().replace(/^#/, "");
  if (!/^[0-9a-fA-F]+$/.test(t)) return null;
  if (t.length === 3) return `#${[...t].map((c) => c + c).join("")}`.toUpperCase();
  if (t.length === 6 || t.length === 8) return `#${t.slice(0, 6)}`.toUpperCase();
  return null;
}

export function rgbOf(hex: string): [number, number, number] {
  const h = normalizeColorText(hex) ?? "#000000";
  return [1, 3, 5].map((i) => parseInt(h.slice(i, i + 2), 16)) as [number, number, number];
}

export function hexOf(rgb: readonly number[]): string {
  return `#${rgb
    .map((c) =>
      Math.max(0, Math.min(255, Math.round(c)))
        .toString(16)
        .padStart(2, "0"),
    )
    .join("")}`.toUpperCase();
}

/** Hue in degrees 0-360, saturation and value 0-1. */
export function hsvOf(hex: string): [number, number, number] {
  const [r, g, b] = rgbOf(hex).map((c) => c / 255) as [number, number, number];
  const max = Math.max(r, g, b);
  const min = Math.min(r, g, b);
  const d = max - min;
  let h = 0;
  if (d > 0) {
    if (max === r) h = 60 * (((g - b) / d) % 6);
    else if (max === g) h = 60 * ((b - r) / d + 2);
    else h = 60 * ((r - g) / d + 4);
  }
  if (h < 0) h += 360;
  return [h, max === 0 ? 0 : d / max, max];
}

export function fromHsv(h: number, s: number, v: number): string {
  const c = v * s;
  const hh = (((h % 360) + 360) % 360) / 60;
  const x = c * (1 - Math.abs((hh % 2) - 1));
  const [r, g, b] =
    hh < 1 ? [c, x, 0] : hh < 2 ? [x, c, 0] : hh < 3 ? [0, c, x] : hh < 4 ? [0, x, c] : hh < 5 ? [x, 0, c] : [c, 0, x];
  const m = v - c;
  return hexOf([(r + m) * 255, (g + m) * 255, (b + m) * 255]);
}

const linear = (c: number) => (c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
const labF = (t: number) => (t > 216 / 24389 ? Math.cbrt(t) : ((24389 / 27) * t + 16) / 116);

/** CIELAB under D65. */
export function labOf(hex: string): [number, number, number] {
  const [r, g, b] = rgbOf(hex).map((c) => linear(c / 255)) as [number, number, number];
  const x = (0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / 0.95047;
  const y = 0.2126729 * r + 0.7151522 * g + 0.072175 * b;
  const z = (0.0193339 * r + 0.119192 * g + 0.9503041 * b) / 1.08883;
  const [fx, fy, fz] = [labF(x), labF(y), labF(z)];
  return [116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)];
}

/** CIEDE2000 between two colours given as hex texts or Lab triples. */
export function deltaE(a: string | readonly number[], b: string | readonly number[]): number {
  const [L1, a1, b1] = typeof a === "string" ? labOf(a) : (a as number[]);
  const [L2, a2, b2] = typeof b === "string" ? labOf(b) : (b as number[]);
  const rad = Math.PI / 180;
  const C1 = Math.hypot(a1!, b1!);
  const C2 = Math.hypot(a2!, b2!);
  const Cm = (C1 + C2) / 2;
  const G = 0.5 * (1 - Math.sqrt(Cm ** 7 / (Cm ** 7 + 25 ** 7)));
  const a1p = (1 + G) * a1!;
  const a2p = (1 + G) * a2!;
  const C1p = Math.hypot(a1p, b1!);
  const C2p = Math.hypot(a2p, b2!);
  const hue = (bb: number, ap: number) => {
    if (bb === 0 && ap === 0) return 0;
    const h = Math.atan2(bb, ap) / rad;
    return h < 0 ? h + 360 : h;
  };
  const h1p = hue(b1!, a1p);
  const h2p = hue(b2!, a2p);
  const dL = L2! - L1!;
  const dC = C2p - C1p;
  let dh = 0;
  if (C1p * C2p !== 0) {
    dh = h2p - h1p;
    if (dh > 180) dh -= 360;
    else if (dh < -180) dh += 360;
  }
  const dH = 2 * Math.sqrt(C1p * C2p) * Math.sin((dh / 2) * rad);
  const Lm = (L1! + L2!) / 2;
  const Cmp = (C1p + C2p) / 2;
  let hm = h1p + h2p;
  if (C1p * C2p !== 0) {
    if (Math.abs(h1p - h2p) <= 180) hm = (h1p + h2p) / 2;
    else hm = h1p + h2p < 360 ? (h1p + h2p + 360) / 2 : (h1p + h2p - 360) / 2;
  }
  const T =
    1 -
    0.17 * Math.cos((hm - 30) * rad) +
    0.24 * Math.cos(2 * hm * rad) +
    0.32 * Math.cos((3 * hm + 6) * rad) -
    0.2 * Math.cos((4 * hm - 63) * rad);
  const dTheta = 30 * Math.exp(-(((hm - 275) / 25) ** 2));
  const Rc = 2 * Math.sqrt(Cmp ** 7 / (Cmp ** 7 + 25 ** 7));
  const Sl = 1 + (0.015 * (Lm - 50) ** 2) / Math.sqrt(20 + (Lm - 50) ** 2);
  const Sc = 1 + 0.045 * Cmp;
  const Sh = 1 + 0.015 * Cmp * T;
  const Rt = -Math.sin(2 * dTheta * rad) * Rc;
  return Math.sqrt((dL / Sl) ** 2 + (dC / Sc) ** 2 + (dH / Sh) ** 2 + Rt * (dC / Sc) * (dH / Sh));
}

export type DistanceCategory = "same" | "close" | "similar" | "different";

export function distanceCategory(d: number): DistanceCategory {
  if (d < 2) return "same";
  if (d < 6) return "close";
  if (d <= 15) return "similar";
  return "different";
}

// ---------------------------------------------------------------------------------------------
// Materials

export function materialFamily(material: string | undefined | null): string | null {
  const word =
    (material ?? "")
      .trim()
      .split(/[\s-]+/)[0]
      ?.toUpperCase() ?? "";
  if (!word) return null;
  if (/^PA\d+$/.test(word)) return "PA";
  if (word === "PET") return "PETG";
  return word;
}

/** g/cm³ of a material, PLA's when it is not known. */
export function density(material: string | undefined | null): number {
  const key = (material ?? "").trim().toUpperCase().replace(/\s+/g, " ");
  return DENSITIES[key] ?? DENSITIES[materialFamily(material) ?? ""] ?? DENSITIES.PLA!;
}

export function compareMaterials(
  a: string | undefined | null,
  b: string | undefined | null,
): "unknown" | "same" | "different" {
  const fa = materialFamily(a);
  const fb = materialFamily(b);
  if (!fa || !fb) return "unknown";
  return fa === fb ? "same" : "different";
}

// ---------------------------------------------------------------------------------------------
// Suggestions and names

export function suggestColor(palette: readonly Filament[]): CatalogueColor {
  const taken = new Set(palette.map((f) => f.color.toUpperCase()));
  const order = SUGGESTION_ORDER.map((n) => FILAMENT_CATALOGUE.find((c) => c.name === n)!);
  return order.find((c) => !taken.has(c.color)) ?? order[palette.length % 12]!;
}

export function isGenericColorName(name: string, lineNames: readonly string[] = []): boolean {
  const n = name.trim();
  return (
    n === "Main" ||
    /^Color \d+$/.test(n) ||
    /^Tray [A-D]\d$/.test(n) ||
    n === "Tray Ext" ||
    FILAMENT_CATALOGUE.some((c) => c.name === n) ||
    lineNames.includes(n)
  );
}

// ---------------------------------------------------------------------------------------------
// AMS trays

export interface Tray {
  color: string;
  material: string;
  name: string;
}

export interface Ams {
  units: (Tray | null)[][];
  external: Tray | null;
}

export const EMPTY_AMS: Ams = { units: [[null, null, null, null]], external: null };

function normalizeTray(value: unknown): Tray | null {
  if (!value || typeof value !== "object") return null;
  const v = value as Record<string, unknown>;
  const color = typeof v.color === "string" ? normalizeColorText(v.color) : null;
  if (!color) return null;
  const cut = (s: unknown, n: number) => [...(typeof s === "string" ? s.trim() : "")].slice(0, n).join("").trim();
  return { color, material: cut(v.material, 20), name: cut(v.name, 40) };
}

export function normalizeAms(value: unknown): Ams {
  const v = (value && typeof value === "object" ? value : {}) as Record<string, unknown>;
  const units = (Array.isArray(v.units) ? v.units : []).slice(0, 4).map((unit: unknown) => {
    const trays = Array.isArray(unit) ? unit : [];
    return [0, 1, 2, 3].map((i) => normalizeTray(trays[i]));
  });
  return { units: units.length ? units : EMPTY_AMS.units.map((u) => [...u]), external: normalizeTray(v.external) };
}

export interface LoadedTray extends Tray {
  key: string;
}

/** The loaded trays in order: A1 to D4, then the external spool. */
export function trayList(ams: Ams): LoadedTray[] {
  const out: LoadedTray[] = [];
  ams.units.forEach((unit, u) =>
    unit.forEach((tray, i) => {
      if (tray) out.push({ ...tray, key: `${"ABCD"[u]}${i + 1}` });
    }),
  );
  if (ams.external) out.push({ ...ams.external, key: "Ext" });
  return out;
}

export function trayLabel(tray: LoadedTray): string {
  return [tray.name, tray.material].filter(Boolean).join(" · ") || tray.color;
}

// ---------------------------------------------------------------------------------------------
// Optimal assignment

/** The Hungarian method: for each row its column (minimum total cost), −1 for rows left over. */
export function assign(costs: readonly (readonly number[])[]): number[] {
  const n = costs.length;
  const m = n ? costs[0]!.length : 0;
  if (!n) return [];
  if (!m) return costs.map(() => -1);
  if (n > m) {
    const transposed = Array.from({ length: m }, (_, j) => costs.map((row) => row[j]!));
    const cols = assign(transposed);
    const out = new Array<number>(n).fill(-1);
    cols.forEach((row, col) => {
      if (row >= 0) out[row] = col;
    });
    return out;
  }
  // Potentials over 1-based rows and columns; p[j] is the row given column j.
  const u = new Array<number>(n + 1).fill(0);
  const v = new Array<number>(m + 1).fill(0);
  const p = new Array<number>(m + 1).fill(0);
  const way = new Array<number>(m + 1).fill(0);
  for (let i = 1; i <= n; i++) {
    p[0] = i;
    let j0 = 0;
    const minv = new Array<number>(m + 1).fill(Infinity);
    const used = new Array<boolean>(m + 1).fill(false);
    do {
      used[j0] = true;
      const i0 = p[j0]!;
      let delta = Infinity;
      let j1 = 0;
      for (let j = 1; j <= m; j++) {
        if (used[j]) continue;
        const cur = costs[i0 - 1]![j - 1]! - u[i0]! - v[j]!;
        if (cur < minv[j]!) {
          minv[j] = cur;
          way[j] = j0;
        }
        if (minv[j]! < delta) {
          delta = minv[j]!;
          j1 = j;
        }
      }
      for (let j = 0; j <= m; j++) {
        if (used[j]) {
          u[p[j]!]! += delta;
          v[j]! -= delta;
        } else minv[j]! -= delta;
      }
      j0 = j1;
    } while (p[j0] !== 0);
    do {
      const j1 = way[j0]!;
      p[j0] = p[j1]!;
      j0 = j1;
    } while (j0);
  }
  const out = new Array<number>(n).fill(-1);
  for (let j = 1; j <= m; j++) if (p[j]! > 0) out[p[j]! - 1] = j - 1;
  return out;
}

export interface TrayMatch {
  /** The tray's index in the list, or −1. */
  tray: number;
  distance: number | null;
}

const MATCH_LIMIT = 15;

/** Each colour's tray: used colours first, then the others over the trays left. */
export function matchTrays(
  colors: readonly { color: string; material?: string }[],
  trays: readonly Tray[],
  isUsed: (index: number) => boolean,
): TrayMatch[] {
  const out: TrayMatch[] = colors.map(() => ({ tray: -1, distance: null }));
  const cost = (c: { color: string; material?: string }, t: Tray) =>
    deltaE(c.color, t.color) + (compareMaterials(c.material, t.material) === "different" ? 25 : 0);
  const taken = new Set<number>();
  for (const pass of [true, false]) {
    const rows = colors.map((_, i) => i).filter((i) => isUsed(i) === pass);
    const cols = trays.map((_, j) => j).filter((j) => !taken.has(j));
    if (!rows.length || !cols.length) continue;
    const chosen = assign(rows.map((i) => cols.map((j) => cost(colors[i]!, trays[j]!))));
    rows.forEach((i, r) => {
      const c = chosen[r]!;
      const tray = c >= 0 ? cols[c]! : -1;
      const d = tray >= 0 ? deltaE(colors[i]!.color, trays[tray]!.color) : Infinity;
      if (tray >= 0 && d <= MATCH_LIMIT) {
        out[i] = { tray, distance: d };
        taken.add(tray);
        return;
      }
      if (pass) {
        // A used colour may share the nearest tray rather than go without.
        let best = -1;
        trays.forEach((t, j) => {
          if (best < 0 || cost(colors[i]!, t) < cost(colors[i]!, trays[best]!)) best = j;
        });
        const bd = best >= 0 ? deltaE(colors[i]!.color, trays[best]!.color) : Infinity;
        if (best >= 0 && bd <= MATCH_LIMIT) {
          out[i] = { tray: best, distance: bd };
          taken.add(best);
        }
      }
    });
  }
  return out;
}

export interface TrayRow {
  color: string;
  slot: number;
  tray: string | null;
  distance: number | null;
  material: "unknown" | "same" | "different";
  after: { color: string; slot: number; into: string | null };
}

/**
 * The palette rewritten to the trays: merged, recoloured and in tray order. A colour still named
 * generically (by a catalogue, a tray or one of `lineNames`, Bambu Studio's colour names) takes
 * its tray's name.
 */
export function applyTrays(
  recipe: Recipe,
  trays: readonly LoadedTray[],
  match: readonly TrayMatch[],
  addSpare: boolean,
  lineNames: readonly string[] = [],
): { recipe: Recipe; rows: TrayRow[]; spare: string[] } {
  const before = effectivePalette(recipe);
  // Colours matched to one tray merge into the first of them.
  const firstOfTray = new Map<number, string>();
  const into = new Map<string, string>();
  before.forEach((f, i) => {
    const t = match[i]?.tray ?? -1;
    if (t < 0) return;
    const first = firstOfTray.get(t);
    if (first === undefined) firstOfTray.set(t, f.id);
    else into.set(f.id, first);
  });
  let next = recipe;
  for (const [t, first] of firstOfTray) {
    const others = before.filter((f, i) => match[i]?.tray === t && f.id !== first).map((f) => f.id);
    if (others.length) next = mergeColors(next, [first, ...others]);
  }
  const trayOf = new Map<string, number>();
  for (const [t, id] of firstOfTray) trayOf.set(id, t);
  let palette = effectivePalette(next).map((f) => {
    const t = trayOf.get(f.id);
    if (t === undefined) return f;
    const tray = trays[t]!;
    const material = tray.material || f.material || "";
    const entry: Filament = { id: f.id, name: f.name, color: tray.color };
    if (material) entry.material = material;
    if (isGenericColorName(f.name, lineNames) && tray.name) entry.name = tray.name;
    return entry;
  });
  const highest = Math.max(-1, ...firstOfTray.keys());
  const ordered: Filament[] = [];
  const spare: string[] = [];
  const ids = new Set(palette.map((f) => f.id));
  for (let t = 0; t <= highest; t++) {
    const id = firstOfTray.get(t);
    if (id !== undefined) ordered.push(palette.find((f) => f.id === id)!);
    else if (addSpare && ordered.length + palette.length - [...firstOfTray.values()].length < 32) {
      const tray = trays[t]!;
      const name = tray.name || FILAMENT_TEXTS.trayName(tray.key);
      const id = newId(ids, name);
      const entry: Filament = { id, name, color: tray.color };
      if (tray.material) entry.material = tray.material;
      ordered.push(entry);
      spare.push(id);
    }
  }
  const matched = new Set(firstOfTray.values());
  palette = [...ordered, ...palette.filter((f) => !matched.has(f.id))];
  // Parts without a colour of their own print in the first colour: when the tray order puts
  // another colour first, they keep the one they had.
  const oldFirst = effectivePalette(next)[0]!.id;
  if (palette[0]?.id !== oldFirst) next = recolorUses(next, oldFirst, oldFirst, true);
  next = { ...next, palette };
  const slotOf = (id: string) => palette.findIndex((f) => f.id === id) + 1;
  const rows: TrayRow[] = before.map((f, i) => {
    const m = match[i] ?? { tray: -1, distance: null };
    const target = into.get(f.id) ?? f.id;
    const tray = m.tray >= 0 ? trays[m.tray]! : null;
    return {
      color: f.id,
      slot: i + 1,
      tray: tray?.key ?? null,
      distance: m.distance,
      material: tray ? compareMaterials(f.material, tray.material) : "unknown",
      after: { color: target, slot: slotOf(target), into: into.get(f.id) ?? null },
    };
  });
  return { recipe: next, rows, spare };
}

/** True when every used colour at position i prints the same as tray i. */
export function paletteInTrayOrder(recipe: Recipe, trays: readonly Tray[]): boolean {
  return effectivePalette(recipe).every(
    (f, i) => colorUses(recipe, f.id).length === 0 || (trays[i] !== undefined && deltaE(f.color, trays[i]!.color) < 2),
  );
}

/** In tray order, the unused colours that stand before the last used one. */
export function unusedBeforeLastUsed(recipe: Recipe, trays: readonly Tray[]): string[] {
  if (!paletteInTrayOrder(recipe, trays)) return [];
  const palette = effectivePalette(recipe);
  const used = palette.map((f) => colorUses(recipe, f.id).length > 0);
  const last = used.lastIndexOf(true);
  return palette.filter((_, i) => i < last && !used[i]).map((f) => f.id);
}

// ---------------------------------------------------------------------------------------------
// Warnings

export interface ColorRowLike {
  name: string;
  used: boolean;
  material?: string;
  tray: LoadedTray | null;
}

export function colorWarnings(rows: readonly ColorRowLike[], ams: Ams): string[] {
  const out: string[] = [];
  if (rows.length > 16) out.push(FILAMENT_TEXTS.tooManyColors(rows.length));
  const trays = trayList(ams);
  if (!trays.length) return out;
  const used = rows.filter((r) => r.used);
  if (used.length > trays.length) out.push(FILAMENT_TEXTS.moreThanTrays(used.length, trays.length));
  for (const r of used) {
    if (!r.tray) out.push(FILAMENT_TEXTS.noTray(r.name));
    else if (compareMaterials(r.material, r.tray.material) === "different")
      out.push(FILAMENT_TEXTS.otherMaterial(r.name, r.material!, r.tray.key, r.tray.material));
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Recent colours

export interface RecentColor {
  color: string;
  name?: string;
  material?: string;
}

export const RECENT_KEY = "recent-colors";
const RECENT_MAX = 14;

type Storage = Pick<globalThis.Storage, "getItem" | "setItem">;

export function readRecentColors(storage: Storage | null): RecentColor[] {
  try {
    const raw = JSON.parse(storage?.getItem(RECENT_KEY) ?? "[]") as unknown;
    if (!Array.isArray(raw)) return [];
    const out: RecentColor[] = [];
    for (const entry of raw) {
      const e = (entry && typeof entry === "object" ? entry : {}) as Record<string, unknown>;
      const color = typeof e.color === "string" ? normalizeColorText(e.color) : null;
      if (!color) continue;
      const item: RecentColor = { color };
      const name = typeof e.name === "string" ? [...e.name.trim()].slice(0, 40).join("") : "";
      const material = typeof e.material === "string" ? [...e.material.trim()].slice(0, 20).join("") : "";
      if (name) item.name = name;
      if (material) item.material = material;
      out.push(item);
    }
    return out.slice(0, RECENT_MAX);
  } catch {
    return [];
  }
}

/** Puts the colour first among the recent ones and stores the list. */
export function rememberColor(storage: Storage | null, entry: RecentColor): RecentColor[] {
  const color = normalizeColorText(entry.color);
  const list = readRecentColors(storage);
  if (!color) return list;
  const next = [{ ...entry, color }, ...list.filter((e) => e.color !== color)].slice(0, RECENT_MAX);
  try {
    storage?.setItem(RECENT_KEY, JSON.stringify(next));
  } catch {
    // Preferences are best effort.
  }
  return next;
}
