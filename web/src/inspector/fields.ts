// The shape fields the inspector shows per shape kind: units, limits (some computed from the
// shape's other fields), steps, fallbacks, headings, hints and the verbs of their edit labels.
import { threadPitch } from "../recipe/check";
import { scalarValue, type DimensionValues } from "../recipe/expression";
import type { Shape } from "../recipe/types";

/** A number the shape's other fields decide, or none when they cannot be evaluated. */
export type Rule = (shape: Shape, values: DimensionValues) => number | undefined;

export interface FieldDef {
  key: string;
  label: string;
  unit?: "mm" | "°";
  /** The number of components of a vector field (X, Y, Z). */
  vector?: number;
  min?: number | Rule;
  max?: number | Rule;
  integer?: boolean;
  step?: number;
  fallback?: number | Rule;
  group?: string;
  hint?: string;
  verb?: string;
}

const value = (shape: Shape, key: string, values: DimensionValues): number | undefined => {
  const v = shape[key] === undefined ? undefined : scalarValue(shape[key], values);
  return v === null || v === undefined || !Number.isFinite(v) ? undefined : v;
};
const atLeast0 = (n: number) => Math.max(0, n);
const round3 = (n: number) => Math.round(n * 1000) / 1000;

const SIDES: FieldDef = {
  key: "segments",
  label: "Sides",
  integer: true,
  min: 8,
  max: 256,
  fallback: 96,
  step: 1,
  hint: "How many flat sides go around: more is smoother, and slower to build",
};
const HEIGHT: FieldDef = { key: "height", label: "Height", unit: "mm", min: 0.01 };
const SIZE: FieldDef = { key: "size", label: "Size", unit: "mm", vector: 3, min: 0.01, verb: "Resize" };
const radius = (label = "Radius", hint?: string): FieldDef => ({ key: "radius", label, unit: "mm", min: 0.01, hint });

