// How a print object sits on the bed: rotations, the best way up that fits the printer, the
// split in two with pins, and the lay-flat turn. Plans are made from the saved model's
// triangles and the back end's orientation candidates; they are applied as recipe edits.
import type { DecodedModel } from "../model/types";
import { fitsOnBed } from "../workbench/printers";
import { triangleCross } from "./measure";
import { IDENTITY, type M3, type V3 } from "./matrix";
import { pinSpots, type Pins } from "./pins";

export { IDENTITY, type M3, type Pins, type V3 };

export interface Transform {
  r: M3;
  t: V3;
}

export interface Candidate {
  rotate: V3;
  down: V3;
  overhangArea: number;
  bedContactArea: number;
  height: number;
  score: number;
}

export interface Measure {
  overhang: number;
  contact: number;
  height: number;
  sizes: V3[];
  fits: boolean;
}

export interface SplitPlan {
  axis: 0 | 1 | 2;
  at: number;
  bounds: { min: V3; max: V3 };
  pins: Pins | null;
  low: Transform;
  high: Transform;
  /** Sizes of the lower and upper half as laid out. */
  layout: [V3, V3];
}

export interface PrintablePlan {
  turn: { move: Transform; candidate: Candidate; quarter: boolean } | null;
  split: SplitPlan | null;
  before: Measure;
  turned: Measure;
  after: Measure;
}

export const DEFAULT_PINS = { count: 2, diameter: 5, length: 6, clearance: 0.2 } as const;
export const AXIS_NAMES = ["X", "Y", "Z"] as const;
export const NOTHING_TO_PRINT = "There is nothing to print in this object.";
export const ALREADY_DOWN = "That face is already on the bed. Click another one.";

const RAD = Math.PI / 180;

export function multiply(a: M3, b: M3): M3 {
  const out = new Array<number>(9) as M3;
  for (let i = 0; i < 3; i++)
    for (let j = 0; j < 3; j++)
      out[3 * i + j] = a[3 * i]! * b[j]! + a[3 * i + 1]! * b[3 + j]! + a[3 * i + 2]! * b[6 + j]!;
  return out;
}

export const apply = (m: M3, v: readonly number[]): V3 => [
  m[0] * v[0]! + m[1] * v[1]! + m[2] * v[2]!,
  m[3] * v[0]! + m[4] * v[1]! + m[5] * v[2]!,
  m[6] * v[0]! + m[7] * v[1]! + m[8] * v[2]!,
];

const rx = (d: number): M3 => {
  const c = Math.cos(d * RAD),
    s = Math.sin(d * RAD);
  return [1, 0, 0, 0, c, -s, 0, s, c];
};
const ry = (d: number): M3 => {
  const c = Math.cos(d * RAD),
    s = Math.sin(d * RAD);
  return [c, 0, s, 0, 1, 0, -s, 0, c];
};
const rz = (d: number): M3 => {
  const c = Math.cos(d * RAD),
    s = Math.sin(d * RAD);
  return [c, -s, 0, s, c, 0, 0, 0, 1];
};

/** Rz · Ry · Rx from angles in degrees. */
export const fromEuler = (a: readonly number[]): M3 => multiply(rz(a[2]!), multiply(ry(a[1]!), rx(a[0]!)));

const six = (v: number) => {
  const r = Math.round(v * 1e6) / 1e6;
  return r === -180 ? 180 : r === 0 ? 0 : r;
};

/** The angles (degrees, 6 decimals, −180 written as 180) whose Rz · Ry · Rx is `m`. */
export function toEuler(m: M3): V3 {
  const sy = -m[6];
  if (Math.abs(sy) > 1 - 1e-12) {
    // Gimbal lock: the x and z turns share an axis; put it all on x.
    const y = sy > 0 ? 90 : -90;
    const x = Math.atan2(sy > 0 ? m[1] : -m[1], m[4]) / RAD;
    return [six(x), six(y), 0];
  }
  return [
    six(Math.atan2(m[7], m[8]) / RAD),
    six(Math.asin(Math.max(-1, Math.min(1, sy))) / RAD),
    six(Math.atan2(m[3], m[0]) / RAD),
  ];
}

const dot = (a: readonly number[], b: readonly number[]) => a[0]! * b[0]! + a[1]! * b[1]! + a[2]! * b[2]!;
const cross = (a: readonly number[], b: readonly number[]): V3 => [
  a[1]! * b[2]! - a[2]! * b[1]!,
  a[2]! * b[0]! - a[0]! * b[2]!,
  a[0]! * b[1]! - a[1]! * b[0]!,
];
const normalize = (v: V3): V3 => {
  const l = Math.hypot(...v);
  return [v[0] / l, v[1] / l, v[2] / l];
};

