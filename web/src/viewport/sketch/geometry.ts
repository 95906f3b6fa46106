// The geometry of sketch outlines, pure: the editable form (points and segments with bulges),
// the conversion to and from the recipe's outline entries (an untouched arc is written back as
// it was read), drawing arcs out, the checks with their sentences, the 256-point limit, point
// snapping and the fill triangulation. Plane coordinates in millimetres, angles in degrees,
// counter-clockwise positive.
import type { Vec3 as V3 } from "../../recipe/vector";

export type P2 = [number, number];

export interface ArcEntry {
  arc: { center: P2; radius: number; from: number; to: number; segments?: number };
}

export type OutlineEntry = P2 | ArcEntry;

export interface OutlineSegment {
  bulge: number;
  written?: boolean;
  segments?: number;
  source?: { from: P2; to: P2; bulge: number; entry: ArcEntry };
}

export interface EditableOutline {
  points: P2[];
  segs: OutlineSegment[];
}

export interface OutlineCheck {
  entries?: OutlineEntry[];
  problem: string | null;
  note: string | null;
  points: number;
}

export const MAX_POINTS = 256;
export const MAX_BULGE = Math.tan(((359 / 4) * Math.PI) / 180);
const EPS = 1e-6;
const RAD = Math.PI / 180;

export const SKETCH_TEXTS = {
  fewPoints: "An outline needs at least 3 points.",
  noArea: "The outline encloses no area: its points are on one line.",
  tooMany: (count: number) =>
    `The outline has ${count} points with its arcs drawn out; a part takes at most 256. Remove points or arcs.`,
  profileTooMany: (count: number) =>
    `The profile has ${count} points with its arcs drawn out; a part takes at most 256. Remove points or arcs.`,
  crosses: "The outline crosses itself: every area it goes around is filled.",
  coarsened: "Arcs are drawn with fewer pieces to stay within 256 points.",
} as const;

// ---- numbers -----------------------------------------------------------------------------------

export function round(v: number, digits: number): number {
  const f = 10 ** digits;
  const r = Math.round(v * f) / f;
  return r === 0 ? 0 : r;
}

const round2 = (p: P2, digits: number): P2 => [round(p[0], digits), round(p[1], digits)];
const same = (a: P2, b: P2, eps = EPS) => Math.abs(a[0] - b[0]) <= eps && Math.abs(a[1] - b[1]) <= eps;
const sub = (a: P2, b: P2): P2 => [a[0] - b[0], a[1] - b[1]];
const cross = (a: P2, b: P2) => a[0] * b[1] - a[1] * b[0];
const dot = (a: P2, b: P2) => a[0] * b[0] + a[1] * b[1];
const len = (a: P2) => Math.hypot(a[0], a[1]);

export const clampBulge = (n: number) => Math.max(-MAX_BULGE, Math.min(MAX_BULGE, n));

export const isArc = (e: OutlineEntry): e is ArcEntry => !Array.isArray(e);

// ---- arcs and bulges ---------------------------------------------------------------------------

/** The arc from a to b with bulge n: its centre, radius and angles. */
export function arcOf(a: P2, b: P2, n: number): { center: P2; radius: number; from: number; to: number } {
  const c = sub(b, a);
  const L = len(c);
  const k = (1 - n * n) / (4 * n);
  const mid: P2 = [(a[0] + b[0]) / 2, (a[1] + b[1]) / 2];
  const center: P2 = [mid[0] - c[1] * k, mid[1] + c[0] * k];
  const radius = (L * (1 + n * n)) / (4 * Math.abs(n));
  const from = Math.atan2(a[1] - center[1], a[0] - center[0]) / RAD;
  return { center, radius, from, to: from + (4 * Math.atan(n)) / RAD };
}

/** The middle of a segment: the chord's middle, moved off it by the bulge. */
export function segmentMiddle(a: P2, b: P2, n: number): P2 {
  const c = sub(b, a);
  return [(a[0] + b[0]) / 2 + (c[1] * n) / 2, (a[1] + b[1]) / 2 - (c[0] * n) / 2];
}

/** The bulge of the arc from a through m to b; 0 when they coincide or lie on one line. */
export function threePointBulge(a: P2, m: P2, b: P2): number {
  if (same(a, b)) return 0;
  const am = sub(a, m);
  const bm = sub(b, m);
  const c = cross(am, bm);
  if (Math.abs(c) < 1e-9 * Math.max(1, dot(am, am), dot(bm, bm))) return 0;
  const magnitude = (len(am) * len(bm) + dot(am, bm)) / Math.abs(c);
  return clampBulge(cross(sub(b, a), sub(m, a)) > 0 ? -magnitude : magnitude);
}

