// The transform gizmo's layout and hit test: which handles show for a view, where they sit in
// model space so that they keep their size on screen, what they draw, and which one lies under
// a canvas point. Pure: the view is passed in as projection and pixel-size functions, so the
// layout is tested with a stub camera and drawn by the stage's marks layer.
import type { MarkFill, MarkLine, MarkSet } from "../../stage/overlays";
import type { Vec3 } from "../../stage/camera";

export type Axis = 0 | 1 | 2;

export interface GizmoBox {
  origin: Vec3;
  axes: [Vec3, Vec3, Vec3];
  min: Vec3;
  max: Vec3;
  up?: Vec3;
}

export type Handle =
  | { kind: "move"; axis: 0 | 1 }
  | { kind: "plane"; axis: Axis }
  | { kind: "rotate"; axis: Axis }
  | { kind: "scale"; dir: Vec3 }
  | { kind: "lift" };

export interface GizmoSpec {
  box: GizmoBox;
  copies?: GizmoBox[];
  pivot: Vec3;
  axes: [Vec3, Vec3, Vec3];
  locked?: boolean;
  move?: boolean;
  rotate?: boolean;
  scale?: boolean;
  lift?: boolean;
  /** Present: null hides every handle, a handle shows only that one. */
  only?: Handle | null;
}

export interface Dial {
  axis: Axis;
  start: number;
  angle: number;
  step: number;
}

export interface GizmoView {
  /** Canvas pixels of a model point, or null behind the camera. */
  project(p: Vec3): [number, number] | null;
  /** Millimetres per canvas pixel at a model point. */
  scaleAt(p: Vec3): number;
  /** Unit vector toward the camera (the reversed view direction in orthographic). */
  toward: Vec3;
}

export const AXIS_COLOURS = ["#E0503C", "#2FA25B", "#3A76E0"] as const;
export const HOT = "#F5A524";
export const BOX_COLOUR = "#0A857B";
export const LOCKED_COLOUR = "#8A948F";
export const GUIDE_COLOUR = "#E8702A";

export function handleKey(h: Handle): string {
  if (h.kind === "scale") return `scale:${h.dir[0]},${h.dir[1]},${h.dir[2]}`;
  if (h.kind === "lift") return "lift";
  return `${h.kind}${h.axis}`;
}

export interface LaidHandle {
  handle: Handle;
  key: string;
  priority: number;
  /** Pixels. */
  tolerance: number;
  /** Hit geometry in model space. */
  points: Vec3[];
  shape: "point" | "path" | "area";
  /** Where a label about the handle goes: an area's centroid, 60% along a path, else the middle point. */
  labelAt: Vec3;
}

export interface GizmoLayout {
  handles: LaidHandle[];
  marks: MarkSet;
  /** Ring radii in model space per axis (shown rings only). */
  rings: { axis: Axis; center: Vec3; radius: number; a: Vec3; b: Vec3 }[];
}

// ---- small vector arithmetic ------------------------------------------------------------------

const add = (a: Vec3, b: Vec3): Vec3 => [a[0] + b[0], a[1] + b[1], a[2] + b[2]];
const sub = (a: Vec3, b: Vec3): Vec3 => [a[0] - b[0], a[1] - b[1], a[2] - b[2]];
const mul = (a: Vec3, s: number): Vec3 => [a[0] * s, a[1] * s, a[2] * s];
export const dot = (a: Vec3, b: Vec3): number => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
const cross = (a: Vec3, b: Vec3): Vec3 => [
  a[1] * b[2] - a[2] * b[1],
  a[2] * b[0] - a[0] * b[2],
  a[0] * b[1] - a[1] * b[0],
];
const unit = (a: Vec3): Vec3 => {
  const l = Math.hypot(...a);
  return l > 0 ? mul(a, 1 / l) : [0, 0, 0];
};
const along = (...terms: [Vec3, number][]): Vec3 => terms.reduce<Vec3>((acc, [v, s]) => add(acc, mul(v, s)), [0, 0, 0]);