/** The rotation by `angle` (radians) about a unit axis. */
function aboutAxis(k: V3, angle: number): M3 {
  const c = Math.cos(angle),
    s = Math.sin(angle),
    t = 1 - c;
  const [x, y, z] = k;
  return [
    t * x * x + c,
    t * x * y - s * z,
    t * x * z + s * y,
    t * x * y + s * z,
    t * y * y + c,
    t * y * z - s * x,
    t * x * z - s * y,
    t * y * z + s * x,
    t * z * z + c,
  ];
}

/**
 * The rotation that turns a face normal to (0, 0, −1): about the axis perpendicular to both, or
 * for a face pointing straight up about an axis perpendicular to it. Null when it already faces
 * down.
 */
export function layFlatRotation(normal: readonly number[]): M3 | null {
  const n = normalize([normal[0]!, normal[1]!, normal[2]!]);
  const down: V3 = [0, 0, -1];
  const c = dot(n, down);
  if (c > 1 - 1e-9) return null;
  if (c < -1 + 1e-9) {
    // Straight up: half a turn about the axis perpendicular to it nearest x (x itself for a top face).
    const side: V3 = Math.abs(n[0]) < 0.9 ? [1, 0, 0] : [0, 1, 0];
    const k = dot(side, n);
    return clean(aboutAxis(normalize([side[0] - k * n[0], side[1] - k * n[1], side[2] - k * n[2]]), Math.PI));
  }
  return clean(aboutAxis(normalize(cross(n, down)), Math.acos(c)));
}

/** Entries within 1e-12 of 0 or ±1 snapped, so that exact turns stay exact. */
export const clean = (m: M3): M3 =>
  m.map((v) => (Math.abs(v) < 1e-12 ? 0 : Math.abs(Math.abs(v) - 1) < 1e-12 ? Math.sign(v) : v)) as M3;

export interface Bounds {
  min: V3;
  max: V3;
}

/** The bounds of an object's vertices after a rotation; null for an object without vertices. */
export function objectBounds(model: DecodedModel, object: number, r: M3 = IDENTITY): Bounds | null {
  const min: V3 = [Infinity, Infinity, Infinity];
  const max: V3 = [-Infinity, -Infinity, -Infinity];
  for (const region of model.regions) {
    if (region.object !== object) continue;
    const p = region.positions;
    for (let v = 0; v < p.length; v += 3) {
      const q = apply(r, [p[v]!, p[v + 1]!, p[v + 2]!]);
      for (let a = 0; a < 3; a++) {
        if (q[a]! < min[a]!) min[a] = q[a]!;
        if (q[a]! > max[a]!) max[a] = q[a]!;
      }
    }
  }
  return min[0] === Infinity ? null : { min, max };
}

export const sizeOf = (b: Bounds): V3 => [b.max[0] - b.min[0], b.max[1] - b.min[1], b.max[2] - b.min[2]];
const centreOf = (b: Bounds): V3 => [(b.min[0] + b.max[0]) / 2, (b.min[1] + b.max[1]) / 2, (b.min[2] + b.max[2]) / 2];

/**
 * The transform that turns an object by `r` about the centre c of its bounds, then moves it so
 * that its new bounds are centred on c in x and y with the bottom at z = 0.
 */
export function placeTurned(model: DecodedModel, object: number, r: M3): Transform | null {
  const before = objectBounds(model, object);
  const after = objectBounds(model, object, r);
  if (!before || !after) return null;
  const c = centreOf(before);
  const a = centreOf(after);
  return { r, t: [c[0] - a[0], c[1] - a[1], -after.min[2]] };
}

const fitsPrinter = (size: V3, bed: V3 | null) => (bed ? fitsOnBed(size, bed) : "fits");

/**
 * The plan that makes an object printable on a bed (null bed: no printer limit): the best-scored
 * candidate that fits (straight or with a quarter turn on the bed), else the best one split in
 * two across the axis with the largest size-to-printer ratio.
 */
