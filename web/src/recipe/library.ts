// The shape library: ready-made parts (solids, holes sized for fasteners, lettering and
// symbols, mechanical parts and parametric templates), the search over them, and where a new
// part goes: beside the model on the bed, on a surface, or on top of the selection.
import { dimensionValues, multiply, rotation, type Matrix } from "./check";
import { isParamRef, scalarText, scalarValue, type DimensionValues } from "./expression";
import { featureMeshes, meshBounds } from "./mesh";
import { withDefaultColor } from "./palette";
import { eulerAngles, roundTo, type Vec3 } from "./transform";
import { allIds, allNames, findFeature, newId, newName, requireStructure } from "./tree";
import { effectivePalette, type Feature, type Filament, type Parameter, type Recipe } from "./types";
import { suggestColor } from "./filament";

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

const FONT_VARIANTS: Variant[] = [
  { id: "sans", name: "Sans", hint: "Bold and plain; reads well small" },
  { id: "serif", name: "Serif", hint: "Bold with serifs, for a classic look" },
  { id: "mono", name: "Mono", hint: "Every letter as wide: numbers and labels" },
  { id: "rounded", name: "Rounded", hint: "Friendly, with rounded ends" },
  { id: "stencil", name: "Stencil", hint: "Bridged letters: the middles of O, A and 8 stay attached when cut through" },
  { id: "script", name: "Script", hint: "Connected handwriting; use a size of 8 or more" },
];

const sizes = (keys: string[], hint?: (k: string) => string | undefined): Variant[] =>
  keys.map((k) => {
    const h = hint?.(k);
    return h ? { id: k, name: k, hint: h } : { id: k, name: k };
  });
const threadHint = (k: string) => (["M3", "M4", "M5"].includes(k) ? LIBRARY_TEXTS.threadHint : undefined);

// ---------------------------------------------------------------------------------------------
// Items

/** "a" or "an" before a name, as the edit's label says it. */
export function article(name: string): string {
  return /^([aeiou]|m\d|8|11|18)/i.test(name) ? "an" : "a";
}
const addLabel = (name: string) =>
  `Add ${article(name.toLowerCase())} ${name.charAt(0).toLowerCase() === "m" && /^M\d/.test(name) ? name : name.toLowerCase()}`;