/** A box point from its frame coordinates. */
export function boxPoint(box: GizmoBox, c: readonly number[]): Vec3 {
  return add(box.origin, along([box.axes[0], c[0]!], [box.axes[1], c[1]!], [box.axes[2], c[2]!]));
}

export function boxCorners(box: GizmoBox): Vec3[] {
  const out: Vec3[] = [];
  for (let i = 0; i < 8; i++)
    out.push(
      boxPoint(box, [
        i & 1 ? box.max[0] : box.min[0],
        i & 2 ? box.max[1] : box.min[1],
        i & 4 ? box.max[2] : box.min[2],
      ]),
    );
  return out;
}

function boxEdges(box: GizmoBox): [Vec3, Vec3][] {
  const c = boxCorners(box);
  const edges: [Vec3, Vec3][] = [];
  for (let i = 0; i < 8; i++) for (const bit of [1, 2, 4]) if (!(i & bit)) edges.push([c[i]!, c[i | bit]!]);
  return edges;
}

/** The box axis most aligned with `up`, with the sign of the alignment. */
export function upAxis(box: GizmoBox): { index: Axis; sign: number } {
  const up = box.up ?? [0, 0, 1];
  let index: Axis = 2;
  let best = -1;
  for (const k of [0, 1, 2] as const) {
    const d = Math.abs(dot(box.axes[k], up));
    if (d > best + 1e-12) {
      best = d;
      index = k;
    }
  }
  return { index, sign: dot(box.axes[index], up) < 0 ? -1 : 1 };
}

function shows(spec: GizmoSpec, h: Handle): boolean {
  if (spec.locked) return false;
  const offered =
    h.kind === "move" || h.kind === "plane"
      ? spec.move
      : h.kind === "rotate"
        ? spec.rotate
        : h.kind === "scale"
          ? spec.scale
          : spec.lift;
  if (!offered) return false;
  if (spec.only === undefined) return true;
  return spec.only !== null && handleKey(spec.only) === handleKey(h);
}

// ---- layout ------------------------------------------------------------------------------------

export interface GizmoLook {
  box: string;
  ink: string;
  hot: string | null;
  dial: Dial | null;
  guides: { from: Vec3; to: Vec3 }[];
}

/**
 * Lays the gizmo out for one view. The marks come out in model space and stay right until the
 * camera moves; the stage lays it out again before each frame and each hit test.
 */
