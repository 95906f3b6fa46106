// Where a ray meets one triangle of a flat position list (Möller–Trumbore), for the tools that
// cast rays at geometry the stage's picking does not cover: ghosts and the material under a sketch.
import type { ReadonlyVec3 as V3 } from "../../recipe/vector";

/**
 * The distance along `dir` from `origin` to the triangle of the vertices a, b and c (indices into
 * `pos`, three numbers a vertex), or null when the ray misses it, runs in its plane or meets it
 * behind the origin. With `facing`, only a triangle whose normal points along the ray counts.
 */
export function rayTriangle(
  pos: ArrayLike<number>,
  a: number,
  b: number,
  c: number,
  origin: V3,
  dir: V3,
  facing = false,
): number | null {
  const a3 = a * 3;
  const b3 = b * 3;
  const c3 = c * 3;
  const e1x = pos[b3]! - pos[a3]!;
  const e1y = pos[b3 + 1]! - pos[a3 + 1]!;
  const e1z = pos[b3 + 2]! - pos[a3 + 2]!;
  const e2x = pos[c3]! - pos[a3]!;
  const e2y = pos[c3 + 1]! - pos[a3 + 1]!;
  const e2z = pos[c3 + 2]! - pos[a3 + 2]!;
  if (facing) {
    const nx = e1y * e2z - e1z * e2y;
    const ny = e1z * e2x - e1x * e2z;
    const nz = e1x * e2y - e1y * e2x;
    if (nx * dir[0] + ny * dir[1] + nz * dir[2] <= 0) return null;
  }
  const px = dir[1] * e2z - dir[2] * e2y;
  const py = dir[2] * e2x - dir[0] * e2z;
  const pz = dir[0] * e2y - dir[1] * e2x;
  const det = e1x * px + e1y * py + e1z * pz;
  if (Math.abs(det) < 1e-12) return null;
  const tx = origin[0] - pos[a3]!;
  const ty = origin[1] - pos[a3 + 1]!;
  const tz = origin[2] - pos[a3 + 2]!;
  const u = (tx * px + ty * py + tz * pz) / det;
  if (u < 0 || u > 1) return null;
  const qx = ty * e1z - tz * e1y;
  const qy = tz * e1x - tx * e1z;
  const qz = tx * e1y - ty * e1x;
  const v = (dir[0] * qx + dir[1] * qy + dir[2] * qz) / det;
  if (v < 0 || u + v > 1) return null;
  const d = (e2x * qx + e2y * qy + e2z * qz) / det;
  return d > 0 ? d : null;
}