/** The bulge of the arc from a, leaving along d, to b. */
export function tangentBulge(a: P2, d: P2, b: P2): number {
  if (same(a, b)) return 0;
  const v = sub(b, a);
  const phi = Math.atan2(cross(d, v), dot(d, v));
  if (Math.abs(phi) < 1e-9) return 0;
  return clampBulge(Math.tan(phi / 2));
}

/** The direction (radians) at the end of the segment a→b with bulge n. */
export function endDirection(a: P2, b: P2, n: number): number {
  return Math.atan2(b[1] - a[1], b[0] - a[0]) + 2 * Math.atan(n);
}

export function pieces(sweep: number, segments?: number): number {
  if (segments !== undefined) return Math.round(segments);
  return Math.min(64, Math.max(2, Math.ceil(Math.abs(sweep) / 6)));
}

/** A segment drawn out: its start and the points in between (its end is the next start). */
function drawSegment(a: P2, b: P2, seg: OutlineSegment): P2[] {
  if (!seg.bulge) return [a];
  const { center, radius, from, to } = arcOf(a, b, seg.bulge);
  const n = pieces(to - from, seg.segments);
  const out: P2[] = [a];
  for (let i = 1; i < n; i++) {
    const t = (from + ((to - from) * i) / n) * RAD;
    out.push([center[0] + radius * Math.cos(t), center[1] + radius * Math.sin(t)]);
  }
  return out;
}

/** An editable outline's polygon; an open one (one segment fewer than points) ends at its last point. */
export function flattenOutline(o: EditableOutline): P2[] {
  const out: P2[] = [];
  const n = o.points.length;
  for (let i = 0; i < o.segs.length; i++) out.push(...drawSegment(o.points[i]!, o.points[(i + 1) % n]!, o.segs[i]!));
  if (o.segs.length < n && n > 0) out.push(o.points[n - 1]!);
  return out;
}

function arcPoints(e: ArcEntry): P2[] {
  const { center, radius, from, to, segments } = e.arc;
  const n = pieces(to - from, segments);
  const out: P2[] = [];
  for (let i = 0; i <= n; i++) {
    const t = (from + ((to - from) * i) / n) * RAD;
    out.push([center[0] + radius * Math.cos(t), center[1] + radius * Math.sin(t)]);
  }
  return out;
}

/** Recipe entries drawn out: repeated points merged, a closing repeat of the first point removed. */
export function flattenEntries(entries: readonly OutlineEntry[]): P2[] {
  const out: P2[] = [];
  for (const e of entries) {
    for (const p of isArc(e) ? arcPoints(e) : [e]) {
      if (out.length && same(out[out.length - 1]!, p)) continue;
      out.push(p);
    }
  }
  while (out.length > 1 && same(out[out.length - 1]!, out[0]!)) out.pop();
  return out;
}

// ---- reading and writing -----------------------------------------------------------------------

const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
const isPair = (v: unknown): v is P2 => Array.isArray(v) && v.length === 2 && finite(v[0]) && finite(v[1]);

export type ReadOutline = { outline: EditableOutline } | { refused: "dimensions" | "unreadable" };

