// A copy of the tracer's material model on the processor, kept in step with the shader's
// (shaders.ts, `bsdfEval` and `bsdfSample`), so that its energy and densities can be checked in
// tests. Directions are in the shading frame: the normal is +z, `wo` points to the viewer.
import type { Vec3 } from "./studio";

export interface SurfaceMaterial {
  base: Vec3;
  roughness: number;
  metalness: number;
  specular: number;
  coat: number;
}

export const COAT_ROUGHNESS = 0.06;

const lum = (c: Vec3) => 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
const clamp = (x: number, a: number, b: number) => Math.min(b, Math.max(a, x));
const mix = (a: number, b: number, t: number) => a + (b - a) * t;
const norm = (v: Vec3): Vec3 => {
  const l = Math.hypot(v[0], v[1], v[2]) || 1;
  return [v[0] / l, v[1] / l, v[2] / l];
};
const dot = (a: Vec3, b: Vec3) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];

export const alphaOf = (roughness: number) => Math.max(roughness * roughness, 0.002);
const schlick = (f0: number, c: number) => f0 + (1 - f0) * (1 - clamp(c, 0, 1)) ** 5;

export function ggxD(nh: number, a: number) {
  const a2 = a * a;
  const d = nh * nh * (a2 - 1) + 1;
  return a2 / (Math.PI * d * d);
}

function smithG1(nv: number, a: number) {
  const a2 = a * a;
  return (2 * nv) / (nv + Math.sqrt(a2 + (1 - a2) * nv * nv));
}

/** Height-correlated Smith visibility, G / (4 n·l n·v). */
function smithVis(nl: number, nv: number, a: number) {
  const a2 = a * a;
  return 0.5 / (nl * Math.sqrt(nv * nv * (1 - a2) + a2) + nv * Math.sqrt(nl * nl * (1 - a2) + a2));
}

/** Density of a GGX lobe sampled from its visible normals, over reflected directions. */
export function vndfPdf(wo: Vec3, wi: Vec3, a: number) {
  if (wi[2] <= 0 || wo[2] <= 0) return 0;
  const h = norm([wo[0] + wi[0], wo[1] + wi[1], wo[2] + wi[2]]);
  if (h[2] <= 0 || dot(wo, h) <= 0) return 0;
  return (smithG1(wo[2], a) * ggxD(h[2], a)) / (4 * wo[2]);
}

/** The lobe chances: diffuse, specular, coat. */
export function lobeChances(m: SurfaceMaterial, wo: Vec3): [number, number, number] {
  if (m.specular === 0 && m.metalness === 0) return [1, 0, 0];
  const f0 = m.base.map((b) => mix(0.04 * m.specular, b, m.metalness)) as Vec3;
  const fv = f0.map((f) => schlick(f, wo[2])) as Vec3;
  const spec = mix(clamp(2 * lum(fv), 0.2, 0.8), 1, m.metalness);
  const coat = m.coat > 0 ? clamp(2 * m.coat * schlick(0.04, wo[2]), 0.1, 0.4) : 0;
  return [(1 - spec) * (1 - coat), spec * (1 - coat), coat];
}

export interface Lobes {
  diffuse: Vec3;
  specular: Vec3;
  coat: number;
}

/** The material's value f(wo, wi) per lobe (without the cosine). */
export function bsdfLobes(m: SurfaceMaterial, wo: Vec3, wi: Vec3): Lobes {
  const zero: Lobes = { diffuse: [0, 0, 0], specular: [0, 0, 0], coat: 0 };
  if (wi[2] <= 0 || wo[2] <= 0) return zero;
  if (m.specular === 0 && m.metalness === 0) return { ...zero, diffuse: m.base.map((b) => b / Math.PI) as Vec3 };
  const h = norm([wo[0] + wi[0], wo[1] + wi[1], wo[2] + wi[2]]);
  const voh = clamp(dot(wo, h), 0, 1);
  const a = alphaOf(m.roughness);
  const f0 = m.base.map((b) => mix(0.04 * m.specular, b, m.metalness)) as Vec3;
  const dimmed = m.coat > 0 ? 1 - m.coat * schlick(0.04, wo[2]) : 1;
  const ds = ggxD(h[2], a) * smithVis(wi[2], wo[2], a);
  const diffuse = m.base.map(
    (b, i) => (dimmed * (1 - m.metalness) * (1 - schlick(f0[i], wo[2])) * b) / Math.PI,
  ) as Vec3;
  const specular = f0.map((f) => dimmed * ds * schlick(f, voh)) as Vec3;
  let coat = 0;
  if (m.coat > 0) {
    const ac = alphaOf(COAT_ROUGHNESS);
    coat = ggxD(h[2], ac) * smithVis(wi[2], wo[2], ac) * m.coat * schlick(0.04, voh);
  }
  return { diffuse, specular, coat };
}