const r3 = (v: number) => roundTo(v, 3);
type Shape = Record<string, unknown> & { kind: string };
const part = (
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
const group = (id: string, name: string, op: string, parts: Feature[], extra: Partial<Feature> = {}): Feature =>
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

function item(spec: Spec): LibraryItem {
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

function basic(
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

function simpleHole(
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

const arc = (cx: number, cy: number, radius: number, from: number, to: number) => ({
  arc: { center: [cx, cy], radius, from, to },
});

function outlineItem(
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

const hexR = (s: number) => r3(s / Math.sqrt(3));

/** The 46 items, in catalogue order. */
export const LIBRARY: readonly LibraryItem[] = [
  basic("box", "Box", { kind: "box", size: [20, 20, 20] }, 10, "A 20 mm cube", "cube block square rectangle cuboid"),
  basic(
    "rounded-box",
    "Rounded box",
    { kind: "box", size: [20, 20, 20], bevel: 3 },
    10,
    "A cube with rounded edges",
    "cube block soft bevel rounded edges",
  ),
  basic(
    "rounded-plate",
    "Rounded plate",
    {
      kind: "box",
      size: [40, 30, 4],
      corners: 4,
      edges: { top: { kind: "fillet", size: 1 }, bottom: { kind: "chamfer", size: 0.4 } },
    },
    2,
    "A flat plate with rounded corners",
    "plate base slab flat tile",
  ),
  basic(
    "cylinder",
    "Cylinder",
    { kind: "cylinder", radius: 10, height: 20 },
    10,
    "A round post, 20 mm across",
    "round post rod disc column",
  ),
  basic(
    "token",
    "Token",
    {
      kind: "cylinder",
      radius: 15,
      height: 3,
      edges: { top: { kind: "fillet", size: 1.2 }, bottom: { kind: "fillet", size: 1.2 } },
    },
    1.5,
    "A thin coin with soft edges",
    "coin disc chip medal",
  ),
  basic(
    "cone",
    "Cone",
    { kind: "cone", r1: 10, r2: 0, height: 20 },
    10,
    "A point from a round base",
    "point spike taper funnel",
  ),
  basic("sphere", "Sphere", { kind: "sphere", radius: 10 }, 10, "A ball, 20 mm across", "ball round orb globe", 1),
  basic(
    "halfsphere",
    "Half sphere",
    { kind: "halfsphere", radius: 10 },
    5,
    "A dome on a flat base",
    "dome hemisphere cap bowl",
  ),
  basic(
    "torus",
    "Torus",
    { kind: "torus", major: 12, minor: 4 },
    4,
    "A ring like a doughnut",
    "ring doughnut donut loop",
    0.8,
  ),
  basic(
    "tube",
    "Tube",
    { kind: "tube", radius: 10, wall: 2, height: 20 },
    10,
    "A hollow cylinder",
    "pipe hollow sleeve ring spacer",
  ),
  basic(
    "wedge",
    "Wedge",
    { kind: "wedge", size: [20, 20, 20] },
    10,
    "A ramp from a square base",
    "ramp slope incline triangle",
  ),
  basic(
    "roof",
    "Roof",
    { kind: "roof", size: [20, 20, 10] },
    5,
    "A ridge over a square base",
    "ridge gable prism triangle house",
  ),
  basic(
    "roundroof",
    "Round roof",
    { kind: "roundroof", size: [20, 20, 10] },
    5,
    "A half cylinder lying down",
    "arch vault half cylinder tunnel",
  ),
  basic(
    "pyramid",
    "Pyramid",
    { kind: "pyramid", base: [20, 20], height: 20 },
    10,
    "Four sides to a point",
    "point triangle egypt spire",
  ),
  basic(
    "hexagon",
    "Hexagon",
    { kind: "polygon", sides: 6, radius: 10, height: 10 },
    5,
    "A six-sided prism",
    "hex six nut honeycomb polygon",
  ),
  basic(
    "octagon",
    "Octagon",
    { kind: "polygon", sides: 8, radius: 10, height: 10 },
    5,
    "An eight-sided prism",
    "eight polygon stop sign",
  ),
  basic(
    "star",
    "Star",
    { kind: "star", points: 5, outer: 10, inner: 4, height: 5 },
    2.5,
    "A five-pointed star",
    "points shape decoration",
  ),
  basic(
    "paraboloid",
    "Paraboloid",
    { kind: "paraboloid", radius: 10, height: 20 },
    10,
    "A rounded nose cone",
    "nose dish bullet parabola",
  ),
  basic(
    "capsule",
    "Capsule",
    { kind: "capsule", from: [-10, 0, 0], to: [10, 0, 0], radius: 6 },
    6,
    "A pill with round ends",
    "pill rounded rod bar",
    0.6,
  ),
  simpleHole(
    "box-hole",
    "Box hole",
    (h) => ({ kind: "box", size: [10, 10, h] }),
    "A square hole",
    "square cutout pocket rectangle slot",
  ),
  simpleHole(
    "cylinder-hole",
    "Round hole",
    (h) => ({ kind: "cylinder", radius: 5, height: h }),
    "A round hole, 10 mm across",
    "drill circle bore cylinder",
  ),
  item({
    id: "countersunk",
    name: "Screw hole",
    category: "holes",
    hint: "A countersunk hole for a flat-head screw",
    keywords: "screw countersink countersunk bolt fastener clearance",
    base: "screw_hole",
    hole: true,
    variants: sizes(Object.keys(SCREW_CLEARANCE)),
    variant: "M3",
    label: (v) => addLabel(`${v ?? "M3"} screw hole`),
    make: ({ variant, depth, name }) => {
      const [hole, head] = SCREW_CLEARANCE[variant ?? "M3"]!;
      const a = (head + 0.4 - hole) / 2;
      return {
        features: [
          group("screw_hole", name, "cut", [
            part(
              "shank",
              undefined,
              "add",
              { kind: "cylinder", radius: r3(hole / 2), height: r3(depth + 2) },
              { at: [0, 0, r3(-depth / 2)] },
            ),
            part(
              "countersink",
              undefined,
              "add",
              { kind: "cone", r1: r3(hole / 2), r2: r3((head + 0.4) / 2 + 1), height: r3(a + 1) },
              { at: [0, 0, r3((1 - a) / 2)] },
            ),
          ]),
        ],
      };
    },
  }),
  item({
    id: "thread-hole",
    name: "Thread hole",
    category: "holes",
    hint: "A tapped hole with a real thread",
    keywords: "thread tapped screw bolt internal metric",
    hole: true,
    variants: sizes(["M3", "M4", "M5", "M6", "M8"], threadHint),
    variant: "M6",
    label: (v) => addLabel(`${v ?? "M6"} thread hole`),
    make: ({ variant, name }) => {
      const d = ISO_FASTENERS[variant ?? "M6"]![0];
      const length = Math.ceil(1.5 * d);
      return {
        features: [
          part(
            "thread_hole",
            name,
            "cut",
            { kind: "thread", diameter: d, length, internal: true },
            { at: [0, 0, r3(-length / 2)] },
          ),
        ],
      };
    },
  }),
  item({
    id: "insert-hole",
    name: "Insert hole",
    category: "holes",
    hint: "A hole for a heat-set threaded insert",
    keywords: "insert heat set threaded brass screw",
    hole: true,
    variants: sizes(Object.keys(INSERTS)),
    variant: "M3",
    label: (v) => addLabel(`${v ?? "M3"} insert hole`),
    make: ({ variant, name }) => {
      const [hole, length] = INSERTS[variant ?? "M3"]!;
      return {
        features: [
          part(
            "insert_hole",
            name,
            "cut",
            { kind: "cylinder", radius: r3(hole / 2), height: r3(length + 2) },
            { at: [0, 0, r3((1 - (length + 1)) / 2)] },
          ),
        ],
      };
    },
  }),
  item({
    id: "nut-trap",
    name: "Nut trap",
    category: "holes",
    hint: "A hexagonal pocket that holds a nut, with its bolt hole",
    keywords: "nut pocket hex captive bolt",
    hole: true,
    variants: sizes(["M3", "M4", "M5", "M6", "M8"]),
    variant: "M3",
    label: (v) => addLabel(`${v ?? "M3"} nut trap`),
    make: ({ variant, depth, name }) => {
      const [, s, m] = ISO_FASTENERS[variant ?? "M3"]!;
      const clearance = SCREW_CLEARANCE[variant ?? "M3"]![0];
      return {
        features: [
          group("nut_trap", name, "cut", [
            part(
              "pocket",
              undefined,
              "add",
              { kind: "polygon", sides: 6, radius: r3((s + 0.4) / Math.sqrt(3)), height: r3(m + 1.4) },
              { at: [0, 0, r3((1 - (m + 0.4)) / 2)] },
            ),
            part(
              "bolt",
              undefined,
              "add",
              { kind: "cylinder", radius: r3(clearance / 2), height: r3(depth + 2) },
              { at: [0, 0, r3(-depth / 2)] },
            ),
          ]),
        ],
      };
    },
  }),
  item({
    id: "slot",
    name: "Slot",
    category: "holes",
    hint: "A long hole with round ends, 20 × 6 mm",
    keywords: "slot oblong stadium adjust elongated",
    hole: true,
    make: ({ depth, name }) => ({
      features: [
        part(
          "slot",
          name,
          "cut",
          {
            kind: "extrude",
            outline: [[-7, -3], [7, -3], arc(7, 0, 3, -90, 90), [-7, 3], arc(-7, 0, 3, 90, 270)],
            height: r3(depth + 2),
          },
          { at: [0, 0, r3(-depth / 2)] },
        ),
      ],
    }),
  }),
  item({
    id: "text",
    name: "Text",
    category: "text",
    hint: "Raised lettering, 10 mm tall",
    keywords: "letters words label name font lettering",
    variants: FONT_VARIANTS,
    variant: "sans",
    make: ({ variant, name }) => ({
      features: [
        part(
          "text",
          name,
          "add",
          {
            kind: "text",
            text: "Text",
            size: 10,
            depth: 4,
            ...(variant && variant !== "sans" ? { font: variant } : {}),
          },
          { at: [0, 0, 2] },
        ),
      ],
    }),
  }),
  item({
    id: "engraved-text",
    name: "Engraved text",
    category: "text",
    hint: "Lettering cut into a surface",
    keywords: "engrave letters words label name font cut",
    hole: true,
    variants: FONT_VARIANTS,
    variant: "stencil",
    make: ({ variant, name }) => ({
      features: [
        part(
          "engraved_text",
          name,
          "cut",
          {
            kind: "text",
            text: "Text",
            size: 8,
            depth: 2,
            ...(variant && variant !== "sans" ? { font: variant } : {}),
          },
          { at: [0, 0, 0] },
        ),
      ],
    }),
  }),
  outlineItem(
    "heart",
    "Heart",
    [[0, -9.25], arc(5, 3.75, 5.5, -40, 150), [0, 5.6], arc(-5, 3.75, 5.5, 30, 220)],
    4,
    "A heart, 4 mm thick",
    "love valentine symbol",
  ),
  outlineItem(
    "arrow",
    "Arrow",
    [
      [-12, -3],
      [2, -3],
      [2, -8],
      [12, 0],
      [2, 8],
      [2, 3],
      [-12, 3],
    ],
    4,
    "An arrow pointing right",
    "direction pointer sign symbol",
  ),
  outlineItem(
    "badge",
    "Badge",
    [[-9, 10], [-9, 1], arc(3.5, 1, 12.5, 180, 250), [0, -11.2], arc(-3.5, 1, 12.5, 290, 360), [9, 10]],
    3,
    "A shield-shaped badge",
    "shield crest emblem symbol",
  ),
  outlineItem(
    "lightning",
    "Lightning bolt",
    [
      [-1, 12],
      [7, 12],
      [2.5, 3],
      [8, 3],
      [-5, -12],
      [-1.5, -1],
      [-7, -1],
    ],
    4,
    "A zigzag lightning bolt",
    "bolt flash thunder power symbol",
  ),
  item({
    id: "gear",
    name: "Gear",
    category: "mechanical",
    hint: "A spur gear with 20 teeth",
    keywords: "gear cog teeth spur helical wheel",
    variants: [
      { id: "spur", name: "Spur" },
      { id: "helical", name: "Helical" },
    ],
    variant: "spur",
    label: (v) => addLabel(v === "helical" ? "Helical gear" : "Gear"),
    make: ({ variant, name }) => ({
      features: [
        part(
          "gear",
          name,
          "add",
          {
            kind: "gear",
            teeth: 20,
            module: 1.5,
            thickness: 5,
            bore: 5,
            ...(variant === "helical" ? { helix: 20 } : {}),
          },
          { at: [0, 0, 2.5] },
        ),
      ],
    }),
  }),
  item({
    id: "threaded-rod",
    name: "Threaded rod",
    category: "mechanical",
    hint: "A rod with a metric thread, 20 mm long",
    keywords: "thread rod screw bolt stud metric",
    variants: sizes(["M3", "M4", "M5", "M6", "M8", "M10"], threadHint),
    variant: "M6",
    make: ({ variant, name }) => ({
      features: [
        part(
          "threaded_rod",
          name,
          "add",
          { kind: "thread", diameter: ISO_FASTENERS[variant ?? "M6"]![0], length: 20 },
          { at: [0, 0, 10] },
        ),
      ],
    }),
  }),
  item({
    id: "bolt",
    name: "Bolt",
    category: "mechanical",
    hint: "A hex-head bolt with a metric thread",
    keywords: "bolt screw hex head fastener metric",
    variants: sizes(["M3", "M4", "M5", "M6", "M8", "M10"], threadHint),
    variant: "M6",
    make: ({ variant, name }) => {
      const [d, s, , k] = ISO_FASTENERS[variant ?? "M6"]!;
      return {
        features: [
          group("bolt", name, "add", [
            part(
              "head",
              undefined,
              "add",
              { kind: "polygon", sides: 6, radius: hexR(s), height: k },
              { at: [0, 0, r3(k / 2)] },
            ),
            part(
              "shank",
              undefined,
              "add",
              { kind: "thread", diameter: d, length: 20 },
              { at: [0, 0, r3(k - 0.5 + 10)] },
            ),
          ]),
        ],
      };
    },
  }),
  item({
    id: "nut",
    name: "Nut",
    category: "mechanical",
    hint: "A hex nut with a metric thread",
    keywords: "nut hex fastener metric thread",
    variants: sizes(["M3", "M4", "M5", "M6", "M8", "M10"], threadHint),
    variant: "M6",
    make: ({ variant, name }) => {
      const [d, s, m] = ISO_FASTENERS[variant ?? "M6"]!;
      return {
        features: [
          group(
            "nut",
            name,
            "add",
            [
              part("body", undefined, "add", { kind: "polygon", sides: 6, radius: hexR(s), height: m }),
              part("tap", undefined, "cut", { kind: "thread", diameter: d, length: m, internal: true }),
            ],
            { at: [0, 0, r3(m / 2)] },
          ),
        ],
      };
    },
  }),
  item({
    id: "spring",
    name: "Spring",
    category: "mechanical",
    hint: "A coil spring with six turns",
    keywords: "spring coil helix compression",
    make: ({ name }) => ({
      features: [
        part(
          "spring",
          name,
          "add",
          { kind: "spring", radius: 6, wire: 1.5, pitch: 4, turns: 6 },
          { at: [0, 0, 10.75] },
        ),
      ],
    }),
  }),
  item({
    id: "hinge",
    name: "Hinge",
    category: "mechanical",
    hint: "Two leaves and a pin, printed apart",
    keywords: "hinge pivot door lid leaf pin joint",
    bed: true,
    make: () => {
      const turned = { rotate: [0, 90, 0] };
      const pinHole = part(
        "pin_hole",
        undefined,
        "cut",
        { kind: "cylinder", radius: 1.75, height: 32 },
        { at: [0, 0, 3.5], ...turned },
      );
      return {
        features: [
          group(
            "hinge_leaf",
            "Hinge leaf A",
            "add",
            [
              part("plate", undefined, "add", { kind: "box", size: [30, 18, 3] }, { at: [0, -9, 1.5] }),
              part("gap", undefined, "cut", { kind: "box", size: [9.6, 4.5, 8] }, { at: [0, -1.65, 3] }),
              part(
                "knuckles",
                undefined,
                "add",
                { kind: "cylinder", radius: 3.5, height: 10 },
                { at: [10, 0, 3.5], ...turned, mirror: ["x"] },
              ),
              pinHole,
            ],
            { object: true },
          ),
          group(
            "hinge_leaf",
            "Hinge leaf B",
            "add",
            [
              part("plate", undefined, "add", { kind: "box", size: [30, 18, 3] }, { at: [0, 9, 1.5] }),
              part(
                "gaps",
                undefined,
                "cut",
                { kind: "box", size: [10.6, 4.5, 8] },
                { at: [10.1, 1.65, 3], mirror: ["x"] },
              ),
              part(
                "knuckle",
                undefined,
                "add",
                { kind: "cylinder", radius: 3.5, height: 9.2 },
                { at: [0, 0, 3.5], ...turned },
              ),
              pinHole,
            ],
            { object: true, at: [0, 12, 0] },
          ),
          group(
            "hinge_pin",
            "Hinge pin",
            "add",
            [
              part("head", undefined, "add", { kind: "cylinder", radius: 2.6, height: 1.5 }, { at: [0, 0, 0.75] }),
              part("shank", undefined, "add", { kind: "cylinder", radius: 1.5, height: 30.5 }, { at: [0, 0, 16.25] }),
            ],
            { object: true, at: [24, 12, 0] },
          ),
        ],
      };
    },
  }),
  item({
    id: "knob",
    name: "Knob",
    category: "mechanical",
    hint: "A grip knob for a D-shaped shaft",
    keywords: "knob dial handle grip shaft potentiometer",
    make: ({ name }) => ({
      features: [
        group("knob", name, "add", [
          part("body", undefined, "add", {
            kind: "revolve",
            profile: [
              [0, 0],
              [12, 0],
              [12, 10],
              [10.5, 12],
              [0, 12],
            ],
          }),
          part(
            "grip",
            undefined,
            "cut",
            { kind: "cylinder", radius: 1.4, height: 14 },
            { at: [12.4, 0, 6], pattern: { kind: "polar", count: 18 } },
          ),
          part("bore", undefined, "cut", { kind: "cylinder", radius: 3.15, height: 10 }, { at: [0, 0, 4] }),
          part("flat", undefined, "add", { kind: "box", size: [6.6, 1.7, 9] }, { at: [0, 2.45, 4.5] }),
          part("marker", undefined, "cut", { kind: "box", size: [1.2, 7, 1.2] }, { at: [0, 7, 12] }),
        ]),
      ],
    }),
  }),
  item({
    id: "bearing-seat",
    name: "Bearing seat",
    category: "mechanical",
    hint: "A pocket that holds a ball bearing",
    keywords: "bearing seat pocket ball skate 608",
    hole: true,
    variants: sizes(Object.keys(BEARINGS)),
    variant: "608",
    label: (v) => addLabel(`${v ?? "608"} bearing seat`),
    make: ({ variant, depth, name }) => {
      const [od, width, bore] = BEARINGS[variant ?? "608"]!;
      return {
        features: [
          group("bearing_seat", name, "cut", [
            part(
              "pocket",
              undefined,
              "add",
              { kind: "cylinder", radius: r3((od + 0.15) / 2), height: width + 1 },
              { at: [0, 0, r3((1 - width) / 2)] },
            ),
            part(
              "clearance",
              undefined,
              "add",
              { kind: "cylinder", radius: r3((bore + 4) / 2), height: r3(depth + 2) },
              { at: [0, 0, r3(-depth / 2)] },
            ),
          ]),
        ],
      };
    },
  }),
  item({
    id: "lidded-box",
    name: "Box with lid",
    category: "templates",
    hint: "A box and its lid, sized by the inside",
    keywords: "container storage case enclosure lid box",
    base: "container",
    variants: [
      { id: "plain", name: "Push-fit lid", hint: "The lid’s lip fits inside the box" },
      { id: "screws", name: "M3 screw posts", hint: "Four posts for M3 self-tapping screws; the lid screws down" },
    ],
    variant: "plain",
    dimensions: [
      ["x", "inner width", 60, 20, 250, 1],
      ["y", "inner depth", 40, 20, 250, 1],
      ["z", "inner height", 30, 5, 250, 1],
      ["wall", "wall", 2, 0.8, 6, 0.2],
      ["gap", "lid clearance", 0.3, 0, 1, 0.05],
    ],
    make: ({ variant, prefix, name }) => {
      const [x, y, z, wall, gap] = ["x", "y", "z", "wall", "gap"].map((s) => `${prefix}_${s}`);
      const screws = variant === "screws";
      const box = (size: string[]) => ({ kind: "box", size });
      const xy: Partial<Feature> = { mirror: ["x", "y"] };
      const body = group("container", name, "add", [
        part("shell", undefined, "add", box([`${x} + 2*${wall}`, `${y} + 2*${wall}`, `${z} + ${wall}`]), {
          at: [0, 0, `(${z} + ${wall}) / 2`],
        }),
        part("cavity", undefined, "cut", box([x!, y!, `${z} + 1`]), { at: [0, 0, `${wall} + (${z} + 1) / 2`] }),
        ...(screws
          ? [
              part(
                "posts",
                undefined,
                "add",
                { kind: "cylinder", radius: 3.5, height: z },
                { at: [`${x}/2 - 3`, `${y}/2 - 3`, `${wall} + ${z}/2`], ...xy },
              ),
              part(
                "pilots",
                undefined,
                "cut",
                { kind: "cylinder", radius: 1.25, height: `min(10, ${z}) + 1` },
                { at: [`${x}/2 - 3`, `${y}/2 - 3`, `${wall} + ${z} - min(10, ${z})/2 + 0.5`], ...xy },
              ),
            ]
          : []),
      ]);
      const lidParts = screws
        ? [
            part("plate", undefined, "add", box([`${x} + 2*${wall}`, `${y} + 2*${wall}`, wall!]), {
              at: [0, 0, `${wall}/2`],
            }),
            part(
              "holes",
              undefined,
              "cut",
              { kind: "cylinder", radius: 1.7, height: `${wall} + 2` },
              { at: [`${x}/2 - 3`, `${y}/2 - 3`, `${wall}/2`], ...xy },
            ),
          ]
        : [
            part("lip", undefined, "add", box([`${x} - 2*${gap}`, `${y} - 2*${gap}`, "4"]), {
              at: [0, 0, `${wall} + 2`],
            }),
            part("hollow", undefined, "cut", box([`${x} - 2*${gap} - 2*${wall}`, `${y} - 2*${gap} - 2*${wall}`, "6"]), {
              at: [0, 0, `${wall} + 2.5`],
            }),
            part("plate", undefined, "add", box([`${x} + 2*${wall}`, `${y} + 2*${wall}`, wall!]), {
              at: [0, 0, `${wall}/2`],
            }),
          ];
      const lid = group("lid", `${name} lid`, "add", lidParts, { object: true, at: [`${x} + 2*${wall} + 10`, 0, 0] });
      return { features: [body, lid] };
    },
  }),
  item({
    id: "phone-stand",
    name: "Phone stand",
    category: "templates",
    hint: "A stand that holds a phone at an angle",
    keywords: "phone stand holder dock tablet",
    dimensions: [
      ["width", "width", 70, 40, 200, 1],
      ["slot", "slot", 12, 6, 24, 0.5],
      ["angle", "angle", 70, 55, 80, 1],
    ],
    make: ({ prefix, name }) => {
      const [w, slot, angle] = ["width", "slot", "angle"].map((s) => `${prefix}_${s}`);
      const P = (t: number) => [
        `${slot} - 39 + 6*sin(${angle}) + ${t}*cos(${angle})`,
        `5 - 6*cos(${angle}) + ${t}*sin(${angle})`,
      ];
      return {
        features: [
          group("phone_stand", name, "add", [
            part(
              "body",
              undefined,
              "add",
              {
                kind: "extrude",
                height: w,
                outline: [
                  [-45, 0],
                  [`${slot} + 18`, 0],
                  [`${slot} + 18`, 5],
                  P(50),
                  P(90),
                  [`${slot} - 39 + 90*cos(${angle})`, `5 + 90*sin(${angle})`],
                  [`${slot} - 39`, 5],
                  [-39, 5],
                  [-39, 14],
                  [-45, 14],
                ],
              },
              { rotate: [90, 0, 90] },
            ),
            part("cable", undefined, "cut", { kind: "box", size: [12, 10, 12] }, { at: [0, -42, 11] }),
          ]),
        ],
      };
    },
  }),
  item({
    id: "cable-clip",
    name: "Cable clip",
    category: "templates",
    hint: "A clip that screws down and holds a cable",
    keywords: "cable clip wire holder organiser cord",
    dimensions: [["d", "cable diameter", 6, 2, 20, 0.5]],
    make: ({ prefix, name }) => {
      const d = `${prefix}_d`;
      const c = ["0", `2.2 + ${d}/2`];
      return {
        features: [
          group("cable_clip", name, "add", [
            part("base", undefined, "add", { kind: "box", size: [`${d} + 14`, 8, 2] }, { at: [5, 0, 1] }),
            part(
              "ring",
              undefined,
              "add",
              {
                kind: "extrude",
                height: 8,
                outline: [
                  { arc: { center: c, radius: `${d}/2 + 2`, from: 145, to: 395 } },
                  { arc: { center: c, radius: `${d}/2 + 0.2`, from: 395, to: 145 } },
                ],
              },
              { rotate: [90, 0, 0] },
            ),
            part("screw", undefined, "cut", { kind: "cylinder", radius: 1.7, height: 4 }, { at: [`${d}/2 + 7`, 0, 1] }),
          ]),
        ],
      };
    },
  }),
  item({
    id: "keychain-tag",
    name: "Keychain tag",
    category: "templates",
    hint: "A tag with a name and a ring hole",
    keywords: "keychain key tag name label fob",
    dimensions: [["length", "length", 50, 45, 120, 1]],
    make: ({ prefix, name, recipe }) => {
      const l = `${prefix}_length`;
      const palette = effectivePalette(recipe);
      return {
        features: [
          group("keychain_tag", name, "add", [
            part(
              "plate",
              undefined,
              "add",
              {
                kind: "extrude",
                height: 3,
                outline: [
                  { arc: { center: [`${l}/2 - 4`, -5], radius: 4, from: -90, to: 0 } },
                  { arc: { center: [`${l}/2 - 4`, 5], radius: 4, from: 0, to: 90 } },
                  { arc: { center: [`4 - ${l}/2`, 5], radius: 4, from: 90, to: 180 } },
                  { arc: { center: [`4 - ${l}/2`, -5], radius: 4, from: 180, to: 270 } },
                ],
              },
              { at: [0, 0, 1.5] },
            ),
            part(
              "ring",
              undefined,
              "cut",
              { kind: "cylinder", radius: 2.5, height: 5 },
              { at: [`7 - ${l}/2`, 0, 1.5] },
            ),
            part(
              "name",
              undefined,
              "add",
              { kind: "text", text: "NAME", size: 8, depth: 1, font: "rounded" },
              {
                at: [4, 0, 3.5],
                ...(palette.length >= 2 ? { color: palette[1]!.id } : {}),
              },
            ),
          ]),
        ],
      };
    },
  }),
  item({
    id: "coaster",
    name: "Coaster",
    category: "templates",
    hint: "A round coaster with a star inlay",
    keywords: "coaster drink mat cup pad",
    dimensions: [["d", "diameter", 90, 60, 150, 1]],
    make: ({ prefix, name, recipe }) => {
      const d = `${prefix}_d`;
      const palette = effectivePalette(recipe);
      let color = palette[1]?.id;
      let added: Filament[] | undefined;
      if (!color) {
        const pick = suggestColor(palette);
        color = newId(new Set(palette.map((f) => f.id)), pick.name);
        added = [{ id: color, name: pick.name, color: pick.color, material: pick.material }];
      }
      return {
        features: [
          group("coaster", name, "add", [
            part("disc", undefined, "add", {
              kind: "revolve",
              profile: [
                [0, 0],
                [`${d}/2 - 1`, 0],
                [`${d}/2`, 1],
                [`${d}/2`, 3.4],
                [`${d}/2 - 0.6`, 4],
                [0, 4],
              ],
            }),
            part(
              "inlay",
              undefined,
              "paint",
              { kind: "star", points: 8, outer: `${d}/3`, inner: `${d}/6.4`, height: 2 },
              { at: [0, 0, 4], color },
            ),
          ]),
        ],
        ...(added ? { palette: added } : {}),
      };
    },
  }),
  item({
    id: "plant-pot",
    name: "Plant pot",
    category: "templates",
    hint: "A tapered pot with drain holes",
    keywords: "plant pot planter flower vase cup",
    dimensions: [
      ["d", "top diameter", 80, 40, 200, 1],
      ["h", "height", 70, 30, 200, 1],
      ["wall", "wall", 2.4, 1.2, 6, 0.2],
    ],
    make: ({ prefix, name }) => {
      const [d, h, wall] = ["d", "h", "wall"].map((s) => `${prefix}_${s}`);
      return {
        features: [
          group("plant_pot", name, "add", [
            part(
              "outside",
              undefined,
              "add",
              { kind: "cone", r1: `0.375*${d}`, r2: `${d}/2`, height: h },
              { at: [0, 0, `${h}/2`] },
            ),
            part(
              "inside",
              undefined,
              "cut",
              {
                kind: "cone",
                r1: `0.375*${d} + 0.375*${d}/${h} - ${wall}`,
                r2: `${d}/2 + 0.125*${d}/${h} - ${wall}`,
                height: `${h} - 2`,
              },
              { at: [0, 0, `(${h} + 4)/2`] },
            ),
            part(
              "drain",
              undefined,
              "cut",
              { kind: "cylinder", radius: 3, height: 5 },
              { at: [`0.22*${d}`, 0, 1.5], pattern: { kind: "polar", count: 6 } },
            ),
            part("drain_center", undefined, "cut", { kind: "cylinder", radius: 3, height: 5 }, { at: [0, 0, 1.5] }),
          ]),
        ],
      };
    },
  }),
];

// ---------------------------------------------------------------------------------------------
// Search

const fold = (text: string) =>
  text
    .toLowerCase()
    .normalize("NFD")
    .replace(/[\u0300-\u036f]/g, "");
const words = (text: string) =>
  fold(text)
    .split(/[^a-z0-9.]+/)
    .filter(Boolean);

export interface SearchHit {
  item: LibraryItem;
  variant: string | null;
}

/** Items matching every word, best first: the item's name, then its start, then name words. */
export function searchLibrary(text: string, items: readonly LibraryItem[] = LIBRARY): SearchHit[] {
  const query = words(text);
  if (!query.length) return items.map((item) => ({ item, variant: item.variant }));
  const hits: { hit: SearchHit; rank: number; order: number }[] = [];
  items.forEach((item, order) => {
    let variant: string | null = null;
    const rest: string[] = [];
    const haystack = words(
      [item.name, item.keywords, CATEGORIES[item.category].name, ...item.variants.map((v) => v.name)].join(" "),
    );
    const joined = haystack.join(" ");
    for (const w of query) {
      const v = item.variants.find((x) => fold(x.name) === w || fold(x.id) === w);
      if (v) {
        variant = v.id;
        continue;
      }
      if (haystack.some((h) => h.startsWith(w)) || (w.length >= 3 && joined.includes(w))) rest.push(w);
      else return;
    }
    const name = words(item.name);
    let rank = 3;
    if (rest.length) {
      if (rest.join(" ") === name.join(" ")) rank = 0;
      else if (name.join(" ").startsWith(rest.join(" "))) rank = 1;
      else if (rest.every((w) => name.some((n) => n.startsWith(w)))) rank = 2;
    }
    hits.push({ hit: { item, variant: variant ?? item.variant }, rank, order });
  });
  return hits.sort((a, b) => a.rank - b.rank || a.order - b.order).map((h) => h.hit);
}

// ---------------------------------------------------------------------------------------------
// Placement

export interface Placement {
  point: Vec3;
  rotate: Vec3;
  depth: number;
  onPart: boolean;
}

export const DEFAULT_PLACEMENT: Placement = { point: [0, 0, 0], rotate: [0, 0, 0], depth: 20, onPart: false };

export interface Bounds {
  min: Vec3;
  max: Vec3;
}

const BED: Bounds = { min: [-128, -128, 0], max: [128, 128, 256] };

/** A free spot beside the occupied box (right, front, left, behind) inside the bed, or null. */
export function freeSpot(occupied: Bounds, size: Bounds, bed: Bounds = BED, gap = 10): Vec3 | null {
  const cy = (occupied.min[1] + occupied.max[1]) / 2 - (size.min[1] + size.max[1]) / 2;
  const cx = (occupied.min[0] + occupied.max[0]) / 2 - (size.min[0] + size.max[0]) / 2;
  const candidates: [number, number][] = [
    [Math.ceil(occupied.max[0] + gap - size.min[0]), cy],
    [cx, Math.floor(occupied.min[1] - gap - size.max[1])],
    [Math.floor(occupied.min[0] - gap - size.max[0]), cy],
    [cx, Math.ceil(occupied.max[1] + gap - size.min[1])],
  ];
  for (const [x, y] of candidates) {
    const inside =
      x + size.min[0] >= bed.min[0] - 1e-9 &&
      x + size.max[0] <= bed.max[0] + 1e-9 &&
      y + size.min[1] >= bed.min[1] - 1e-9 &&
      y + size.max[1] <= bed.max[1] + 1e-9;
    if (inside) return [r3(x), r3(y), 0];
  }
  return null;
}

interface ReportLike {
  bounds?: { min: number[]; max: number[] } | null;
  features?: { id: string; min: number[]; max: number[] }[];
}

const asBounds = (b: { min: number[]; max: number[] } | null | undefined): Bounds | null =>
  b && Array.isArray(b.min) && Array.isArray(b.max) ? { min: b.min as Vec3, max: b.max as Vec3 } : null;

/** Where a new item goes, from the design's report and the selection. */
export function placementFor(
  item: LibraryItem,
  report: unknown,
  selection: readonly string[],
  size: Bounds,
  options: { occupied?: Bounds | null; bed?: Bounds } = {},
): Placement {
  const r = (report ?? {}) as ReportLike;
  const occupied = options.occupied !== undefined ? options.occupied : asBounds(r.bounds);
  const bed = options.bed ?? BED;
  if (item.bed) {
    if (!occupied) return { ...DEFAULT_PLACEMENT };
    const spot = freeSpot(occupied, size, bed);
    return { ...DEFAULT_PLACEMENT, point: spot ?? [Math.ceil(occupied.max[0] + 10 - size.min[0]), 0, 0] };
  }
  const chosen = (r.features ?? []).filter((f) => selection.includes(f.id));
  if (chosen.length) {
    const min = [0, 1, 2].map((k) => Math.min(...chosen.map((f) => f.min[k]!)));
    const max = [0, 1, 2].map((k) => Math.max(...chosen.map((f) => f.max[k]!)));
    return {
      point: [r3((min[0]! + max[0]!) / 2), r3((min[1]! + max[1]!) / 2), r3(max[2]!)],
      rotate: [0, 0, 0],
      depth: Math.max(0.5, max[2]! - min[2]!),
      onPart: true,
    };
  }
  if (!item.hole) {
    if (!occupied) return { ...DEFAULT_PLACEMENT };
    const spot = freeSpot(occupied, size, bed);
    if (spot) return { ...DEFAULT_PLACEMENT, point: spot };
    return {
      point: [
        r3((occupied.min[0] + occupied.max[0]) / 2),
        r3((occupied.min[1] + occupied.max[1]) / 2),
        r3(occupied.max[2]),
      ],
      rotate: [0, 0, 0],
      depth: 20,
      onPart: true,
    };
  }
  const top = occupied ? occupied.max[2] : 20;
  const bottom = occupied ? Math.max(0, occupied.min[2]) : 0;
  return { point: [0, 0, r3(top)], rotate: [0, 0, 0], depth: Math.max(0.5, top - bottom), onPart: false };
}

const snap = (v: number, grid: number) => (grid > 0 ? r3(Math.round(v / grid) * grid) : roundTo(v, 2));

/** A placement on a surface: the point snapped across the normal, +z turned onto it. */
export function surfacePlacement(
  point: readonly number[],
  normal: readonly number[],
  grid: number,
  depth: number,
): Placement {
  const len = Math.hypot(normal[0]!, normal[1]!, normal[2]!) || 1;
  let n = normal.map((v) => v / len) as Vec3;
  const axis = n.findIndex((v) => Math.abs(Math.abs(v) - 1) <= 0.0001);
  if (axis >= 0) n = [0, 1, 2].map((k) => (k === axis ? Math.sign(n[k]!) : 0)) as Vec3;
  const p = [0, 1, 2].map((k) => (axis >= 0 && k !== axis ? snap(point[k]!, grid) : roundTo(point[k]!, 2))) as Vec3;
  let rotate: Vec3 = [0, 0, 0];
  if (n[2] < -0.99999999) rotate = [180, 0, 0];
  else if (n[2] < 0.99999999) {
    // A frame whose third axis is the normal; its first axis lies in the bed plane.
    const x = [-n[1], n[0], 0];
    const xl = Math.hypot(x[0]!, x[1]!);
    const ux = [x[0]! / xl, x[1]! / xl, 0];
    const uy = [n[1] * ux[2]! - n[2] * ux[1]!, n[2] * ux[0]! - n[0] * ux[2]!, n[0] * ux[1]! - n[1] * ux[0]!];
    const m: Matrix = [ux[0]!, uy[0]!, n[0], 0, ux[1]!, uy[1]!, n[1], 0, ux[2]!, uy[2]!, n[2], 0, 0, 0, 0, 1];
    rotate = eulerAngles(m);
  }
  return { point: p, rotate, depth: Math.max(0.5, depth), onPart: true };
}

export function bedPlacement(point: readonly number[], grid: number, depth = 20): Placement {
  return { point: [snap(point[0]!, grid), snap(point[1]!, grid), 0], rotate: [0, 0, 0], depth, onPart: false };
}

/** How deep a hole dropped on a surface must reach: the distance through the part below it. */
export function depthUnder(
  meshes: readonly { positions: ArrayLike<number>; indices: ArrayLike<number> }[],
  point: readonly number[],
  normal: readonly number[],
): number | null {
  const len = Math.hypot(normal[0]!, normal[1]!, normal[2]!) || 1;
  const d = normal.map((v) => -v / len);
  const o = point.map((v, k) => v + d[k]! * 0.001);
  let best = Infinity;
  for (const { positions: P, indices: I } of meshes) {
    for (let t = 0; t + 2 < I.length; t += 3) {
      const a = [0, 1, 2].map((k) => P[I[t]! * 3 + k]!);
      const b = [0, 1, 2].map((k) => P[I[t + 1]! * 3 + k]!);
      const c = [0, 1, 2].map((k) => P[I[t + 2]! * 3 + k]!);
      const e1 = b.map((v, k) => v - a[k]!);
      const e2 = c.map((v, k) => v - a[k]!);
      const faceN = [
        e1[1]! * e2[2]! - e1[2]! * e2[1]!,
        e1[2]! * e2[0]! - e1[0]! * e2[2]!,
        e1[0]! * e2[1]! - e1[1]! * e2[0]!,
      ];
      // Only faces the ray meets from their back side: the far wall of the part.
      if (faceN[0]! * d[0]! + faceN[1]! * d[1]! + faceN[2]! * d[2]! <= 0) continue;
      const p = [d[1]! * e2[2]! - d[2]! * e2[1]!, d[2]! * e2[0]! - d[0]! * e2[2]!, d[0]! * e2[1]! - d[1]! * e2[0]!];
      const det = e1[0]! * p[0]! + e1[1]! * p[1]! + e1[2]! * p[2]!;
      if (Math.abs(det) < 1e-9) continue;
      const inv = 1 / det;
      const s = o.map((v, k) => v - a[k]!);
      const u = (s[0]! * p[0]! + s[1]! * p[1]! + s[2]! * p[2]!) * inv;
      if (u < -1e-9 || u > 1 + 1e-9) continue;
      const q = [s[1]! * e1[2]! - s[2]! * e1[1]!, s[2]! * e1[0]! - s[0]! * e1[2]!, s[0]! * e1[1]! - s[1]! * e1[0]!];
      const v = (d[0]! * q[0]! + d[1]! * q[1]! + d[2]! * q[2]!) * inv;
      if (v < -1e-9 || u + v > 1 + 1e-9) continue;
      const dist = (e2[0]! * q[0]! + e2[1]! * q[1]! + e2[2]! * q[2]!) * inv;
      if (dist > 1e-9 && dist < best) best = dist;
    }
  }
  return Number.isFinite(best) ? roundTo(best + 0.001, 2) : null;
}

// ---------------------------------------------------------------------------------------------
// Adding an item

const TEXT_KEYS = new Set([
  "id",
  "name",
  "op",
  "color",
  "kind",
  "text",
  "align",
  "font",
  "asset",
  "axes",
  "profile",
  "ends",
]);

function inlined(value: unknown, key: string, values: DimensionValues): unknown {
  if (typeof value === "string") {
    if (TEXT_KEYS.has(key)) return value;
    const v = scalarValue(value, values);
    return v === null ? value : roundTo(v, 6);
  }
  if (isParamRef(value)) {
    const v = scalarValue(value, values);
    return v === null ? value : roundTo(v, 6);
  }
  if (Array.isArray(value))
    return key === "mirror" || key === "paint" ? value : value.map((v) => inlined(v, key, values));
  if (value && typeof value === "object")
    return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, inlined(v, k, values)]));
  return value;
}

function place(feature: Feature, placement: Placement, sink: number): Feature {
  const R = rotation(placement.rotate);
  const up = [R[2]!, R[6]!, R[10]!];
  const target = placement.point.map((p, k) => p - sink * up[k]!);
  const turned = placement.rotate.some((v) => v !== 0);
  const at = (Array.isArray(feature.at) ? feature.at : [0, 0, 0]) as unknown[];
  const bound =
    at.some((v) => typeof v !== "number") ||
    (Array.isArray(feature.rotate) && feature.rotate.some((v) => typeof v !== "number"));
  if (bound && turned) throw new Error(LIBRARY_TEXTS.onlyBed(feature.name?.trim() || LIBRARY_TEXTS.thisPart));
  let out: Feature = { ...feature };
  if (!bound) {
    const local = at.map((v) => v as number);
    const moved = [0, 1, 2].map((r) =>
      r3(target[r]! + R[r * 4]! * local[0]! + R[r * 4 + 1]! * local[1]! + R[r * 4 + 2]! * local[2]!),
    );
    out.at = moved;
  } else {
    out.at = at.map((v, k) => {
      const n = r3(target[k]!);
      if (n === 0) return v;
      if (typeof v === "number") return r3(v + n);
      const text = scalarText(v);
      return n < 0 ? `${text} - ${r3(-n)}` : `${text} + ${n}`;
    });
  }
  if (turned) {
    const own = Array.isArray(feature.rotate) ? (feature.rotate as number[]) : [0, 0, 0];
    const combined = eulerAngles(multiply(R, rotation(own)));
    if (combined.some((v) => v !== 0)) out.rotate = combined;
  }
  if (Array.isArray(out.at) && out.at.every((v) => v === 0)) {
    const { at: _, ...rest } = out;
    out = rest as Feature;
  }
  return out;
}

export interface AddResult {
  recipe: Recipe;
  select: string[];
  made: Feature[];
  ids: string[];
}

/** The recipe with a library item added and placed: one edit. */
export function addLibraryItem(
  recipe: Recipe,
  item: LibraryItem,
  variant: string | null,
  placement: Placement,
  report: unknown,
): AddResult {
  const chosen =
    variant !== null && item.variants.some((v) => v.id === variant)
      ? variant
      : (item.variant ?? item.variants[0]?.id ?? null);
  const existing = new Set((recipe.parameters ?? []).map((p) => p.id));
  const ids = allIds(recipe);
  let prefix = "";
  for (;;) {
    const probe = new Set(ids);
    const candidate = newId(probe, item.base);
    if (!item.dimensions.some((s) => existing.has(`${candidate}_${s}`))) {
      prefix = newId(ids, item.base);
      break;
    }
    ids.add(candidate);
  }
  const depth = Math.max(0.5, placement.depth);
  const first = item.make({ variant: chosen, depth, prefix, name: item.name, recipe });
  const names = allNames(recipe);
  const name = newName(recipe, first.features[0]!.name ?? item.name, names);
  const made = item.make({ variant: chosen, depth, prefix, name, recipe });
  const taken = allIds(recipe);
  taken.add(prefix);
  let features = made.features.map((f, i) => {
    if (i === 0) return { ...f, id: prefix, name };
    const out: Feature = { ...f, id: newId(taken, f.id || item.base) };
    if (f.name) out.name = newName(recipe, f.name, names);
    return out;
  });
  const params = made.parameters ?? [];
  let parameters = recipe.parameters ?? [];
  if (params.length && parameters.length + params.length > 60) {
    const values = { ...dimensionValues(recipe), ...Object.fromEntries(params.map((p) => [p.id, p.value as number])) };
    features = features.map((f) => inlined(f, "", values) as Feature);
  } else parameters = [...parameters, ...params];
  features = features.map((f) =>
    withDefaultColor(recipe, place(f, placement, placement.onPart ? item.sink : 0), report),
  );
  let palette = recipe.palette;
  if (made.palette?.length) {
    const current = effectivePalette(recipe);
    if (current.length + made.palette.length <= 32) palette = [...current, ...made.palette];
  }
  const next: Recipe = {
    ...recipe,
    ...(palette ? { palette } : {}),
    ...(parameters.length ? { parameters } : {}),
    features: [...(recipe.features ?? []), ...features],
  };
  const count = (list: Feature[]): number =>
    list.reduce((n, f) => n + 1 + count(f.shape?.kind === "group" ? (f.shape.features ?? []) : []), 0);
  if (count(next.features ?? []) > 300) throw new Error(LIBRARY_TEXTS.tooMany);
  requireStructure(next);
  return { recipe: next, select: [prefix], made: features, ids: features.map((f) => f.id) };
}

// ---------------------------------------------------------------------------------------------
// Gear partners

export function gearPartnerProblem(recipe: Recipe, path: string): string | null {
  const gear = findFeature(recipe, path);
  if (gear?.shape?.kind !== "gear") return LIBRARY_TEXTS.selectGear;
  const values = dimensionValues(recipe);
  if (scalarValue(gear.shape.teeth, values) === null || scalarValue(gear.shape.module, values) === null)
    return LIBRARY_TEXTS.gearValues;
  if (Array.isArray(gear.scale)) {
    const mags = gear.scale.map((v) => Math.abs(scalarValue(v, values) ?? 1));
    if (mags.some((m) => Math.abs(m - mags[0]!) > 1e-9)) return LIBRARY_TEXTS.gearStretched;
  }
  if (gear.pattern !== undefined || (Array.isArray(gear.mirror) && gear.mirror.length) || gear.mirrorX === true)
    return LIBRARY_TEXTS.gearRepeated;
  return null;
}

export function addGearPartner(recipe: Recipe, path: string, teeth?: number): { recipe: Recipe; select: string[] } {
  const problem = gearPartnerProblem(recipe, path);
  if (problem) throw new Error(problem);
  const values = dimensionValues(recipe);
  const gear = findFeature(recipe, path)!;
  const own = Math.round(scalarValue(gear.shape!.teeth, values)!);
  const n = Math.round(teeth ?? own);
  if (n < 6 || n > 200) throw new Error(LIBRARY_TEXTS.gearTeeth);
  const module = scalarValue(gear.shape!.module, values)!;
  const scale = Math.abs(
    Array.isArray(gear.scale) ? (scalarValue(gear.scale[0], values) ?? 1) : (scalarValue(gear.scale, values) ?? 1),
  );
  const distance = (scale * module * (own + n)) / 2;
  const rot = Array.isArray(gear.rotate) ? gear.rotate.map((v) => scalarValue(v, values) ?? 0) : [0, 0, 0];
  const R = rotation(rot);
  const at = Array.isArray(gear.at) ? gear.at.map((v) => scalarValue(v, values) ?? 0) : [0, 0, 0];
  const partnerAt = [0, 1, 2].map((k) => r3(at[k]! + distance * R[k * 4]!));
  const turn = eulerAngles(multiply(rotation([0, 0, 180 + 180 / n]), R));
  const helix = gear.shape!.helix;
  const shape = { ...gear.shape!, teeth: n } as Feature["shape"] & Record<string, unknown>;
  if (helix !== undefined) shape.helix = typeof helix === "number" ? -helix : `-(${scalarText(helix)})`;
  const taken = allIds(recipe);
  const partner: Feature = { ...gear, id: newId(taken, gear.id, 2), at: partnerAt, rotate: turn, shape };
  if (gear.name) partner.name = newName(recipe, gear.name);
  delete partner.locked;
  delete partner.object;
  const parent = path.includes("/") ? path.slice(0, path.lastIndexOf("/")) : null;
  const insert = (list: Feature[]): Feature[] => {
    const i = list.findIndex((f) => f.id === gear.id);
    return [...list.slice(0, i + 1), partner, ...list.slice(i + 1)];
  };
  const walk = (list: Feature[], ids: string[]): Feature[] =>
    ids.length === 0
      ? insert(list)
      : list.map((f) =>
          f.id === ids[0] ? { ...f, shape: { ...f.shape!, features: walk(f.shape!.features ?? [], ids.slice(1)) } } : f,
        );
  const next = { ...recipe, features: walk(recipe.features ?? [], parent ? parent.split("/") : []) };
  const count = (list: Feature[]): number =>
    list.reduce((c, f) => c + 1 + count(f.shape?.kind === "group" ? (f.shape.features ?? []) : []), 0);
  if (count(next.features) > 300) throw new Error(LIBRARY_TEXTS.tooManyPlain);
  return { recipe: requireStructure(next), select: [parent ? `${parent}/${partner.id}` : partner.id] };
}

// ---------------------------------------------------------------------------------------------
// Outlines from files

/**
 * Where the back end should put an imported outline: beside the model, whose bounds are the
 * report's (or its features') joined with the quick meshes of visible solids it has not built
 * yet, on the chosen printer's bed. Null when nothing visible adds material.
 */
export function outlinePlacementHint(
  recipe: Recipe,
  report: unknown,
  bed: readonly number[],
): { min: number[]; max: number[]; bed: number[] } | null {
  const visible = (recipe.features ?? []).filter((f) => f.op === "add" && f.hidden !== true);
  if (!visible.length) return null;
  const r = (report ?? {}) as ReportLike;
  const listed = new Set((r.features ?? []).map((f) => f.id));
  const boxes: Bounds[] = [];
  if (r.features?.length) boxes.push(...r.features.map((f) => ({ min: f.min as Vec3, max: f.max as Vec3 })));
  else if (asBounds(r.bounds)) boxes.push(asBounds(r.bounds)!);
  const unbuilt = visible.filter((f) => !listed.has(f.id));
  const quick = meshBounds(featureMeshes(unbuilt, dimensionValues(recipe), effectivePalette(recipe)[0]!.id));
  if (quick) boxes.push(quick);
  if (!boxes.length) return null;
  return {
    min: [0, 1, 2].map((k) => Math.min(...boxes.map((b) => b.min[k]!))),
    max: [0, 1, 2].map((k) => Math.max(...boxes.map((b) => b.max[k]!))),
    bed: [...bed],
  };
}
