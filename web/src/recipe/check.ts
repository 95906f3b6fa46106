// Recipe checks in the page: before a new feature is offered to the edit pipeline the whole
// recipe is checked the way the back end will, so the user reads the problem at once instead of
// after a round trip. A structure check (ids, fields, operations, colours, nesting, counts) runs
// first, then a value check that evaluates every number with the design's dimensions and places
// every feature. The back end stays the gate; a few of its texts and limits differ from these.
import { ExpressionError, expressionValue, isParamRef, numberText, type DimensionValues } from "./expression";
import { multiply, rotation, rotationZ, scaling, sinCos, translation, type Matrix } from "./matrix";
import { effectivePalette, type Feature, type Recipe, type Shape } from "./types";

export * from "./matrix";
export { threadPitch } from "./thread";

/** Every sentence of the recipe checks. */
export const CHECK_TEXTS = {
  version: "Unsupported recipe version.",
  title: "The title needs 1 to 90 characters.",
  paletteSize: "The palette needs 1 to 32 colors (or leave it out).",
  invalidId: (id: string) => `\`${id}\` is not a valid ID`,
  colorTwice: (id: string) => `Color \`${id}\` is defined twice.`,
  colorName: (id: string) => `Color \`${id}\` needs a name of 1 to 40 characters.`,
  colorHex: (id: string, color: string) => `Color \`${id}\` must be #RRGGBB, not \`${color}\`.`,
  colorMaterial: (id: string) => `Color \`${id}\` needs a material of 1 to 20 characters.`,
  colorField: (id: string, key: string) => `Color \`${id}\` has an unknown field \`${key}\`.`,
  tooManyDimensions: "Use at most 60 dimensions.",
  dimensionTwice: (id: string) => `Dimension \`${id}\` is defined twice.`,
  dimensionLabel: (id: string) => `Dimension \`${id}\` needs a label of 1 to 60 characters.`,
  dimensionRange: (id: string) => `Dimension \`${id}\` must satisfy min < max and min <= value <= max.`,
  dimensionStep: (id: string) => `Dimension \`${id}\` has an invalid step.`,
  dimensionField: (id: string, key: string) => `Dimension \`${id}\` has an unknown field \`${key}\`.`,
  nesting: "Groups can nest at most 2 deep.",
  tooManyFeatures: "Use at most 300 features in total, counting those inside groups.",
  featureTwice: (id: string) => `Feature \`${id}\` is defined twice.`,
  featureField: (id: string, key: string) => `\`${id}\`: unknown field \`${key}\``,
  featureName: (id: string) => `Feature \`${id}\` needs a name of 1 to 60 characters.`,
  unknownOp: (id: string, op: string) => `\`${id}\`: unknown op ${op}`,
  shapeOrVoxel: (id: string) =>
    `\`${id}\`: add, cut, intersect and paint features need a shape; blend steps take voxel and no shape.`,
  cutColor: (id: string) => `\`${id}\`: cut and intersect features take no \`color\`.`,
  paintColor: (id: string) => `\`${id}\`: a paint feature needs a \`color\` from the palette.`,
  objectPlace: (id: string) => `\`${id}\`: only top-level add features can be separate objects.`,
  colorMissing: (id: string, color: string) => `Feature \`${id}\` uses color \`${color}\`, which isn't in the palette.`,
  mirrorAxes: (id: string) => `\`${id}\`: mirror takes "x" and "y".`,
  unknownKind: (id: string, kind: string) => `\`${id}\`: unknown shape kind \`${kind}\``,
  shapeField: (id: string, kind: string, key: string) => `\`${id}\`: a ${kind} has no field \`${key}\``,
  shapeNeeds: (id: string, kind: string, field: string) => `\`${id}\`: a ${kind} needs \`${field}\``,
  emptyGroup: (id: string) => `Group \`${id}\` has no features.`,
  hiddenGroup: (id: string) => `Group \`${id}\` has no visible features; hide the group instead.`,
  inGroup: (id: string, sentence: string) => `In group \`${id}\`: ${sentence}`,
  firstAdds: "The first feature must add material.",
  // The value check.
  expression: (name: string, message: string) => `${name}: ${message}`,
  unknownDimension: (name: string, param: string) => `${name}: unknown dimension \`${param}\``,
  notANumber: (name: string) => `${name} must be a number or an expression`,
  outside: (name: string, value: number) => `${name} evaluates to ${numberText(value)}, outside ±10000 mm`,
  vector: (name: string, n: number) => `${name} must be ${n} numbers`,
  range: (name: string, min: number, max: number, unit = "") =>
    `${name} must be between ${numberText(min)} and ${numberText(max)}${unit}`,
  pointList: (name: string) => `${name} must be a list of points`,
  pointEntry: (name: string) => `${name} points must be [x, y] or arcs`,
  arc: "an arc needs a positive radius and a sweep of up to 360°",
  arcSegments: "arc segments must be between 1 and 128",
  pointCount: (name: string, max: number, n: number) =>
    `${name} needs 3 to ${max} points after expanding arcs (has ${n})`,
  edgesObject: 'edges must be {"top":…, "bottom":…}',
  edgesField: (key: string) => `edges has no field \`${key}\``,
  edgeField: (key: string) => `an edge has no field \`${key}\``,
  edgeKind: "an edge is a fillet or a chamfer",
  edgeSize: "edge size must be positive",
  edgesHeight: (h: number) => `the top and bottom edges together must be at most the height (${roundText(h)} mm)`,
  cornersNegative: "corners must be 0 or more",
  edgeWidth: (what: "edge size" | "corners", w: number) =>
    `${what} must be less than ${roundText(w)} mm, half the shape's narrowest width`,
  bevelOrEdges: "a box takes either bevel or edges and corners",
  loftRings: "a loft needs 2 to 48 rings",
  subdivision: "subdivision must be 0, 1 or 2",
  sweepSections: "a sweep needs 2 to 64 sections",
  pyramid: "a pyramid needs `base` [x, y], or `sides` and `radius`",
  internal: "internal must be true or false",
  threadProfile: "profile must be iso or trapezoid",
  springEnds: "ends must be ground or open",
  text: "text needs 1 to 60 printable characters on one line",
  font: (font: string) => `unknown font ${font}: use sans, serif, mono, rounded, stencil or script`,
  align: (align: string) => `unknown text alignment ${align}`,
  paletteColor: (id: string) => `color \`${id}\` isn't in the palette`,
  unsupported: (kind: string) => `unsupported shape ${kind}`,
  scale: "scale must be between 0.001 and 1000 on every axis (negative flips along that axis)",
  patternKind: (kind: string) => `unknown pattern ${kind}`,
  patternField: (key: string) => `unknown pattern field \`${key}\``,
  patternCount: "pattern count must be between 1 and 100",
  gridCount: "grid count must be between 1 and 50",
  blend: "blend needs voxel 0.1-5 mm and smooth 0-30",
  feature: (id: string, sentence: string) => `Feature \`${id}\`: ${sentence}`,
  featureInGroup: (group: string, rest: string) => `Feature \`${group}\` › ${rest}`,
} as const;