export function layoutGizmo(spec: GizmoSpec, view: GizmoView, look: GizmoLook): GizmoLayout {
  const v = unit(view.toward);
  const u = view.scaleAt(spec.pivot);
  const handles: LaidHandle[] = [];
  const lines: MarkLine[] = [];
  const fills: MarkFill[] = [];
  const dots: NonNullable<MarkSet["dots"]> = [];
  const rings: GizmoLayout["rings"] = [];
  const colourOf = (key: string, base: string) => (look.hot === key ? HOT : base);

  for (const copy of spec.copies ?? [])
    for (const [from, to] of boxEdges(copy))
      lines.push({ from, to, color: spec.locked ? LOCKED_COLOUR : look.box, width: 1.3, opacity: 0.5, dashed: true });
  for (const [from, to] of boxEdges(spec.box))
    lines.push({ from, to, color: spec.locked ? LOCKED_COLOUR : look.box, width: 1.6, opacity: 0.85 });
  for (const g of look.guides) lines.push({ from: g.from, to: g.to, color: GUIDE_COLOUR, width: 2, dashed: true });

  const pivot = spec.pivot;
  const corners = boxCorners(spec.box);

  // Move arrows, x and y only.
  for (const axis of [0, 1] as const) {
    const h: Handle = { kind: "move", axis };
    if (!shows(spec, h)) continue;
    const e = spec.axes[axis];
    if (Math.abs(dot(e, v)) >= 0.94) continue;
    const key = handleKey(h);
    const colour = colourOf(key, AXIS_COLOURS[axis]);
    const from = add(pivot, mul(e, 18 * u));
    const neck = add(pivot, mul(e, 58 * u));
    const tip = add(pivot, mul(e, 74 * u));
    lines.push({ from, to: neck, color: colour, width: 3.4 });
    const side = unit(cross(e, v));
    fills.push({
      points: [add(neck, mul(side, 5.5 * u)), tip, add(neck, mul(side, -5.5 * u))],
      color: colour,
      opacity: 1,
    });
    handles.push({
      handle: h,
      key,
      priority: 3,
      tolerance: 8,
      points: [from, tip],
      shape: "path",
      labelAt: add(pivot, mul(e, (18 + 0.6 * 56) * u)),
    });
  }

  // Move squares, one per plane.
  for (const axis of [0, 1, 2] as const) {
    const h: Handle = { kind: "plane", axis };
    if (!shows(spec, h)) continue;
    if (Math.abs(dot(spec.axes[axis], v)) <= 0.22) continue;
    const flip = (e: Vec3) => (dot(e, v) < -0.05 ? mul(e, -1) : e);
    const a = flip(spec.axes[(axis + 1) % 3]!);
    const b = flip(spec.axes[(axis + 2) % 3]!);
    const at = (s: number, t: number) => add(pivot, along([a, s * u], [b, t * u]));
    const points = [at(20, 20), at(33, 20), at(33, 33), at(20, 33)];
    const key = handleKey(h);
    const hot = look.hot === key;
    fills.push({ points, color: hot ? HOT : AXIS_COLOURS[axis], opacity: hot ? 0.7 : 0.38 });
    handles.push({ handle: h, key, priority: 2, tolerance: 3, points, shape: "area", labelAt: at(26.5, 26.5) });
  }

  // Rotation rings.
  for (const axis of [0, 1, 2] as const) {
    const h: Handle = { kind: "rotate", axis };
    if (!shows(spec, h)) continue;
    const e = spec.axes[axis];
    const a = spec.axes[(axis + 1) % 3]!;
    const b = spec.axes[(axis + 2) % 3]!;
    const offsets = corners.map((c) => dot(sub(c, pivot), e));
    const low = Math.min(...offsets);
    const high = Math.max(...offsets);
    const facing = dot(v, e) >= 0;
    const level = axis === 2 ? (facing ? low : high) : facing ? high : low;
    const center = add(pivot, mul(e, level));
    let reach = 0;
    for (const c of corners) {
      const d = sub(c, pivot);
      reach = Math.max(reach, Math.hypot(dot(d, a), dot(d, b)));
    }
    const radius = Math.max(40 * u, reach + 22 * u);
    const key = handleKey(h);
    const hot = look.hot === key;
    const colour = hot ? HOT : AXIS_COLOURS[axis];
    const width = hot ? 3.6 : 2.4;
    const opacity = hot ? 1 : 0.8;
    const onRing = (theta: number, r = radius): Vec3 =>
      add(center, along([a, r * Math.cos(theta)], [b, r * Math.sin(theta)]));
    rings.push({ axis, center, radius, a, b });
    if (look.dial) {
      if (look.dial.axis !== axis) continue;
      const full: Vec3[] = [];
      for (let i = 0; i <= 96; i++) full.push(onRing((2 * Math.PI * i) / 96));
      for (let i = 0; i < 96; i++) lines.push({ from: full[i]!, to: full[i + 1]!, color: colour, width, opacity });
      protractor(look.dial, { center, radius, a, b }, u, colour, lines, fills);
      handles.push({ handle: h, key, priority: 4, tolerance: 8, points: full, shape: "path", labelAt: full[58]! });
      continue;
    }
    // The arc faces the viewer: centred on the corner whose in-plane direction leans most toward it.
    const va = dot(v, a);
    const vb = dot(v, b);
    let mid = 0;
    let best = -Infinity;
    for (const c of corners) {
      const d = sub(c, pivot);
      const ca = dot(d, a);
      const cb = dot(d, b);
      const score = Math.hypot(va, vb) > 1e-9 ? ca * va + cb * vb : ca + cb;
      if (score > best) {
        best = score;
        mid = Math.atan2(cb, ca);
      }
    }
    const half = Math.min(0.5, (52 * u) / radius);
    const points: Vec3[] = [];
    for (let i = 0; i <= 12; i++) points.push(onRing(mid - half + (2 * half * i) / 12));
    for (let i = 0; i < 12; i++) lines.push({ from: points[i]!, to: points[i + 1]!, color: colour, width, opacity });
    // An arrowhead at each end: two strokes to points 9 px further on, 5 px in and out.
    for (const [end, dir] of [
      [mid + half, 1],
      [mid - half, -1],
    ] as const) {
      const tip = onRing(end);
      const further = end + (dir * 9 * u) / radius;
      lines.push({ from: tip, to: onRing(further, radius + 5 * u), color: colour, width, opacity });
      lines.push({ from: tip, to: onRing(further, radius - 5 * u), color: colour, width, opacity });
    }
    handles.push({
      handle: h,
      key,
      priority: 4,
      tolerance: 8,
      points,
      shape: "path",
      labelAt: points[Math.round(0.6 * 12)]!,
    });
  }

  // Scale handles on the bottom face and the top centre.
  const up = upAxis(spec.box);
  const i1 = ((up.index + 1) % 3) as Axis;
  const i2 = ((up.index + 2) % 3) as Axis;
  const { min, max } = spec.box;
  const bottom = up.sign > 0 ? min[up.index] : max[up.index];
  const top = up.sign > 0 ? max[up.index] : min[up.index];
  const coord = (k: Axis, s: number) => (s < 0 ? min[k] : s > 0 ? max[k] : (min[k] + max[k]) / 2);
  const scaleDirs: { d: [number, number, number]; corner: boolean }[] = [
    { d: [-1, -1, 0], corner: true },
    { d: [1, -1, 0], corner: true },
    { d: [1, 1, 0], corner: true },
    { d: [-1, 1, 0], corner: true },
    { d: [0, -1, 0], corner: false },
    { d: [1, 0, 0], corner: false },
    { d: [0, 1, 0], corner: false },
    { d: [-1, 0, 0], corner: false },
    { d: [0, 0, 1], corner: false },
  ];
  for (const { d, corner } of scaleDirs) {
    const dir: Vec3 = [0, 0, 0];
    dir[i1] = d[0];
    dir[i2] = d[1];
    dir[up.index] = d[2] * up.sign;
    const h: Handle = { kind: "scale", dir };
    if (!shows(spec, h)) continue;
    const c: number[] = [0, 0, 0];
    c[i1] = coord(i1, d[0]);
    c[i2] = coord(i2, d[1]);
    c[up.index] = d[2] ? top : bottom;
    const at = boxPoint(spec.box, c);
    const key = handleKey(h);
    const size = corner ? 11 : 9;
    // A white disc inside a border of the ink (the hot colour when hot).
    dots.push({ at, color: colourOf(key, look.ink), size: size + 3, ring: true });
    handles.push({
      handle: h,
      key,
      priority: corner ? 0 : 1,
      tolerance: size / 2 + 5,
      points: [at],
      shape: "point",
      labelAt: at,
    });
  }

  // The lift cone above the top centre.
  const lift: Handle = { kind: "lift" };
  if (shows(spec, lift)) {
    const c: number[] = [0, 0, 0];
    c[i1] = (min[i1] + max[i1]) / 2;
    c[i2] = (min[i2] + max[i2]) / 2;
    c[up.index] = top;
    const C = boxPoint(spec.box, c);
    const upDir = mul(spec.box.axes[up.index], up.sign);
    const uc = view.scaleAt(C);
    const middle = add(C, mul(upDir, 43 * uc));
    const base = add(C, mul(upDir, 34 * uc));
    const tip = add(C, mul(upDir, 52 * uc));
    const key = handleKey(lift);
    const colour = colourOf(key, look.ink);
    const side = cross(upDir, v);
    if (Math.hypot(...side) < 0.05) dots.push({ at: middle, color: colour, size: 13 });
    else {
      const s = unit(side);
      fills.push({
        points: [add(base, mul(s, 6.5 * uc)), tip, add(base, mul(s, -6.5 * uc))],
        color: colour,
        opacity: 1,
      });
    }
    handles.push({ handle: lift, key, priority: 0, tolerance: 13, points: [middle], shape: "point", labelAt: middle });
  }

  return { handles, marks: { lines, fills, dots }, rings };
}

