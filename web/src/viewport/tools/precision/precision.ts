// The workplane and measure tools' arithmetic: the frame a click on a face sets, where a measure
// point snaps (corners, edge middles, face middles of the hit triangle's flat face), and the
// measurement's readout with the angle between the faces. Pure: the model is passed in.
import type { DecodedModel } from "../../../model/types";
import type { Vec3 } from "../../stage/camera";
import type { Frame } from "../../../model/frame";

const sub = (a: Vec3, b: Vec3): Vec3 => [a[0] - b[0], a[1] - b[1], a[2] - b[2]];
const add = (a: Vec3, b: Vec3): Vec3 => [a[0] + b[0], a[1] + b[1], a[2] + b[2]];
const mul = (a: Vec3, s: number): Vec3 => [a[0] * s, a[1] * s, a[2] * s];
const dot = (a: Vec3, b: Vec3) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
const cross = (a: Vec3, b: Vec3): Vec3 => [
  a[1] * b[2] - a[2] * b[1],
  a[2] * b[0] - a[0] * b[2],
  a[0] * b[1] - a[1] * b[0],
];
const unit = (a: Vec3): Vec3 => {
  const l = Math.hypot(...a);
  return l > 0 ? mul(a, 1 / l) : a;
};
const round = (v: number, digits: number) => {
  const f = 10 ** digits;
  const r = Math.round(v * f) / f;
  return r === 0 ? 0 : r;
};

/**
 * The workplane on a face: z the normal; x the part's axis least aligned with it, laid into the
 * plane (else the world's x laid in when the face is nearly level, else world z × the normal).
 */
export function workplaneAt(point: Vec3, normal: Vec3, partAxes: readonly Vec3[]): Frame {
  const z = unit(normal);
  let hint = partAxes[0] ?? [1, 0, 0];
  let least = Infinity;
  for (const a of partAxes) {
    const d = Math.abs(dot(unit(a), z));
    if (d < least - 1e-12) {
      least = d;
      hint = unit(a);
    }
  }
  const lay = (v: Vec3) => sub(v, mul(z, dot(v, z)));
  let x: Vec3;
  const laid = lay(hint);
  if (Math.hypot(...laid) > 0.7) x = unit(laid);
  else if (Math.abs(z[2]) > 0.9) x = unit(lay([1, 0, 0]));
  else x = unit(cross([0, 0, 1], z));
  const y = cross(z, x);
  const r9 = (v: Vec3) => v.map((c) => round(c, 9)) as Vec3;
  return { origin: point.map((c) => round(c, 3)) as Vec3, x: r9(x), y: r9(y), z: r9(z) };
}

export type MeasureSnap = "vertex" | "edge" | "face" | "point";

export const SNAP_LABELS: Record<MeasureSnap, string | null> = {
  vertex: "Corner",
  edge: "Edge middle",
  face: "Face middle",
  point: null,
};

export interface MeasurePoint {
  at: Vec3;
  normal: Vec3 | null;
  snap: MeasureSnap;
  feature: string | null;
}

function corners(model: DecodedModel, region: number, t: number): Vec3[] {
  const r = model.regions[region]!;
  return [0, 1, 2].map((k) => {
    const v = r.indices[3 * t + k]! * 3;
    return [r.positions[v]!, r.positions[v + 1]!, r.positions[v + 2]!] as Vec3;
  });
}

const normalOf = (c: Vec3[]): Vec3 => unit(cross(sub(c[1]!, c[0]!), sub(c[2]!, c[0]!)));
const key = (p: Vec3) => p.map((v) => Math.round(v * 1e5)).join(",");

/**
 * The flat face around a triangle: the triangles reached through shared corners that lie in its
 * plane (normals within 0.9999, within 0.001 of the plane), at most 20,000; their area-weighted
 * centroid and the edges of the hit triangle that no coplanar neighbour shares.
 */