/** Recipe entries as an editable outline; refused when they hold expressions or an arc cannot be read. */
export function readOutline(entries: readonly unknown[]): ReadOutline {
  for (const e of entries) {
    if (isPair(e)) continue;
    const arc = (e as { arc?: Record<string, unknown> } | null)?.arc;
    const ok =
      !!arc &&
      isPair(arc.center) &&
      finite(arc.radius) &&
      finite(arc.from) &&
      finite(arc.to) &&
      (arc.segments === undefined || finite(arc.segments));
    if (!ok) return { refused: "dimensions" };
  }
  const points: P2[] = [];
  const segs: OutlineSegment[] = [];
  const startAt = (p: P2): number => {
    const last = points.length - 1;
    if (last >= 0 && same(points[last]!, p)) return last;
    points.push(p);
    segs.push({ bulge: 0 });
    return points.length - 1;
  };
  for (const e of entries as OutlineEntry[]) {
    if (!isArc(e)) {
      const i = startAt([e[0], e[1]]);
      segs[i] = { ...segs[i]!, written: true };
      continue;
    }
    const { center, radius, from, to, segments } = e.arc;
    const sweep = to - from;
    if (!(radius > 0) || sweep === 0 || Math.abs(sweep) > 360) return { refused: "unreadable" };
    const at = (deg: number): P2 => [
      center[0] + radius * Math.cos(deg * RAD),
      center[1] + radius * Math.sin(deg * RAD),
    ];
    const parts: { from: number; to: number; segments?: number }[] =
      Math.abs(sweep) >= 360 - 1e-6
        ? [
            {
              from,
              to: from + sweep / 2,
              segments:
                segments === undefined ? undefined : Math.max(1, Math.round(segments) - Math.round(segments / 2)),
            },
            {
              from: from + sweep / 2,
              to,
              segments: segments === undefined ? undefined : Math.max(1, Math.round(segments / 2)),
            },
          ]
        : [{ from, to, segments: segments === undefined ? undefined : Math.round(segments) }];
    for (const part of parts) {
      const a = at(part.from);
      const b = at(part.to);
      const i = startAt(a);
      const bulge = Math.tan(((part.to - part.from) / 4) * RAD);
      const seg: OutlineSegment = { bulge };
      if (segs[i]!.written) seg.written = true;
      if (part.segments !== undefined) seg.segments = part.segments;
      if (parts.length === 1) seg.source = { from: a, to: b, bulge, entry: e };
      segs[i] = seg;
      points.push(b);
      segs.push({ bulge: 0 });
    }
  }
  if (points.length > 1 && same(points[0]!, points[points.length - 1]!)) {
    points.pop();
    segs.pop();
  }
  const n = points.length;
  for (let i = 0; i < n; i++) {
    const s = segs[i]!;
    if (s.source && !(same(s.source.from, points[i]!, 1e-9) && same(s.source.to, points[(i + 1) % n]!, 1e-9))) {
      const { source: _, ...rest } = s;
      segs[i] = rest;
    }
  }
  return { outline: { points, segs } };
}

function arcEntry(a: P2, b: P2, seg: OutlineSegment): ArcEntry {
  const { center, radius, from, to } = arcOf(a, b, seg.bulge);
  const arc: ArcEntry["arc"] = {
    center: round2(center, 9),
    radius: round(radius, 9),
    from: round(from, 9),
    to: round(to, 9),
  };
  if (seg.segments !== undefined) arc.segments = seg.segments;
  return { arc };
}

const mod360 = (a: number) => ((a % 360) + 360) % 360;

/** The two arcs as one, when the second continues the first. */
function mergeArcs(a: ArcEntry, b: ArcEntry): ArcEntry | null {
  const x = a.arc;
  const y = b.arc;
  if (x.segments !== undefined || y.segments !== undefined) return null;
  if (Math.abs(x.radius - y.radius) > 1e-9 || !same(x.center, y.center, 1e-9)) return null;
  const s1 = x.to - x.from;
  const s2 = y.to - y.from;
  if (Math.sign(s1) !== Math.sign(s2)) return null;
  const gap = mod360(y.from - x.to);
  if (Math.min(gap, 360 - gap) > 1e-7) return null;
  if (Math.abs(s1) + Math.abs(s2) > 360 + 1e-9) return null;
  return { arc: { center: x.center, radius: x.radius, from: x.from, to: round(x.to + s2, 9) } };
}

/** A closed editable outline as recipe entries. */
export function writeOutline(o: EditableOutline): OutlineEntry[] {
  const n = o.points.length;
  const out: OutlineEntry[] = [];
  for (let i = 0; i < n; i++) {
    const seg = o.segs[i]!;
    const before = o.segs[(i - 1 + n) % n]!;
    const a = o.points[i]!;
    const b = o.points[(i + 1) % n]!;
    if (seg.written || (!seg.bulge && !before.bulge)) out.push(round2(a, 6));
    if (!seg.bulge) continue;
    const src = seg.source;
    const entry =
      src && same(src.from, a, 1e-9) && same(src.to, b, 1e-9) && src.bulge === seg.bulge
        ? src.entry
        : arcEntry(a, b, seg);
    const last = out[out.length - 1];
    const merged = last && isArc(last) ? mergeArcs(last, entry) : null;
    if (merged) out[out.length - 1] = merged;
    else out.push(entry);
  }
  if (out.length > 1) {
    const first = out[0]!;
    const last = out[out.length - 1]!;
    if (isArc(first) && isArc(last)) {
      const merged = mergeArcs(last, first);
      if (merged) {
        out.pop();
        out[0] = merged;
      }
    }
  }
  return out;
}

// ---- checks ------------------------------------------------------------------------------------

