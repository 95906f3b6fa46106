// The photo tracer in Chromium (SwiftShader), on the test-only harness page tests/photo/: the
// accumulation target read back for determinism, convergence, the shadow catcher and bad
// triangles; a picture of the "Box with lid" sample against the reference kept in tests/photo/;
// the unfiltered large picture; and a lost context. With QM_SCREENSHOTS set to a folder, the
// captures are written there.
import { mkdir, readFile, writeFile } from "node:fs/promises";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { PNG } from "pngjs";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { encodeModel } from "../../src/model/encode";
import { cube, model, region, torus, type Mesh } from "../../src/testing/models";
import { backdropOf, studioById } from "../../src/photo/studio";
import { LOST_CONTEXT } from "../../src/photo/tracer";
import { deltaE, REFERENCE_MODEL, REFERENCE_PNG, REFERENCE_SCENE } from "../photo/reference";
import { hostBuiltPage, type PageHost } from "./serve";

type Vec3 = [number, number, number];

let host: PageHost;
let page: Page;

const call = <T>(fn: string, ...args: unknown[]): Promise<T> =>
  page.evaluate(
    ([name, list]) =>
      (window as unknown as Record<string, Record<string, (...a: unknown[]) => unknown>>).photoHarness[name as string](
        ...(list as unknown[]),
      ),
    [fn, args] as const,
  ) as Promise<T>;

interface Accumulation {
  width: number;
  height: number;
  values: number[];
  bad: number;
  negative: number;
}

/** A 20 mm cube on the bed beside a torus, in two filaments. */
const scene = [
  ...encodeModel(
    model(
      [region(cube(20, [-10, -10, 0]), { filament: 0 }), region({ ...torus(24, 12) }, { filament: 1, object: 1 })],
      {
        palette: [
          { id: "a", name: "Orange", color: "#D28F61", material: "PLA Basic" },
          { id: "b", name: "Teal", color: "#2F8F83", material: "PETG" },
        ],
        objects: [{ name: "Cube" }, { name: "Ring" }],
      },
    ),
  ),
];

/** The 20 mm cube alone, close enough for its layer lines to show. */
const cubeOnly = [...encodeModel(model([region(cube(20, [-10, -10, 0]))]))];

async function save(name: string, bytes: number[]) {
  const folder = process.env.QM_SCREENSHOTS;
  if (!folder) return;
  await mkdir(folder, { recursive: true });
  await writeFile(join(folder, `photo-${name}.png`), new Uint8Array(bytes));
}

/** Mean colour of each pixel (sum / count). */
const means = (a: Accumulation) => {
  const out = new Float64Array(a.width * a.height * 3);
  for (let i = 0; i < a.width * a.height; i++)
    for (let c = 0; c < 3; c++) out[3 * i + c] = a.values[4 * i + c] / Math.max(a.values[4 * i + 3], 1);
  return out;
};
const rmse = (a: Float64Array, b: Float64Array) => {
  let s = 0;
  for (let i = 0; i < a.length; i++) s += (Math.min(a[i], 4) - Math.min(b[i], 4)) ** 2;
  return Math.sqrt(s / a.length);
};

beforeAll(async () => {
  host = await hostBuiltPage({ page: "tests/photo/index.html", webgl: true });
  page = await host.browser.newPage({ viewport: { width: 700, height: 450 } });
  page.on("pageerror", (e) => console.error("photo harness:", e.stack));
  page.on("console", (m) => m.type() === "error" && console.error("photo harness:", m.text()));
  await page.goto(`${host.url}tests/photo/index.html`);
  await page.waitForFunction(() => "photoHarness" in window);
}, 120_000);

afterAll(async () => {
  await host?.close();
});