/** A refused value; its message is the finished sentence. */
export class RecipeCheckError extends Error {
  override name = "RecipeCheckError";
}

function fail(sentence: string): never {
  throw new RecipeCheckError(sentence);
}

function roundText(value: number): string {
  const rounded = Math.round(value * 100) / 100;
  return numberText(rounded === 0 ? 0 : rounded);
}

const ID = /^[A-Za-z][A-Za-z0-9_]*$/;
const HEX = /^#[0-9A-Fa-f]{6}$/;
export const MAX_FEATURES = 300;
export const MAX_NESTING = 2;

export function isValidId(id: unknown): id is string {
  return typeof id === "string" && id.length <= 40 && ID.test(id);
}

/** Lengths of names, labels and texts are counted in code points. */
export function codePoints(text: string): number {
  let n = 0;
  for (const _ of text) n++;
  return n;
}

function trimmedWithin(value: unknown, max: number): boolean {
  if (typeof value !== "string") return false;
  const n = codePoints(value.trim());
  return n >= 1 && n <= max;
}

const isObject = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === "object" && !Array.isArray(v);
const text = (v: unknown) => (typeof v === "string" ? v : (JSON.stringify(v) ?? String(v)));

export const FEATURE_KEYS: readonly string[] = [
  "id",
  "name",
  "op",
  "color",
  "hidden",
  "locked",
  "object",
  "shape",
  "at",
  "rotate",
  "scale",
  "mirror",
  "mirrorX",
  "pattern",
  "voxel",
  "smooth",
];
export const OPERATIONS: readonly string[] = ["add", "cut", "intersect", "paint", "blend"];
export const FONTS: readonly string[] = ["sans", "serif", "mono", "rounded", "stencil", "script"];
export const ALIGNMENTS: readonly string[] = ["left", "center", "right"];

