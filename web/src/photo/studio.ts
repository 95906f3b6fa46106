// The studio presets and how their lights, glows and backdrop are placed around the model: the
// lights follow the camera, and the floor's sky irradiance is summed once per preset.
import type { StudioId } from "./settings";
import type { Vec3 } from "../recipe/vector";

export type { Vec3 };

interface LightRow {
  azimuth: number;
  elevation: number;
  distance: number;
  w: number;
  h: number;
  power: number;
  color: string;
}

interface GlowRow {
  azimuth: number;
  elevation: number;
  radius: number;
  power: number;
  color: string;
}

export interface Studio {
  id: StudioId;
  label: string;
  backdrop: [string, string];
  vignette: number;
  sky: [string, string];
  skyPower: number;
  floor: number;
  exposure: number;
  lights: LightRow[];
  glows: GlowRow[];
}

const L = (
  azimuth: number,
  elevation: number,
  distance: number,
  w: number,
  h: number,
  power: number,
  color: string,
) => ({
  azimuth,
  elevation,
  distance,
  w,
  h,
  power,
  color,
});
const G = (azimuth: number, elevation: number, radius: number, power: number, color: string) => ({
  azimuth,
  elevation,
  radius,
  power,
  color,
});

// prettier-ignore
export const STUDIOS: Studio[] = [
  {
    id: "studio-light", label: "Studio light", backdrop: ["#f4f4f2", "#d8d8d4"], vignette: 0.32,
    sky: ["#ffffff", "#c9cad0"], skyPower: 0.3, floor: 0.7, exposure: 1,
    lights: [L(-42, 46, 4.2, 2.8, 2.4, 2.4, "#fffaf3"), L(68, 18, 4.5, 3, 2.4, 0.55, "#f4f7ff"), L(165, 38, 4, 1.2, 3.4, 1.6, "#ffffff")],
    glows: [G(-55, 18, 24, 1.1, "#ffffff"), G(60, 14, 20, 0.6, "#f2f5ff")],
  },
  {
    id: "studio-dark", label: "Studio dark", backdrop: ["#2c2c31", "#121214"], vignette: 0.55,
    sky: ["#3a3a42", "#141416"], skyPower: 0.16, floor: 0.35, exposure: 1.05,
    lights: [L(-48, 52, 4.2, 2.4, 2.2, 2.2, "#fff3e6"), L(150, 30, 4, 1, 3.6, 2.4, "#bcd4ff"), L(-150, 24, 4.4, 1, 3, 1.1, "#ffd9b8"), L(20, 82, 4, 3, 3, 0.7, "#ffffff")],
    glows: [G(-70, 16, 18, 0.9, "#fff1e2"), G(95, 12, 14, 0.45, "#cfe0ff")],
  },
  {
    id: "daylight", label: "Daylight", backdrop: ["#dde9f6", "#efece6"], vignette: 0.22,
    sky: ["#8fb6ea", "#e9eef4"], skyPower: 0.62, floor: 0.62, exposure: 1,
    lights: [L(-55, 52, 40, 2.2, 2.2, 2.4, "#fff4e2")],
    glows: [],
  },
  {
    id: "warm", label: "Warm", backdrop: ["#efe3d4", "#cdb79c"], vignette: 0.42,
    sky: ["#fff0dc", "#bfa383"], skyPower: 0.3, floor: 0.55, exposure: 1,
    lights: [L(-38, 40, 4.2, 2.6, 2.4, 2.3, "#ffd2a1"), L(75, 20, 4.6, 2.6, 2, 0.4, "#e8eeff"), L(160, 34, 4, 1.2, 3.2, 1.2, "#ffe0bf")],
    glows: [G(-60, 16, 22, 0.8, "#ffe6c8")],
  },
];

export function studioById(id: StudioId): Studio {
  return STUDIOS.find((s) => s.id === id)!;
}

// ---- colour and vectors ------------------------------------------------------------------------

const srgbToLinear = (c: number) => (c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);

/** A "#rrggbb" colour as linear RGB. */
export function linearColor(hex: string): Vec3 {
  const n = parseInt(hex.slice(1), 16);
  return [srgbToLinear(((n >> 16) & 255) / 255), srgbToLinear(((n >> 8) & 255) / 255), srgbToLinear((n & 255) / 255)];
}

export const luminance = (c: Vec3) => 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
const scale = (a: Vec3, k: number): Vec3 => [a[0] * k, a[1] * k, a[2] * k];
const add = (a: Vec3, b: Vec3): Vec3 => [a[0] + b[0], a[1] + b[1], a[2] + b[2]];
const cross = (a: Vec3, b: Vec3): Vec3 => [
  a[1] * b[2] - a[2] * b[1],
  a[2] * b[0] - a[0] * b[2],
  a[0] * b[1] - a[1] * b[0],
];
const length = (a: Vec3) => Math.hypot(a[0], a[1], a[2]);
const normalize = (a: Vec3): Vec3 => scale(a, 1 / (length(a) || 1));
const dot = (a: Vec3, b: Vec3) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
const smoothstep = (a: number, b: number, x: number) => {
  const t = Math.min(1, Math.max(0, (x - a) / (b - a)));
  return t * t * (3 - 2 * t);
};

/** The horizontal unit direction from the model's centre toward the camera ((0, −1, 0) when degenerate). */
export function referenceDirection(center: Vec3, camera: Vec3): Vec3 {
  const d: Vec3 = [camera[0] - center[0], camera[1] - center[1], 0];
  const l = length(d);
  return l < 1e-9 ? [0, -1, 0] : scale(d, 1 / l);
}

