// Where alignment pins go across a cut: the object is sliced just below and just above the cut,
// and each pin takes the middle of the widest solid span both slices share near its spot.
import type { DecodedModel } from "../model/types";
import { IDENTITY, type M3, type V3 } from "./matrix";

/** The pins across a cut: their size, the gap around them, and where each goes. */
export interface Pins {
  diameter: number;
  length: number;
  clearance: number;
  at: { point: V3; color: string | null }[];
}

interface Segment {
  u0: number;
  v0: number;
  u1: number;
  v1: number;
  region: number;
}

export interface Slice {
  /** The plane's two other axes, u first. */
  u: number;
  v: number;
  segments: Segment[];
  min: number;
  max: number;
}

/** The segments where the object's triangles cross the plane `axis` = `at`, in (u, v). */
export function slice(
  model: DecodedModel,
  object: number,
  axis: number,
  at: number,
  move: { r: M3; t: V3 } = { r: IDENTITY, t: [0, 0, 0] },
  u?: number,
): Slice {
  const others = [0, 1, 2].filter((a) => a !== axis);
  const raw: { a: V3; b: V3; region: number }[] = [];
  const lo: V3 = [Infinity, Infinity, Infinity];
  const hi: V3 = [-Infinity, -Infinity, -Infinity];
  const { r: m, t: shift } = move;
  model.regions.forEach((region, ri) => {
    if (region.object !== object) return;
    const src = region.positions;
    const ix = region.indices;
    // The moved positions once per region: the triangles share their vertices about six times.
    const p = new Float64Array(src.length);
    for (let v = 0; v < src.length; v += 3) {
      const x = src[v]!,
        y = src[v + 1]!,
        z = src[v + 2]!;
      p[v] = m[0] * x + m[1] * y + m[2] * z + shift[0];
      p[v + 1] = m[3] * x + m[4] * y + m[5] * z + shift[1];
      p[v + 2] = m[6] * x + m[7] * y + m[8] * z + shift[2];
    }
    const corner = [0, 0, 0];
    for (let t = 0; t < ix.length; t += 3) {
      for (let e = 0; e < 3; e++) corner[e] = 3 * ix[t + e]!;
      // Quick reject: all three corners on one side of the plane.
      const a0 = p[corner[0]! + axis]! - at,
        a1 = p[corner[1]! + axis]! - at,
        a2 = p[corner[2]! + axis]! - at;
      if ((a0 < 0 && a1 < 0 && a2 < 0) || (a0 >= 0 && a1 >= 0 && a2 >= 0)) continue;
      const hits: V3[] = [];
      for (let e = 0; e < 3; e++) {
        const a = corner[e]!,
          b = corner[(e + 1) % 3]!;
        const da = p[a + axis]! - at,
          db = p[b + axis]! - at;
        if ((da < 0 && db >= 0) || (db < 0 && da >= 0)) {
          const f = da / (da - db);
          hits.push([
            p[a]! + f * (p[b]! - p[a]!),
            p[a + 1]! + f * (p[b + 1]! - p[a + 1]!),
            p[a + 2]! + f * (p[b + 2]! - p[a + 2]!),
          ]);
        }
      }
      if (hits.length !== 2) continue;
      raw.push({ a: hits[0]!, b: hits[1]!, region: ri });
      for (const h of hits)
        for (let k = 0; k < 3; k++) {
          lo[k] = Math.min(lo[k]!, h[k]!);
          hi[k] = Math.max(hi[k]!, h[k]!);
        }
    }
  });
  const [p, q] = others as [number, number];
  const uAxis = u ?? (hi[p]! - lo[p]! >= hi[q]! - lo[q]! ? p : q);
  const vAxis = uAxis === p ? q : p;
  return {
    u: uAxis,
    v: vAxis,
    segments: raw.map((s) => ({
      u0: s.a[uAxis]!,
      v0: s.a[vAxis]!,
      u1: s.b[uAxis]!,
      v1: s.b[vAxis]!,
      region: s.region,
    })),
    min: raw.length ? lo[uAxis]! : 0,
    max: raw.length ? hi[uAxis]! : 0,
  };
}