export function bsdfEval(m: SurfaceMaterial, wo: Vec3, wi: Vec3): { f: Vec3; pdf: number } {
  const l = bsdfLobes(m, wo, wi);
  const f = [0, 1, 2].map((i) => l.diffuse[i] + l.specular[i] + l.coat) as Vec3;
  return { f, pdf: bsdfPdf(m, wo, wi) };
}

export function bsdfPdf(m: SurfaceMaterial, wo: Vec3, wi: Vec3) {
  if (wi[2] <= 0 || wo[2] <= 0) return 0;
  const [pd, ps, pc] = lobeChances(m, wo);
  let pdf = (pd * wi[2]) / Math.PI;
  if (ps > 0) pdf += ps * vndfPdf(wo, wi, alphaOf(m.roughness));
  if (pc > 0) pdf += pc * vndfPdf(wo, wi, alphaOf(COAT_ROUGHNESS));
  return pdf;
}

/** A cosine-weighted direction from the concentric disk. */
export function cosineSample(u1: number, u2: number): Vec3 {
  const x = 2 * u1 - 1;
  const y = 2 * u2 - 1;
  let r = 0;
  let phi = 0;
  if (x !== 0 || y !== 0) {
    if (Math.abs(x) > Math.abs(y)) {
      r = x;
      phi = (Math.PI / 4) * (y / x);
    } else {
      r = y;
      phi = Math.PI / 2 - (Math.PI / 4) * (x / y);
    }
  }
  const dx = r * Math.cos(phi);
  const dy = r * Math.sin(phi);
  return [dx, dy, Math.sqrt(Math.max(0, 1 - dx * dx - dy * dy))];
}

/** A visible normal of a GGX lobe (Heitz 2018). */
export function sampleVndf(wo: Vec3, a: number, u1: number, u2: number): Vec3 {
  const vh = norm([a * wo[0], a * wo[1], wo[2]]);
  const lensq = vh[0] * vh[0] + vh[1] * vh[1];
  const t1: Vec3 = lensq > 0 ? [-vh[1] / Math.sqrt(lensq), vh[0] / Math.sqrt(lensq), 0] : [1, 0, 0];
  const t2: Vec3 = [vh[1] * t1[2] - vh[2] * t1[1], vh[2] * t1[0] - vh[0] * t1[2], vh[0] * t1[1] - vh[1] * t1[0]];
  const r = Math.sqrt(u1);
  const phi = 2 * Math.PI * u2;
  const p1 = r * Math.cos(phi);
  const s = 0.5 * (1 + vh[2]);
  const p2 = (1 - s) * Math.sqrt(Math.max(0, 1 - p1 * p1)) + s * r * Math.sin(phi);
  const pz = Math.sqrt(Math.max(0, 1 - p1 * p1 - p2 * p2));
  const nh: Vec3 = [0, 1, 2].map((i) => p1 * t1[i] + p2 * t2[i] + pz * vh[i]) as Vec3;
  return norm([a * nh[0], a * nh[1], Math.max(0, nh[2])]);
}

const reflect = (wo: Vec3, h: Vec3): Vec3 => {
  const d = 2 * dot(wo, h);
  return [d * h[0] - wo[0], d * h[1] - wo[1], d * h[2] - wo[2]];
};

/** Picks a lobe with u0 and samples it with u1, u2; answers the direction with the full f and pdf. */
export function bsdfSample(m: SurfaceMaterial, wo: Vec3, u: [number, number, number]) {
  const [pd, ps] = lobeChances(m, wo);
  let wi: Vec3;
  if (u[0] < pd) wi = cosineSample(u[1], u[2]);
  else if (u[0] < pd + ps) wi = reflect(wo, sampleVndf(wo, alphaOf(m.roughness), u[1], u[2]));
  else wi = reflect(wo, sampleVndf(wo, alphaOf(COAT_ROUGHNESS), u[1], u[2]));
  return { wi, ...bsdfEval(m, wo, wi) };
}
