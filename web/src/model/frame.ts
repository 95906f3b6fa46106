// A workplane's frame: its origin and its three axes in bed coordinates. The default frame is
// the bed itself.
import type { Vec3 } from "../recipe/vector";

export interface Frame {
  origin: Vec3;
  x: Vec3;
  y: Vec3;
  z: Vec3;
}

export const DEFAULT_FRAME: Frame = { origin: [0, 0, 0], x: [1, 0, 0], y: [0, 1, 0], z: [0, 0, 1] };

/** Whether a frame is the default one (within 1e-9), which counts as no workplane. */
export function isDefaultFrame(f: Frame | null | undefined): boolean {
  if (!f) return true;
  const close = (a: Vec3, b: Vec3) => a.every((v, i) => Math.abs(v - b[i]!) <= 1e-9);
  return close(f.origin, [0, 0, 0]) && close(f.x, [1, 0, 0]) && close(f.y, [0, 1, 0]) && close(f.z, [0, 0, 1]);
}

/** The frame as a 4 × 4 matrix (row-major): its columns are x, y, z and the origin. */
export function frameMatrix(f: Frame): number[] {
  const { origin: o, x, y, z } = f;
  return [x[0], y[0], z[0], o[0], x[1], y[1], z[1], o[1], x[2], y[2], z[2], o[2], 0, 0, 0, 1];
}
