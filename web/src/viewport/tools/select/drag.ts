// The select tool's arithmetic: where a pointer's ray meets a drag's constraint, how a turn
// accumulates, what a drag's readout and snap text say, typed values, and the wording of the
// question asked when a drag would overwrite values that follow an expression. Pure.
import type { Vec3 } from "../../stage/camera";
import type { Binding } from "../../../recipe/transform";
import { formatNumber } from "../../../recipe/expression";
import { lengthText, parseLength, roundTo } from "../../../recipe/transform";
import type { Snap } from "../../../recipe/snap";

export interface Ray {
  origin: Vec3;
  direction: Vec3;
}

const dot = (a: Vec3, b: Vec3) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
const add = (a: Vec3, b: Vec3): Vec3 => [a[0] + b[0], a[1] + b[1], a[2] + b[2]];
const sub = (a: Vec3, b: Vec3): Vec3 => [a[0] - b[0], a[1] - b[1], a[2] - b[2]];
const mul = (a: Vec3, s: number): Vec3 => [a[0] * s, a[1] * s, a[2] * s];
const unit = (a: Vec3): Vec3 => {
  const l = Math.hypot(...a);
  return l > 0 ? mul(a, 1 / l) : a;
};

export const AXIS_LETTERS = ["X", "Y", "Z"] as const;

/** Where a ray meets a plane, or null when it runs along it or the point lies behind. */
export function rayPlane(ray: Ray, point: Vec3, normal: Vec3): Vec3 | null {
  const d = dot(ray.direction, normal);
  if (Math.abs(d) < 1e-9) return null;
  const t = dot(sub(point, ray.origin), normal) / d;
  if (t < 0) return null;
  return add(ray.origin, mul(ray.direction, t));
}

/** The point of a line (through `point` along `dir`) nearest to a ray, or null when they run parallel. */
export function rayLine(ray: Ray, point: Vec3, dir: Vec3): Vec3 | null {
  const u = unit(dir);
  const w = sub(ray.origin, point);
  const b = dot(ray.direction, u);
  const a = dot(ray.direction, ray.direction);
  const denom = a - b * b;
  if (Math.abs(denom) < 1e-9) return null;
  const s = (a * dot(u, w) - b * dot(ray.direction, w)) / denom;
  return add(point, mul(u, s));
}

/**
 * The plane a body drag moves in: through the grab point, normal to the workplane's z, or,
 * when the camera looks nearly horizontally (|view · up| ≤ 0.12), the vertical plane facing it.
 */
export function bodyPlane(view: Vec3, up: Vec3, grab: Vec3): { point: Vec3; normal: Vec3; vertical: boolean } {
  const v = unit(view);
  if (Math.abs(dot(v, up)) > 0.12) return { point: grab, normal: up, vertical: false };
  const flat = sub(v, mul(up, dot(v, up)));
  return { point: grab, normal: unit(flat), vertical: true };
}

/** A world vector's components along three unit axes. */
export function along(v: Vec3, axes: readonly Vec3[]): Vec3 {
  return [dot(v, axes[0]!), dot(v, axes[1]!), dot(v, axes[2]!)];
}

/** The world vector of components along three unit axes. */
export function alongToWorld(c: readonly number[], axes: readonly Vec3[]): Vec3 {
  return add(add(mul(axes[0]!, c[0]!), mul(axes[1]!, c[1]!)), mul(axes[2]!, c[2]!));
}

/**
 * An arrow key's nudge as a world move of `step` mm: Up and Down along the plane's horizontal axis
 * nearest to the camera's forward direction (its up direction when it looks straight down the
 * plane's z), Left and Right along the one nearest to its right; Page Up and Down, and Ctrl with
 * Up and Down, along the plane's z. Null for a key that does not nudge.
 */