export function makePrintable(
  model: DecodedModel,
  object: number,
  candidates: readonly Candidate[],
  bed: V3 | null,
): PrintablePlan | string {
  const flat = candidates.find((c) => c.rotate.every((v) => v === 0));
  const bounds = objectBounds(model, object);
  if (!flat || !bounds) return NOTHING_TO_PRINT;
  const measure = (c: Candidate, sizes: V3[]): Measure => ({
    overhang: c.overhangArea,
    contact: c.bedContactArea,
    height: c.height,
    sizes,
    fits: sizes.every((s) => fitsPrinter(s, bed) === "fits"),
  });
  const before = measure(flat, [sizeOf(bounds)]);
  const ranked = [...candidates].sort((a, b) => a.score - b.score);
  let chosen: Candidate | null = null;
  let quarter = false;
  for (const c of ranked) {
    const b = objectBounds(model, object, fromEuler(c.rotate))!;
    const fit = fitsPrinter(sizeOf(b), bed);
    if (fit !== "no") {
      chosen = c;
      quarter = fit === "turned";
      break;
    }
  }
  const fitted = chosen !== null;
  chosen ??= ranked[0]!;
  const still = chosen.rotate.every((v) => v === 0);
  let r = fromEuler(chosen.rotate);
  if (quarter) r = multiply(rz(90), r);
  r = clean(r);
  const turn = still && !quarter ? null : { move: placeTurned(model, object, r)!, candidate: chosen, quarter };
  const turnedBounds = objectBounds(model, object, r)!;
  const turnedSize = sizeOf(turnedBounds);
  const turned = { ...measure(chosen, [turnedSize]), fits: fitted };
  if (fitted) return { turn, split: null, before, turned, after: turned };
  const ratios = turnedSize.map((s, i) => s / (bed ? bed[i]! : 1));
  const axis = ratios.indexOf(Math.max(...ratios)) as 0 | 1 | 2;
  // The turned object stands on the bed centred as placed; the cut goes through its middle.
  const move = turn?.move ?? { r: IDENTITY, t: [0, 0, 0] as V3 };
  const placed = moveBounds(turnedBounds, move.t);
  const at = round3((placed.min[axis] + placed.max[axis]) / 2);
  const pins = defaultPins();
  pins.at = pinSpots(model, object, axis, at, pins, DEFAULT_PINS.count, move).map((s) => ({
    point: s.point,
    color: s.color,
  }));
  const split = splitLayout(placed, axis, at, pins, bed);
  return {
    turn,
    split,
    before,
    turned,
    after: { ...measure(chosen, split.layout), fits: split.layout.every((s) => fitsPrinter(s, bed) === "fits") },
  };
}

const round3 = (v: number) => Math.round(v * 1000) / 1000;
const moveBounds = (b: Bounds, t: V3): Bounds => ({
  min: [b.min[0] + t[0], b.min[1] + t[1], b.min[2] + t[2]],
  max: [b.max[0] + t[0], b.max[1] + t[1], b.max[2] + t[2]],
});

export const defaultPins = (): Pins => ({
  diameter: DEFAULT_PINS.diameter,
  length: DEFAULT_PINS.length,
  clearance: DEFAULT_PINS.clearance,
  at: [],
});

const GAP = 10;

/**
 * The two halves laid out side by side 10 mm apart (along x when that fits, or when along y
 * fits no better), centred on the middle of both, bottoms at z = 0. The upper half is turned
 * onto its cut face when the cut is across z or it reaches no further beyond the cut than the
 * object is high.
 */
export function splitLayout(bounds: Bounds, axis: 0 | 1 | 2, at: number, pins: Pins | null, bed: V3 | null): SplitPlan {
  const size = sizeOf(bounds);
  const lowBox: Bounds = { min: [...bounds.min], max: [...bounds.max] };
  lowBox.max[axis] = at;
  const highBox: Bounds = { min: [...bounds.min], max: [...bounds.max] };
  highBox.min[axis] = at;
  const beyond = bounds.max[axis] - at;
  const flip = axis === 2 || beyond <= size[2] + 1e-6;
  // Turned onto the cut face: across z upside down about x; across x −90° about y; across y 90° about x.
  const highR: M3 = !flip ? IDENTITY : axis === 2 ? clean(rx(180)) : axis === 0 ? clean(ry(-90)) : clean(rx(90));
  const lowR = IDENTITY;
  const turnedBox = (b: Bounds, r: M3): Bounds => {
    const corners: V3[] = [];
    for (let i = 0; i < 8; i++)
      corners.push(apply(r, [i & 1 ? b.max[0] : b.min[0], i & 2 ? b.max[1] : b.min[1], i & 4 ? b.max[2] : b.min[2]]));
    return {
      min: [0, 1, 2].map((k) => Math.min(...corners.map((c) => c[k]!))) as V3,
      max: [0, 1, 2].map((k) => Math.max(...corners.map((c) => c[k]!))) as V3,
    };
  };
  const low = { ...lowBox, min: [...lowBox.min] as V3, max: [...lowBox.max] as V3 };
  if (pins) low.max[axis] += pins.length;
  const high = turnedBox(highBox, highR);
  const lowSize = sizeOf(low);
  const highSize = sizeOf(high);
  const along = (k: 0 | 1): V3 => {
    const o = 1 - k;
    const s: V3 = [0, 0, Math.max(lowSize[2], highSize[2])];
    s[k] = lowSize[k] + GAP + highSize[k];
    s[o] = Math.max(lowSize[o], highSize[o]);
    return s;
  };
  const worst = (s: V3) => (bed ? Math.max(s[0] / bed[0], s[1] / bed[1], s[2] / bed[2]) : s[0] + s[1] + s[2]);
  const fitsX = bed ? fitsOnBed(along(0), bed) === "fits" : true;
  const fitsY = bed ? fitsOnBed(along(1), bed) === "fits" : false;
  const k: 0 | 1 = fitsX || (!fitsY && worst(along(0)) <= worst(along(1))) ? 0 : 1;
  const middle = centreOf(bounds);
  const total = along(k)[k];
  const start = middle[k] - total / 2;
  const place = (b: Bounds, r: M3, from: number): Transform => {
    const c = centreOf(b);
    const t: V3 = [middle[0] - c[0], middle[1] - c[1], -b.min[2]];
    t[k] = from - b.min[k];
    return { r, t };
  };
  const lowT = place(low, lowR, start);
  const highTurned = place(high, highR, start + lowSize[k] + GAP);
  return {
    axis,
    at,
    bounds,
    pins,
    low: lowT,
    high: highTurned,
    layout: [lowSize, highSize],
  };
}

