// The ruler's arithmetic: where its origin lands, how long its axes are drawn, and the distance,
// size and height lines to the selection with their labels. Pure: the selection's box comes in
// as world corners and the screen scale as millimetres per pixel at the box.
import type { Vec3 } from "../../stage/camera";
import type { MarkDot, MarkLine } from "../../stage/overlays";
import { AXIS_COLOURS } from "../select/gizmo";
import { lengthText } from "../../../recipe/transform";
import type { Frame } from "../../../model/frame";
import type { Ruler, RulerTo } from "../../../workbench/viewport/tools-state";

export type { Ruler, RulerTo };

export interface RulerReading {
  key: string;
  kind: "distance" | "size";
  axis: number;
  value: number;
  text: string;
  title: string;
  /** The label's place: the middle of its line. */
  at: Vec3;
}

const INK = "#1F3532";
const GREY = "#8A948F";
const LETTER = ["X", "Y", "Z"] as const;

const add = (a: Vec3, b: Vec3): Vec3 => [a[0] + b[0], a[1] + b[1], a[2] + b[2]];
const sub = (a: Vec3, b: Vec3): Vec3 => [a[0] - b[0], a[1] - b[1], a[2] - b[2]];
const mul = (a: Vec3, s: number): Vec3 => [a[0] * s, a[1] * s, a[2] * s];
const dot = (a: Vec3, b: Vec3) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
const round = (v: number, digits: number) => {
  const f = 10 ** digits;
  const r = Math.round(v * f) / f;
  return r === 0 ? 0 : r;
};

/** A ruler at a point, in the workplane's axes. */
export function rulerAt(point: Vec3, frame: Frame, to: RulerTo = "near"): Ruler {
  return { origin: point.map((v) => round(v, 2)) as Vec3, x: frame.x, y: frame.y, z: frame.z, to };
}

const axesOf = (r: Ruler): [Vec3, Vec3, Vec3] => [r.x, r.y, r.z];

/** A world point in the ruler's frame (or any frame). */
export function inRuler(r: Frame, p: Vec3): Vec3 {
  const d = sub(p, r.origin);
  return [dot(d, r.x), dot(d, r.y), dot(d, r.z)];
}

/** A point of the ruler's frame (or any frame) in the world. */
export function fromRuler(r: Frame, p: Vec3): Vec3 {
  return add(r.origin, add(mul(r.x, p[0]), add(mul(r.y, p[1]), mul(r.z, p[2]))));
}

export interface RulerBox {
  min: Vec3;
  max: Vec3;
}

/** The box of world points in the ruler's frame (or any frame). */
export function rulerBox(r: Frame, corners: readonly Vec3[]): RulerBox {
  const min: Vec3 = [Infinity, Infinity, Infinity];
  const max: Vec3 = [-Infinity, -Infinity, -Infinity];
  for (const c of corners) {
    const p = inRuler(r, c);
    for (let i = 0; i < 3; i++) {
      min[i] = Math.min(min[i]!, p[i]!);
      max[i] = Math.max(max[i]!, p[i]!);
    }
  }
  return { min, max };
}

/** The side of a span nearer the ruler's origin (its lower side when it straddles it evenly). */
export function nearSide(min: number, max: number): number {
  if (min >= 0) return min;
  if (max <= 0) return max;
  return Math.abs(min) <= Math.abs(max) ? min : max;
}

/** The drawn length of an axis: 40 mm, or down to the tens below a near side more than 5 mm out (at least 20). */
export function axisLength(near: number | null): number {
  if (near === null || Math.abs(near) <= 5) return 40;
  return Math.max(20, Math.floor(Math.abs(near) / 10) * 10);
}

/** What the ruler reads for a box in its frame: distances to the near sides (or middles), the sizes, and the height above it. */
export function rulerValue(box: RulerBox, key: string, to: RulerTo): number {
  const axis = Number(key.slice(1));
  const lo = box.min[axis]!;
  const hi = box.max[axis]!;
  if (key[0] === "s") return hi - lo;
  if (to === "center") return (lo + hi) / 2;
  return axis === 2 ? lo : nearSide(lo, hi);
}