export function nudgeMove(
  key: string,
  ctrl: boolean,
  step: number,
  camera: { direction: Vec3; up: Vec3; right: Vec3 },
  plane: { x: Vec3; y: Vec3; z: Vec3 },
): Vec3 | null {
  if (key === "PageUp" || (ctrl && key === "ArrowUp")) return mul(plane.z, step);
  if (key === "PageDown" || (ctrl && key === "ArrowDown")) return mul(plane.z, -step);
  if (ctrl || !["ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight"].includes(key)) return null;
  const forward = Math.abs(dot(camera.direction, plane.z)) > 0.98 ? camera.up : camera.direction;
  const base = key === "ArrowUp" || key === "ArrowDown" ? forward : camera.right;
  const bx = dot(base, plane.x);
  const by = dot(base, plane.y);
  const [axis, c] = Math.abs(bx) >= Math.abs(by) ? [plane.x, bx] : [plane.y, by];
  const sign = (c >= 0 ? 1 : -1) * (key === "ArrowDown" || key === "ArrowLeft" ? -1 : 1);
  return mul(axis, sign * step);
}

/** An angle step wrapped into (−180, 180]. */
export function wrapDegrees(d: number): number {
  let a = d % 360;
  if (a > 180) a -= 360;
  if (a <= -180) a += 360;
  return a;
}

/** The pointer's angle in degrees around a ring, in its plane (a, b). */
export function ringAngle(point: Vec3, center: Vec3, a: Vec3, b: Vec3): number {
  const d = sub(point, center);
  return (Math.atan2(dot(d, b), dot(d, a)) * 180) / Math.PI;
}

/** The snapped turn: to the step, or (free) rounded to 0.1°. */
export function snapAngle(angle: number, step: number, free: boolean): number {
  if (free || step <= 0) return roundTo(angle, 1);
  return roundTo(Math.round(angle / step) * step, 6);
}

/** Angles as text with one decimal at most. */
export function angleText(angle: number): string {
  return formatNumber(roundTo(angle, 1), 1);
}

/** The move readout: components of at least 0.005 as "X +1.5", joined by " · ", or "0 mm". */
export function moveReadout(delta: readonly number[]): string {
  const parts: string[] = [];
  delta.forEach((d, i) => {
    if (Math.abs(d) < 0.005) return;
    parts.push(`${AXIS_LETTERS[i]} ${d > 0 ? "+" : ""}${lengthText(d)}`);
  });
  return parts.length ? parts.join(" · ") : "0 mm";
}

/** The readout of a typed move: "{X} +{value} mm". */
export function typedMoveReadout(axis: number, value: number): string {
  return `${AXIS_LETTERS[axis]} ${value >= 0 ? "+" : ""}${lengthText(value)} mm`;
}

export function liftReadout(height: number): string {
  return `↑ ${lengthText(height)} mm`;
}

/** The index of the allowed axis with the largest |component|. */
export function dominantAxis(delta: readonly number[], allowed: readonly number[]): number {
  let best = allowed[0] ?? 0;
  for (const i of allowed) if (Math.abs(delta[i]!) > Math.abs(delta[best]!)) best = i;
  return best;
}

// ---- typed values ------------------------------------------------------------------------------

/**
 * A key typed during a drag, applied to the text: digits, "." and "," (as ".") append, "-"
 * toggles a leading minus, Backspace removes the last character. Null: the key is not typing.
 */
export function typeKey(text: string, key: string): string | null {
  if (/^[0-9]$/.test(key)) return text + key;
  if (key === "." || key === ",") return text + ".";
  if (key === "-") return text.startsWith("-") ? text.slice(1) : `-${text}`;
  if (key === "Backspace") return text.slice(0, -1);
  return null;
}

/** The typed text as a length, or null while it does not read as one. */
export function typedLength(text: string): number | null {
  if (text === "" || text === "-") return null;
  return parseLength(text);
}

/** The readout while typing something that is not a length yet: the text and a bar. */
export const typingReadout = (text: string) => `${text}▏`;

// ---- snap texts --------------------------------------------------------------------------------

