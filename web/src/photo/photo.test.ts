import { describe, expect, it } from "vitest";
import { lensRadius, photoCameraPosition, thumbnailSquare } from "./camera";
import { clockText, denoiseAmount, progressText, ProgressGate, TileBudget, type Progress } from "./progress";
import {
  finishForMaterial,
  photoTier,
  readSettings,
  SETTINGS_KEY,
  sizesOffered,
  sizeUsed,
  samplesUsed,
  tracedSize,
  type ContextLimits,
} from "./settings";
import { reverseBits32, sobolBits, sobolDirections, sobolGlsl } from "./sobol";
import {
  backdropOf,
  floorIrradiance,
  placeLights,
  rectangleSolidAngle,
  studioById,
  STUDIOS,
  type Studio,
  type Vec3,
} from "./studio";

const storage = (value: string | null) => ({ getItem: () => value, setItem: () => {} });

describe("photo settings", () => {
  it.each([
    ["nothing stored", null, false, { preset: "studio-light", finish: "matte", fstop: 5.6, samples: 0 }],
    ["nothing stored, dark page", null, true, { preset: "studio-dark" }],
    ["damaged text", "{nope", false, { preset: "studio-light", resolution: "window" }],
    ["an array", "[1,2]", false, { finish: "matte" }],
    [
      "every field good",
      '{"preset":"warm","finish":"silk","layers":true,"dof":true,"fstop":2.8,"resolution":"4k","samples":128}',
      false,
      { preset: "warm", finish: "silk", layers: true, dof: true, fstop: 2.8, resolution: "4k", samples: 128 },
    ],
    [
      "each bad field takes its default alone",
      '{"preset":"neon","finish":"glossy","layers":"yes","dof":1,"fstop":3,"resolution":"16k","samples":100}',
      true,
      {
        preset: "studio-dark",
        finish: "glossy",
        layers: false,
        dof: false,
        fstop: 5.6,
        resolution: "window",
        samples: 0,
      },
    ],
  ])("%s", (_, stored, dark, expected) => {
    expect(readSettings(storage(stored), dark)).toMatchObject(expected);
  });

  it("uses the storage key the page keeps them under", () => {
    const keys: string[] = [];
    readSettings({ getItem: (k) => (keys.push(k), null), setItem: () => {} }, false);
    expect(keys).toEqual([SETTINGS_KEY]);
    expect(SETTINGS_KEY).toBe("photo-settings");
  });
});

describe("tiers and sizes", () => {
  const roomy: ContextLimits = { maxTextureSize: 16384, maxRenderbufferSize: 16384, floatTargets: true };
  it.each([
    ["software under any preset", "ultra", { software: true, tier: "high" }, "software"],
    ["auto takes the adapter's", "auto", { software: false, tier: "medium" }, "medium"],
    ["battery saver", "battery", { software: false, tier: "ultra" }, "low"],
    ["balanced", "balanced", { software: false, tier: "ultra" }, "medium"],
    ["high", "high", { software: false, tier: "low" }, "high"],
  ] as const)("%s", (_, preset, adapter, tier) => {
    expect(photoTier(preset, adapter)).toBe(tier);
  });

  it.each([
    ["software", roomy, ["window"]],
    ["low", roomy, ["window", "1080p"]],
    ["medium", roomy, ["window", "1080p", "1440p"]],
    ["high", roomy, ["window", "1080p", "1440p", "4k"]],
    ["ultra", roomy, ["window", "1080p", "1440p", "4k", "8k"]],
    ["ultra", { ...roomy, maxTextureSize: 4096 }, ["window", "1080p", "1440p", "4k"]],
    ["ultra", { ...roomy, maxRenderbufferSize: 2048 }, ["window", "1080p"]],
    ["ultra", { ...roomy, floatTargets: false }, ["window"]],
  ] as const)("%s with %o offers %o", (tier, limits, sizes) => {
    expect(sizesOffered(tier, limits)).toEqual(sizes);
  });

  it("falls back to the window size for a stored size too large, and reads 0 samples as the default", () => {
    expect(sizeUsed("4k", "low", roomy)).toBe("window");
    expect(sizeUsed("1080p", "low", roomy)).toBe("1080p");
    expect(samplesUsed(0, "software")).toBe(16);
    expect(samplesUsed(0, "ultra")).toBe(2048);
    expect(samplesUsed(128, "software")).toBe(128);
  });

  it.each([
    ["fits as it is", { width: 400, height: 300, dpr: 1 }, "software", [400, 300]],
    ["pixel ratio capped at 2", { width: 400, height: 300, dpr: 3 }, "low", [800, 600]],
    ["scaled down to the largest picture", { width: 1920, height: 1080, dpr: 1 }, "software", [960, 540]],
    ["a fixed size as it is", { width: 10, height: 10, dpr: 1 }, "ultra", [3840, 2160]],
  ] as const)("the traced size: %s", (_, host, tier, size) => {
    expect(tracedSize(_.startsWith("a fixed") ? "4k" : "window", host, tier, roomy)).toEqual(size);
  });
});