/** Ticks, the two radii and the swept sector of a dialled rotation. */
function protractor(
  dial: Dial,
  ring: { center: Vec3; radius: number; a: Vec3; b: Vec3 },
  u: number,
  colour: string,
  lines: MarkLine[],
  fills: MarkFill[],
) {
  const { center, radius, a, b } = ring;
  const at = (deg: number, r: number) => {
    const t = (deg * Math.PI) / 180;
    return add(center, along([a, r * Math.cos(t)], [b, r * Math.sin(t)]));
  };
  const every = Math.max(5, dial.step);
  for (let deg = 0; deg < 360 - 1e-9; deg += every) {
    const long = Math.abs(deg / 45 - Math.round(deg / 45)) < 1e-9;
    lines.push({
      from: at(deg, radius + 3 * u),
      to: at(deg, radius + (long ? 13 : 7) * u),
      color: colour,
      width: 1.5,
      opacity: 0.9,
    });
  }
  lines.push({ from: center, to: at(dial.start, radius), color: colour, width: 1.5, opacity: 0.9 });
  lines.push({ from: center, to: at(dial.start + dial.angle, radius), color: colour, width: 1.5, opacity: 0.9 });
  const steps = Math.min(360, Math.max(1, Math.ceil(Math.abs(dial.angle))));
  const points: Vec3[] = [center];
  for (let i = 0; i <= steps; i++) points.push(at(dial.start + (dial.angle * i) / steps, 0.97 * radius));
  fills.push({ points, color: colour, opacity: 0.22 });
}

