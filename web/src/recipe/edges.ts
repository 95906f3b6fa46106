// The edges of a shape: which kinds have rims and corners, the figure the editor draws, how much
// room a rim has, and the shape after a rim, corner or bevel change.
import { scalarValue, type DimensionValues } from "./expression";
import type { Shape } from "./types";

export type Rim = "top" | "bottom";
export type RimKind = "sharp" | "fillet" | "chamfer";
export type EdgeFigure = "box" | "round" | "prism";

export interface EdgeInfo {
  figure: EdgeFigure;
  corners: boolean;
  /** The height the two rims share, when it can be evaluated. */
  height: number | null;
  /** The largest room across, when the kind has one and it can be evaluated. */
  half: number | null;
}

export const EDGE_TEXTS = {
  heading: "Edges",
  all: "All edges",
  allTip: "Rounds every edge of the box with this radius",
  allVerb: "Round every edge of",
  separately: "Finish rims and corners separately",
  separatelyTip: "Stop rounding every edge",
  separatelyDetail: "then finish the top rim, the bottom rim and the corners one by one",
  separatelyVerb: "Finish the rims separately on",
  rim: { top: "Top rim", bottom: "Bottom rim" } as Record<Rim, string>,
  rimTip: {
    top: "The edges around the top face: a fillet is nicer to hold",
    bottom:
      "The edges around the face on the bed: a small chamfer keeps the first layers from bulging out (elephant’s foot)",
  } as Record<Rim, string>,
  kinds: [
    { value: "sharp", label: "Sharp", title: "A plain square edge" },
    { value: "fillet", label: "Fillet", title: "Rounded" },
    { value: "chamfer", label: "Chamfer", title: "Beveled at 45°" },
  ] as const,
  noRoom: (other: Rim) => `No room: the ${other} rim takes the whole height`,
  verb: { sharp: "Sharpen", fillet: "Round", chamfer: "Chamfer" } as Record<RimKind, string>,
  radius: "Radius",
  radiusHint: (t: Rim) => `The ${t} fillet’s radius`,
  size: "Size",
  sizeHint: (t: Rim) => `How far the ${t} chamfer cuts in, and down`,
  tooTall: (h: number) => `The top and bottom rims together can be at most the height, ${h.toFixed(2)} mm.`,
  resizeVerb: (t: Rim) => `Resize the ${t} rim of`,
  corners: "Corners",
  cornersHint: "Rounds the upright edges, the outline’s corners; 0 keeps them sharp",
  cornersVerb: "Round the corners of",
} as const;

const v = (x: unknown, values: DimensionValues) => scalarValue(x, values);
const down = (n: number) => Math.floor(n * 100 + 1e-9) / 100;

/** The kind's edges, or null when it has none. */
export function edgeInfo(shape: Shape, values: DimensionValues): EdgeInfo | null {
  const height = (key: string) => v(shape[key], values);
  switch (shape.kind) {
    case "box": {
      const size = Array.isArray(shape.size) ? shape.size.map((s) => v(s, values)) : [];
      const [x, y, z] = [size[0] ?? null, size[1] ?? null, size[2] ?? null];
      return { figure: "box", corners: true, height: z, half: x !== null && y !== null ? Math.min(x, y) / 2 : null };
    }
    case "cylinder":
      return { figure: "round", corners: false, height: height("height"), half: v(shape.radius, values) };
    case "tube": {
      const wall = v(shape.wall, values);
      return { figure: "round", corners: false, height: height("height"), half: wall === null ? null : wall / 2 };
    }
    case "polygon": {
      const r = v(shape.radius, values);
      const n = v(shape.sides, values);
      const half = r !== null && n !== null ? r * Math.cos(Math.PI / Math.round(n)) : null;
      return { figure: "prism", corners: true, height: height("height"), half };
    }
    case "extrude":
    case "star":
    case "profile":
      return { figure: "prism", corners: true, height: height("height"), half: null };
    case "text":
      return { figure: "prism", corners: false, height: height("depth"), half: null };
    default:
      return null;
  }
}