export interface SnapNames {
  /** The other boxes' part names, "" when a part has none. */
  others: readonly string[];
  workplane: boolean;
}

function snapTarget(s: Snap, names: SnapNames): string {
  const bed = names.workplane ? "workplane" : "bed";
  if (s.other === null) return s.axis === 2 || s.kind === "edge" ? `the ${bed}` : `the ${bed}’s center`;
  const name = names.others[s.other] ?? "";
  if (s.kind === "center") return name ? `“${name}” center` : "a part center";
  return name ? `“${name}” edge` : "a part edge";
}

/** "Snapped to {a} and {b}" from the first two distinct targets; spacing adds " · equal spacing". */
export function snapText(snaps: readonly Snap[], names: SnapNames): string | null {
  const targets: string[] = [];
  let spacing = false;
  for (const s of snaps) {
    if (s.kind === "spacing") {
      spacing = true;
      continue;
    }
    const t = snapTarget(s, names);
    if (!targets.includes(t)) targets.push(t);
  }
  if (targets.length === 0) return spacing ? "Equal spacing" : null;
  const text = `Snapped to ${targets.slice(0, 2).join(" and ")}`;
  return spacing ? `${text} · equal spacing` : text;
}

// ---- the binding question ----------------------------------------------------------------------

export interface BindingQuestion {
  text: string;
  replace: string;
  adjust: string | null;
}

const exprText = (b: Binding) => (typeof b.expr === "string" ? b.expr : JSON.stringify(b.expr));

/**
 * The question asked when a drag would overwrite values that follow expressions. `solved` is
 * the dimensions the adjust answer would set (with their display names), or null when they
 * cannot be solved.
 */
export function bindingQuestion(
  bound: readonly Binding[],
  solved: { name: string; value: number }[] | null,
): BindingQuestion {
  const several = bound.length > 1;
  const kinds = new Set(bound.map((b) => b.what));
  const what = kinds.size === 1 ? [...kinds][0]! : "size";
  const exprs = [...new Set(bound.map(exprText))];
  const listed = exprs.slice(0, 2).map((e) => `\`${e}\``);
  const follows = exprs.length > 2 ? `${listed.join(", ")} and more` : listed.join(" and ");
  const text =
    `${several ? "Its" : "This"} ${what} follows ${follows}. ` +
    `Replace ${several ? "them with numbers" : "it with a number"}${solved ? ", or adjust the dimension" : ""}?`;
  const replace = several ? "Replace with numbers" : `Replace with ${formatNumber(roundTo(bound[0]!.value, 2), 2)}`;
  const adjust = solved
    ? `Set ${solved.map((s) => `${s.name} to ${formatNumber(roundTo(s.value, 2), 2)}`).join(", ")}`
    : null;
  return { text, replace, adjust };
}

// ---- size labels -------------------------------------------------------------------------------

/** The pixel push of a size label away from the box centre along the unit direction (dx, dy). */
export function labelPush(dx: number, dy: number): number {
  return 14 + 30 * Math.abs(dx) + 10 * Math.abs(dy);
}

/** A label's width in pixels: 6.8 px per character + 18. */
export const labelWidth = (text: string) => 6.8 * [...text].length + 18;

/** Boxes of labels overlap. */
function overlaps(a: { x: number; y: number; w: number }, b: { x: number; y: number; w: number }): boolean {
  return Math.abs(a.x - b.x) < (a.w + b.w) / 2 && Math.abs(a.y - b.y) < 20;
}

/**
 * Labels stepped away from the handles and from each other: up to 8 steps of 9 px along each
 * label's direction.
 */