export function readingTitle(kind: "distance" | "size", axis: number, to: RulerTo, value: number): string {
  const v = `${lengthText(value)} mm. Click to type a new value`;
  if (axis === 2) {
    if (kind === "size") return `Height: ${v}`;
    return `${to === "center" ? "Middle" : "Bottom"} above the ruler: ${v}`;
  }
  if (kind === "size") return `Size along the ruler’s ${LETTER[axis]}: ${v}`;
  return `${to === "center" ? "Middle" : "Near side"} along the ruler’s ${LETTER[axis]}: ${v}`;
}

/** The accessible label of a ruler label's button. */
export function readingLabel(r: { kind: "distance" | "size"; axis: number; text: string }): string {
  const what =
    r.kind === "size"
      ? r.axis === 2
        ? "Height above the ruler"
        : `Size along the ruler's ${LETTER[r.axis]}`
      : r.axis === 2
        ? "Height above the ruler"
        : `Distance along ${LETTER[r.axis]} from the ruler`;
  return `${what} (mm): ${r.text}`;
}

export interface RulerDrawing {
  lines: MarkLine[];
  dots: MarkDot[];
  readings: RulerReading[];
  /** The tick points (for keeping the chip off them). */
  ticks: Vec3[];
}

/**
 * The ruler's marks: its x and y axes with ticks every 10 mm, its origin, and with a selection
 * (its box in the ruler's frame, `c` millimetres for 7 screen pixels at the box) the dashed
 * distance lines, the size lines beyond them and the height, each with its reading.
 */
export function rulerDrawing(r: Ruler, box: RulerBox | null, c: number): RulerDrawing {
  const lines: MarkLine[] = [];
  const ticks: Vec3[] = [];
  const readings: RulerReading[] = [];
  const at = (p: Vec3) => fromRuler(r, p);
  const axes = axesOf(r);
  for (const axis of [0, 1]) {
    const near = box ? nearSide(box.min[axis]!, box.max[axis]!) : null;
    const length = axisLength(near);
    const sign = near !== null && near < 0 ? -1 : 1;
    const end: Vec3 = [0, 0, 0];
    end[axis] = sign * length;
    lines.push({ from: r.origin, to: at(end), color: AXIS_COLOURS[axis], width: 2.2 });
    const across = axes[1 - axis]!;
    for (let d = 10; d <= length; d += 10) {
      const p: Vec3 = [0, 0, 0];
      p[axis] = sign * d;
      const w = at(p);
      const half = d % 50 === 0 ? 2 : 1;
      ticks.push(w);
      lines.push({
        from: add(w, mul(across, -half)),
        to: add(w, mul(across, half)),
        color: AXIS_COLOURS[axis],
        width: 1.4,
      });
    }
  }
  const dots: MarkDot[] = [{ at: r.origin, color: INK, size: 9 }];
  if (!box) return { lines, dots, readings, ticks };
  const reading = (key: string, kind: "distance" | "size", axis: number, from: Vec3, to: Vec3) => {
    const value = rulerValue(box, key, r.to);
    const mid = at(mul(add(from, to), 0.5));
    readings.push({
      key,
      kind,
      axis,
      value,
      text: lengthText(value),
      title: readingTitle(kind, axis, r.to, value),
      at: mid,
    });
  };
  const guide = (from: Vec3, to: Vec3) =>
    lines.push({ from: at(from), to: at(to), color: GREY, width: 1, opacity: 0.8 });
  const bottom = box.min[2]!;
  for (const axis of [0, 1]) {
    const other = 1 - axis;
    // The lines run on the box's side toward the ruler's other axis.
    const low = Math.abs(box.min[other]!) <= Math.abs(box.max[other]!);
    const side = low ? box.min[other]! : box.max[other]!;
    const out = low ? -1 : 1;
    const lineAt = (offset: number, along: number): Vec3 => {
      const p: Vec3 = [0, 0, bottom];
      p[axis] = along;
      p[other] = side + out * offset;
      return p;
    };
    const lo = box.min[axis]!;
    const hi = box.max[axis]!;
    const target = r.to === "center" ? (lo + hi) / 2 : nearSide(lo, hi);
    const from = lineAt(3 * c, 0);
    const to = lineAt(3 * c, target);
    lines.push({ from: at(from), to: at(to), color: AXIS_COLOURS[axis], width: 2.2, dashed: true });
    reading(`d${axis}`, "distance", axis, from, to);
    const sFrom = lineAt(5.2 * c, lo);
    const sTo = lineAt(5.2 * c, hi);
    lines.push({ from: at(sFrom), to: at(sTo), color: INK, width: 2.2 });
    reading(`s${axis}`, "size", axis, sFrom, sTo);
    guide(lineAt(0, lo), lineAt(6 * c, lo));
    guide(lineAt(0, hi), lineAt(6 * c, hi));
  }
  // The height stands at the box's corner farthest along x on its near y side.
  const x = box.max[0]! + 3 * c;
  const y = Math.abs(box.min[1]!) <= Math.abs(box.max[1]!) ? box.min[1]! : box.max[1]!;
  const top = box.max[2]!;
  const middle = (bottom + top) / 2;
  const zTarget = r.to === "center" ? middle : bottom;
  if (Math.abs(bottom) > 0.005) {
    const from: Vec3 = [x, y, 0];
    const to: Vec3 = [x, y, zTarget];
    lines.push({ from: at(from), to: at(to), color: AXIS_COLOURS[2], width: 2.2, dashed: true });
    reading("d2", "distance", 2, from, to);
  }
  const hFrom: Vec3 = [x + 2.2 * c, y, bottom];
  const hTo: Vec3 = [x + 2.2 * c, y, top];
  lines.push({ from: at(hFrom), to: at(hTo), color: INK, width: 2.2 });
  reading("s2", "size", 2, hFrom, hTo);
  guide([box.max[0]!, y, bottom], [x + 3 * c, y, bottom]);
  guide([box.max[0]!, y, top], [x + 3 * c, y, top]);
  return { lines, dots, readings, ticks };
}