// ---- hit test ----------------------------------------------------------------------------------

type P2 = [number, number];

function segmentDistance(p: P2, a: P2, b: P2): number {
  const dx = b[0] - a[0];
  const dy = b[1] - a[1];
  const l = dx * dx + dy * dy;
  const t = l > 0 ? Math.max(0, Math.min(1, ((p[0] - a[0]) * dx + (p[1] - a[1]) * dy) / l)) : 0;
  return Math.hypot(p[0] - a[0] - t * dx, p[1] - a[1] - t * dy);
}

function inside(p: P2, poly: P2[]): boolean {
  let odd = false;
  for (let i = 0, j = poly.length - 1; i < poly.length; j = i++) {
    const [xi, yi] = poly[i]!;
    const [xj, yj] = poly[j]!;
    if (yi > p[1] !== yj > p[1] && p[0] < ((xj - xi) * (p[1] - yi)) / (yj - yi) + xi) odd = !odd;
  }
  return odd;
}

/** The distance in pixels from a canvas point to a handle, or null when any of its points is behind the camera. */
export function handleDistance(h: LaidHandle, project: GizmoView["project"], x: number, y: number): number | null {
  const pts: P2[] = [];
  for (const p of h.points) {
    const s = project(p);
    if (!s) return null;
    pts.push(s);
  }
  const p: P2 = [x, y];
  if (h.shape === "point" || pts.length === 1) return Math.hypot(x - pts[0]![0], y - pts[0]![1]);
  if (h.shape === "area" && inside(p, pts)) return 0;
  let best = Infinity;
  const n = h.shape === "area" ? pts.length : pts.length - 1;
  for (let i = 0; i < n; i++) best = Math.min(best, segmentDistance(p, pts[i]!, pts[(i + 1) % pts.length]!));
  return best;
}

/** The handle under a canvas point: the lowest priority × 100 + distance within tolerance. */
export function handleAt(layout: GizmoLayout, project: GizmoView["project"], x: number, y: number): Handle | null {
  let best: { h: Handle; score: number } | null = null;
  for (const h of layout.handles) {
    const d = handleDistance(h, project, x, y);
    if (d === null || d > h.tolerance) continue;
    const score = h.priority * 100 + d;
    if (!best || score < best.score) best = { h: h.handle, score };
  }
  return best?.h ?? null;
}