export const FIELD_TABLE: Readonly<Record<string, readonly FieldDef[]>> = {
  box: [SIZE],
  cylinder: [radius(), HEIGHT, SIDES],
  cone: [
    { key: "r1", label: "Bottom radius", unit: "mm", min: 0 },
    { key: "r2", label: "Top radius", unit: "mm", min: 0, hint: "0 for a point" },
    HEIGHT,
    SIDES,
  ],
  sphere: [radius()],
  ellipsoid: [{ key: "radii", label: "Radii", unit: "mm", vector: 3, min: 0.01 }],
  torus: [
    { key: "major", label: "Ring radius", unit: "mm", min: 0.01, hint: "From the center to the middle of the tube" },
    {
      key: "minor",
      label: "Tube radius",
      unit: "mm",
      min: 0.01,
      max: (s, v) => {
        const major = value(s, "major", v);
        return major === undefined ? undefined : atLeast0(round3(major - 0.01));
      },
    },
  ],
  capsule: [
    { key: "from", label: "From", unit: "mm", vector: 3, verb: "Reshape" },
    { key: "to", label: "To", unit: "mm", vector: 3, verb: "Reshape" },
    radius(),
  ],
  extrude: [HEIGHT],
  revolve: [SIDES],
  loft: [{ key: "subdivision", label: "Smoothing", integer: true, min: 0, max: 2, fallback: 0 }],
  sweep: [{ key: "subdivision", label: "Smoothing", integer: true, min: 0, max: 2, fallback: 0 }],
  text: [
    { key: "size", label: "Size", unit: "mm", min: 0.5, hint: "Letter size: capitals are about 0.7 × this tall" },
    {
      key: "depth",
      label: "Depth",
      unit: "mm",
      min: 0.01,
      hint: "How far the letters stand out (or cut in), centered on the position",
    },
  ],
  wedge: [SIZE],
  roof: [SIZE],
  roundroof: [SIZE, SIDES],
  halfsphere: [radius()],
  polygon: [
    { key: "sides", label: "Sides", integer: true, min: 3, max: 64 },
    radius("Radius", "From the center to a corner"),
    HEIGHT,
  ],
  star: [
    { key: "points", label: "Points", integer: true, min: 3, max: 64 },
    { key: "outer", label: "Outer radius", unit: "mm", min: 0.01, hint: "To the tips" },
    {
      key: "inner",
      label: "Inner radius",
      unit: "mm",
      min: 0.01,
      max: (s, v) => {
        const outer = value(s, "outer", v);
        return outer === undefined ? undefined : round3(outer - 0.01);
      },
      hint: "To the notches between the tips",
    },
    HEIGHT,
  ],
  tube: [
    radius("Outer radius"),
    {
      key: "wall",
      label: "Wall",
      unit: "mm",
      min: 0.01,
      max: (s, v) => {
        const r = value(s, "radius", v);
        return r === undefined ? undefined : round3(r - 0.01);
      },
      step: 0.2,
      hint: "Wall thickness: 1.2 mm or more prints well",
    },
    HEIGHT,
    SIDES,
  ],
  pyramid: [HEIGHT],
  paraboloid: [radius("Base radius"), HEIGHT, SIDES],
  gear: [
    { key: "teeth", label: "Teeth", integer: true, min: 6, max: 200, group: "Size" },
    {
      key: "module",
      label: "Module",
      unit: "mm",
      min: 0.1,
      step: 0.1,
      group: "Size",
      hint: "Tooth size: the pitch diameter is module × teeth. Gears that mesh share it; print 1 or more",
    },
    { key: "thickness", label: "Thickness", unit: "mm", min: 0.01, group: "Size" },
    {
      key: "pressure",
      label: "Pressure",
      unit: "°",
      min: 14.5,
      max: 30,
      step: 0.5,
      fallback: 20,
      group: "Teeth",
      hint: "The pressure angle: steeper teeth are stronger; gears that mesh share it (20° is standard)",
    },
    {
      key: "helix",
      label: "Helix",
      unit: "°",
      min: -45,
      max: 45,
      step: 5,
      fallback: 0,
      group: "Teeth",
      hint: "Twisted teeth run quieter; + is right-handed, and its partner takes the opposite angle",
    },
    {
      key: "backlash",
      label: "Backlash",
      unit: "mm",
      min: 0,
      step: 0.05,
      fallback: 0.1,
      max: (s, v) => {
        const m = value(s, "module", v);
        return m === undefined ? undefined : round3(m / 2 - 0.001);
      },
      group: "Teeth",
      hint: "How much thinner each tooth is, for play between printed gears",
    },
    {
      key: "bore",
      label: "Bore",
      unit: "mm",
      min: 0,
      step: 0.5,
      fallback: 0,
      max: (s, v) => {
        const m = value(s, "module", v);
        const t = value(s, "teeth", v);
        if (m === undefined || t === undefined) return undefined;
        return atLeast0(round3(2 * ((m * Math.round(t)) / 2 - 1.25 * m) - 1.01));
      },
      group: "Hole",
      hint: "The axle hole’s diameter; 0 for none",
    },
  ],
  thread: [
    {
      key: "diameter",
      label: "Diameter",
      unit: "mm",
      min: 0.5,
      step: 0.5,
      group: "Size",
      hint: "The nominal size: 8 for M8",
    },
    {
      key: "pitch",
      label: "Pitch",
      unit: "mm",
      min: 0.2,
      step: 0.05,
      max: (s, v) => {
        const d = value(s, "diameter", v);
        return d === undefined ? undefined : d / 2;
      },
      fallback: (s, v) => threadPitch(value(s, "diameter", v) ?? 8, s.profile === "trapezoid" ? "trapezoid" : "iso"),
      group: "Size",
      hint: "From one thread to the next; ISO coarse unless set",
    },
    { key: "length", label: "Length", unit: "mm", min: 0.01, group: "Size" },
    {
      key: "clearance",
      label: "Clearance",
      unit: "mm",
      min: 0,
      max: 1,
      step: 0.05,
      fallback: (s) => (s.internal === true ? 0.3 : 0),
      group: "Fit",
      hint: "Play on the diameter: holes get wider, rods thinner. 0.2–0.4 mm suits printed parts",
    },
    {
      key: "starts",
      label: "Starts",
      integer: true,
      min: 1,
      max: 8,
      fallback: 1,
      group: "Fit",
      hint: "Threads wound side by side: each turn advances starts × pitch (fast-opening lids)",
    },
  ],
  spring: [
    { key: "radius", label: "Coil radius", unit: "mm", min: 0.01, hint: "From the axis to the middle of the wire" },
    {
      key: "wire",
      label: "Wire",
      unit: "mm",
      min: 0.01,
      step: 0.1,
      max: (s, v) => {
        const r = value(s, "radius", v);
        return r === undefined ? undefined : round3(2 * r - 0.01);
      },
      hint: "Wire diameter",
    },
    {
      key: "pitch",
      label: "Pitch",
      unit: "mm",
      step: 0.5,
      min: (s, v) => {
        const w = value(s, "wire", v);
        return w === undefined ? 0.01 : round3(1.1 * w);
      },
      hint: "Rise per turn: at least 1.1 × the wire, with a 0.6 mm gap or more to print",
    },
    { key: "turns", label: "Turns", min: 1, max: 100, step: 0.5 },
  ],
  profile: [HEIGHT],
};

