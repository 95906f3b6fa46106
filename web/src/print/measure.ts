// Measures the print-check panel shows: floating parts, triangle areas, and how times, weights,
// lengths and areas are written.
import { NO_ENTRY, type DecodedModel } from "../model/types";

const one = (v: number) => (Math.round(v * 10) / 10).toFixed(1);

export function durationText(seconds: number): string {
  const minutes = Math.max(1, Math.round(seconds / 60));
  if (minutes < 60) return `≈ ${minutes} min`;
  const h = Math.floor(minutes / 60);
  const m = minutes % 60;
  return m ? `≈ ${h} h ${m} min` : `≈ ${h} h`;
}

export const weightText = (grams: number) => (grams >= 10 ? `${Math.round(grams)} g` : `${one(grams)} g`);
export const filamentText = (metres: number) => (metres >= 1 ? `${one(metres)} m` : `${metres.toFixed(2)} m`);
export const areaText = (mm2: number) => (mm2 >= 100 ? `${one(mm2 / 100)} cm²` : `${Math.round(mm2)} mm²`);
export const lengthText = (mm: number) => `${one(mm)} mm`;
export const sizeText = (s: readonly number[]) => `${one(s[0]!)} × ${one(s[1]!)} × ${one(s[2]!)} mm`;
export const countText = (n: number, singular: string, plural = `${singular}s`) =>
  `${n.toLocaleString()} ${n === 1 ? singular : plural}`;

/**
 * Triangle `t`'s cross product (b − a) × (c − a), twice its area along its normal, into `out`;
 * answers the first corner's offset into `positions`.
 */
export function triangleCross(
  positions: ArrayLike<number>,
  indices: ArrayLike<number>,
  t: number,
  out: Float64Array,
): number {
  const p = positions;
  const a = 3 * indices[3 * t]!,
    b = 3 * indices[3 * t + 1]!,
    c = 3 * indices[3 * t + 2]!;
  const ux = p[b]! - p[a]!,
    uy = p[b + 1]! - p[a + 1]!,
    uz = p[b + 2]! - p[a + 2]!;
  const vx = p[c]! - p[a]!,
    vy = p[c + 1]! - p[a + 1]!,
    vz = p[c + 2]! - p[a + 2]!;
  out[0] = uy * vz - uz * vy;
  out[1] = uz * vx - ux * vz;
  out[2] = ux * vy - uy * vx;
  return a;
}

/** Each triangle's area (half its cross product's length), one list per region. */
export function triangleAreas(model: DecodedModel): Float64Array[] {
  const cross = new Float64Array(3);
  return model.regions.map((r) => {
    const out = new Float64Array(r.indices.length / 3);
    for (let t = 0; t < out.length; t++) {
      triangleCross(r.positions, r.indices, t, cross);
      out[t] = Math.hypot(cross[0]!, cross[1]!, cross[2]!) / 2;
    }
    return out;
  });
}

/** Area per feature reference over the triangles a test selects (by region and triangle). */
export function areaByFeature(
  model: DecodedModel,
  areas: readonly Float64Array[],
  select: (region: number, triangle: number) => boolean,
): Map<number, number> {
  const out = new Map<number, number>();
  model.regions.forEach((r, i) => {
    for (let t = 0; t < r.features.length; t++) {
      if (!select(i, t)) continue;
      const f = r.features[t]!;
      out.set(f, (out.get(f) ?? 0) + areas[i]![t]!);
    }
  });
  return out;
}

const KEY_SCALE = 10000;
const TOUCH = 0.01;
const FLOAT_GAP = 0.05;

interface Piece {
  min: [number, number, number];
  max: [number, number, number];
  /** The piece it was merged into, itself while it stands. */
  into: number;
}

/** Union-find over 0..n: `find` with path halving, `join` putting b's set under a's. */
function disjointSets(n: number) {
  const parent = new Int32Array(n);
  for (let i = 0; i < n; i++) parent[i] = i;
  const find = (a: number): number => {
    while (parent[a] !== a) a = parent[a] = parent[parent[a]!]!;
    return a;
  };
  const join = (a: number, b: number) => {
    const ra = find(a),
      rb = find(b);
    if (ra !== rb) parent[rb] = ra;
  };
  return { find, join };
}

/**
 * The feature references of an object's floating parts: its triangles joined into connected
 * pieces through shared vertices (coordinates to 0.0001 mm), pieces whose boxes touch within
 * 0.01 mm merged until none do, and every piece whose lowest point is more than 0.05 mm above the
 * object's lowest point counted as floating.
 */