/** Each shape kind's required and optional fields. */
export const SHAPE_FIELDS: Readonly<Record<string, { required: readonly string[]; optional: readonly string[] }>> = {
  box: { required: ["size"], optional: ["bevel", "edges", "corners"] },
  cylinder: { required: ["radius", "height"], optional: ["segments", "edges"] },
  cone: { required: ["r1", "r2", "height"], optional: ["segments"] },
  sphere: { required: ["radius"], optional: [] },
  ellipsoid: { required: ["radii"], optional: [] },
  torus: { required: ["major", "minor"], optional: [] },
  capsule: { required: ["from", "to", "radius"], optional: [] },
  extrude: { required: ["outline", "height"], optional: ["edges", "corners"] },
  loft: { required: ["rings"], optional: ["subdivision"] },
  revolve: { required: ["profile"], optional: ["segments"] },
  sweep: { required: ["sections"], optional: ["subdivision"] },
  wedge: { required: ["size"], optional: [] },
  roof: { required: ["size"], optional: [] },
  roundroof: { required: ["size"], optional: ["segments"] },
  halfsphere: { required: ["radius"], optional: [] },
  polygon: { required: ["sides", "radius", "height"], optional: ["edges", "corners"] },
  star: { required: ["points", "outer", "inner", "height"], optional: ["edges", "corners"] },
  tube: { required: ["radius", "wall", "height"], optional: ["segments", "edges"] },
  pyramid: { required: ["height"], optional: ["base", "sides", "radius"] },
  paraboloid: { required: ["radius", "height"], optional: ["segments"] },
  gear: { required: ["teeth", "module", "thickness"], optional: ["pressure", "bore", "helix", "backlash"] },
  thread: {
    required: ["diameter", "length"],
    optional: ["pitch", "internal", "clearance", "profile", "starts", "segments"],
  },
  spring: { required: ["radius", "wire", "pitch", "turns"], optional: ["ends", "segments"] },
  text: { required: ["text", "size", "depth"], optional: ["align", "font", "edges"] },
  group: { required: ["features"], optional: [] },
  mesh: { required: ["asset"], optional: ["paint"] },
  profile: { required: ["asset", "height"], optional: ["size", "edges", "corners"] },
};

const PATTERN_FIELDS: Readonly<Record<string, readonly string[]>> = {
  linear: ["count", "step"],
  grid: ["count", "step", "axes"],
  polar: ["count", "angle", "center"],
};

// ---------------------------------------------------------------------------------------------
// Structure check

function structureOfRecipe(recipe: Recipe): string | null {
  if (!isObject(recipe)) return CHECK_TEXTS.title;
  const version = recipe.version;
  if (version !== undefined && version !== 1 && version !== 2 && version !== 3) return CHECK_TEXTS.version;
  if (!trimmedWithin(recipe.title, 90)) return CHECK_TEXTS.title;

  const palette: unknown = recipe.palette;
  if (palette !== undefined) {
    if (!Array.isArray(palette) || palette.length < 1 || palette.length > 32) return CHECK_TEXTS.paletteSize;
    const seen = new Set<string>();
    for (const entry of palette as unknown[]) {
      const e = isObject(entry) ? entry : {};
      const id = e.id;
      if (!isValidId(id)) return CHECK_TEXTS.invalidId(text(id));
      if (seen.has(id)) return CHECK_TEXTS.colorTwice(id);
      seen.add(id);
      if (!trimmedWithin(e.name, 40)) return CHECK_TEXTS.colorName(id);
      if (typeof e.color !== "string" || !HEX.test(e.color)) return CHECK_TEXTS.colorHex(id, text(e.color));
      if (e.material !== undefined && !trimmedWithin(e.material, 20)) return CHECK_TEXTS.colorMaterial(id);
      for (const key of Object.keys(e))
        if (!["id", "name", "color", "material"].includes(key)) return CHECK_TEXTS.colorField(id, key);
    }
  }

  const parameters: unknown[] = Array.isArray(recipe.parameters) ? recipe.parameters : [];
  if (parameters.length > 60) return CHECK_TEXTS.tooManyDimensions;
  const seenDimensions = new Set<string>();
  for (const entry of parameters) {
    const p = isObject(entry) ? entry : {};
    const id = p.id;
    if (!isValidId(id)) return CHECK_TEXTS.invalidId(text(id));
    if (seenDimensions.has(id)) return CHECK_TEXTS.dimensionTwice(id);
    seenDimensions.add(id);
    if (!trimmedWithin(p.label, 60)) return CHECK_TEXTS.dimensionLabel(id);
    const within = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v) && Math.abs(v) <= 10000;
    if (!within(p.value) || !within(p.min) || !within(p.max) || !(p.min < p.max) || p.value < p.min || p.value > p.max)
      return CHECK_TEXTS.dimensionRange(id);
    if (p.step !== undefined && !(typeof p.step === "number" && Number.isFinite(p.step) && p.step > 0))
      return CHECK_TEXTS.dimensionStep(id);
    for (const key of Object.keys(p))
      if (!["id", "label", "value", "min", "max", "step"].includes(key)) return CHECK_TEXTS.dimensionField(id, key);
  }

  const paletteIds = new Set(effectivePalette(recipe).map((f) => f.id));
  const count = { n: 0 };
  return structureOfList(Array.isArray(recipe.features) ? recipe.features : [], 0, paletteIds, count);
}

function structureOfList(list: unknown[], depth: number, paletteIds: Set<string>, count: { n: number }): string | null {
  if (depth > MAX_NESTING) return CHECK_TEXTS.nesting;
  count.n += list.length;
  if (count.n > MAX_FEATURES) return CHECK_TEXTS.tooManyFeatures;
  const seen = new Set<string>();
  for (const entry of list) {
    const problem = structureOfFeature(entry, depth, seen, paletteIds, count);
    if (problem) return problem;
  }
  const first = list.find((f) => isObject(f) && f.hidden !== true && f.object !== true) as Feature | undefined;
  if (first && first.op !== "add") return CHECK_TEXTS.firstAdds;
  return null;
}

