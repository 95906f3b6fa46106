// The pure arithmetic of the image pipeline: how much to allocate, how much of it to draw, the
// still frames' sub-pixel jitter, and the controller that adapts the render scale while the
// camera moves.

/** Pixels the targets may hold in all; supersampling stops there. */
export const ALLOCATION_BUDGET = 8_294_400;

/** How far the targets exceed the view: at least 1, at most `maxScale` and the budget. */
export function allocationFactor(width: number, height: number, maxScale: number): number {
  return Math.max(1, Math.min(maxScale, Math.sqrt(ALLOCATION_BUDGET / Math.max(1, width * height))));
}

export function allocationSize(width: number, height: number, maxScale: number): [number, number] {
  const f = allocationFactor(width, height, maxScale);
  return [Math.round(width * f), Math.round(height * f)];
}

/** The drawn corner: scaled while moving (never beyond the allocation), the view when still. */
export function drawnSize(
  width: number,
  height: number,
  maxScale: number,
  scale: number,
  moving: boolean,
): [number, number] {
  const [aw, ah] = allocationSize(width, height, maxScale);
  if (!moving) return [Math.min(width, aw), Math.min(height, ah)];
  const f = Math.min(scale, allocationFactor(width, height, maxScale));
  return [Math.min(aw, Math.max(1, Math.round(width * f))), Math.min(ah, Math.max(1, Math.round(height * f)))];
}

function radicalInverse(i: number, base: number): number {
  let result = 0;
  let f = 1 / base;
  for (let n = i; n > 0; n = Math.floor(n / base), f /= base) result += f * (n % base);
  return result;
}

/** 32 sub-pixel offsets: (0, 0) first, then the Halton (2, 3) points centred on the pixel. */
export const JITTER: [number, number][] = Array.from({ length: 32 }, (_, i) =>
  i === 0 ? [0, 0] : [radicalInverse(i, 2) - 0.5, radicalInverse(i, 3) - 0.5],
);

/** A rectangle of pixels, its origin at the bottom left as WebGL counts them. */
export interface PixelRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/**
 * The pixels of a width × height image that a box covers when projected by a column-major
 * view-projection matrix, grown by `margin` on every side and clipped to the image; null when
 * a corner lies on or behind the eye, where the projection no longer bounds the box.
 */
export function projectedRect(
  matrix: ArrayLike<number>,
  min: readonly [number, number, number],
  max: readonly [number, number, number],
  width: number,
  height: number,
  margin: number,
): PixelRect | null {
  const m = matrix;
  let x0 = Infinity;
  let y0 = Infinity;
  let x1 = -Infinity;
  let y1 = -Infinity;
  for (let corner = 0; corner < 8; corner++) {
    const x = corner & 1 ? max[0] : min[0];
    const y = corner & 2 ? max[1] : min[1];
    const z = corner & 4 ? max[2] : min[2];
    const w = m[3]! * x + m[7]! * y + m[11]! * z + m[15]!;
    if (!(w > 1e-9)) return null;
    const px = (((m[0]! * x + m[4]! * y + m[8]! * z + m[12]!) / w + 1) / 2) * width;
    const py = (((m[1]! * x + m[5]! * y + m[9]! * z + m[13]!) / w + 1) / 2) * height;
    x0 = Math.min(x0, px);
    y0 = Math.min(y0, py);
    x1 = Math.max(x1, px);
    y1 = Math.max(y1, py);
  }
  return clipRect(
    Math.floor(x0) - margin,
    Math.floor(y0) - margin,
    Math.ceil(x1) + margin,
    Math.ceil(y1) + margin,
    width,
    height,
  );
}

/** A rectangle grown by `margin` on every side, clipped to a width × height image. */
export function grownRect(r: PixelRect, margin: number, width: number, height: number): PixelRect {
  return clipRect(r.x - margin, r.y - margin, r.x + r.width + margin, r.y + r.height + margin, width, height);
}

/** The smallest rectangle holding both; an empty one adds nothing. */
export function unitedRect(a: PixelRect, b: PixelRect): PixelRect {
  if (a.width <= 0 || a.height <= 0) return b;
  if (b.width <= 0 || b.height <= 0) return a;
  const x = Math.min(a.x, b.x);
  const y = Math.min(a.y, b.y);
  return {
    x,
    y,
    width: Math.max(a.x + a.width, b.x + b.width) - x,
    height: Math.max(a.y + a.height, b.y + b.height) - y,
  };
}

function clipRect(x0: number, y0: number, x1: number, y1: number, width: number, height: number): PixelRect {
  const x = Math.max(0, Math.min(width, x0));
  const y = Math.max(0, Math.min(height, y0));
  return { x, y, width: Math.max(0, Math.min(width, x1) - x), height: Math.max(0, Math.min(height, y1) - y) };
}

export type CostKind = "gpu" | "interval";

/**
 * Adapts the render scale to keep moving frames near the frame target. GPU costs (timer
 * queries) are trusted in both directions; frame intervals only lower the scale quickly and
 * raise it slowly, since an interval also holds the wait for the display.
 */
export class ScaleController {
  scale = 1;
  private average: number | null = null;
  private samples = 0;
  private changedAt = -Infinity;

  constructor(
    private target: number,
    private min: number,
    private max: number,
  ) {
    this.scale = Math.min(max, Math.max(min, 1));
  }

  configure(target: number, min: number, max: number) {
    this.target = target;
    this.min = min;
    this.max = max;
    this.apply(this.scale, true);
  }

  /** Whether the frames measured at the current scale, since it last changed, cost no more than the target. */
  get withinTarget(): boolean {
    return this.average !== null && this.average <= this.target;
  }

  /** One frame cost in ms measured at `at` scale; answers whether the scale changed. */
  sample(ms: number, at: number, kind: CostKind, now: number): boolean {
    if (at !== this.scale) return false;
    if (kind === "interval" && !(ms < 250)) return false;
    this.average = this.average === null ? ms : 0.7 * this.average + 0.3 * ms;
    this.samples++;
    if (this.samples < 4 || now - this.changedAt < 200) return false;
    const avg = this.average;
    const t = this.target;
    let next = this.scale;
    if (kind === "gpu") {
      if (avg > t) next = this.scale * Math.max(0.75, Math.sqrt((0.9 * t) / avg));
      else if (avg < 0.6 * t) next = this.scale * Math.min(1.15, Math.sqrt((0.8 * t) / avg));
    } else if (avg > 1.25 * t) {
      next = this.scale * Math.max(0.8, Math.sqrt((1.1 * t) / avg));
    } else if (avg < 1.12 * t && this.samples > 30) {
      next = this.scale + 0.05;
    }
    return this.apply(next, false, now);
  }

  private apply(next: number, force: boolean, now = -Infinity): boolean {
    const clamped = Math.round(Math.min(this.max, Math.max(this.min, next)) / 0.05) * 0.05;
    const rounded = Math.round(clamped * 1000) / 1000;
    if (!force && Math.abs(rounded - this.scale) < 0.049) return false;
    const changed = rounded !== this.scale;
    this.scale = rounded;
    this.average = null;
    this.samples = 0;
    this.changedAt = now;
    return changed;
  }
}