export function floatingFeatures(model: DecodedModel, object: number): number[] {
  const regions = model.regions.map((r, i) => ({ r, i })).filter(({ r }) => r.object === object);
  // Vertices keyed by their coordinates in 0.0001 mm steps, in an open-addressing table: a
  // string key per vertex costs as much as everything else here together.
  const total = regions.reduce((n, { r }) => n + r.positions.length / 3, 0);
  let size = 16;
  while (size < 2 * total) size *= 2;
  const slots = new Int32Array(size).fill(-1);
  const keys = new Int32Array(3 * total);
  let ids = 0;
  const vertexIds = regions.map(({ r }) => {
    const out = new Int32Array(r.positions.length / 3);
    for (let v = 0; v < out.length; v++) {
      const x = Math.round(r.positions[3 * v]! * KEY_SCALE);
      const y = Math.round(r.positions[3 * v + 1]! * KEY_SCALE);
      const z = Math.round(r.positions[3 * v + 2]! * KEY_SCALE);
      let h = (Math.imul(x, 73856093) ^ Math.imul(y, 19349663) ^ Math.imul(z, 83492791)) & (size - 1);
      let id = -1;
      for (;;) {
        const at = slots[h]!;
        if (at < 0) {
          id = ids++;
          keys[3 * id] = x;
          keys[3 * id + 1] = y;
          keys[3 * id + 2] = z;
          slots[h] = id;
          break;
        }
        if (keys[3 * at] === x && keys[3 * at + 1] === y && keys[3 * at + 2] === z) {
          id = at;
          break;
        }
        h = (h + 1) & (size - 1);
      }
      out[v] = id;
    }
    return out;
  });
  const vertices = disjointSets(ids);
  regions.forEach(({ r }, k) => {
    const vid = vertexIds[k]!;
    for (let t = 0; t < r.indices.length; t += 3) {
      vertices.join(vid[r.indices[t]!]!, vid[r.indices[t + 1]!]!);
      vertices.join(vid[r.indices[t]!]!, vid[r.indices[t + 2]!]!);
    }
  });
  // A piece per connected set that has a triangle, bounded by its triangles' corners: each
  // corner used counted once, since a triangle's corners all lie in its own piece.
  const pieceOf = new Int32Array(ids).fill(-1);
  const pieces: Piece[] = [];
  let lowest = Infinity;
  regions.forEach(({ r }, k) => {
    const vid = vertexIds[k]!;
    const used = new Uint8Array(r.positions.length / 3);
    for (let c = 0; c < r.indices.length; c++) used[r.indices[c]!] = 1;
    for (let v = 0; v < used.length; v++) {
      if (!used[v]) continue;
      const root = vertices.find(vid[v]!);
      let at = pieceOf[root]!;
      if (at < 0) {
        at = pieceOf[root] = pieces.length;
        pieces.push({ min: [Infinity, Infinity, Infinity], max: [-Infinity, -Infinity, -Infinity], into: at });
      }
      const piece = pieces[at]!;
      for (let a = 0; a < 3; a++) {
        const x = r.positions[3 * v + a]!;
        if (x < piece.min[a]!) piece.min[a] = x;
        if (x > piece.max[a]!) piece.max[a] = x;
      }
      lowest = Math.min(lowest, piece.min[2]);
    }
  });
  const merged = disjointSets(pieces.length);
  const touch = (a: Piece, b: Piece) =>
    [0, 1, 2].every((k) => a.min[k]! <= b.max[k]! + TOUCH && b.min[k]! <= a.max[k]! + TOUCH);
  let standing = pieces.map((p) => p);
  for (let more = true; more;) {
    more = false;
    standing.sort((a, b) => a.min[0] - b.min[0]);
    const next: Piece[] = [];
    const used = new Uint8Array(standing.length);
    for (let i = 0; i < standing.length; i++) {
      if (used[i]) continue;
      const a = standing[i]!;
      for (let j = i + 1; j < standing.length && standing[j]!.min[0] <= a.max[0] + TOUCH; j++) {
        if (used[j] || !touch(a, standing[j]!)) continue;
        const b = standing[j]!;
        for (let k = 0; k < 3; k++) {
          a.min[k] = Math.min(a.min[k]!, b.min[k]!);
          a.max[k] = Math.max(a.max[k]!, b.max[k]!);
        }
        merged.join(a.into, b.into);
        used[j] = 1;
        more = true;
      }
      next.push(a);
    }
    standing = next;
  }
  // Whether each merged piece floats, read off the piece standing for it.
  const floats = new Uint8Array(pieces.length);
  for (const p of standing) floats[merged.find(p.into)] = p.min[2] > lowest + FLOAT_GAP ? 1 : 0;
  const refs = new Set<number>();
  regions.forEach(({ r }, k) => {
    const vid = vertexIds[k]!;
    for (let t = 0; t < r.indices.length / 3; t++) {
      if (!floats[merged.find(pieceOf[vertices.find(vid[r.indices[3 * t]!]!)]!)]) continue;
      const f = r.features[t]!;
      if (f !== NO_ENTRY) refs.add(f);
    }
  });
  return [...refs].sort((a, b) => a - b);
}