/** The reference rotated about +z by the azimuth and lifted to the elevation (degrees). */
export function directionAt(reference: Vec3, azimuth: number, elevation: number): Vec3 {
  const a = (azimuth * Math.PI) / 180;
  const e = (elevation * Math.PI) / 180;
  const h: Vec3 = [
    reference[0] * Math.cos(a) - reference[1] * Math.sin(a),
    reference[0] * Math.sin(a) + reference[1] * Math.cos(a),
    0,
  ];
  return normalize([h[0] * Math.cos(e), h[1] * Math.cos(e), Math.sin(e)]);
}

/** The solid angle of a w × h rectangle seen face-on from distance d at its centre. */
export function rectangleSolidAngle(w: number, h: number, d: number) {
  return 4 * Math.asin((w * h) / Math.sqrt((w * w + 4 * d * d) * (h * h + 4 * d * d)));
}

export interface PlacedLight {
  center: Vec3;
  u: Vec3;
  v: Vec3;
  normal: Vec3;
  radiance: Vec3;
  area: number;
  chance: number;
  cumulative: number;
  /** The elevation used after raising the light above the floor. */
  elevation: number;
}

export interface ModelFrame {
  center: Vec3;
  radius: number;
  floor: number;
}

/** Places a preset's lights around the model, seen from the camera. */
export function placeLights(studio: Studio, frame: ModelFrame, camera: Vec3): PlacedLight[] {
  const reference = referenceDirection(frame.center, camera);
  const s = Math.max(frame.radius, 1);
  const lights = studio.lights.map((row) => {
    let elevation = row.elevation;
    let placed = place(row, elevation);
    for (let i = 0; i < 11 && lowest(placed) <= frame.floor + 0.05 * s; i++) {
      elevation = Math.min(85, elevation + 6);
      placed = place(row, elevation);
    }
    const radiance = scale(linearColor(row.color), row.power / rectangleSolidAngle(row.w, row.h, row.distance));
    const importance = luminance(radiance) * rectangleSolidAngle(row.w, row.h, row.distance);
    return { ...placed, radiance, area: row.w * row.h * s * s, importance, elevation };
  });
  const total = lights.reduce((t, l) => t + l.importance, 0);
  let running = 0;
  return lights.map(({ importance, ...l }, i) => {
    const chance = total > 0 ? importance / total : 1 / lights.length;
    running += chance;
    return { ...l, chance, cumulative: i === lights.length - 1 ? 1 : running };
  });

  function place(row: LightRow, elevation: number) {
    const direction = directionAt(reference, row.azimuth, elevation);
    const center = add(frame.center, scale(direction, row.distance * s));
    const normal = scale(direction, -1);
    const edge = normalize(cross(direction, [0, 0, 1]));
    const up = normalize(cross(normal, edge));
    return { center, normal, u: scale(edge, (row.w / 2) * s), v: scale(up, (row.h / 2) * s) };
  }

  function lowest(l: { center: Vec3; u: Vec3; v: Vec3 }) {
    return l.center[2] - Math.abs(l.u[2]) - Math.abs(l.v[2]);
  }
}

export interface PlacedGlow {
  direction: Vec3;
  outer: number;
  radiance: Vec3;
  inner: number;
}

export function placeGlows(studio: Studio, reference: Vec3): PlacedGlow[] {
  return studio.glows.slice(0, 3).map((g) => ({
    direction: directionAt(reference, g.azimuth, g.elevation),
    outer: Math.cos((g.radius * Math.PI) / 180),
    radiance: scale(linearColor(g.color), g.power),
    inner: Math.cos((0.45 * g.radius * Math.PI) / 180),
  }));
}

export interface Sky {
  top: Vec3;
  horizon: Vec3;
  glows: PlacedGlow[];
}

/** The sky's radiance in a direction, as the tracer's miss shader gives it. */
export function skyRadiance(sky: Sky, d: Vec3): Vec3 {
  const t = Math.sqrt(Math.max(0, d[2]));
  let c: Vec3 = add(scale(sky.horizon, 1 - t), scale(sky.top, t));
  for (const g of sky.glows) c = add(c, scale(g.radiance, smoothstep(g.outer, g.inner, dot(d, g.direction))));
  return c;
}

/** The cosine-weighted sky over the upper hemisphere, summed over 48 heights × 96 azimuths. */
export function floorIrradiance(sky: Sky): Vec3 {
  let e: Vec3 = [0, 0, 0];
  const weight = (2 * Math.PI) / 4608;
  for (let i = 0; i < 48; i++) {
    const z = (i + 0.5) / 48;
    const ring = Math.sqrt(1 - z * z);
    for (let j = 0; j < 96; j++) {
      const phi = ((j + 0.5) / 96) * 2 * Math.PI;
      e = add(e, scale(skyRadiance(sky, [ring * Math.cos(phi), ring * Math.sin(phi), z]), z * weight));
    }
  }
  return e;
}

export interface Backdrop {
  skyTop: Vec3;
  skyHorizon: Vec3;
  top: Vec3;
  bottom: Vec3;
  vignette: number;
  floorIrradiance: Vec3;
  exposure: number;
  floor: number;
}

export function backdropOf(studio: Studio): Backdrop {
  const skyTop = scale(linearColor(studio.sky[0]), studio.skyPower);
  const skyHorizon = scale(linearColor(studio.sky[1]), studio.skyPower);
  return {
    skyTop,
    skyHorizon,
    top: linearColor(studio.backdrop[0]),
    bottom: linearColor(studio.backdrop[1]),
    vignette: studio.vignette,
    floorIrradiance: floorIrradiance({ top: skyTop, horizon: skyHorizon, glows: placeGlows(studio, [0, -1, 0]) }),
    exposure: studio.exposure,
    floor: studio.floor,
  };
}