export interface ChipPlace {
  x: number;
  y: number;
}

interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

const overlap = (a: Rect, b: Rect) =>
  Math.max(0, Math.min(a.x + a.width, b.x + b.width) - Math.max(a.x, b.x)) *
  Math.max(0, Math.min(a.y + a.height, b.y + b.height) - Math.max(a.y, b.y));

export const CHIP = { width: 224, height: 30 } as const;

/**
 * The chip's place (its top-left corner): among rings of candidates above and below the origin
 * (and beside it in the first ring), the first that covers nothing, else the one that covers
 * least, weighing labels 20, handles 4, ticks 1 and the origin 4.
 */
export function chipPlace(
  origin: [number, number],
  view: { width: number; height: number },
  obstacles: { labels: Rect[]; handles: [number, number][]; ticks: [number, number][] },
): ChipPlace {
  const { width: w, height: h } = CHIP;
  const candidates: [number, number][] = [];
  for (let ring = 0; ring < 4; ring++) {
    const d = 14 + 15 + ring * 40;
    for (const dy of [-d, d])
      for (const x of [origin[0] - w, origin[0] - w / 2, origin[0]]) candidates.push([x, origin[1] + dy - h / 2]);
    if (ring === 0) {
      candidates.push([origin[0] - d - w, origin[1] - h / 2]);
      candidates.push([origin[0] + d, origin[1] - h / 2]);
    }
  }
  const point = (p: [number, number], size: number): Rect => ({
    x: p[0] - size / 2,
    y: p[1] - size / 2,
    width: size,
    height: size,
  });
  let best: ChipPlace | null = null;
  let bestScore = Infinity;
  for (const [cx, cy] of candidates) {
    const x = Math.min(Math.max(4, cx), Math.max(4, view.width - w - 4));
    const y = Math.min(Math.max(4, cy), Math.max(4, view.height - h - 4));
    const rect = { x, y, width: w, height: h };
    let score = 0;
    for (const l of obstacles.labels) score += 20 * overlap(rect, l);
    for (const p of obstacles.handles) score += 4 * overlap(rect, point(p, 12));
    for (const p of obstacles.ticks) score += overlap(rect, point(p, 6));
    score += 4 * overlap(rect, point(origin, 12));
    if (score === 0) return { x, y };
    if (score < bestScore) {
      bestScore = score;
      best = { x, y };
    }
  }
  return best!;
}