describe("finish by filament name", () => {
  it.each([
    ["PLA Silk+", "silk"],
    ["Metal PLA", "silk"],
    ["PETG HF", "glossy"],
    ["PET", "glossy"],
    ["Petal pink PLA", "matte"],
    ["PCTG", "glossy"],
    ["Translucent PLA", "glossy"],
    ["clear resin", "glossy"],
    ["PLA Glossy", "glossy"],
    ["ABS", "satin"],
    ["ASA-CF", "satin"],
    ["PA12-CF", "satin"],
    ["PC", "satin"],
    ["PCL", "matte"],
    ["Nylon", "satin"],
    ["TPU 95A", "satin"],
    ["PLA Basic", "satin"],
    ["PLA Matte", "matte"],
    ["", "matte"],
    [null, "matte"],
    ["Silk PETG", "silk"],
  ])("%s gives %s", (name, finish) => {
    expect(finishForMaterial(name)).toBe(finish);
  });
});

const dot = (a: Vec3, b: Vec3) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];

describe("lights", () => {
  const frame = { center: [0, 0, 10] as Vec3, radius: 20, floor: -0.001 };
  it("places each light at its distance, facing the model, with chances summing to 1", () => {
    for (const studio of STUDIOS) {
      const lights = placeLights(studio, frame, [0, -100, 40]);
      expect(lights).toHaveLength(studio.lights.length);
      lights.forEach((l, i) => {
        const to: Vec3 = [frame.center[0] - l.center[0], frame.center[1] - l.center[1], frame.center[2] - l.center[2]];
        const d = Math.hypot(...to);
        expect(d).toBeCloseTo(studio.lights[i].distance * 20, 6);
        expect(dot(l.normal, to) / d).toBeCloseTo(1, 9);
        expect(Math.hypot(...l.u)).toBeCloseTo((studio.lights[i].w / 2) * 20, 9);
        expect(Math.abs(dot(l.u, l.v))).toBeLessThan(1e-9);
      });
      expect(lights.at(-1)!.cumulative).toBe(1);
      expect(lights.reduce((t, l) => t + l.chance, 0)).toBeCloseTo(1, 12);
    }
  });

  it("keys the first light to the camera: azimuth 0 lies toward the camera", () => {
    const studio: Studio = { ...studioById("daylight"), lights: [{ ...studioById("daylight").lights[0], azimuth: 0 }] };
    const [l] = placeLights(studio, frame, [100, 0, 0]);
    expect(l.center[1]).toBeCloseTo(0, 9);
    expect(l.center[0]).toBeGreaterThan(0);
  });

  it.each([
    ["a low light raised in 6° steps until above the floor", 5, 11],
    ["a light below the floor raised at most 11 times", -80, -80 + 66],
    ["a high light stays", 40, 40],
  ])("%s", (_, elevation, expected) => {
    const base = studioById("studio-light");
    const studio: Studio = { ...base, lights: [{ ...base.lights[0], elevation }] };
    const [l] = placeLights(studio, { center: [0, 0, 0.5], radius: 1, floor: -0.001 }, [0, -10, 1]);
    expect(l.elevation).toBe(expected);
  });

  it("gives the chances by the lights' importance, and equal chances when all are dark", () => {
    const base = studioById("studio-light");
    const lights = placeLights(base, frame, [0, -100, 40]);
    // importance = luminance(colour) × power: the solid angle cancels.
    const imp = base.lights.map((l) => {
      const c = [l.color.slice(1, 3), l.color.slice(3, 5), l.color.slice(5, 7)].map((h) => {
        const v = parseInt(h, 16) / 255;
        return v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
      });
      return (0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2]) * l.power;
    });
    const total = imp.reduce((a, b) => a + b);
    lights.forEach((l, i) => expect(l.chance).toBeCloseTo(imp[i] / total, 12));
    const dark: Studio = { ...base, lights: base.lights.map((l) => ({ ...l, power: 0 })) };
    expect(placeLights(dark, frame, [0, -100, 40]).map((l) => l.chance)).toEqual([1 / 3, 1 / 3, 1 / 3]);
  });

  it.each([
    [1, 1, 1],
    [2.8, 2.4, 4.2],
    [1, 3.6, 4],
    [3, 3, 0.5],
  ])("the solid angle of %f × %f at %f matches a numerical integration", (w, h, d) => {
    // ∫∫ d / (x² + y² + d²)^(3/2) over the rectangle, midpoint rule.
    const n = 600;
    let sum = 0;
    for (let i = 0; i < n; i++)
      for (let j = 0; j < n; j++) {
        const x = ((i + 0.5) / n - 0.5) * w;
        const y = ((j + 0.5) / n - 0.5) * h;
        sum += d / (x * x + y * y + d * d) ** 1.5;
      }
    expect(rectangleSolidAngle(w, h, d) / ((sum * w * h) / (n * n))).toBeCloseTo(1, 4);
  });

  it("sums a uniform sky of radiance L into πL on the floor", () => {
    const e = floorIrradiance({ top: [0.3, 1, 2], horizon: [0.3, 1, 2], glows: [] });
    [0.3, 1, 2].forEach((l, i) => expect(Math.abs(e[i] / (Math.PI * l) - 1)).toBeLessThan(0.001));
    const b = backdropOf(studioById("daylight"));
    expect(b.floorIrradiance.every((x) => x > 0)).toBe(true);
  });
});