export function spreadLabels<T extends { x: number; y: number; text: string; dir: [number, number] }>(
  labels: T[],
  obstacles: readonly [number, number][],
): T[] {
  const placed: { x: number; y: number; w: number }[] = [];
  return labels.map((l) => {
    const w = labelWidth(l.text);
    let { x, y } = l;
    for (let step = 0; step < 8; step++) {
      const box = { x, y, w };
      const hit =
        obstacles.some(([ox, oy]) => Math.abs(ox - x) < w / 2 + 6 && Math.abs(oy - y) < 16) ||
        placed.some((p) => overlaps(p, box));
      if (!hit) break;
      x += l.dir[0] * 9;
      y += l.dir[1] * 9;
    }
    placed.push({ x, y, w });
    return { ...l, x, y };
  });
}

// ---- gap marks ---------------------------------------------------------------------------------

export const GAP_TEXTS = {
  equal: "Equal spacing",
  nearest: "Gap to the nearest part",
} as const;

export const GAP_COLOURS = { equal: "#23645E", other: "#9AA7B4" } as const;

export interface GapMark {
  from: Vec3;
  to: Vec3;
  length: number;
  equal: boolean;
}

/**
 * A gap as a line with a tick at each end, the ticks 4 screen pixels long across the working
 * plane's z so that they read as the ends of a measured span at any zoom.
 */
export function gapLines(
  gaps: readonly GapMark[],
  up: Vec3,
  scaleAt: (p: Vec3) => number,
  colours: { equal: string; other: string } = GAP_COLOURS,
): { from: Vec3; to: Vec3; color: string; width: number }[] {
  const z = unit(up);
  const out: { from: Vec3; to: Vec3; color: string; width: number }[] = [];
  for (const g of gaps) {
    const color = g.equal ? colours.equal : colours.other;
    out.push({ from: g.from, to: g.to, color, width: 1.6 });
    for (const end of [g.from, g.to]) {
      const half = mul(z, 2 * scaleAt(end));
      out.push({ from: sub(end, half), to: add(end, half), color, width: 1.6 });
    }
  }
  return out;
}

export interface PlacedText {
  x: number;
  y: number;
  text: string;
}

const LABEL_HEIGHT = 20;

function textBox(l: PlacedText) {
  const w = labelWidth(l.text);
  return { left: l.x - w / 2, right: l.x + w / 2, top: l.y - LABEL_HEIGHT / 2, bottom: l.y + LABEL_HEIGHT / 2 };
}

function boxesMeet(a: ReturnType<typeof textBox>, b: ReturnType<typeof textBox>): boolean {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

/**
 * Where a gap's label goes: over the middle of its gap on screen, unless that covers the drag's
 * readouts (or a gap label placed before it); then above the readouts, below them or to their
 * left, whichever is the first to be clear. `at` is the gap's middle on screen.
 */
export function placeGapLabel(
  at: [number, number],
  text: string,
  readouts: readonly PlacedText[],
  placed: readonly PlacedText[],
): [number, number] {
  const me = (x: number, y: number) => textBox({ x, y, text });
  const taken = [...readouts, ...placed].map(textBox);
  const clear = (x: number, y: number) => !taken.some((t) => boxesMeet(me(x, y), t));
  const first: [number, number] = [at[0], at[1] - 14];
  if (!readouts.length || clear(...first)) return first;
  const all = readouts.map(textBox);
  const top = Math.min(...all.map((b) => b.top));
  const bottom = Math.max(...all.map((b) => b.bottom));
  const left = Math.min(...all.map((b) => b.left));
  const centre = (Math.min(...all.map((b) => b.left)) + Math.max(...all.map((b) => b.right))) / 2;
  const w = labelWidth(text);
  const tries: [number, number][] = [];
  for (let k = 0; k < 4; k++) {
    tries.push([centre, top - LABEL_HEIGHT / 2 - 4 - k * (LABEL_HEIGHT + 2)]);
    tries.push([centre, bottom + LABEL_HEIGHT / 2 + 4 + k * (LABEL_HEIGHT + 2)]);
    tries.push([left - w / 2 - 6, (top + bottom) / 2 + k * (LABEL_HEIGHT + 2)]);
  }
  return tries.find((p) => clear(...p)) ?? tries[0]!;
}