function structureOfFeature(
  entry: unknown,
  depth: number,
  seen: Set<string>,
  paletteIds: Set<string>,
  count: { n: number },
): string | null {
  const f = isObject(entry) ? entry : {};
  const id = f.id;
  if (!isValidId(id)) return CHECK_TEXTS.invalidId(text(id));
  if (seen.has(id)) return CHECK_TEXTS.featureTwice(id);
  seen.add(id);
  for (const key of Object.keys(f)) if (!FEATURE_KEYS.includes(key)) return CHECK_TEXTS.featureField(id, key);
  if (f.name !== undefined && !trimmedWithin(f.name, 60)) return CHECK_TEXTS.featureName(id);
  const op = f.op;
  if (typeof op !== "string" || !OPERATIONS.includes(op)) return CHECK_TEXTS.unknownOp(id, text(op));
  const hasShape = f.shape !== undefined;
  if (op === "blend" ? hasShape || f.voxel === undefined : !hasShape || f.voxel !== undefined || f.smooth !== undefined)
    return CHECK_TEXTS.shapeOrVoxel(id);
  if ((op === "cut" || op === "intersect") && f.color !== undefined) return CHECK_TEXTS.cutColor(id);
  if (op === "paint" && f.color === undefined) return CHECK_TEXTS.paintColor(id);
  if (f.object !== undefined && f.object !== false && (depth > 0 || op !== "add")) return CHECK_TEXTS.objectPlace(id);
  if (f.color !== undefined && (typeof f.color !== "string" || !paletteIds.has(f.color)))
    return CHECK_TEXTS.colorMissing(id, text(f.color));
  if (f.mirror !== undefined) {
    if (!Array.isArray(f.mirror) || f.mirror.some((axis) => axis !== "x" && axis !== "y"))
      return CHECK_TEXTS.mirrorAxes(id);
  }
  if (!hasShape) return null;
  const shape = isObject(f.shape) ? f.shape : {};
  const kind = shape.kind;
  const fields = typeof kind === "string" && Object.hasOwn(SHAPE_FIELDS, kind) ? SHAPE_FIELDS[kind]! : null;
  if (!fields) return CHECK_TEXTS.unknownKind(id, text(kind));
  for (const key of Object.keys(shape)) {
    if (key !== "kind" && !fields.required.includes(key) && !fields.optional.includes(key))
      return CHECK_TEXTS.shapeField(id, kind as string, key);
  }
  for (const field of fields.required)
    if (shape[field] === undefined) return CHECK_TEXTS.shapeNeeds(id, kind as string, field);
  if (kind === "group") {
    const parts: unknown[] = Array.isArray(shape.features) ? shape.features : [];
    if (parts.length === 0) return CHECK_TEXTS.emptyGroup(id);
    if (parts.every((p) => isObject(p) && p.hidden === true)) return CHECK_TEXTS.hiddenGroup(id);
    const problem = structureOfList(parts, depth + 1, paletteIds, count);
    if (problem) return CHECK_TEXTS.inGroup(id, problem);
  }
  return null;
}

// ---------------------------------------------------------------------------------------------
// Numbers

/** A number of a recipe field, evaluated with the design's dimensions. */
export function numberOf(value: unknown, name: string, values: DimensionValues): number {
  const result = resolvedOf(value, name, values);
  if (!Number.isFinite(result) || Math.abs(result) > 10000) fail(CHECK_TEXTS.outside(name, result));
  return result;
}

/** The value a number, expression or dimension reference stands for, before any range. */
function resolvedOf(value: unknown, name: string, values: DimensionValues): number {
  let result: number;
  if (typeof value === "number") result = value;
  else if (typeof value === "string") {
    try {
      result = expressionValue(value, values);
    } catch (error) {
      if (error instanceof ExpressionError) fail(CHECK_TEXTS.expression(name, error.message));
      throw error;
    }
  } else if (isParamRef(value)) {
    const v = Object.hasOwn(values, value.param) ? values[value.param] : undefined;
    if (typeof v !== "number") fail(CHECK_TEXTS.unknownDimension(name, value.param));
    result =
      v * (typeof value.scale === "number" ? value.scale : 1) + (typeof value.offset === "number" ? value.offset : 0);
  } else fail(CHECK_TEXTS.notANumber(name));
  return result;
}

function vectorOf(value: unknown, n: number, name: string, values: DimensionValues): number[] {
  if (!Array.isArray(value) || value.length !== n) fail(CHECK_TEXTS.vector(name, n));
  return value.map((v) => numberOf(v, name, values));
}