/** Whether the points enclose no area: all on one line (or all at one place). */
export function collinear(points: readonly P2[]): boolean {
  let best = -1;
  let ia = 0;
  let ib = 0;
  for (let i = 0; i < points.length; i++)
    for (let j = i + 1; j < points.length; j++) {
      const dx = points[i]![0] - points[j]![0];
      const dy = points[i]![1] - points[j]![1];
      const d = dx * dx + dy * dy;
      if (d > best) {
        best = d;
        ia = i;
        ib = j;
      }
    }
  const length = Math.sqrt(best);
  if (best < 0 || length < EPS) return true;
  const [ax, ay] = points[ia]!;
  const dx = points[ib]![0] - ax;
  const dy = points[ib]![1] - ay;
  return points.every((p) => Math.abs(dx * (p[1] - ay) - dy * (p[0] - ax)) / length <= EPS);
}

/** Whether two edges of the closed polygon that are not neighbours properly cross. */
export function selfCrossing(points: readonly P2[]): boolean {
  const n = points.length;
  const orient = (ax: number, ay: number, bx: number, by: number, cx: number, cy: number) =>
    Math.sign((bx - ax) * (cy - ay) - (by - ay) * (cx - ax));
  for (let i = 0; i < n; i++) {
    const [ax, ay] = points[i]!;
    const [bx, by] = points[(i + 1) % n]!;
    const minX = Math.min(ax, bx);
    const maxX = Math.max(ax, bx);
    const minY = Math.min(ay, by);
    const maxY = Math.max(ay, by);
    for (let j = i + 2; j < n; j++) {
      if (i === 0 && j === n - 1) continue;
      const [cx, cy] = points[j]!;
      const [dx, dy] = points[(j + 1) % n]!;
      // Edges whose boxes do not meet cannot cross.
      if (Math.max(cx, dx) < minX || Math.min(cx, dx) > maxX || Math.max(cy, dy) < minY || Math.min(cy, dy) > maxY)
        continue;
      const o1 = orient(ax, ay, bx, by, cx, cy);
      const o2 = orient(ax, ay, bx, by, dx, dy);
      if (o1 * o2 >= 0) continue;
      const o3 = orient(cx, cy, dx, dy, ax, ay);
      const o4 = orient(cx, cy, dx, dy, bx, by);
      if (o3 * o4 < 0) return true;
    }
  }
  return false;
}

/** The entries within the point limit: arcs coarsened step by step, or null when they cannot be. */
export function coarsen(
  entries: readonly OutlineEntry[],
  drawn = flattenEntries(entries).length,
): readonly OutlineEntry[] | null {
  if (drawn <= MAX_POINTS) return entries;
  const base = entries.map((e) => (isArc(e) ? pieces(e.arc.to - e.arc.from, e.arc.segments) : 0));
  for (let f = 0.85; f > 0.01; f *= 0.85) {
    const next = entries.map((e, i) =>
      isArc(e) ? { arc: { ...e.arc, segments: Math.max(2, Math.floor(base[i]! * f)) } } : e,
    );
    if (flattenEntries(next).length <= MAX_POINTS) return next;
    if (next.every((e) => !isArc(e) || e.arc.segments === 2)) return null;
  }
  return null;
}

/** The checks before an outline is extruded, in their order. */
export function checkOutline(o: EditableOutline, texts = { tooMany: SKETCH_TEXTS.tooMany }): OutlineCheck {
  const entries = writeOutline(o);
  const drawn = flattenEntries(entries);
  if (drawn.length < 3) return { problem: SKETCH_TEXTS.fewPoints, note: null, points: drawn.length };
  if (collinear(drawn)) return { problem: SKETCH_TEXTS.noArea, note: null, points: drawn.length };
  const fitted = coarsen(entries, drawn.length);
  if (!fitted) return { problem: texts.tooMany(drawn.length), note: null, points: drawn.length };
  // Coarsening answers the same list when nothing had to change.
  const changed = fitted !== entries;
  const polygon = changed ? flattenEntries(fitted) : drawn;
  const note = selfCrossing(polygon) ? SKETCH_TEXTS.crosses : changed ? SKETCH_TEXTS.coarsened : null;
  return { entries: [...fitted], problem: null, note, points: polygon.length };
}

// ---- triangulation -----------------------------------------------------------------------------

export function signedArea(points: readonly P2[]): number {
  let a = 0;
  for (let i = 0; i < points.length; i++) a += cross(points[i]!, points[(i + 1) % points.length]!);
  return a / 2;
}

function inTriangle(p: P2, a: P2, b: P2, c: P2): boolean {
  const d1 = cross(sub(b, a), sub(p, a));
  const d2 = cross(sub(c, b), sub(p, b));
  const d3 = cross(sub(a, c), sub(p, c));
  return d1 >= -1e-12 && d2 >= -1e-12 && d3 >= -1e-12;
}

