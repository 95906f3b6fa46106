// The viewport's colours and surface values: the theme colours from the page's style
// variables, the surface of each filament by its material name, and the muted colours of an AI
// draft. Pure functions, so the stage and the tests share them.
import { hexColour } from "../../controls/colour-text";

export { hexColour };

export interface ViewTheme {
  dark: boolean;
  bgTop: string;
  bgBottom: string;
  bed: string;
  grid: string;
  gridStrong: string;
  bedEdge: string;
  text: string;
  selection: string;
  ink: string;
}

type Colours = Omit<ViewTheme, "dark">;

export const DARK: Colours = {
  bgTop: "#2c2c32",
  bgBottom: "#141416",
  bed: "#222226",
  grid: "#303037",
  gridStrong: "#484852",
  bedEdge: "#6a6a76",
  text: "#a1a1ab",
  selection: "#3d8bff",
  ink: "#d9d9df",
};

export const LIGHT: Colours = {
  bgTop: "#f5f7f3",
  bgBottom: "#e4e9e2",
  bed: "#f6f8f3",
  grid: "#dde4dc",
  gridStrong: "#c3cfc5",
  bedEdge: "#6f8780",
  text: "#51655e",
  selection: "#2f6fe0",
  ink: "#1f3532",
};

const VARIABLES: [keyof Colours, string][] = [
  ["bgTop", "--vp-bg-top"],
  ["bgBottom", "--vp-bg-bottom"],
  ["bed", "--vp-bed"],
  ["grid", "--vp-grid"],
  ["gridStrong", "--vp-grid-strong"],
  ["bedEdge", "--vp-bed-edge"],
  ["text", "--vp-text"],
  ["selection", "--selection"],
];

function linear(channel: number): number {
  const c = channel / 255;
  return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
}

export function luminance(hex: string): number {
  const n = parseInt(hex.slice(1), 16);
  return 0.2126 * linear(n >> 16) + 0.7152 * linear((n >> 8) & 255) + 0.0722 * linear(n & 255);
}

/**
 * The theme from the style variables (`read` gives a variable's value), with `dataTheme` the
 * root element's attribute. A variable that is not a colour takes the built-in value.
 */
export function readTheme(read: (name: string) => string, dataTheme: string | null): ViewTheme {
  const found: Partial<Colours> = {};
  for (const [key, variable] of VARIABLES) {
    const value = hexColour(read(variable)) ?? (key === "bedEdge" ? hexColour(read("--vp-grid-strong")) : null);
    if (value) found[key] = value;
  }
  const bed = found.bed;
  const dark = dataTheme !== null ? dataTheme === "dark" : bed ? luminance(bed) < 0.4 : false;
  const base = dark ? DARK : LIGHT;
  return { dark, ...base, ...found, ink: base.ink };
}

export interface Surface {
  roughness: number;
  metalness: number;
  specular: number;
  clearcoat: number;
  opacity: number;
}

const SURFACES: [RegExp, Surface][] = [
  [/silk/, { roughness: 0.3, metalness: 0.45, specular: 1, clearcoat: 0, opacity: 1 }],
  [/metal/, { roughness: 0.36, metalness: 0.72, specular: 1, clearcoat: 0, opacity: 1 }],
  [
    /translucent|transparent|clear|crystal/,
    { roughness: 0.16, metalness: 0, specular: 1, clearcoat: 0.5, opacity: 0.72 },
  ],
  [/matte/, { roughness: 0.92, metalness: 0, specular: 0.35, clearcoat: 0, opacity: 1 }],
  [/\b(cf|gf)\b|carbon/, { roughness: 0.84, metalness: 0, specular: 0.4, clearcoat: 0, opacity: 1 }],
  [/\b(pet|petg)\b|pctg/, { roughness: 0.34, metalness: 0, specular: 1, clearcoat: 0.25, opacity: 1 }],
  [/\b(tpu|tpe)\b/, { roughness: 0.6, metalness: 0, specular: 0.6, clearcoat: 0, opacity: 1 }],
  [/\b(abs|asa|pc|pa\d*|nylon|hips)\b/, { roughness: 0.5, metalness: 0, specular: 0.7, clearcoat: 0, opacity: 1 }],
];
const DEFAULT_SURFACE: Surface = { roughness: 0.7, metalness: 0, specular: 0.5, clearcoat: 0, opacity: 1 };

/** Surface values by the filament's material name (first match; none takes the default). */
export function surfaceOf(material: string | undefined): Surface {
  const name = (material ?? "").toLowerCase();
  return SURFACES.find(([pattern]) => pattern.test(name))?.[1] ?? DEFAULT_SURFACE;
}

export const UNCOLOURED = "#d28f61";
export const DRAFT = "#5aa7a0";

function toLinear(hex: string): [number, number, number] {
  const n = parseInt(hex.slice(1), 16);
  return [linear(n >> 16), linear((n >> 8) & 255), linear(n & 255)];
}

function toHex(rgb: number[]): string {
  return `#${rgb
    .map((v) =>
      Math.round(Math.min(1, Math.max(0, v)) * 255)
        .toString(16)
        .padStart(2, "0"),
    )
    .join("")}`;
}

function encode(c: number): number {
  return c <= 0.0031308 ? c * 12.92 : 1.055 * c ** (1 / 2.4) - 0.055;
}

/**
 * A draft's colour: blended 42% toward the draft teal in linear light, then its saturation (in
 * sRGB) held to 0.4 by pulling the channels toward the maximum.
 */
export function draftColour(hex: string): string {
  const a = toLinear(hex);
  const b = toLinear(DRAFT);
  const srgb = a.map((v, i) => encode(v + 0.42 * (b[i] - v)));
  const max = Math.max(...srgb);
  const min = Math.min(...srgb);
  if (max > 0 && (max - min) / max > 0.4) {
    // Scaling every channel's distance to the maximum by k gives saturation k × the old one.
    const k = 0.4 / ((max - min) / max);
    for (let i = 0; i < 3; i++) srgb[i] = max - (max - srgb[i]) * k;
  }
  return toHex(srgb);
}

/** The colours a model is drawn in: its palette, or muted for a draft. */
export function modelColours(palette: { color: string }[], draft: boolean): string[] {
  const colours = palette.map((f) => hexColour(f.color) ?? UNCOLOURED);
  if (!draft) return colours;
  if (colours.length === 1 && colours[0] === UNCOLOURED) return [DRAFT];
  return colours.map(draftColour);
}

export type GhostStyle = "hole" | "faint-hole" | "intersect" | "paint" | "solid" | "hidden";

export const GHOST_STYLES: Record<
  GhostStyle,
  { colour: string | null; front: number; behind: number; stripes: boolean }
> = {
  hole: { colour: "#8c9693", front: 0.34, behind: 0.12, stripes: true },
  "faint-hole": { colour: "#8c9693", front: 0.16, behind: 0.05, stripes: true },
  intersect: { colour: "#7d93a8", front: 0.34, behind: 0.12, stripes: true },
  paint: { colour: null, front: 0.4, behind: 0.12, stripes: false },
  solid: { colour: null, front: 0.46, behind: 0.16, stripes: false },
  hidden: { colour: null, front: 0.3, behind: 0.1, stripes: true },
};

export function ghostColour(style: GhostStyle, firstFilament: string | null): string {
  return GHOST_STYLES[style].colour ?? hexColour(firstFilament) ?? "#8c9693";
}