export interface ResolvedField extends Omit<FieldDef, "min" | "max" | "fallback"> {
  min?: number;
  max?: number;
  fallback: number;
  step: number;
  verb: string;
}

/** The shape's fields with their rules evaluated against the shape and the dimensions. */
export function shapeFields(shape: Shape, values: DimensionValues): ResolvedField[] {
  const rule = (r: number | Rule | undefined) => (typeof r === "function" ? r(shape, values) : r);
  return (FIELD_TABLE[shape.kind] ?? []).map((def) => ({
    ...def,
    min: rule(def.min),
    max: rule(def.max),
    fallback: rule(def.fallback) ?? 0,
    step: def.step ?? 1,
    verb: def.verb ?? `Set ${def.label.toLowerCase()} of`,
  }));
}

/** The facts line under the fields, or null when it cannot be computed. */
export function shapeFacts(shape: Shape, values: DimensionValues): string | null {
  const v = (key: string) => value(shape, key, values);
  const two = (n: number) => n.toFixed(2);
  switch (shape.kind) {
    case "gear": {
      const m = v("module");
      const t = v("teeth");
      if (m === undefined || t === undefined) return null;
      return `Pitch Ø ${two(m * Math.round(t))} mm · outside Ø ${two(m * (Math.round(t) + 2))} mm`;
    }
    case "polygon": {
      const r = v("radius");
      const n = v("sides");
      if (r === undefined || n === undefined) return null;
      return `${two(2 * r * Math.cos(Math.PI / Math.round(n)))} mm across the flats`;
    }
    case "spring": {
      const turns = v("turns");
      const pitch = v("pitch");
      const wire = v("wire");
      if (turns === undefined || pitch === undefined || wire === undefined) return null;
      const tall = shape.ends === "open" ? turns * pitch + wire : (turns - 1) * pitch + wire;
      return `${two(tall)} mm tall`;
    }
    case "thread": {
      const d = v("diameter");
      if (d === undefined) return null;
      return shape.internal === true
        ? `Cuts a threaded hole for an M${d} bolt, reaching 0.5 mm past both ends`
        : `An M${d} threaded rod with chamfered ends`;
    }
    default:
      return null;
  }
}

// ---- the thread picker ----------------------------------------------------------------------

export const THREAD_SIZES: readonly number[] = [2, 2.5, 3, 4, 5, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24];

/** The standard size the thread shows as chosen, or null for "Custom". */
export function standardThread(shape: Shape, values: DimensionValues): number | null {
  const d = value(shape, "diameter", values);
  if (d === undefined || !THREAD_SIZES.includes(d) || shape.profile === "trapezoid") return null;
  if (shape.pitch !== undefined) {
    const p = value(shape, "pitch", values);
    if (p === undefined || Math.abs(p - threadPitch(d)) > 1e-9) return null;
  }
  return d;
}

// ---- the text editor ------------------------------------------------------------------------

export const TEXT_TEXTS = {
  empty: "Type at least one letter.",
  long: "Use at most 60 characters.",
} as const;

export function textProblem(text: string): string | null {
  if (!text.trim()) return TEXT_TEXTS.empty;
  if ([...text].length > 60) return TEXT_TEXTS.long;
  return null;
}