/** Triangles (index triples) filling the polygon: ear clipping in its own orientation, a fan when no ear is left. */
export function triangulate(points: readonly P2[]): number[] {
  if (points.length < 3) return [];
  const ccw = signedArea(points) >= 0;
  const left = points.map((_, i) => i);
  if (!ccw) left.reverse();
  const out: number[] = [];
  while (left.length > 3) {
    let found = -1;
    for (let k = 0; k < left.length && found < 0; k++) {
      const ia = left[(k - 1 + left.length) % left.length]!;
      const ib = left[k]!;
      const ic = left[(k + 1) % left.length]!;
      const a = points[ia]!;
      const b = points[ib]!;
      const c = points[ic]!;
      if (cross(sub(b, a), sub(c, b)) <= 1e-12) continue;
      const blocked = left.some((j) => j !== ia && j !== ib && j !== ic && inTriangle(points[j]!, a, b, c));
      if (!blocked) found = k;
    }
    if (found < 0) break;
    const k = found;
    out.push(left[(k - 1 + left.length) % left.length]!, left[k]!, left[(k + 1) % left.length]!);
    left.splice(k, 1);
  }
  for (let k = 1; k + 1 < left.length; k++) out.push(left[0]!, left[k]!, left[k + 1]!);
  return out;
}

// ---- snapping ----------------------------------------------------------------------------------

export interface SnapPoint {
  p: P2;
  kind: "free" | "point" | "angle" | "grid";
  index?: number;
  guides: [P2, P2][];
}

/** Where a cursor position snaps: to an existing point, along a 15° ray from the previous point, or to the grid. */
export function snapPoint(
  at: P2,
  pixel: number,
  grid: number,
  free: boolean,
  points: readonly P2[],
  previous: P2 | null,
): SnapPoint {
  if (free) return { p: at, kind: "free", guides: [] };
  let near = -1;
  let nearest = Infinity;
  points.forEach((q, i) => {
    const d = len(sub(q, at));
    if (d <= 10 * pixel && d < nearest) {
      nearest = d;
      near = i;
    }
  });
  if (near >= 0) return { p: points[near]!, kind: "point", index: near, guides: [] };
  if (previous && len(sub(at, previous)) >= 12 * pixel) {
    const v = sub(at, previous);
    const angle = Math.atan2(v[1], v[0]) / RAD;
    const o = Math.round(angle / 15) * 15;
    const dir: P2 = [Math.cos(o * RAD), Math.sin(o * RAD)];
    const along = dot(v, dir);
    const off = Math.abs(cross(dir, v));
    const limit = (o % 90 === 0 ? 12 : 7) * pixel;
    if (along > 0 && off <= limit) {
      const d = grid > 0 ? Math.max(1, Math.round(along / grid)) * grid : along;
      const p: P2 = [round(previous[0] + dir[0] * d, 6), round(previous[1] + dir[1] * d, 6)];
      const beyond: P2 = [p[0] + dir[0] * 30 * pixel, p[1] + dir[1] * 30 * pixel];
      return { p, kind: "angle", guides: [[previous, beyond]] };
    }
  }
  const snap = (v: number) => (grid > 0 ? round(Math.round(v / grid) * grid, 6) : round(v, 6));
  const p: P2 = [snap(at[0]), snap(at[1])];
  const guides: [P2, P2][] = [];
  for (const axis of [0, 1] as const) {
    let best: P2 | null = null;
    let gap = 8 * pixel;
    for (const q of points) {
      const d = Math.abs(q[axis] - at[axis]);
      if (d <= gap) {
        gap = d;
        best = q;
      }
    }
    if (best) {
      p[axis] = best[axis];
      guides.push([best, p]);
    }
  }
  return { p, kind: "grid", guides: guides.map(([a]) => [a, [...p] as P2]) };
}

// ---- editing -----------------------------------------------------------------------------------

export function movePoint(o: EditableOutline, i: number, p: P2): EditableOutline {
  const points = o.points.map((q, k) => (k === i ? round2(p, 6) : q));
  return { points, segs: o.segs };
}

export function setBulge(o: EditableOutline, i: number, bulge: number): EditableOutline {
  const b = clampBulge(bulge);
  const segs = o.segs.map((s, k) => {
    if (k !== i) return s;
    const next: OutlineSegment = { bulge: b };
    if (s.written) next.written = true;
    if (b !== 0 && s.segments !== undefined) next.segments = s.segments;
    return next;
  });
  return { points: o.points, segs };
}

export function deletePoint(o: EditableOutline, i: number): EditableOutline {
  const n = o.points.length;
  const before = (i - 1 + n) % n;
  const segs = o.segs.map((s, k) => (k === before ? { bulge: 0, ...(s.written ? { written: true } : {}) } : s));
  return { points: o.points.filter((_, k) => k !== i), segs: segs.filter((_, k) => k !== i) };
}