function wholeOf(
  value: unknown,
  name: string,
  min: number,
  max: number,
  values: DimensionValues,
  sentence?: string,
): number {
  // A count is a value like any other first: beyond ±10000, or not finite, it is refused as such.
  const n = Math.round(numberOf(value, name, values));
  if (!(n >= min && n <= max)) fail(sentence ?? CHECK_TEXTS.range(name, min, max));
  return n;
}

function rangeOf(
  value: unknown,
  name: string,
  min: number,
  max: number,
  unit: string,
  values: DimensionValues,
): number {
  const n = numberOf(value, name, values);
  if (!(n >= min && n <= max)) fail(CHECK_TEXTS.range(name, min, max, unit));
  return n;
}

function optional<T>(shape: Record<string, unknown>, key: string, read: (v: unknown) => T): T | undefined {
  return shape[key] === undefined ? undefined : read(shape[key]);
}

function segmentsOf(shape: Record<string, unknown>, values: DimensionValues): number | undefined {
  return optional(shape, "segments", (v) => wholeOf(v, "segments", 8, 256, values));
}

/** A point list with its arcs expanded and its repeated points dropped. */
export function pointsOf(value: unknown, name: string, max: number, values: DimensionValues): [number, number][] {
  if (!Array.isArray(value)) fail(CHECK_TEXTS.pointList(name));
  const raw: [number, number][] = [];
  for (const entry of value) {
    if (Array.isArray(entry)) {
      if (entry.length !== 2) fail(CHECK_TEXTS.pointEntry(name));
      raw.push([numberOf(entry[0], name, values), numberOf(entry[1], name, values)]);
    } else if (isObject(entry) && isObject(entry.arc) && Object.keys(entry).length === 1) {
      const arc = entry.arc;
      const center = vectorOf(arc.center, 2, name, values);
      const radius = numberOf(arc.radius, name, values);
      const from = numberOf(arc.from, name, values);
      const to = numberOf(arc.to, name, values);
      const sweep = Math.abs(to - from);
      if (!(radius > 0) || !(sweep > 0 && sweep <= 360)) fail(CHECK_TEXTS.arc);
      let segments = Math.min(64, Math.max(2, Math.ceil(sweep / 6)));
      if (arc.segments !== undefined) {
        segments = wholeOf(arc.segments, "arc segments", 1, 128, values, CHECK_TEXTS.arcSegments);
      }
      for (let i = 0; i <= segments; i++) {
        const [sin, cos] = sinCos(from + ((to - from) * i) / segments);
        raw.push([center[0]! + radius * cos, center[1]! + radius * sin]);
      }
    } else fail(CHECK_TEXTS.pointEntry(name));
  }
  const near = (a: [number, number], b: [number, number]) => Math.hypot(a[0] - b[0], a[1] - b[1]) < 0.000001;
  const kept: [number, number][] = [];
  for (const p of raw) if (!kept.length || !near(p, kept[kept.length - 1]!)) kept.push(p);
  while (kept.length > 1 && near(kept[kept.length - 1]!, kept[0]!)) kept.pop();
  if (kept.length < 3 || kept.length > max) fail(CHECK_TEXTS.pointCount(name, max, kept.length));
  return kept;
}

