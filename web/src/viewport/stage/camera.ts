// Camera arithmetic of the stage: named views, the distance that fits a sphere, "include"
// framing and the near and far planes. Pure, so it is tested without a drawing context.
import type { Vec3 } from "../../recipe/vector";

export type { Vec3 };
export type NamedView = "iso" | "front" | "back" | "right" | "left" | "top" | "bottom";

export const VIEWS: Record<NamedView, Vec3> = {
  iso: [0.82, -1.65, 0.93],
  front: [0, -1, 0.0001],
  back: [0, 1, 0.0001],
  right: [1, 0, 0.0001],
  left: [-1, 0, 0.0001],
  top: [0, -0.0001, 1],
  bottom: [0, -0.0001, -1],
};

const RAD = Math.PI / 180;

/** The half field of view that limits framing: the vertical one, or the horizontal when narrower. */
export function halfLimit(fovDegrees: number, aspect: number): number {
  const half = (fovDegrees * RAD) / 2;
  return Math.min(half, Math.atan(Math.tan(half) * aspect));
}

/** The distance from which a sphere of `radius` fills the view with a little room. */
export function fitDistance(radius: number, fovDegrees: number, aspect: number): number {
  return (1.22 * Math.max(radius, 0.5)) / Math.sin(halfLimit(fovDegrees, aspect));
}

/** The radius a view at `distance` shows (the inverse of fitDistance). */
export function viewRadius(distance: number, fovDegrees: number, aspect: number): number {
  return (distance * Math.sin(halfLimit(fovDegrees, aspect))) / 1.22;
}

const sub = (a: Vec3, b: Vec3): Vec3 => [a[0] - b[0], a[1] - b[1], a[2] - b[2]];
const len = (a: Vec3) => Math.hypot(a[0], a[1], a[2]);

/**
 * "include" framing: widens the view just enough that a sphere (centre c, radius ρ) joins the
 * current one (target, radius t). Answers the new target and radius.
 */
export function includeSphere(target: Vec3, t: number, c: Vec3, rho: number): { target: Vec3; radius: number } {
  const d = sub(c, target);
  const n = len(d);
  if (n + t <= rho) return { target: [...c], radius: rho };
  if (n + rho <= t) return { target: [...target], radius: t };
  const m = (n + t + rho) / 2;
  const k = n > 0 ? (m - t) / n : 0;
  return { target: [target[0] + d[0] * k, target[1] + d[1] * k, target[2] + d[2] * k], radius: m };
}

/** Near and far planes for the build volume, the model's sphere and the camera. */
export function clipPlanes(
  bed: Vec3,
  sphere: { center: Vec3; radius: number } | null,
  position: Vec3,
  targetDistance: number,
  orthographic: boolean,
): { near: number; far: number } {
  const floor = Math.sqrt((bed[0] / 2) ** 2 + (bed[1] / 2) ** 2 + bed[2] ** 2);
  const model = sphere ? len(sphere.center) + sphere.radius : 0;
  const s = len(position) + Math.max(floor, model) + 100;
  if (orthographic) return { near: -s, far: s };
  const near = Math.min(50, Math.max(0.01, targetDistance / 400));
  return { near, far: Math.max(s, 10 * near) };
}

/** A CSS 3D matrix of a rotation given as a column-major 4 × 4, rounded to 6 decimals. */
export function cssMatrix(elements: ArrayLike<number>): string {
  const r = (v: number) => {
    const x = Math.round(v * 1e6) / 1e6;
    return Object.is(x, -0) ? 0 : x;
  };
  return `matrix3d(${Array.from(elements, r).join(",")})`;
}

/** The named view the camera looks from, when its direction is within 0.99995 of one. */
export function namedViewOf(fromTarget: Vec3): NamedView | null {
  const l = len(fromTarget);
  if (l === 0) return null;
  for (const [name, v] of Object.entries(VIEWS) as [NamedView, Vec3][]) {
    if (name === "iso") continue;
    const vl = len(v);
    const dot = (fromTarget[0] * v[0] + fromTarget[1] * v[1] + fromTarget[2] * v[2]) / (l * vl);
    if (dot > 0.99995) return name;
  }
  return null;
}

export const easeInOutCubic = (t: number) => (t < 0.5 ? 4 * t * t * t : 1 - (-2 * t + 2) ** 3 / 2);