/** The point of segment i nearest to p, with its distance (and its angle on an arc). */
export function nearestOnSegment(o: EditableOutline, i: number, p: P2): { p: P2; distance: number; angle?: number } {
  const a = o.points[i]!;
  const b = o.points[(i + 1) % o.points.length]!;
  const n = o.segs[i]!.bulge;
  if (!n) {
    const ab = sub(b, a);
    const l2 = dot(ab, ab);
    const t = l2 > 0 ? Math.max(0, Math.min(1, dot(sub(p, a), ab) / l2)) : 0;
    const q: P2 = [a[0] + ab[0] * t, a[1] + ab[1] * t];
    return { p: q, distance: len(sub(p, q)) };
  }
  const { center, radius, from, to } = arcOf(a, b, n);
  const angle = Math.atan2(p[1] - center[1], p[0] - center[0]) / RAD;
  const lo = Math.min(from, to);
  const hi = Math.max(from, to);
  const shifted = lo + mod360(angle - lo);
  if (shifted <= hi) {
    const q: P2 = [center[0] + radius * Math.cos(shifted * RAD), center[1] + radius * Math.sin(shifted * RAD)];
    return { p: q, distance: len(sub(p, q)), angle: shifted };
  }
  const da = len(sub(p, a));
  const db = len(sub(p, b));
  return da <= db ? { p: a, distance: da, angle: from } : { p: b, distance: db, angle: to };
}

/** Segment i split at p: a straight one at p itself, an arc at p's place on it. */
export function insertPoint(o: EditableOutline, i: number, p: P2): EditableOutline {
  const seg = o.segs[i]!;
  const points = [...o.points];
  const segs = [...o.segs];
  if (!seg.bulge) {
    points.splice(i + 1, 0, round2(p, 6));
    segs.splice(i, 1, { bulge: 0, ...(seg.written ? { written: true } : {}) }, { bulge: 0 });
    return { points, segs };
  }
  const a = o.points[i]!;
  const b = o.points[(i + 1) % o.points.length]!;
  const { from, to } = arcOf(a, b, seg.bulge);
  const near = nearestOnSegment(o, i, p);
  const angle = near.angle ?? from;
  // The angle on the arc's own sweep (which may run clockwise).
  const sweep = to - from;
  const t = sweep >= 0 ? from + mod360(angle - from) : from - mod360(from - angle);
  points.splice(i + 1, 0, round2(near.p, 6));
  segs.splice(
    i,
    1,
    { bulge: clampBulge(Math.tan(((t - from) / 4) * RAD)), ...(seg.written ? { written: true } : {}) },
    { bulge: clampBulge(Math.tan(((to - t) / 4) * RAD)) },
  );
  return { points, segs };
}

// ---- revolving and new parts -------------------------------------------------------------------

export interface RevolveAxis {
  at: P2;
  dir: P2;
}

export const REVOLVE_TEXTS = {
  crosses: "The outline crosses the axis: keep it on one side of the line it turns about.",
  noWidth: "The outline has no width across the axis.",
  tooMany: "The profile has more than 256 points with its arcs drawn out. Remove points or arcs.",
} as const;

/** The default axis: the vertical line through the leftmost drawn-out point. */
export function defaultAxis(o: EditableOutline): RevolveAxis {
  const xs = flattenOutline(o).map((p) => p[0]);
  return { at: [Math.min(...xs), 0], dir: [0, 1] };
}

/** The axis along straight segment i. */
export function segmentAxis(o: EditableOutline, i: number): RevolveAxis {
  const a = o.points[i]!;
  const b = o.points[(i + 1) % o.points.length]!;
  const d = sub(b, a);
  const l = len(d) || 1;
  return { at: a, dir: [d[0] / l, d[1] / l] };
}

export type Profile = { entries: OutlineEntry[]; offset: number; side: P2 } | { problem: string };

/**
 * The outline as a revolve profile: x the distance from the axis, y along it (less the centre
 * offset when centring). Arc ends on the axis are moved 5e-7 mm off it; an arc that touches the
 * axis inside is stored as its points.
 */