/** The stored rim, or null when sharp. */
export function rimOf(shape: Shape, t: Rim): { kind: "fillet" | "chamfer"; size: unknown } | null {
  const edges = shape.edges as Record<string, { kind?: unknown; size?: unknown }> | undefined;
  const e = edges && typeof edges === "object" ? edges[t] : undefined;
  if (!e || (e.kind !== "fillet" && e.kind !== "chamfer")) return null;
  return { kind: e.kind, size: e.size };
}

const other = (t: Rim): Rim => (t === "top" ? "bottom" : "top");

/** The size a rim starts at when it is first set: 0 when there is no room for it. */
export function defaultRim(shape: Shape, t: Rim, info: EdgeInfo, values: DimensionValues): number {
  let size = t === "top" ? 1 : 0.5;
  if (shape.kind === "text") {
    const letters = v(shape.size, values);
    if (letters !== null) size = Math.min(size, Math.max(0.1, Math.round(letters * 0.4) / 10));
  }
  if (info.half !== null) size = Math.min(size, info.half / 2);
  if (info.height !== null) {
    const o = rimOf(shape, other(t));
    const taken = o ? (v(o.size, values) ?? 0) : 0;
    size = Math.min(size, info.height - taken);
  }
  return Math.max(0, down(size));
}

/** The largest rim or corner size, when the room across is known and positive. */
export function largestRim(info: EdgeInfo): number | undefined {
  return info.half !== null && info.half > 0 ? down(info.half - 0.01) : undefined;
}

/** The largest bevel of a box, when its three sizes are known. */
export function largestBevel(shape: Shape, values: DimensionValues): number | undefined {
  if (!Array.isArray(shape.size) || shape.size.length !== 3) return undefined;
  const s = shape.size.map((x) => v(x, values));
  return s.every((x) => x !== null) ? Math.min(...(s as number[])) / 2 - 0.01 : undefined;
}

/** Refuses a rim size that leaves the two rims taller than the shape. */
export function rimCheck(shape: Shape, t: Rim, info: EdgeInfo, values: DimensionValues) {
  return (value: unknown): string | null => {
    const n = v(value, values);
    if (n === null || info.height === null) return null;
    const o = rimOf(shape, other(t));
    const taken = o ? (v(o.size, values) ?? 0) : 0;
    return n + taken > info.height + 1e-9 ? EDGE_TEXTS.tooTall(info.height) : null;
  };
}

const without = (shape: Shape, ...keys: string[]): Shape => {
  const out = { ...shape };
  for (const k of keys) delete out[k];
  return out;
};

/** The shape with rim t made sharp, a fillet or a chamfer, keeping a set size or taking the default. */
export function withRim(shape: Shape, t: Rim, kind: RimKind, values: DimensionValues): Shape {
  const info = edgeInfo(shape, values);
  const edges = { ...((shape.edges as Record<string, unknown> | undefined) ?? {}) };
  if (kind === "sharp") delete edges[t];
  else {
    const size = rimOf(shape, t)?.size ?? (info ? defaultRim(shape, t, info, values) : 1);
    edges[t] = { kind, size };
  }
  const out = Object.keys(edges).length ? { ...shape, edges } : without(shape, "edges");
  return shape.kind === "box" && kind !== "sharp" ? without(out, "bevel") : out;
}

/** The shape with rim t's size changed. */
export function withRimSize(shape: Shape, t: Rim, size: unknown): Shape {
  const rim = rimOf(shape, t);
  if (!rim) return shape;
  return { ...shape, edges: { ...(shape.edges as Record<string, unknown>), [t]: { kind: rim.kind, size } } };
}

/** The shape with its corner radius changed: 0 removes it, and on a box a radius ends the bevel. */
export function withCorners(shape: Shape, corners: unknown, values: DimensionValues): Shape {
  if (v(corners, values) === 0) return without(shape, "corners");
  const out = { ...shape, corners };
  return shape.kind === "box" ? without(out, "bevel") : out;
}

/** The box with every edge rounded: a radius above 0 takes the place of rims and corners. */
export function withBevel(shape: Shape, bevel: unknown, values: DimensionValues): Shape {
  const n = v(bevel, values);
  if (n === 0) return without(shape, "bevel");
  return n !== null && n > 0 ? { ...without(shape, "edges", "corners"), bevel } : { ...shape, bevel };
}
