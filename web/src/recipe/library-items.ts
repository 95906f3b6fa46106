// The shape library's items: their record, the fastener tables, and the helpers the catalogue
// is written with (the items themselves are in library-solids.ts and library-parts.ts).
import { roundTo } from "./transform";
import type { Feature, Filament, Parameter, Recipe } from "./types";

export const LIBRARY_TEXTS = {
  onlyBed: (name: string) => `“${name}” can only go on the bed.`,
  thisPart: "This part",
  tooMany: "A model can have at most 300 parts, counting those inside groups.",
  tooManyPlain: "A model can have at most 300 parts.",
  selectGear: "Select a gear.",
  gearValues: "Its teeth and module must have values.",
  gearStretched: "It is stretched: scale it evenly first.",
  gearRepeated: "It is repeated or mirrored; add a partner to a single gear.",
  gearTeeth: "A gear needs 6 to 200 teeth.",
  threadHint: "too fine to print well as threads; an insert hole holds better",
} as const;

export type Category = "basic" | "holes" | "text" | "mechanical" | "templates" | "mine";

export const CATEGORIES: Readonly<Record<Category, { name: string; short: string; detail: string }>> = {
  basic: { name: "Basic", short: "Basic", detail: "Solids to build with" },
  holes: { name: "Holes", short: "Holes", detail: "Shapes that remove material, with screw and insert sizes" },
  text: { name: "Text & symbols", short: "Text", detail: "Lettering in six fonts, and symbols" },
  mechanical: { name: "Mechanical", short: "Mechanical", detail: "Gears, threads, springs and fittings" },
  templates: { name: "Templates", short: "Templates", detail: "Ready-to-print objects with dimensions to adjust" },
  mine: { name: "My shapes", short: "Mine", detail: "Groups you saved from your models" },
};

export interface Variant {
  id: string;
  name: string;
  hint?: string;
}

export interface MakeInput {
  variant: string | null;
  depth: number;
  prefix: string;
  name: string;
  recipe: Recipe;
}

export interface Made {
  features: Feature[];
  parameters?: Parameter[];
  palette?: Filament[];
}

export interface LibraryItem {
  id: string;
  name: string;
  category: Category;
  hint: string;
  keywords: string;
  base: string;
  hole: boolean;
  bed: boolean;
  sink: number;
  dimensions: string[];
  variants: Variant[];
  variant: string | null;
  label: (variant: string | null) => string;
  make: (input: MakeInput) => Made;
}

// ---------------------------------------------------------------------------------------------
// Fastener tables

export const SCREW_CLEARANCE: Readonly<Record<string, [hole: number, head: number]>> = {
  M2: [2.4, 4],
  "M2.5": [2.9, 5],
  M3: [3.4, 6],
  M4: [4.5, 8],
  M5: [5.5, 10],
  M6: [6.6, 12],
  M8: [9, 16],
};
export const ISO_FASTENERS: Readonly<Record<string, [d: number, s: number, m: number, k: number]>> = {
  M3: [3, 5.5, 2.4, 2],
  M4: [4, 7, 3.2, 2.8],
  M5: [5, 8, 4.7, 3.5],
  M6: [6, 10, 5.2, 4],
  M8: [8, 13, 6.8, 5.3],
  M10: [10, 16, 8.4, 6.4],
};
export const INSERTS: Readonly<Record<string, [hole: number, length: number]>> = {
  M2: [3.2, 4],
  "M2.5": [3.6, 5],
  M3: [4, 5.7],
  M4: [5.6, 8.1],
  M5: [6.4, 9.5],
};
export const BEARINGS: Readonly<Record<string, [od: number, width: number, bore: number]>> = {
  "608": [22, 7, 8],
  "625": [16, 5, 5],
  "623": [10, 4, 3],
  "6001": [28, 8, 12],
};

export const FONT_VARIANTS: Variant[] = [
  { id: "sans", name: "Sans", hint: "Bold and plain; reads well small" },
  { id: "serif", name: "Serif", hint: "Bold with serifs, for a classic look" },
  { id: "mono", name: "Mono", hint: "Every letter as wide: numbers and labels" },
  { id: "rounded", name: "Rounded", hint: "Friendly, with rounded ends" },
  { id: "stencil", name: "Stencil", hint: "Bridged letters: the middles of O, A and 8 stay attached when cut through" },
  { id: "script", name: "Script", hint: "Connected handwriting; use a size of 8 or more" },
];