describe("the photo tracer in Chromium", { timeout: 120_000 }, () => {
  it("gives bit-identical accumulations and captures for the same seeded scene", async () => {
    const runs: { one: number[]; eight: number[]; png: number[] }[] = [];
    for (let i = 0; i < 2; i++) {
      expect(await call("open", scene, { width: 96, height: 64, settings: { preset: "studio-light" } })).toMatchObject({
        ok: true,
      });
      await call("trace", 1);
      const one = (await call<Accumulation>("accumulation")).values;
      await call("trace", 8);
      const eight = (await call<Accumulation>("accumulation")).values;
      runs.push({ one, eight, png: await call<number[]>("png") });
    }
    expect(runs[0].one.some((v) => v > 0)).toBe(true);
    expect(runs[1].one).toEqual(runs[0].one);
    expect(runs[1].eight).toEqual(runs[0].eight);
    expect(runs[1].png).toEqual(runs[0].png);
    await save("determinism", runs[0].png);
  });

  it("filters a picture started again anew, even at the count the last one was filtered at", async () => {
    const captures: number[][] = [];
    await call("open", scene, { width: 96, height: 64, settings: { preset: "studio-light" } });
    await call("trace", 2);
    await call("png");
    await call("apply", { preset: "studio-dark" });
    await call("trace", 2);
    captures.push(await call<number[]>("png"));
    await call("open", scene, { width: 96, height: 64, settings: { preset: "studio-dark" } });
    await call("trace", 2);
    captures.push(await call<number[]>("png"));
    expect(captures[0]).toEqual(captures[1]);
  });

  it("converges: each fourfold rise in samples about halves the error against a 1,024-sample reference", async () => {
    const size = { width: 40, height: 24, settings: { preset: "studio-light", finish: "satin" } };
    await call("open", scene, size);
    await call("trace", 1024);
    const reference = means(await call<Accumulation>("accumulation"));
    await call("reset");
    const errors: number[] = [];
    for (const n of [16, 64, 256]) {
      await call("trace", n);
      errors.push(rmse(means(await call<Accumulation>("accumulation")), reference));
    }
    expect(errors[1]).toBeLessThan(errors[0]);
    expect(errors[2]).toBeLessThan(errors[1]);
    for (const ratio of [errors[1] / errors[0], errors[2] / errors[1]]) {
      expect(ratio).toBeGreaterThan(0.35);
      expect(ratio).toBeLessThan(0.65);
    }
  });

  it("shows the painted backdrop on floor that no shadow or reflection reaches (the shadow catcher)", async () => {
    // Two 1 mm cubes 40 mm apart: the catcher centres between them, on floor that neither shades.
    const small = [...encodeModel(model([region(cube(1, [-20.5, -0.5, 0])), region(cube(1, [19.5, -0.5, 0]))]))];
    const width = 96;
    const height = 64;
    const opened = await call<{
      camera: { position: Vec3; right: Vec3; up: Vec3; forward: Vec3; fov: number };
      center: Vec3;
      floor: number;
    }>("open", small, {
      width,
      height,
      settings: { preset: "studio-light" },
      camera: [
        [0, -16, 9],
        [0, 0, 0.5],
      ],
    });
    await call("trace", 256);
    const m = means(await call<Accumulation>("accumulation"));
    const b = backdropOf(studioById("studio-light"));
    const smooth = (x: number) => {
      const t = Math.min(1, Math.max(0, (x - 0.02) / 0.96));
      return t * t * (3 - 2 * t);
    };
    const { position: o, right, up, forward, fov } = opened.camera;
    const tanHalf = Math.tan((fov * Math.PI) / 360);
    const sum = [0, 0, 0];
    const expected = [0, 0, 0];
    let count = 0;
    for (let y = 0; y < height; y++)
      for (let x = 0; x < width; x++) {
        const u = (x + 0.5) / width;
        const v = (y + 0.5) / height;
        const d = [0, 1, 2].map(
          (k) => forward[k] + (2 * u - 1) * tanHalf * (width / height) * right[k] + (2 * v - 1) * tanHalf * up[k],
        );
        if (d[2] >= 0) continue;
        const t = (opened.floor - o[2]) / d[2];
        const px = o[0] + t * d[0];
        const py = o[1] + t * d[1];
        if (Math.hypot(px, py) > 6) continue;
        const dx = (u - 0.5) * (width / height);
        const dy = v - 0.48;
        const shade = 1 - b.vignette * (dx * dx + dy * dy);
        const i = y * width + x;
        count++;
        for (let c = 0; c < 3; c++) {
          sum[c] += m[3 * i + c];
          expected[c] += (b.bottom[c] + (b.top[c] - b.bottom[c]) * smooth(v)) * shade;
        }
      }
    expect(count).toBeGreaterThan(30);
    const ratios = sum.map((s, c) => s / expected[c]);
    for (const r of ratios)
      expect(Math.abs(r - 1), `${count} pixels: ${ratios.map((x) => x.toFixed(4))}`).toBeLessThan(0.02);
  });

  it("counts no NaN, infinity or negative value for a model with degenerate and zero-area triangles", async () => {
    const bad: Mesh = {
      // A cube, a triangle with two corners at one place, one with collinear corners, one of a single point.
      positions: [
        ...cube(10, [-5, -5, 0]).positions,
        ...[0, 0, 12, 0, 0, 12, 3, 3, 12],
        ...[1, 1, 1, 2, 2, 2, 3, 3, 3],
        ...[4, 4, 11, 4, 4, 11, 4, 4, 11],
      ],
      indices: [...cube(10, [-5, -5, 0]).indices, 8, 9, 10, 11, 12, 13, 14, 15, 16],
    };
    expect(await call("open", [...encodeModel(model([region(bad)]))], { width: 48, height: 32 })).toMatchObject({
      ok: true,
    });
    await call("trace", 4);
    const a = await call<Accumulation>("accumulation");
    expect(a.bad).toBe(0);
    expect(a.negative).toBe(0);
    expect(a.values.some((v) => v > 0)).toBe(true);
  });

  it("pictures the Box with lid sample at 64 samples within a mean ΔE of 1 of its 1,024-sample reference", async () => {
    expect(await call("open", [...(await readFile(REFERENCE_MODEL))], REFERENCE_SCENE)).toMatchObject({ ok: true });
    await call("trace", 64);
    const png = new Uint8Array(await call<number[]>("png"));
    await save("reference-box-64", [...png]);
    const d = deltaE(png, await readFile(REFERENCE_PNG));
    expect(d.mean, `mean ΔE ${d.mean.toFixed(3)}, largest ${d.max.toFixed(2)}`).toBeLessThan(1);
  });

  it("filters floor that reaches the horizon without a dark band", async () => {
    // From 20 m away and 4° above the bed (raised from below it), the floor for about a degree
    // below the horizon lies farther than the half-float guide holds.
    await call("open", cubeOnly, {
      width: 160,
      height: 90,
      settings: { preset: "studio-light" },
      camera: [
        [0, -19000, -6900],
        [0, 0, 10],
      ],
    });
    await call("trace", 2);
    const picture = PNG.sync.read(Buffer.from(await call<number[]>("png")));
    const dark: number[] = [];
    for (let i = 0; i < picture.width * picture.height; i++)
      if (Math.max(picture.data[4 * i], picture.data[4 * i + 1], picture.data[4 * i + 2]) < 40) dark.push(i);
    expect(dark.length, `rows ${[...new Set(dark.map((i) => Math.floor(i / picture.width)))]}`).toBe(0);
  });

  it.each([
    ["3840 × 2160 allocates 1 × 1 filter targets", 3840, 2160, [1, 1]],
    ["2560 × 1440 is filtered at full size", 2560, 1440, [2560, 1440]],
  ])("%s", async (_, width, height, filter) => {
    await call("open", scene, { width, height });
    const t = await call<{ full: { guide: number[]; filters: number[][] } }>("targets");
    expect(t.full.guide).toEqual(filter);
    expect(t.full.filters).toEqual([filter, filter]);
  });

  it.each([
    ["float blending", {}, "float32", "linear"],
    ["no float blending: 16-bit", { floatBlend: false }, "float16", "linear"],
    ["no float filtering: nearest", { floatLinear: false }, "float32", "nearest"],
  ])("accumulates with %s", async (_, caps, type, filter) => {
    await call("open", scene, { width: 32, height: 24, caps });
    expect(await call("targets")).toMatchObject({ full: { accumulation: type, accumulationFilter: filter } });
    await call("trace", 2);
    const a = await call<Accumulation>("accumulation");
    expect(a.values[3]).toBe(2);
    expect(a.bad).toBe(0);
  });

  it("queues no tiles while the card is still on the last frame's", async () => {
    await call("open", scene, { width: 256, height: 192 });
    const [first, second, third] = await call<number[]>("pacedTicks");
    expect(first).toBeGreaterThan(0);
    expect(second).toBe(first);
    expect(third).toBeGreaterThan(first);
  });

  it("shows the driver's sentence when the context is lost", async () => {
    await call("open", scene, { width: 32, height: 24 });
    await call("loseContext");
    await page.waitForFunction(
      (text) =>
        (window as unknown as { photoHarness: { progress(): string[] } }).photoHarness.progress().includes(text),
      LOST_CONTEXT,
    );
  });

  it.skipIf(!process.env.QM_SCREENSHOTS)(
    "photographs each preset and finish, layer lines and depth of field",
    async () => {
      const shots: [string, number[], object, [number, number]?][] = [
        ...["studio-light", "studio-dark", "daylight", "warm"].map((preset): [string, number[], object] => [
          `preset-${preset}`,
          scene,
          { preset },
        ]),
        ...["matte", "satin", "silk", "glossy", "filaments"].map((finish): [string, number[], object] => [
          `finish-${finish}`,
          scene,
          { preset: "studio-light", finish },
        ]),
        ["layers-off", cubeOnly, { preset: "studio-light", layers: false }],
        ["layers-on", cubeOnly, { preset: "studio-light", layers: true }],
        ["depth-of-field", scene, { preset: "studio-light", dof: true, fstop: 1.4 }, [0.3, 0.6]],
      ];
      for (const [name, bytes, settings, focus] of shots) {
        const near = name.startsWith("layers");
        // Layer lines show only where a layer is more than a few pixels tall: close to the cube's front.
        const camera = near
          ? [
              [6, -24, 12],
              [0, 0, 10],
            ]
          : undefined;
        await call("open", bytes, { width: 320, height: 180, settings, camera });
        if (focus) await call("focus", ...focus);
        await call("trace", 32);
        await save(name, await call<number[]>("png"));
      }
    },
    400_000,
  );
});