export function revolveProfile(o: EditableOutline, axis: RevolveAxis, centre: boolean): Profile {
  const drawn = flattenOutline(o);
  const side: P2 = [axis.dir[1], -axis.dir[0]];
  const distances = drawn.map((p) => dot(sub(p, axis.at), side));
  const below = distances.some((d) => d < -1e-6);
  const above = distances.some((d) => d > 1e-6);
  if (below && above) return { problem: REVOLVE_TEXTS.crosses };
  if (!below && !above) return { problem: REVOLVE_TEXTS.noWidth };
  const s: P2 = above ? side : [-side[0], -side[1]];
  const along = drawn.map((p) => dot(sub(p, axis.at), axis.dir));
  const offset = centre ? round((Math.min(...along) + Math.max(...along)) / 2, 6) : 0;
  const flip = cross(s, axis.dir) < 0;
  const mapped: EditableOutline = {
    points: o.points.map((p) => {
      const x = dot(sub(p, axis.at), s);
      return [round(Math.abs(x) < 1e-9 ? 0 : x, 6), round(dot(sub(p, axis.at), axis.dir) - offset, 6)];
    }),
    segs: o.segs.map((g) => {
      const next: OutlineSegment = { bulge: flip ? -g.bulge : g.bulge };
      if (g.written) next.written = true;
      if (g.segments !== undefined) next.segments = g.segments;
      return next;
    }),
  };
  const entries: OutlineEntry[] = [];
  for (const e of writeOutline(mapped)) {
    if (!isArc(e)) {
      entries.push(e);
      continue;
    }
    const pts = arcPoints(e);
    const inner = pts.slice(1, -1);
    if (inner.some((p) => p[0] < -1e-6)) return { problem: REVOLVE_TEXTS.crosses };
    if (inner.some((p) => Math.abs(p[0]) <= 1e-7)) {
      for (const p of pts) entries.push([round(Math.max(0, p[0]), 9), round(p[1], 9)]);
      continue;
    }
    const arc = { ...e.arc };
    const moved = (deg: number): number => {
      const x = arc.center[0] + arc.radius * Math.cos(deg * RAD);
      if (Math.abs(x) > 1e-7) return deg;
      const c = Math.max(-1, Math.min(1, (5e-7 - arc.center[0]) / arc.radius));
      const base = Math.acos(c) / RAD;
      const options = [base, -base].map((t) => t + 360 * Math.round((deg - t) / 360));
      const best = options.reduce((p, q) => (Math.abs(q - deg) < Math.abs(p - deg) ? q : p));
      return round(best, 9);
    };
    arc.from = moved(arc.from);
    arc.to = moved(arc.to);
    entries.push({ arc });
  }
  return { entries, offset, side: s };
}

/** The checks of an existing revolve profile being edited: the axis is its own y axis. */
export function checkProfile(o: EditableOutline): OutlineCheck {
  const profile = revolveProfile(o, { at: [0, 0], dir: [0, 1] }, false);
  if ("problem" in profile) return { problem: profile.problem, note: null, points: 0 };
  const drawn = flattenEntries(profile.entries);
  if (drawn.length < 3) return { problem: SKETCH_TEXTS.fewPoints, note: null, points: drawn.length };
  if (collinear(drawn)) return { problem: SKETCH_TEXTS.noArea, note: null, points: drawn.length };
  const fitted = coarsen(profile.entries, drawn.length);
  if (!fitted) return { problem: SKETCH_TEXTS.profileTooMany(drawn.length), note: null, points: drawn.length };
  const changed = fitted !== profile.entries;
  return {
    entries: [...fitted],
    problem: null,
    note: changed ? SKETCH_TEXTS.coarsened : null,
    points: flattenEntries(fitted).length,
  };
}

export interface Workplane {
  origin: V3;
  x: V3;
  y: V3;
  z: V3;
}

const add3 = (...vs: V3[]): V3 => vs.reduce<V3>((a, v) => [a[0] + v[0], a[1] + v[1], a[2] + v[2]], [0, 0, 0]);
const scale3 = (v: V3, s: number): V3 => [v[0] * s, v[1] * s, v[2] * s];
const unit3 = (v: V3): V3 => {
  const l = Math.hypot(...v) || 1;
  return [v[0] / l, v[1] / l, v[2] / l];
};
const cross3 = (a: V3, b: V3): V3 => [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]];

/** The X, Y and Z angles (Rz·Ry·Rx) of the rotation with these columns, 6 decimals, −180 written 180. */
export function frameAngles(x: V3, y: V3, z: V3): V3 {
  const deg = 180 / Math.PI;
  const reduce = (a: number) => {
    let r = round(((((a + 180) % 360) + 360) % 360) - 180, 6);
    if (r === -180) r = 180;
    return r;
  };
  // Row-major entries m[r][c] of the matrix whose columns are x, y, z.
  const m20 = x[2];
  const sy = Math.max(-1, Math.min(1, -m20));
  const ay = Math.asin(sy) * deg;
  if (Math.abs(Math.abs(sy) - 1) < 1e-12) return [reduce(Math.atan2(-z[1], y[1]) * deg), reduce(ay), 0];
  return [reduce(Math.atan2(y[2], z[2]) * deg), reduce(ay), reduce(Math.atan2(x[1], x[0]) * deg)];
}

