// The viewport stage in Chromium (software WebGL), mounted by the test-only harness page on
// model documents through the real model worker: pixels of the backdrop, bed, grid and a model
// in both themes, picking, and an idle stage that draws nothing. With QM_SCREENSHOTS set to a
// folder, each state is photographed there.
import { readFileSync } from "node:fs";
import { mkdir } from "node:fs/promises";
import { join, resolve } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { hostBuiltPage, type PageHost } from "./serve";

type Rgb = [number, number, number];
type Vec3 = [number, number, number];

// 10 mm cube from (−5, −5, 0), painted; written by the page's encoder and read by the back end.
const MODEL = [...readFileSync(resolve(import.meta.dirname, "../../src/model/vectors/page-painted.bin"))];

const THEMES: Record<"light" | "dark", { bgTop: Rgb; bed: Rgb; gridStrong: Rgb }> = {
  light: { bgTop: [0xf5, 0xf7, 0xf3], bed: [0xf6, 0xf8, 0xf3], gridStrong: [0xc3, 0xcf, 0xc5] },
  dark: { bgTop: [0x2c, 0x2c, 0x32], bed: [0x22, 0x22, 0x26], gridStrong: [0x48, 0x48, 0x52] },
};

const near = (a: Rgb, b: Rgb, tolerance: number) => a.every((v, i) => Math.abs(v - b[i]) <= tolerance);
const luma = ([r, g, b]: Rgb) => 0.2126 * r + 0.7152 * g + 0.0722 * b;

let host: PageHost;
let page: Page;

const harness = <T>(fn: string, ...args: unknown[]): Promise<T> =>
  page.evaluate(
    ([name, list]) =>
      (window as unknown as Record<string, Record<string, (...a: unknown[]) => unknown>>).stageHarness[name as string](
        ...(list as unknown[]),
      ),
    [fn, args] as const,
  ) as Promise<T>;

async function probeAt(points: Vec3[]): Promise<Rgb[]> {
  const at = await Promise.all(points.map((p) => harness<[number, number] | null>("project", p)));
  return harness<Rgb[]>(
    "probe",
    at.map((p) => p!),
  );
}

async function photograph(name: string) {
  const folder = process.env.QM_SCREENSHOTS;
  if (!folder) return;
  await mkdir(folder, { recursive: true });
  await page.locator("#host").screenshot({ path: join(folder, `stage-${name}.png`) });
}

beforeAll(async () => {
  host = await hostBuiltPage({ page: "tests/stage/index.html", webgl: true });
  page = await host.browser.newPage({ viewport: { width: 700, height: 450 } });
  await page.goto(`${host.url}tests/stage/index.html`);
  await page.waitForFunction(() => "stageHarness" in window);
  await harness("settled");
}, 120_000);

afterAll(async () => {
  await host?.close();
});