/** The first problem with a split, or null. */
export function splitProblem(bounds: Bounds, axis: 0 | 1 | 2, at: number, pins: Pins | null): string | null {
  const lo = bounds.min[axis] + 0.2;
  const hi = bounds.max[axis] - 0.2;
  if (!(at > lo && at < hi))
    return `Put the cut inside the model: between ${lo.toFixed(1)} and ${hi.toFixed(1)} mm along ${AXIS_NAMES[axis]}.`;
  if (!pins) return null;
  if (!(pins.diameter >= 1 && pins.diameter <= 50)) return "Pins need a diameter of 1 to 50 mm.";
  if (!(pins.length >= 1 && pins.length <= 100)) return "Pins need a length of 1 to 100 mm.";
  if (!(pins.clearance >= 0 && pins.clearance <= 2)) return "The pin clearance must be 0 to 2 mm.";
  if (pins.at.length > 8) return "Use at most 8 pins.";
  return null;
}

const DIRECTIONS: [V3, string][] = [
  [[0, 0, -1], "as it is"],
  [[0, 0, 1], "upside down"],
  [[0, -1, 0], "onto its front"],
  [[0, 1, 0], "onto its back"],
  [[-1, 0, 0], "onto its left side"],
  [[1, 0, 0], "onto its right side"],
];

/** How a turn puts the object down, from the unit vector that faces the bed; null for a slanted face. */
export function faceWording(down: readonly number[]): string | null {
  const d = normalize([down[0]!, down[1]!, down[2]!]);
  return DIRECTIONS.find(([v]) => dot(v, d) >= 0.9999)?.[1] ?? null;
}

/** The plan as sentences: the turn, then the cut. */
export function planSentences(plan: PrintablePlan): string[] {
  const out: string[] = [];
  if (plan.turn) {
    const { candidate, quarter } = plan.turn;
    const still = candidate.rotate.every((v) => v === 0);
    if (still && quarter) out.push("Give it a quarter turn on the bed so it fits");
    else {
      const named = faceWording(candidate.down);
      const turn = named ? `Turn it ${named}` : "Lay it on its largest flat face";
      out.push(quarter ? `${turn}, then a quarter turn on the bed so it fits` : turn);
    }
  }
  if (plan.split) {
    const n = plan.split.pins ? plan.split.pins.at.length || DEFAULT_PINS.count : 0;
    out.push(
      `Cut it in two across ${AXIS_NAMES[plan.split.axis]} at ${plan.split.at.toFixed(1)} mm` +
        (n ? `, with ${n} pins to join the parts` : ""),
    );
  }
  return out;
}

const COS_2_DEGREES = Math.cos((2 * Math.PI) / 180);

/**
 * The lay-flat marks for the face under the pointer: per region of the object, 1 for every
 * triangle whose normal is within 2° of the face's and that lies within 0.05 mm of its plane.
 */
export function coplanarMarks(
  model: DecodedModel,
  object: number,
  point: readonly number[],
  normal: readonly number[],
): (Uint8Array | null)[] {
  const n = normalize([normal[0]!, normal[1]!, normal[2]!]);
  const d = dot(n, point);
  const cross = new Float64Array(3);
  return model.regions.map((r) => {
    if (r.object !== object) return null;
    const p = r.positions;
    const out = new Uint8Array(r.indices.length / 3);
    for (let t = 0; t < out.length; t++) {
      const a = triangleCross(p, r.indices, t, cross);
      const [x, y, z] = [cross[0]!, cross[1]!, cross[2]!];
      const len = Math.hypot(x, y, z);
      if (len === 0 || (x * n[0] + y * n[1] + z * n[2]) / len < COS_2_DEGREES) continue;
      if (Math.abs(p[a]! * n[0] + p[a + 1]! * n[1] + p[a + 2]! * n[2] - d) > 0.05) continue;
      out[t] = 1;
    }
    return out;
  });
}