function placed(at: V3, rotate: V3): { at: V3; rotate?: V3 } {
  const out: { at: V3; rotate?: V3 } = { at: at.map((v) => round(v, 3)) as V3 };
  if (rotate.some((r) => r !== 0)) out.rotate = rotate;
  return out;
}

export interface NewExtrude {
  outline: EditableOutline;
  plane: Workplane;
  op: "add" | "cut";
  /** The height of a solid, the depth of a hole. */
  height: number;
  edges?: { top?: unknown; bottom?: unknown };
  onBed: boolean;
  id: string;
  name: string;
}

/** A new extruded part from an outline on a workplane; a hole reaches 1 mm past the plane. */
export function newExtrudedFeature(
  input: NewExtrude,
): { feature: Record<string, unknown>; note: string | null } | { problem: string } {
  const first = checkOutline(input.outline);
  if (first.problem) return { problem: first.problem };
  const drawn = flattenEntries(first.entries!);
  const xs = drawn.map((p) => p[0]);
  const ys = drawn.map((p) => p[1]);
  const centre: P2 = [
    round((Math.min(...xs) + Math.max(...xs)) / 2, 3),
    round((Math.min(...ys) + Math.max(...ys)) / 2, 3),
  ];
  const shifted: EditableOutline = {
    points: input.outline.points.map((p) => [round(p[0] - centre[0], 6), round(p[1] - centre[1], 6)]),
    segs: input.outline.segs.map(({ source: _, ...s }) => s),
  };
  const check = checkOutline(shifted);
  if (check.problem) return { problem: check.problem };
  const solid = input.op === "add";
  const shape: Record<string, unknown> = {
    kind: "extrude",
    outline: check.entries,
    height: solid ? input.height : input.height + 1,
  };
  if (solid && input.edges && (input.edges.top || input.edges.bottom)) shape.edges = input.edges;
  const offset = solid ? input.height / 2 : input.onBed ? (input.height - 1) / 2 : (1 - input.height) / 2;
  const { origin, x, y, z } = input.plane;
  const at = add3(origin, scale3(x, centre[0]), scale3(y, centre[1]), scale3(z, offset));
  return {
    feature: { id: input.id, name: input.name, op: input.op, ...placed(at, frameAngles(x, y, z)), shape },
    note: check.note,
  };
}

export interface NewRevolve {
  outline: EditableOutline;
  plane: Workplane;
  axis: RevolveAxis;
  op: "add" | "cut";
  restOnBed: boolean;
  id: string;
  name: string;
}

/**
 * A new revolved part: the profile turned about the axis; resting on the bed lifts it out of it.
 * `below` is how far the turned shape reaches below the bed where it was drawn (rounded up to
 * 0.001 mm), whether or not it is lifted; `lift` is what was added to its height.
 */
export function newRevolvedFeature(
  input: NewRevolve,
): { feature: Record<string, unknown>; lift: number; below: number } | { problem: string } {
  const profile = revolveProfile(input.outline, input.axis, true);
  if ("problem" in profile) return profile;
  if (flattenEntries(profile.entries).length < 3) return { problem: SKETCH_TEXTS.fewPoints };
  const fitted = coarsen(profile.entries);
  if (!fitted) return { problem: REVOLVE_TEXTS.tooMany };
  const { origin, x, y } = input.plane;
  const { at, dir } = input.axis;
  const axisDir = unit3(add3(scale3(x, dir[0]), scale3(y, dir[1])));
  const side = unit3(add3(scale3(x, profile.side[0]), scale3(y, profile.side[1])));
  const centre = add3(origin, scale3(x, at[0] + dir[0] * profile.offset), scale3(y, at[1] + dir[1] * profile.offset));
  const dz = axisDir[2];
  const h = Math.sqrt(Math.max(0, 1 - dz * dz));
  const lowest = Math.min(...flattenEntries(fitted).map(([px, py]) => centre[2] + py * dz - Math.abs(px) * h));
  const depth = lowest < -1e-6 ? -lowest : 0;
  const below = Math.ceil(round(depth * 1000, 6)) / 1000;
  const lift = input.restOnBed ? below : 0;
  const raised: V3 = [centre[0], centre[1], centre[2] + lift];
  const rotate = frameAngles(side, cross3(axisDir, side), axisDir);
  return {
    feature: {
      id: input.id,
      name: input.name,
      op: input.op,
      ...placed(raised, rotate),
      shape: { kind: "revolve", profile: fitted },
    },
    lift,
    below,
  };
}