describe("the photo camera", () => {
  it.each([
    ["below the bed: raised to 4° with the same azimuth", [30, -40, -50], [0, 0, 0], false, 4],
    ["above: kept", [0, -10, 10], [0, 0, 0], false, 45],
    ["degenerate: the default direction", [1, 1, 1], [1, 1, 1], false, null],
  ] as const)("%s", (_, position, target, ortho, elevation) => {
    const p = photoCameraPosition({
      position: [...position],
      target: [...target],
      fov: 40,
      orthographic: ortho,
      height: 10,
    });
    const d = p.map((v, i) => v - target[i]);
    const dist = Math.hypot(...d);
    if (elevation !== null) {
      expect((Math.asin(d[2] / dist) * 180) / Math.PI).toBeCloseTo(elevation, 9);
      expect(Math.atan2(d[1], d[0])).toBeCloseTo(Math.atan2(position[1] - target[1], position[0] - target[0]), 9);
      expect(dist).toBeCloseTo(Math.hypot(...position.map((v, i) => v - target[i])), 9);
    } else expect(d[1]).toBeLessThan(0);
  });

  it("takes the distance of an orthographic view from its visible height", () => {
    const p = photoCameraPosition({ position: [0, -5, 0], target: [0, 0, 0], fov: 40, orthographic: true, height: 20 });
    expect(Math.hypot(...p)).toBeCloseTo(10 / Math.tan((20 * Math.PI) / 180), 9);
  });

  it("gives the lens radius from the f-number", () => {
    expect(lensRadius(40, 5.6, false)).toBe(0);
    expect(lensRadius(40, 2, true)).toBeCloseTo(12 / Math.tan((20 * Math.PI) / 180) / 4, 12);
  });
});

describe("the thumbnail crop", () => {
  it.each([
    [
      "0.4 × the short side wins",
      1000,
      500,
      { x: 450, y: 200, width: 100, height: 100 },
      { x: 400, y: 150, width: 200 },
    ],
    ["1.45 × the height wins", 1000, 500, { x: 400, y: 150, width: 100, height: 200 }, { x: 305, y: 105, width: 290 }],
    ["kept inside the picture", 1000, 500, { x: 0, y: 0, width: 100, height: 100 }, { x: 0, y: 0, width: 200 }],
    ["never above the short side", 1000, 500, { x: 0, y: 0, width: 1000, height: 500 }, { x: 250, y: 0, width: 500 }],
  ])("%s", (_, w, h, rect, expected) => {
    const square = thumbnailSquare(w, h, rect);
    const round = (r: object) => Object.fromEntries(Object.entries(r).map(([k, v]) => [k, Math.round(v * 1e9) / 1e9]));
    expect(round(square)).toEqual({ ...expected, height: expected.width });
  });
});