function edgesOf(
  shape: Record<string, unknown>,
  h: number,
  w: number,
  values: DimensionValues,
): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  const sizes: number[] = [];
  if (shape.edges !== undefined) {
    const edges = shape.edges;
    if (!isObject(edges)) fail(CHECK_TEXTS.edgesObject);
    for (const key of Object.keys(edges)) if (key !== "top" && key !== "bottom") fail(CHECK_TEXTS.edgesField(key));
    const normal: Record<string, unknown> = {};
    for (const side of ["top", "bottom"] as const) {
      const edge = edges[side];
      if (edge === undefined) continue;
      if (!isObject(edge)) fail(CHECK_TEXTS.edgeKind);
      for (const key of Object.keys(edge)) if (key !== "kind" && key !== "size") fail(CHECK_TEXTS.edgeField(key));
      if (edge.kind !== "fillet" && edge.kind !== "chamfer") fail(CHECK_TEXTS.edgeKind);
      const size = numberOf(edge.size, "edge size", values);
      if (!(size > 0)) fail(CHECK_TEXTS.edgeSize);
      sizes.push(size);
      normal[side] = { kind: edge.kind, size };
    }
    out.edges = normal;
  }
  // Also without edges: a negative height is refused here, as the back end refuses it.
  if (sizes.reduce((a, b) => a + b, 0) > h + 0.000000001) fail(CHECK_TEXTS.edgesHeight(h));
  let corners: number | undefined;
  if (shape.corners !== undefined) {
    corners = numberOf(shape.corners, "corners", values);
    if (corners < 0) fail(CHECK_TEXTS.cornersNegative);
    out.corners = corners;
  }
  if (w > 0) {
    if (sizes.some((s) => !(s < w))) fail(CHECK_TEXTS.edgeWidth("edge size", w));
    if (corners !== undefined && !(corners < w)) fail(CHECK_TEXTS.edgeWidth("corners", w));
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Shapes

type Normal = Record<string, unknown>;

function numbersOf(shape: Normal, fields: readonly string[], values: DimensionValues, out: Normal) {
  for (const field of fields) if (shape[field] !== undefined) out[field] = numberOf(shape[field], field, values);
}

function subdivisionOf(shape: Normal, values: DimensionValues): number {
  if (shape.subdivision === undefined) return 0;
  const n = numberOf(shape.subdivision, "subdivision", values);
  if (n !== 0 && n !== 1 && n !== 2) fail(CHECK_TEXTS.subdivision);
  return n;
}

const CONTROL = /[\u0000-\u001f\u007f-\u009f]/;

/**
 * The shape with every number evaluated and the defaults filled; throws its sentence. A
 * group's parts are left as they are (the value check walks them itself).
 */
export function normalizedShape(shape: Shape, values: DimensionValues, palette?: readonly string[]): Shape {
  const s = shape as Normal;
  const kind = String(s.kind);
  const out: Normal = { kind };
  const vec = (field: string, n: number) => {
    if (s[field] !== undefined) out[field] = vectorOf(s[field], n, field, values);
  };
  const segments = () => {
    const n = segmentsOf(s, values);
    if (n !== undefined) out.segments = n;
  };
  switch (kind) {
    case "box": {
      vec("size", 3);
      const size = out.size as number[];
      out.bevel = s.bevel === undefined ? 0 : numberOf(s.bevel, "bevel", values);
      Object.assign(out, edgesOf(s, size[2]!, Math.min(size[0]!, size[1]!) / 2, values));
      if ((out.bevel as number) > 0 && (s.edges !== undefined || s.corners !== undefined))
        fail(CHECK_TEXTS.bevelOrEdges);
      break;
    }
    case "cylinder":
      numbersOf(s, ["radius", "height"], values, out);
      segments();
      Object.assign(out, edgesOf(s, out.height as number, out.radius as number, values));
      break;
    case "cone":
      numbersOf(s, ["r1", "r2", "height"], values, out);
      segments();
      break;
    case "sphere":
    case "halfsphere":
      numbersOf(s, ["radius"], values, out);
      break;
    case "ellipsoid":
      vec("radii", 3);
      break;
    case "torus":
      numbersOf(s, ["major", "minor"], values, out);
      break;
    case "capsule":
      vec("from", 3);
      vec("to", 3);
      numbersOf(s, ["radius"], values, out);
      break;
    case "extrude":
      out.outline = pointsOf(s.outline, "outline", 256, values);
      numbersOf(s, ["height"], values, out);
      Object.assign(out, edgesOf(s, out.height as number, 0, values));
      break;
    case "loft": {
      if (!Array.isArray(s.rings) || s.rings.length < 2 || s.rings.length > 48) fail(CHECK_TEXTS.loftRings);
      out.rings = s.rings.map((ring: unknown) => {
        const r = isObject(ring) ? ring : {};
        return { z: numberOf(r.z, "z", values), outline: pointsOf(r.outline, "outline", 128, values) };
      });
      out.subdivision = subdivisionOf(s, values);
      break;
    }
    case "revolve":
      out.profile = pointsOf(s.profile, "profile", 256, values);
      segments();
      break;
    case "sweep": {
      if (!Array.isArray(s.sections) || s.sections.length < 2 || s.sections.length > 64)
        fail(CHECK_TEXTS.sweepSections);
      out.sections = s.sections.map((section: unknown) => {
        const c = isObject(section) ? section : {};
        return { center: vectorOf(c.center, 3, "center", values), radius: numberOf(c.radius, "radius", values) };
      });
      out.subdivision = subdivisionOf(s, values);
      break;
    }
    case "wedge":
    case "roof":
      vec("size", 3);
      break;
    case "roundroof":
      vec("size", 3);
      segments();
      break;
    case "polygon": {
      out.sides = wholeOf(s.sides, "sides", 3, 64, values);
      numbersOf(s, ["radius", "height"], values, out);
      const w = (out.radius as number) * Math.cos(Math.PI / (out.sides as number));
      Object.assign(out, edgesOf(s, out.height as number, w, values));
      break;
    }
    case "star":
      out.points = wholeOf(s.points, "points", 3, 64, values);
      numbersOf(s, ["outer", "inner", "height"], values, out);
      Object.assign(out, edgesOf(s, out.height as number, 0, values));
      break;
    case "tube":
      numbersOf(s, ["radius", "wall", "height"], values, out);
      segments();
      Object.assign(out, edgesOf(s, out.height as number, (out.wall as number) / 2, values));
      break;
    case "pyramid": {
      numbersOf(s, ["height"], values, out);
      const hasBase = s.base !== undefined;
      const hasSides = s.sides !== undefined;
      const hasRadius = s.radius !== undefined;
      if (hasBase && !hasSides && !hasRadius) vec("base", 2);
      else if (!hasBase && hasSides && hasRadius) {
        out.sides = wholeOf(s.sides, "sides", 3, 64, values);
        numbersOf(s, ["radius"], values, out);
      } else fail(CHECK_TEXTS.pyramid);
      break;
    }
    case "paraboloid":
      numbersOf(s, ["radius", "height"], values, out);
      segments();
      break;
    case "gear":
      out.teeth = wholeOf(s.teeth, "teeth", 6, 200, values);
      numbersOf(s, ["module", "thickness"], values, out);
      if (s.pressure !== undefined) out.pressure = rangeOf(s.pressure, "pressure", 14.5, 30, " degrees", values);
      numbersOf(s, ["bore"], values, out);
      if (s.helix !== undefined) out.helix = rangeOf(s.helix, "helix", -45, 45, " degrees", values);
      numbersOf(s, ["backlash"], values, out);
      break;
    case "thread":
      if (s.internal !== undefined) {
        if (typeof s.internal !== "boolean") fail(CHECK_TEXTS.internal);
        out.internal = s.internal;
      }
      if (s.profile !== undefined) {
        if (s.profile !== "iso" && s.profile !== "trapezoid") fail(CHECK_TEXTS.threadProfile);
        out.profile = s.profile;
      }
      numbersOf(s, ["diameter", "length", "pitch"], values, out);
      if (s.clearance !== undefined) out.clearance = rangeOf(s.clearance, "clearance", 0, 1, " mm", values);
      if (s.starts !== undefined) out.starts = wholeOf(s.starts, "starts", 1, 8, values);
      segments();
      break;
    case "spring":
      if (s.ends !== undefined) {
        if (s.ends !== "ground" && s.ends !== "open") fail(CHECK_TEXTS.springEnds);
        out.ends = s.ends;
      }
      numbersOf(s, ["radius", "wire", "pitch"], values, out);
      out.turns = rangeOf(s.turns, "turns", 1, 100, "", values);
      segments();
      break;
    case "text": {
      const t = typeof s.text === "string" ? s.text.trim() : "";
      const n = codePoints(t);
      if (n < 1 || n > 60 || CONTROL.test(t)) fail(CHECK_TEXTS.text);
      out.text = t;
      if (s.font !== undefined) {
        if (typeof s.font !== "string" || !FONTS.includes(s.font)) fail(CHECK_TEXTS.font(text(s.font)));
        out.font = s.font;
      }
      if (s.align !== undefined && (typeof s.align !== "string" || !ALIGNMENTS.includes(s.align)))
        fail(CHECK_TEXTS.align(text(s.align)));
      out.align = s.align ?? "center";
      numbersOf(s, ["size", "depth"], values, out);
      Object.assign(out, edgesOf(s, out.depth as number, 0, values));
      break;
    }
    case "mesh":
      out.asset = s.asset;
      if (s.paint !== undefined) {
        const ids: unknown[] = Array.isArray(s.paint) ? s.paint : [];
        for (const id of ids) if (palette && !palette.includes(id as string)) fail(CHECK_TEXTS.paletteColor(text(id)));
        out.paint = s.paint;
      }
      break;
    case "profile":
      out.asset = s.asset;
      numbersOf(s, ["height"], values, out);
      vec("size", 2);
      Object.assign(out, edgesOf(s, out.height as number, 0, values));
      break;
    case "group":
      out.features = s.features;
      break;
    default:
      fail(CHECK_TEXTS.unsupported(kind));
  }
  return out as Shape;
}

// ---------------------------------------------------------------------------------------------
// Placement

/** The feature's scale on each axis (one number scales every axis). */
export function scaleOf(value: unknown, values: DimensionValues): number[] {
  if (value === undefined) return [1, 1, 1];
  const s = Array.isArray(value)
    ? vectorOf(value, 3, "scale", values)
    : [0, 0, 0].fill(numberOf(value, "scale", values));
  if (s.some((v) => !(Math.abs(v) >= 0.001 && Math.abs(v) <= 1000))) fail(CHECK_TEXTS.scale);
  return s;
}

/** The placement matrices (row-major) of a feature and its copies; throws the value sentences. */
export function featureInstances(feature: Feature, values: DimensionValues): Matrix[] {
  const at = feature.at === undefined ? [0, 0, 0] : vectorOf(feature.at, 3, "at", values);
  const rotate = feature.rotate === undefined ? [0, 0, 0] : vectorOf(feature.rotate, 3, "rotate", values);
  const s = scaleOf(feature.scale, values);
  const base = multiply(translation(at[0]!, at[1]!, at[2]!), multiply(rotation(rotate), scaling(s[0]!, s[1]!, s[2]!)));
  let copies = [base];
  if (feature.pattern !== undefined) copies = patternCopies(feature.pattern, base, values);
  const axes: string[] = Array.isArray(feature.mirror) ? [...(feature.mirror as string[])] : [];
  if (feature.mirrorX === true && !axes.includes("x")) axes.push("x");
  for (const axis of axes) {
    const flip = axis === "x" ? scaling(-1, 1, 1) : scaling(1, -1, 1);
    copies = [...copies, ...copies.map((m) => multiply(flip, m))];
  }
  return copies;
}

function patternCopies(pattern: unknown, base: Matrix, values: DimensionValues): Matrix[] {
  const p = isObject(pattern) ? pattern : {};
  const kind = p.kind;
  const fields = typeof kind === "string" && Object.hasOwn(PATTERN_FIELDS, kind) ? PATTERN_FIELDS[kind]! : null;
  if (!fields) fail(CHECK_TEXTS.patternKind(text(kind)));
  for (const key of Object.keys(p)) if (key !== "kind" && !fields.includes(key)) fail(CHECK_TEXTS.patternField(key));
  const copies: Matrix[] = [];
  if (kind === "linear") {
    const count = wholeOf(p.count, "pattern count", 1, 100, values, CHECK_TEXTS.patternCount);
    const step = vectorOf(p.step, 3, "step", values);
    for (let i = 0; i < count; i++) copies.push(multiply(translation(i * step[0]!, i * step[1]!, i * step[2]!), base));
  } else if (kind === "grid") {
    if (!Array.isArray(p.count) || p.count.length !== 2) fail(CHECK_TEXTS.vector("count", 2));
    const count = (p.count as unknown[]).map((n) => wholeOf(n, "grid count", 1, 50, values, CHECK_TEXTS.gridCount));
    const step = vectorOf(p.step, 2, "step", values);
    for (let r = 0; r < count[1]!; r++)
      for (let c = 0; c < count[0]!; c++) {
        const a = step[0]! * c;
        const b = step[1]! * r;
        const t =
          p.axes === "xz" ? translation(a, 0, b) : p.axes === "yz" ? translation(0, a, b) : translation(a, b, 0);
        copies.push(multiply(t, base));
      }
  } else {
    const count = wholeOf(p.count, "pattern count", 1, 100, values, CHECK_TEXTS.patternCount);
    const angle = p.angle === undefined ? 360 : numberOf(p.angle, "angle", values);
    const center = p.center === undefined ? [0, 0] : vectorOf(p.center, 2, "center", values);
    const between = Math.abs(Math.abs(angle) - 360) <= 0.000000001 || count === 1 ? angle / count : angle / (count - 1);
    const [cx, cy] = [center[0]!, center[1]!];
    for (let i = 0; i < count; i++) {
      const turn = multiply(translation(cx, cy, 0), multiply(rotationZ(i * between), translation(-cx, -cy, 0)));
      copies.push(multiply(turn, base));
    }
  }
  return copies;
}

// ---------------------------------------------------------------------------------------------
// Value check

/** The current value of each dimension of a recipe. */
export function dimensionValues(recipe: Recipe): Record<string, number> {
  const out: Record<string, number> = {};
  for (const p of recipe.parameters ?? []) if (typeof p.value === "number") out[p.id] = p.value;
  return out;
}

function valueOfFeature(feature: Feature, values: DimensionValues, palette: readonly string[]): void {
  try {
    if (feature.op === "blend") {
      const voxel = numberOf(feature.voxel, "voxel", values);
      const smooth = feature.smooth === undefined ? 6 : Math.round(numberOf(feature.smooth, "smooth", values));
      if (!(voxel >= 0.1 && voxel <= 5) || !(smooth >= 0 && smooth <= 30)) fail(CHECK_TEXTS.blend);
    } else {
      featureInstances(feature, values);
      normalizedShape(feature.shape!, values, palette);
    }
    if (feature.color !== undefined && !palette.includes(feature.color)) fail(CHECK_TEXTS.paletteColor(feature.color));
  } catch (error) {
    if (error instanceof RecipeCheckError) fail(CHECK_TEXTS.feature(feature.id, error.message));
    throw error;
  }
  if (feature.shape?.kind === "group") {
    for (const part of feature.shape.features ?? []) {
      try {
        valueOfFeature(part, values, palette);
      } catch (error) {
        if (!(error instanceof RecipeCheckError)) throw error;
        const inner = error.message.startsWith("Feature ") ? error.message.slice("Feature ".length) : error.message;
        fail(CHECK_TEXTS.featureInGroup(feature.id, inner));
      }
    }
  }
}

/** The first problem of the recipe as one sentence, or null when the back end should take it. */
export function checkRecipe(recipe: Recipe): string | null {
  const structure = structureOfRecipe(recipe);
  if (structure) return structure;
  const values = dimensionValues(recipe);
  const palette = effectivePalette(recipe).map((f) => f.id);
  try {
    for (const feature of recipe.features ?? []) valueOfFeature(feature, values, palette);
  } catch (error) {
    if (error instanceof RecipeCheckError) return error.message;
    throw error;
  }
  return null;
}