export interface Span {
  from: number;
  to: number;
  region: number;
}

/** Inside spans along a line of the slice: u = value (spans in v) or, with `alongU`, v = value. */
export function spans(s: Slice, value: number, alongU = false): Span[] {
  const hits: { at: number; region: number }[] = [];
  for (const g of s.segments) {
    const [a0, a1, b0, b1] = alongU ? [g.v0, g.v1, g.u0, g.u1] : [g.u0, g.u1, g.v0, g.v1];
    if ((a0 < value && a1 >= value) || (a1 < value && a0 >= value)) {
      const f = (value - a0) / (a1 - a0);
      hits.push({ at: b0 + f * (b1 - b0), region: g.region });
    }
  }
  hits.sort((a, b) => a.at - b.at);
  const out: Span[] = [];
  for (let i = 0; i + 1 < hits.length; i += 2)
    out.push({ from: hits[i]!.at, to: hits[i + 1]!.at, region: hits[i]!.region });
  return out;
}

/** Where the spans of both slices overlap; the region is the lower slice's. */
export function common(low: Span[], high: Span[]): Span[] {
  const out: Span[] = [];
  for (const a of low)
    for (const b of high) {
      const from = Math.max(a.from, b.from),
        to = Math.min(a.to, b.to);
      if (to > from) out.push({ from, to, region: a.region });
    }
  return out;
}

export interface Spot {
  point: V3;
  color: string | null;
  fit: number;
  good: boolean;
  /** Where along the slices' common u range the spot lies, 0 to 1. */
  fraction: number;
}

/**
 * Pin spots across the cut `axis` = `at`: spread evenly over the slices' common u range (or at
 * the given fractions of it), each moved (unless `fixed`) to the nearby fraction where the pin
 * sits best.
 */
export function pinSpots(
  model: DecodedModel,
  object: number,
  axis: number,
  at: number,
  pins: Pick<Pins, "diameter" | "clearance">,
  count: number,
  move?: { r: M3; t: V3 },
  fixed = false,
  fractions?: readonly number[],
): Spot[] {
  const below = slice(model, object, axis, at - 0.05, move);
  const above = slice(model, object, axis, at + 0.05, move, below.u);
  const uMin = Math.max(below.min, above.min);
  const uMax = Math.min(below.max, above.max);
  const need = pins.diameter / 2 + pins.clearance + 0.8;
  const at_ = (f: number) => {
    const u = uMin + f * (uMax - uMin);
    const across = common(spans(below, u), spans(above, u));
    if (!across.length) return null;
    const best = across.reduce((a, b) => (b.to - b.from > a.to - a.from ? b : a));
    const v = (best.from + best.to) / 2;
    const along = common(spans(below, v, true), spans(above, v, true)).find((s) => s.from <= u && u <= s.to);
    const end = along ? Math.min(u - along.from, along.to - u) : 0;
    return { u, v, f, region: best.region, fit: Math.min((best.to - best.from) / 2, end) / need };
  };
  const out: Spot[] = [];
  for (let i = 1; i <= count; i++) {
    const f = fractions?.[i - 1] ?? i / (count + 1);
    let chosen = at_(f);
    if (!fixed) {
      let score = -Infinity;
      for (let k = -8; k <= 8; k++) {
        const shift = (k / 8) * (0.45 / (count + 1));
        const g = Math.min(0.98, Math.max(0.02, f + shift));
        const spot = at_(g);
        if (!spot) continue;
        const s = Math.min(spot.fit, 1.5) - Math.abs(shift);
        if (s > score) {
          score = s;
          chosen = spot;
        }
      }
    }
    if (!chosen) continue;
    const point: V3 = [0, 0, 0];
    point[axis] = at;
    point[below.u] = chosen.u;
    point[below.v] = chosen.v;
    const filament = model.regions[chosen.region]!.filament;
    out.push({
      point,
      color: model.palette[filament]?.id ?? null,
      fit: chosen.fit,
      good: chosen.fit >= 1,
      fraction: chosen.f,
    });
  }
  return out;
}