describe("pacing", () => {
  it("adapts the tile budget to synthetic frame times", () => {
    const b = new TileBudget(4);
    expect([10, 10, 10].map((t) => b.next(t))).toEqual([1, 1, 2]);
    for (let i = 0; i < 100; i++) b.next(5);
    expect(b.budget).toBe(32);
    expect(b.next(60)).toBe(22);
    expect(b.next(40)).toBe(22);
    for (let i = 0; i < 100; i++) b.next(100);
    expect(b.budget).toBe(1);
  });

  it.each([
    [0, 1000, 1000, 1],
    [12, 1000, 1000, 0.5625],
    [48, 1000, 1000, 0],
    [0, 2560, 1440, 1],
    [0, 3840, 2160, 0],
  ])("denoise after %i samples at %i × %i is %f", (s, w, h, amount) => {
    expect(denoiseAmount(s, w, h)).toBeCloseTo(amount, 12);
  });

  const p = (over: Partial<Progress>): Progress => ({
    phase: "rendering",
    samples: 0,
    target: 16,
    elapsed: 0,
    width: 1,
    height: 1,
    ...over,
  });
  it.each([
    [p({ phase: "preparing" }), "Setting up the studio…"],
    [p({ phase: "error", error: "There is no model to photograph." }), "There is no model to photograph."],
    [p({ phase: "error" }), "Photo mode stopped."],
    [p({ phase: "done", elapsed: 65_000 }), "Done · 16 samples in 1:05"],
    [p({ samples: 1, elapsed: 900 }), "1 of 16 samples · 0:01"],
    [p({ samples: 4, elapsed: 10_000 }), "4 of 16 samples · 0:10 · about 0:30 left"],
    [p({ samples: 2, target: 1024, elapsed: 3000 }), "2 of 1024 samples · 0:03 · about 25:33 left"],
  ])("progress %o reads %s", (progress, text) => {
    expect(progressText(progress)).toBe(text);
  });

  it("passes progress at most every 100 ms unless forced", () => {
    const sent: number[] = [];
    const gate = new ProgressGate((x) => sent.push(x.samples));
    [0, 50, 120, 150, 230].forEach((t, i) => gate.offer(p({ samples: i }), t, i === 3));
    expect(sent).toEqual([0, 2, 3]);
    expect(clockText(59_600)).toBe("1:00");
  });
});

describe("Sobol points", () => {
  it("match the standard construction's first points", () => {
    const dirs = sobolDirections();
    const points = Array.from({ length: 8 }, (_, n) => dirs.map((d) => sobolBits(d, n) / 2 ** 32));
    expect(points).toEqual([
      [0, 0, 0, 0],
      [0.5, 0.5, 0.5, 0.5],
      [0.25, 0.75, 0.75, 0.75],
      [0.75, 0.25, 0.25, 0.25],
      [0.125, 0.625, 0.375, 0.125],
      [0.625, 0.125, 0.875, 0.625],
      [0.375, 0.375, 0.625, 0.875],
      [0.875, 0.875, 0.125, 0.375],
    ]);
  });

  it("fill every 4 × 4 cell once with 16 points in the first two dimensions", () => {
    const dirs = sobolDirections();
    for (const [a, b] of [[0, 1]]) {
      const cells = new Set<number>();
      for (let n = 0; n < 16; n++)
        cells.add(
          Math.floor((sobolBits(dirs[a], n) / 2 ** 32) * 4) * 4 + Math.floor((sobolBits(dirs[b], n) / 2 ** 32) * 4),
        );
      expect(cells.size).toBe(16);
    }
  });

  it.each([0, 1, 2, 3, 7, 255, 4096, 0x80000000, 0xdeadbeef, 0xffffffff])(
    "in the shader's unrolled form give point %i of dimensions 1 to 3 with its bits reversed",
    (index) => {
      // Evaluates the generated lines as the shader does.
      const x = [0, 0, 0];
      const y = [0, 0];
      for (const [, type, list, shift] of sobolGlsl().matchAll(/x \^= (uvec[23])\(([\du, ]+)\) & .*index << (\d+)u/g)) {
        const bit = 31 - Number(shift);
        const values = list.split(", ").map((v) => Number(v.replace("u", "")));
        const into = type === "uvec3" ? x : y;
        if ((index >>> bit) & 1) values.forEach((v, k) => (into[k] = (into[k] ^ v) >>> 0));
      }
      const dirs = sobolDirections();
      expect(x).toEqual([1, 2, 3].map((d) => reverseBits32(sobolBits(dirs[d], index))));
      // The two-dimension form, for the points whose last dimension goes unused.
      expect(y).toEqual(x.slice(0, 2));
      expect(reverseBits32(reverseBits32(index))).toBe(index);
    },
  );
});