describe("the stage in Chromium", { timeout: 30_000 }, () => {
  it.each(["light", "dark"] as const)("draws the backdrop, bed and grid in the %s theme", async (theme) => {
    await harness("theme", theme);
    const colours = THEMES[theme];
    const [top] = await harness<Rgb[]>("probe", [[240, 1]]);
    expect(near(top, colours.bgTop, 3)).toBe(true);
    // The middle of a 10 mm cell, and the neighbourhood of a 50 mm line.
    const [cell] = await probeAt([[5, 5, 0]]);
    expect(near(cell, colours.bed, 3)).toBe(true);
    const line = await probeAt([
      [50, 25, 0],
      [50.3, 25, 0],
      [49.7, 25, 0],
    ]);
    const strongest = line.reduce((a, b) =>
      Math.abs(luma(b) - luma(colours.bed)) > Math.abs(luma(a) - luma(colours.bed)) ? b : a,
    );
    expect(Math.abs(luma(strongest) - luma(colours.gridStrong))).toBeLessThan(
      Math.abs(luma(colours.bed) - luma(colours.gridStrong)) / 2,
    );
    await photograph(`bed-${theme}`);
  });

  it("shows a model in both themes, in its filament colours", async () => {
    await harness("show", MODEL);
    expect(await harness("usesWorker")).toBe(true);
    for (const theme of ["light", "dark"] as const) {
      await harness("theme", theme);
      // The front face's middle shows the main filament (#D28F61), shaded; the top face's far
      // half the green it is painted with.
      const [front, top] = await probeAt([
        [0, -5, 5],
        [2.5, 2.5, 10],
      ]);
      expect(front[0]).toBeGreaterThan(front[1]);
      expect(front[1]).toBeGreaterThan(front[2]);
      expect(top[1]).toBeGreaterThan(top[0] + 60);
      expect(top[1]).toBeGreaterThan(top[2] + 60);
      await photograph(`model-${theme}`);
    }
  });

  it("picks a triangle and answers its feature, region and filament", async () => {
    const front = await harness<[number, number]>("project", [0, -5, 5]);
    const hit = await harness<Record<string, unknown>>("pick", ...front);
    expect(hit).toMatchObject({ region: 0, object: 0, feature: "base/hole", featureIndex: 1, filament: 0 });
    expect([4, 5]).toContain(hit.triangle);
    const normal = hit.normal as number[];
    expect(normal[1]).toBeCloseTo(-1, 5);

    const top = await harness<[number, number]>("project", [2.5, 2.5, 10]);
    expect(await harness("pick", ...top)).toMatchObject({ triangle: 3, feature: "base", filament: 2 });

    const bed = await harness<[number, number]>("project", [100, 100, 0]);
    expect(await harness("pick", ...bed)).toBeNull();
  });

  it("highlights the selected feature and its sub-features in the selection colour", async () => {
    await harness("theme", "light");
    const [before] = await probeAt([[0, -5, 5]]);
    await harness("highlight", [{ feature: "base" }]);
    const [after] = await probeAt([[0, -5, 5]]);
    // "base/hole" is inside "base": the front face turns toward the selection blue.
    expect(after[2] - after[0]).toBeGreaterThan(before[2] - before[0] + 20);
    await photograph("selected-light");
    await harness("highlight", null);
  });

  it("lays a contact shadow around the model's foot in the realistic look only", async () => {
    await harness("theme", "light");
    // Middles of 10 mm cells at y = −2.5: half a millimetre from the cube's side, and past the
    // shadow's reach.
    const points: Vec3[] = [
      [5.5, -2.5, 0],
      [17, -2.5, 0],
    ];
    await probeAt(points);
    const [foot, open] = await probeAt(points);
    expect(near(open, THEMES.light.bed, 3)).toBe(true);
    expect(luma(foot)).toBeLessThan(luma(open) - 15);
    await harness("view", { look: "flat" });
    const [flat] = await probeAt(points);
    expect(near(flat, THEMES.light.bed, 3)).toBe(true);
    await photograph("flat-light");
    await harness("view", { look: "realistic" });
  });

  it("draws one change as the still samples, then nothing", async () => {
    const { drawn, stillSamples } = await harness<{ drawn: number; stillSamples: number }>("framesForOneChange");
    expect(drawn).toBe(stillSamples);
  });

  it("zooms by 0.8 per plus and 1.25 per minus in both projections", async () => {
    await page.locator("canvas").focus();
    for (const kind of ["perspective", "orthographic"] as const) {
      await harness("projection", kind);
      const before = await harness<{ distance: number; zoom: number }>("camera");
      await page.keyboard.press("+");
      const closer = await harness<{ distance: number; zoom: number }>("camera");
      if (kind === "perspective") expect(closer.distance / before.distance).toBeCloseTo(0.8, 6);
      else expect(before.zoom / closer.zoom).toBeCloseTo(0.8, 6);
      await page.keyboard.press("-");
      const back = await harness<{ distance: number; zoom: number }>("camera");
      expect(back.distance).toBeCloseTo(before.distance, 6);
      expect(back.zoom).toBeCloseTo(before.zoom, 6);
    }
    await harness("projection", "perspective");
  });

  it("leaves the camera alone when framing a box already in view", async () => {
    expect(await harness("frame", { min: [-5, -5, 0], max: [5, 5, 10] }, "include")).toBe(false);
    expect(await harness("frame", { min: [-5, -5, 0], max: [200, 5, 10] }, "include")).toBe(true);
    await harness("look", "iso");
  });

  it("hides the contact shadow while the camera is below the bed", async () => {
    expect(await harness("shadowShown")).toBe(true);
    await harness("look", "bottom");
    expect(await harness("shadowShown")).toBe(false);
    await harness("look", "iso");
    expect(await harness("shadowShown")).toBe(true);
  });

  it("tells hover listeners what is under a pointer without buttons", async () => {
    const box = await page.locator("canvas").boundingBox();
    const front = await harness<[number, number]>("project", [0, -5, 5]);
    await page.mouse.move(box!.x + front[0], box!.y + front[1]);
    await page.waitForFunction(
      () => (window as unknown as { stageHarness: { hovered(): unknown[] } }).stageHarness.hovered().length > 0,
    );
    expect((await harness<(string | null)[]>("hovered")).at(-1)).toBe("base/hole");
    await page.mouse.move(box!.x + 2, box!.y + 2);
    await page.waitForFunction(
      () => (window as unknown as { stageHarness: { hovered(): unknown[] } }).stageHarness.hovered().at(-1) === null,
    );
  });

  it("draws nothing once it is still", async () => {
    await harness("settled");
    const before = await harness<number>("frames");
    await new Promise((wait) => setTimeout(wait, 600));
    expect(await harness<number>("frames")).toBe(before);
  });
});
