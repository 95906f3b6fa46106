// The photo camera placed from the viewport's, the lens of depth of field, and the square crop
// that turns a picture into the design's thumbnail.
import type { Vec3 } from "./studio";

export interface ViewportCamera {
  position: Vec3;
  target: Vec3;
  /** Vertical field of view in degrees. */
  fov: number;
  orthographic: boolean;
  /** The visible height at the target (orthographic views). */
  height: number;
}

export const MIN_ELEVATION = 4;

/**
 * The photo camera's position: the viewport's direction from the target, raised to 4° above the
 * horizon when lower, at the viewport's distance (from an orthographic view, the distance at which
 * the perspective camera sees the same height).
 */
export function photoCameraPosition(view: ViewportCamera): Vec3 {
  const t = view.target;
  let d: Vec3 = [view.position[0] - t[0], view.position[1] - t[1], view.position[2] - t[2]];
  let distance = Math.hypot(...d);
  if (distance < 1e-9) d = [0.5, -1, 0.6];
  const l = Math.hypot(...d);
  d = [d[0] / l, d[1] / l, d[2] / l];
  const min = (MIN_ELEVATION * Math.PI) / 180;
  if (Math.asin(Math.max(-1, Math.min(1, d[2]))) < min) {
    let h = Math.hypot(d[0], d[1]);
    const az: [number, number] = h < 1e-9 ? [0, -1] : [d[0] / h, d[1] / h];
    h = Math.cos(min);
    d = [az[0] * h, az[1] * h, Math.sin(min)];
  }
  if (view.orthographic) distance = view.height / 2 / Math.tan((view.fov * Math.PI) / 360);
  if (!(distance > 1e-9)) distance = 1;
  return [t[0] + d[0] * distance, t[1] + d[1] * distance, t[2] + d[2] * distance];
}

/** The lens radius for an f-number: the focal length of a frame 24 mm high over twice the f-number. */
export function lensRadius(fovDegrees: number, fstop: number, dof: boolean) {
  if (!dof) return 0;
  const f = 12 / Math.tan((fovDegrees * Math.PI) / 360);
  return f / (2 * fstop);
}

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/**
 * The thumbnail's square in picture pixels: sized from the model's projected rectangle, centred
 * on it and kept inside the picture.
 */
export function thumbnailSquare(width: number, height: number, model: Rect): Rect {
  const short = Math.min(width, height);
  const side = Math.min(short, Math.max(0.4 * short, 1.15 * model.width, 1.45 * model.height));
  const cx = model.x + model.width / 2;
  const cy = model.y + model.height / 2;
  const x = Math.min(Math.max(cx - side / 2, 0), width - side);
  const y = Math.min(Math.max(cy - side / 2, 0), height - side);
  return { x, y, width: side, height: side };
}