export function flatFace(
  model: DecodedModel,
  region: number,
  t: number,
): { centroid: Vec3; outerEdges: [Vec3, Vec3][] } {
  const r = model.regions[region]!;
  const count = r.indices.length / 3;
  const base = corners(model, region, t);
  const n = normalOf(base);
  const d = dot(n, base[0]!);
  const byCorner = new Map<string, number[]>();
  for (let i = 0; i < count; i++)
    for (const c of corners(model, region, i)) {
      const k = key(c);
      const list = byCorner.get(k);
      if (list) list.push(i);
      else byCorner.set(k, [i]);
    }
  const coplanar = (i: number) => {
    const c = corners(model, region, i);
    const m = normalOf(c);
    return dot(m, n) > 0.9999 && c.every((p) => Math.abs(dot(n, p) - d) <= 0.001);
  };
  const seen = new Set<number>([t]);
  const queue = [t];
  let area = 0;
  let centroid: Vec3 = [0, 0, 0];
  while (queue.length && seen.size <= 20000) {
    const i = queue.shift()!;
    const c = corners(model, region, i);
    const a = Math.hypot(...cross(sub(c[1]!, c[0]!), sub(c[2]!, c[0]!))) / 2;
    area += a;
    centroid = add(centroid, mul(add(add(c[0]!, c[1]!), c[2]!), a / 3));
    for (const p of c)
      for (const j of byCorner.get(key(p)) ?? []) {
        if (seen.has(j) || !coplanar(j)) continue;
        seen.add(j);
        queue.push(j);
      }
  }
  const outerEdges: [Vec3, Vec3][] = [];
  for (let e = 0; e < 3; e++) {
    const a = base[e]!;
    const b = base[(e + 1) % 3]!;
    const shared = (byCorner.get(key(a)) ?? []).some(
      (j) =>
        j !== t && (byCorner.get(key(b)) ?? []).includes(j) && dot(normalOf(corners(model, region, j)), n) > 0.9999,
    );
    if (!shared) outerEdges.push([a, b]);
  }
  return { centroid: area > 0 ? mul(centroid, 1 / area) : base[0]!, outerEdges };
}

/** Where a measure point snaps near the pointer: rank × 100 + pixels, corners first. */
export function snapMeasure(
  hit: { point: Vec3; normal: Vec3; region: number; triangle: number; feature: string | null },
  model: DecodedModel,
  project: (p: Vec3) => [number, number] | null,
  pointer: [number, number],
  free: boolean,
): MeasurePoint {
  const plain: MeasurePoint = {
    at: hit.point.map((v) => round(v, 4)) as Vec3,
    normal: hit.normal,
    snap: "point",
    feature: hit.feature,
  };
  if (free) return plain;
  const face = flatFace(model, hit.region, hit.triangle);
  const candidates: { at: Vec3; rank: number; radius: number; snap: MeasureSnap }[] = [
    ...corners(model, hit.region, hit.triangle).map((at) => ({ at, rank: 0, radius: 12, snap: "vertex" as const })),
    ...face.outerEdges.map(([a, b]) => ({ at: mul(add(a, b), 0.5), rank: 1, radius: 10, snap: "edge" as const })),
    { at: face.centroid, rank: 2, radius: 14, snap: "face" as const },
  ];
  let best: { score: number; c: (typeof candidates)[number] } | null = null;
  for (const c of candidates) {
    const s = project(c.at);
    if (!s) continue;
    const px = Math.hypot(s[0] - pointer[0], s[1] - pointer[1]);
    if (px > c.radius) continue;
    const score = c.rank * 100 + px;
    if (!best || score < best.score) best = { score, c };
  }
  if (!best) return plain;
  return { ...plain, at: best.c.at.map((v) => round(v, 4)) as Vec3, snap: best.c.snap };
}

const text2 = (v: number) => String(round(v, 2));

/** The readout of a measurement in the workplane's frame: distance, legs and the faces' angle. */
export function measureReadout(
  a: MeasurePoint,
  b: MeasurePoint,
  frame: Frame,
): { distance: string; legs: string[]; angle: string | null } {
  const d = sub(b.at, a.at);
  const legs = [frame.x, frame.y, frame.z].map((axis, i) => ({
    v: Math.abs(dot(d, axis)),
    name: ["ΔX", "ΔY", "ΔZ"][i]!,
  }));
  let angle: string | null = null;
  if (a.normal && b.normal && a.feature !== null && b.feature !== null) {
    const cos = Math.min(1, Math.abs(dot(unit(a.normal), unit(b.normal))));
    const deg = (Math.acos(cos) * 180) / Math.PI;
    angle = deg < 0.05 ? "Faces parallel" : `Faces at ${text2(deg)}°`;
  }
  return {
    distance: `${text2(Math.hypot(...d))} mm`,
    legs: legs.filter((l) => round(l.v, 2) !== 0).map((l) => `${l.name} ${text2(l.v)}`),
    angle,
  };
}
