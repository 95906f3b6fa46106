// The processor's copy of the tracer's material model: energy, densities and lobe choice.
import { describe, expect, it } from "vitest";
import { alphaOf, bsdfEval, bsdfSample, COAT_ROUGHNESS, lobeChances, vndfPdf, type SurfaceMaterial } from "./bsdf";
import type { Vec3 } from "./studio";

// A small deterministic generator, so that the estimates are the same on every run.
function rng(seed: number) {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const view = (deg: number): Vec3 => [Math.sin((deg * Math.PI) / 180), 0, Math.cos((deg * Math.PI) / 180)];
const white = (roughness: number, metalness: number, coat: number, specular = 1): SurfaceMaterial => ({
  base: [1, 1, 1],
  roughness,
  metalness,
  specular,
  coat,
});

const MATERIALS = [
  ...[0.05, 0.16, 0.46, 0.8, 1].flatMap((r) => [0, 0.55, 1].flatMap((m) => [0, 0.6, 1].map((c) => white(r, m, c)))),
  white(1, 0, 0, 0),
];
const ANGLES = [0, 30, 60, 80, 88];

function estimate(m: SurfaceMaterial, wo: Vec3, n: number, next: () => number) {
  let sum = 0;
  for (let i = 0; i < n; i++) {
    const s = bsdfSample(m, wo, [next(), next(), next()]);
    if (s.pdf <= 1e-8 || s.wi[2] <= 0) continue;
    sum += (s.f[1] * s.wi[2]) / s.pdf;
  }
  return sum / n;
}

describe("the material model", () => {
  it(
    "reflects at most the light it receives (white furnace) at every roughness, metalness, coat and angle",
    { timeout: 60_000 },
    () => {
      const next = rng(7);
      let worst = 0;
      for (const m of MATERIALS)
        for (const a of ANGLES) {
          const e = estimate(m, view(a), 10_000, next);
          worst = Math.max(worst, e);
          expect(e, `${JSON.stringify(m)} at ${a}°`).toBeLessThanOrEqual(1.015);
        }
      // Plain Lambert keeps everything.
      expect(estimate(white(1, 0, 0, 0), view(30), 4000, next)).toBeCloseTo(1, 6);
      expect(worst).toBeGreaterThan(0.9);
    },
  );

  it.each([
    ["rough", 1],
    ["satin", 0.46],
    ["silk", 0.3],
  ])("integrates each lobe's density to 1 over the sphere (%s)", (_, roughness) => {
    for (const a of [0, 45, 75]) {
      const wo = view(a);
      // Midpoint rule over (cos θ, φ) on the whole sphere: uniform in solid angle.
      const nz = 800;
      const np = 400;
      let spec = 0;
      let diffuse = 0;
      for (let i = 0; i < nz; i++) {
        const z = -1 + ((i + 0.5) / nz) * 2;
        const ring = Math.sqrt(1 - z * z);
        for (let j = 0; j < np; j++) {
          const phi = ((j + 0.5) / np) * 2 * Math.PI;
          const wi: Vec3 = [ring * Math.cos(phi), ring * Math.sin(phi), z];
          // Directions reflected below the surface belong to the lobe too: integrate the
          // visible-normal density through the half vector wherever it is defined.
          spec += halfPdf(wo, wi, alphaOf(roughness));
          diffuse += Math.max(0, z) / Math.PI;
        }
      }
      const cell = (2 / nz) * ((2 * Math.PI) / np);
      expect(spec * cell, `specular at ${a}°`).toBeCloseTo(1, 2);
      expect(diffuse * cell).toBeCloseTo(1, 3);
    }
  });

  it("agrees between importance-sampled and uniformly sampled estimates of ∫ f cos", { timeout: 60_000 }, () => {
    const next = rng(11);
    // The coat's lobe is too sharp for the grid; the furnace covers it.
    for (const m of [white(0.8, 0, 0, 0.45), white(0.46, 0, 0, 0.8), white(0.3, 0.55, 0), white(0.6, 1, 0)]) {
      m.base = [0.8, 0.3, 0.1];
      for (const a of [10, 60]) {
        const wo = view(a);
        const importance = estimate(m, wo, 40_000, next);
        // Uniform over the hemisphere on a 600 × 600 midpoint grid of (cos θ, φ).
        let uniform = 0;
        const n = 600;
        for (let i = 0; i < n; i++)
          for (let j = 0; j < n; j++) {
            const z = (i + 0.5) / n;
            const phi = ((j + 0.5) / n) * 2 * Math.PI;
            const r = Math.sqrt(1 - z * z);
            const wi: Vec3 = [r * Math.cos(phi), r * Math.sin(phi), z];
            uniform += bsdfEval(m, wo, wi).f[1] * z;
          }
        uniform *= (2 * Math.PI) / (n * n);
        expect(Math.abs(importance / uniform - 1), `${JSON.stringify(m)} at ${a}°`).toBeLessThan(0.02);
      }
    }
  });

  it.each([
    ["plain Lambert", white(1, 0, 0, 0), 0, [1, 0, 0]],
    ["metal: all specular", white(0.3, 1, 0), 0, [0, 1, 0]],
    ["matte plastic at normal view: specular at its 0.2 floor", white(0.8, 0, 0, 0.45), 0, [0.8, 0.2, 0]],
    ["coat at normal view: its 0.1 floor", white(0.16, 0, 0.6), 0, [0.8 * 0.9, 0.2 * 0.9, 0.1]],
    ["grazing coat: at most 0.4; specular at most 0.8", white(0.16, 0, 1), 89.9, [0.2 * 0.6, 0.8 * 0.6, 0.4]],
  ] as const)("chooses lobes: %s", (_, m, angle, chances) => {
    const got = lobeChances(m, view(angle));
    got.forEach((c, i) => expect(c).toBeCloseTo(chances[i], 6));
    expect(got[0] + got[1] + got[2]).toBeCloseTo(1, 12);
  });

  it("has a coat as smooth as its fixed roughness", () => {
    expect(alphaOf(COAT_ROUGHNESS)).toBeCloseTo(0.0036, 12);
    expect(alphaOf(0)).toBe(0.002);
  });
});

/** The visible-normal density of the reflection through h, for any reflected direction. */
function halfPdf(wo: Vec3, wi: Vec3, a: number) {
  if (wi[2] > 0) return vndfPdf(wo, wi, a);
  const h = [wo[0] + wi[0], wo[1] + wi[1], wo[2] + wi[2]];
  const l = Math.hypot(h[0], h[1], h[2]);
  if (l < 1e-12) return 0;
  const hz = h[2] / l;
  const voh = (wo[0] * h[0] + wo[1] * h[1] + wo[2] * h[2]) / l;
  if (hz <= 0 || voh <= 0) return 0;
  const a2 = a * a;
  const d = hz * hz * (a2 - 1) + 1;
  const D = a2 / (Math.PI * d * d);
  const g1 = (2 * wo[2]) / (wo[2] + Math.sqrt(a2 + (1 - a2) * wo[2] * wo[2]));
  return (g1 * D) / (4 * wo[2]);
}