export const sizes = (keys: string[], hint?: (k: string) => string | undefined): Variant[] =>
  keys.map((k) => {
    const h = hint?.(k);
    return h ? { id: k, name: k, hint: h } : { id: k, name: k };
  });
export const threadHint = (k: string) => (["M3", "M4", "M5"].includes(k) ? LIBRARY_TEXTS.threadHint : undefined);

// ---------------------------------------------------------------------------------------------
// Items

/** "a" or "an" before a name, as the edit's label says it. */
export function article(name: string): string {
  return /^([aeiou]|m\d|8|11|18)/i.test(name) ? "an" : "a";
}
export const addLabel = (name: string) =>
  `Add ${article(name.toLowerCase())} ${name.charAt(0).toLowerCase() === "m" && /^M\d/.test(name) ? name : name.toLowerCase()}`;

export const r3 = (v: number) => roundTo(v, 3);
export type Shape = Record<string, unknown> & { kind: string };
export const part = (
  id: string,
  name: string | undefined,
  op: string,
  shape: Shape,
  extra: Partial<Feature> = {},
): Feature => ({
  id,
  ...(name ? { name } : {}),
  op,
  shape: shape as Feature["shape"],
  ...extra,
});
export const group = (id: string, name: string, op: string, parts: Feature[], extra: Partial<Feature> = {}): Feature =>
  part(id, name, op, { kind: "group", features: parts }, extra);

interface Spec {
  id: string;
  name: string;
  category: Category;
  hint: string;
  keywords: string;
  base?: string;
  hole?: boolean;
  bed?: boolean;
  sink?: number;
  dimensions?: [suffix: string, label: string, value: number, min: number, max: number, step: number][];
  variants?: Variant[];
  variant?: string;
  label?: (variant: string | null) => string;
  make: (input: MakeInput) => Made;
}

export function item(spec: Spec): LibraryItem {
  return {
    id: spec.id,
    name: spec.name,
    category: spec.category,
    hint: spec.hint,
    keywords: spec.keywords,
    base: spec.base ?? spec.id.replace(/-/g, "_"),
    hole: spec.hole ?? false,
    bed: spec.bed ?? false,
    sink: spec.sink ?? 0,
    dimensions: (spec.dimensions ?? []).map((d) => d[0]),
    variants: spec.variants ?? [],
    variant: spec.variant ?? null,
    label: spec.label ?? (() => addLabel(spec.name)),
    make: (input) => {
      const made = spec.make(input);
      if (!spec.dimensions) return made;
      const parameters: Parameter[] = spec.dimensions
        .filter(([suffix]) => suffix !== "gap" || input.variant !== "screws")
        .map(([suffix, label, value, min, max, step]) => ({
          id: `${input.prefix}_${suffix}`,
          label: `${input.name}: ${label}`,
          value,
          min,
          max,
          step,
        }));
      return { ...made, parameters };
    },
  };
}

export function basic(
  id: string,
  name: string,
  shape: Shape,
  lift: number,
  hint: string,
  keywords: string,
  sink = 0,
): LibraryItem {
  return item({
    id,
    name,
    category: "basic",
    hint,
    keywords,
    sink,
    make: ({ name: n }) => ({ features: [part(id.replace(/-/g, "_"), n, "add", shape, { at: [0, 0, lift] })] }),
  });
}

export function simpleHole(
  id: string,
  name: string,
  shape: (h: number) => Shape,
  hint: string,
  keywords: string,
): LibraryItem {
  return item({
    id,
    name,
    category: "holes",
    hint,
    keywords,
    hole: true,
    make: ({ name: n, depth }) => ({
      features: [part(id.replace(/-/g, "_"), n, "cut", shape(r3(depth + 2)), { at: [0, 0, r3(-depth / 2)] })],
    }),
  });
}

export const arc = (cx: number, cy: number, radius: number, from: number, to: number) => ({
  arc: { center: [cx, cy], radius, from, to },
});

export function outlineItem(
  id: string,
  name: string,
  outline: unknown[],
  height: number,
  hint: string,
  keywords: string,
): LibraryItem {
  return item({
    id,
    name,
    category: "text",
    hint,
    keywords,
    make: ({ name: n }) => ({
      features: [part(id, n, "add", { kind: "extrude", outline, height }, { at: [0, 0, height / 2] })],
    }),
  });
}

export const hexR = (s: number) => r3(s / Math.sqrt(3));

/** The 46 items, in catalogue order. */
