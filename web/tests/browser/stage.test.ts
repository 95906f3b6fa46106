// The viewport stage in Chromium (software WebGL), mounted by the test-only harness page on
// model documents through the real model worker: pixels of the backdrop, bed, grid and a model
// in both themes, picking, and an idle stage that draws nothing. With QM_SCREENSHOTS set to a
// folder, each state is photographed there.
import { readFileSync } from "node:fs";
import { mkdir } from "node:fs/promises";
import { join, resolve } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { encodeModel } from "../../src/model/encode";
import { cube, model, region, torus } from "../../src/testing/models";
import { hostBuiltPage, type PageHost } from "./serve";

type Rgb = [number, number, number];
type Vec3 = [number, number, number];
type NamedViewName = "front" | "top" | "iso";

// 10 mm cube from (−5, −5, 0), painted; written by the page's encoder and read by the back end.
const MODEL = [...readFileSync(resolve(import.meta.dirname, "../../src/model/vectors/page-painted.bin"))];

const THEMES: Record<"light" | "dark", { bgTop: Rgb; bed: Rgb; gridStrong: Rgb }> = {
  light: { bgTop: [0xf5, 0xf7, 0xf3], bed: [0xf6, 0xf8, 0xf3], gridStrong: [0xc3, 0xcf, 0xc5] },
  dark: { bgTop: [0x2c, 0x2c, 0x32], bed: [0x22, 0x22, 0x26], gridStrong: [0x48, 0x48, 0x52] },
};

/** A plain 10 mm cube at a corner, as a document. */
const box = (at: Vec3) => [...encodeModel(model([region(cube(10, at))]))];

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
  // A fault in the page shows in the test's output instead of as a probe that never answers.
  page.on("pageerror", (e) => console.error("stage harness:", e.stack));
  await page.goto(`${host.url}tests/stage/index.html`);
  await page.waitForFunction(() => "stageHarness" in window);
  await harness("settled");
}, 120_000);

afterAll(async () => {
  await host?.close();
});

describe("the model worker in Chromium", { timeout: 30_000 }, () => {
  it("builds a large part's hierarchy in pieces, byte for byte the library's, on fresh and kept workers", async () => {
    // The first load just after the workers start, then two on the same workers.
    for (const fresh of [true, false, false]) {
      expect(await harness("sameHierarchies", fresh)).toEqual([true, true]);
    }
    expect(await harness("usesWorker")).toBe(true);
  });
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

  it("links a covered stage's first-frame programs while its first model loads, drawing nothing before it", async () => {
    const r = await harness<{ framesBefore: number; before: number; linkedAhead: number; atFirstFrame: number }>(
      "coveredFirstModelPrograms",
      box([0, 0, 0]),
    );
    expect(r.framesBefore).toBe(0);
    expect(r.before).toBeGreaterThan(0);
    // Linked, not only made: the first frame would otherwise wait for each link in turn.
    expect(r.linkedAhead).toBe(r.before);
    expect(r.atFirstFrame).toBe(0);
  });

  it("has made every program a model's frames draw with before the model is first shown", async () => {
    const programs = await harness<{ before: number; atFirstFrame: string[]; stillFrames: number }>(
      "firstModelPrograms",
      box([0, 0, 0]),
    );
    expect(programs.before).toBeGreaterThan(0);
    expect(programs.atFirstFrame).toEqual([]);
    expect(programs.stillFrames).toBe(0);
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

  it("shows a live edit's previews in the shown parts' buffers, at the lowest scale, and rests on the picture a fresh model draws", async () => {
    // A scrub of a part's size: the same triangles, in other places, one preview after another.
    const sized = (size: number) => [
      ...encodeModel(model([region(cube(size, [-5, -5, 0])), region(cube(4, [8, 0, 0]))])),
    ];
    const r = await harness<{
      painted: boolean;
      buffers: number;
      made: number;
      refilled: number;
      widths: number[];
      view: number;
      minScale: number;
      withinTarget: boolean;
      settledWidth: number;
      differing: number;
    }>("liveSteps", [10, 11, 12, 13, 14].map(sized));
    expect(r.made).toBe(0);
    expect(r.refilled).toBe(8);
    expect(r.buffers).toBe(0);
    expect(r.widths).toHaveLength(4);
    // With no frame measured within the target yet, every live frame, the first as well, is
    // drawn at the quality's lowest scale.
    expect(r.withinTarget).toBe(false);
    for (const w of r.widths) expect(w).toBeLessThanOrEqual(Math.round(r.view * r.minScale));
    expect(r.settledWidth).toBe(r.view);
    expect(r.painted).toBe(true);
    expect(r.differing).toBe(0);
  });

  it("draws no still image between the steps of a slow scrub, and the still images once it ends", async () => {
    const r = await harness<{ during: { full: number; moving: number }; after: number }>("liveGaps", 250, 6);
    expect(r.during.full).toBe(0);
    expect(r.during.moving).toBeGreaterThanOrEqual(6);
    const { stillSamples } = (await harness<{ quality: { stillSamples: number } }>("graphics")).quality;
    expect(r.after).toBe(stillSamples);
  });

  it("keeps the part's buffers while a selection highlight comes and goes", async () => {
    await harness("show", box([0, 0, 0]));
    // The highlight's own index, and nothing of the part's.
    expect(await harness<number>("highlightBuffers", { region: 0 })).toBe(1);
  });

  it("draws an overlay's frames over the normals and occlusion in hand, redrawing only what the model reaches, as fresh frames would", async () => {
    await harness("show", [...encodeModel(model([region(torus(40, 30))]))]);
    for (const colour of ["#C0282A", null]) {
      const r = await harness<{
        triangles: number;
        modelTriangles: number;
        frames: [number, number];
        differingFirst: number;
        differingLast: number;
        redrawn: number;
        pixels: number;
      }>("overlayFrame", colour);
      // The model once (its colours) and a few quads, not a second time for its normals.
      expect(r.triangles).toBeGreaterThanOrEqual(r.modelTriangles);
      expect(r.triangles).toBeLessThan(r.modelTriangles + 100);
      expect(r.frames[0]).toBe(r.frames[1]);
      // Only the model's part of the image is drawn again; the rest is kept from the finished frames.
      expect(r.redrawn).toBeLessThan(0.8 * r.pixels);
      expect(r.differingFirst).toBe(0);
      expect(r.differingLast).toBe(0);
    }
    await harness("show", MODEL);
  });

  it("draws no frame when the tools lay again what they laid", async () => {
    expect(await harness("repeatedFrames")).toBe(0);
  });

  it("draws a selection highlight and a ghost over the frames in hand, redrawing only what they reach, as fresh frames would", async () => {
    await harness("show", [...encodeModel(model([region(torus(40, 30))]))]);
    type Change = {
      frames: [number, number];
      differingFirst: number;
      differingLast: number;
      redrawn: number;
      pixels: number;
      onCanvas: number;
    };
    const changes = [
      await harness<Change>("highlightFrame", 0),
      await harness<Change>("highlightFrame", null),
      await harness<Change>("ghostFrame", box([20, -5, 0]), [-10, 0, 0]),
      await harness<Change>("ghostFrame", null),
    ];
    for (const r of changes) {
      expect(r.frames[0]).toBe(r.frames[1]);
      expect(r.redrawn).toBeLessThan(0.8 * r.pixels);
      // The canvas keeps the rest of the picture: no frame of the change draws all of it again.
      expect(r.onCanvas).toBeLessThan(0.8 * r.pixels);
      expect(r.differingFirst).toBe(0);
      expect(r.differingLast).toBe(0);
    }
    await harness("show", MODEL);
  });

  it("draws nothing when the new highlight lights the triangles already lit", async () => {
    // A group's two parts, each on half of a cube: the group, or both its parts, light it all.
    const halves = [...Array(6).fill(1), ...Array(6).fill(2)];
    const doc = model([region(cube(10, [-5, -5, 0]), { features: halves })], { features: ["g", "g/a", "g/b"] });
    await harness("show", [...encodeModel(doc)]);
    const cases: [string, unknown[], unknown[]][] = [
      ["a group, then its parts", [{ feature: "g" }], [{ feature: "g/a" }, { feature: "g/b" }]],
      ["its parts, then the group", [{ feature: "g/a" }, { feature: "g/b" }], [{ feature: "g" }]],
      ["the region, then the object", [{ region: 0 }], [{ object: 0 }]],
      ["a part by id, then by its index", [{ feature: "g/a" }], [{ feature: 1 }]],
    ];
    for (const [name, first, then] of cases)
      expect({ name, ...(await harness<{ frames: number; made: number }>("relitFrames", first, then)) }).toEqual({
        name,
        frames: 0,
        made: 0,
      });
    await harness("show", MODEL);
  });

  it("redraws no more than a highlight, the gizmo or a tool's marks reach, as fresh frames would", async () => {
    // Two cubes far apart, each a region of its own: lighting one redraws around that one.
    await harness("show", [...encodeModel(model([region(cube(10, [-45, -5, 0])), region(cube(10, [35, -5, 0]))]))]);
    type Change = {
      frames: [number, number];
      differingFirst: number;
      differingLast: number;
      redrawn: number;
      pixels: number;
    };
    const both = await harness<Change>("highlightRegionsFrame", [0, 1]);
    await harness("highlightRegionsFrame", []);
    // Each change of the table lies around one cube; the light moving from one cube to the
    // other redraws around both, and no more than lighting both.
    const moved = await harness<Change>("highlightRegionsFrame", [0]).then(() =>
      harness<Change>("highlightRegionsFrame", [1]),
    );
    await harness("highlightRegionsFrame", []);
    expect(moved.redrawn).toBeLessThanOrEqual(both.redrawn);
    expect([moved.differingFirst, moved.differingLast, moved.frames[0]]).toEqual([0, 0, moved.frames[1]]);
    const cases: [string, Change][] = [
      ["one cube lit", await harness<Change>("highlightRegionsFrame", [0])],
      ["no cube lit", await harness<Change>("highlightRegionsFrame", [])],
      ["the other cube lit", await harness<Change>("highlightRegionsFrame", [1])],
      ["no cube lit again", await harness<Change>("highlightRegionsFrame", [])],
      ["the gizmo over one cube", await harness<Change>("gizmoFrame", { min: [-45, -5, 0], max: [-35, 5, 10] })],
      ["no gizmo", await harness<Change>("gizmoFrame", null)],
      [
        "a ruler line",
        await harness<Change>("marksFrame", {
          lines: [{ from: [-45, -10, 0], to: [-35, -10, 0], width: 3 }],
          dots: [{ at: [-45, -10, 0], size: 12, ring: true }],
        }),
      ],
      ["no ruler", await harness<Change>("marksFrame", null)],
    ];
    for (const [name, r] of cases) {
      expect({ name, frames: r.frames[0], differingFirst: r.differingFirst, differingLast: r.differingLast }).toEqual({
        name,
        frames: r.frames[1],
        differingFirst: 0,
        differingLast: 0,
      });
      expect({ name, share: r.redrawn < 0.6 * both.redrawn }).toEqual({ name, share: true });
    }
    await harness("show", MODEL);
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

describe("view modes, ghosts, marks and measurements in Chromium", { timeout: 60_000 }, () => {
  beforeAll(async () => {
    await harness("theme", "light");
    await harness("show", MODEL);
  }, 60_000);

  it("cuts the model in Section, fills the cut face and picks it", async () => {
    await harness("look", "front");
    const middle = await harness<[number, number]>("project", [0, 0, 5]);
    const whole = await harness<Record<string, unknown>>("pick", ...middle);
    expect(whole.cut).toBeUndefined();
    expect((whole.point as number[])[1]).toBeCloseTo(-5, 4);

    await harness("view", { mode: "section", section: { axis: "y", at: 0.5, flip: false } });
    const cut = await harness<Record<string, unknown>>("pick", ...middle);
    expect(cut).toMatchObject({ cut: true, region: 0, filament: 0 });
    expect((cut.point as number[])[1]).toBeCloseTo(0, 2);
    expect((cut.normal as number[])[1]).toBeCloseTo(-1, 6);
    // The cap is the region's filament (#D28F61), not the bed behind.
    const [cap] = await harness<Rgb[]>("probe", [middle]);
    expect(cap[0]).toBeGreaterThan(cap[2] + 40);
    await photograph("section-light");

    // Flipped, the near half stays and its front face is picked again.
    await harness("view", { section: { axis: "y", at: 0.5, flip: true } });
    expect(await harness<Record<string, unknown>>("pick", ...middle)).not.toHaveProperty("cut");
    await harness("view", { mode: "normal" });
  });

  it("hides what lies above the shown layer in Layers, and picks the cut from above", async () => {
    await harness("look", "iso");
    // 10 mm in 0.2 mm layers: 50 layers; the middle one tops out at 5 mm.
    await harness("view", { mode: "layers", layers: { height: 0.2, at: 0.5 } });
    const middle = await harness<[number, number]>("project", [0, 0, 5]);
    const cut = await harness<Record<string, unknown>>("pick", ...middle);
    expect(cut).toMatchObject({ cut: true, region: 0 });
    expect((cut.point as number[])[2]).toBeCloseTo(5, 2);
    expect((cut.normal as number[])[2]).toBeCloseTo(1, 6);
    await photograph("layers-light");
    // The top layer shows the whole model.
    await harness("view", { layers: { height: 0.2, at: 1 } });
    const top = await harness<[number, number]>("project", [-2.5, -2.5, 10]);
    expect(await harness<Record<string, unknown>>("pick", ...top)).not.toHaveProperty("cut");
    await harness("view", { mode: "normal" });
  });

  it("sees through the model in X-ray", async () => {
    await harness("look", "iso");
    // The middle of a bed cell behind the cube from this view.
    const behind: Vec3 = [0, 0, 5];
    const [solid] = await probeAt([behind]);
    await harness("view", { mode: "xray" });
    const [seeThrough] = await probeAt([behind]);
    // Lighter, toward the bed showing through.
    expect(luma(seeThrough)).toBeGreaterThan(luma(solid) + 20);
    await photograph("xray-light");
    await harness("view", { mode: "normal" });
  });

  it("marks downward faces in Overhangs, never a face resting on the bed", async () => {
    await harness("show", box([-5, -5, 5]));
    await harness("view", { mode: "overhangs", overhang: 45 });
    await harness("look", "bottom");
    const [floating] = await probeAt([[0, 0, 5]]);
    await photograph("overhangs-light");
    // Facing straight down: the deep red end of the marking.
    expect(floating[0]).toBeGreaterThan(floating[1] + 60);
    expect(floating[0]).toBeGreaterThan(floating[2] + 60);
    await harness("show", box([-5, -5, 0]));
    await harness("look", "bottom");
    const [resting] = await probeAt([[0, 0, 0.001]]);
    expect(Math.abs(resting[0] - resting[1])).toBeLessThan(25);
    await harness("view", { mode: "normal" });
    await harness("show", MODEL);
  });

  it("pulls colour regions apart in Exploded colors and back in the normal view", async () => {
    // One object of two colour regions: a 10 mm cube and a 2 mm one in its upper corner.
    const twoColours = encodeModel(
      model([region(cube(10, [-5, -5, 0])), region(cube(2, [3, 3, 8]), { filament: 1 })], {
        palette: [
          { id: "a", name: "A", color: "#D28F61" },
          { id: "b", name: "B", color: "#3A76E0" },
        ],
      }),
    );
    await harness("show", [...twoColours]);
    await harness("view", { mode: "exploded", explode: 1 });
    const [big, small] = await harness<Vec3[]>("partPositions");
    // Both move away from the volume-weighted centre, the small one far more.
    expect(Math.hypot(...small)).toBeGreaterThan(5);
    expect(Math.hypot(...small)).toBeGreaterThan(10 * Math.hypot(...big));
    expect(small[0]).toBeGreaterThan(0);
    await photograph("exploded-light");
    await harness("view", { mode: "normal" });
    expect(await harness<Vec3[]>("partPositions")).toEqual([
      [0, 0, 0],
      [0, 0, 0],
    ]);
    await harness("show", MODEL);
  });

  it("draws ghosts in front of the bed, moves them and removes them", async () => {
    await harness("look", "iso");
    // Room for the ghosts and marks beside the model.
    await harness("frame", { min: [-70, -70, 0], max: [70, 70, 20] }, "fit");
    await harness("settled");
    const spot: Vec3 = [25, -5, 5];
    const [bare] = await probeAt([spot]);
    expect(await harness("ghost", "g", box([20, -10, 0]), "solid")).toEqual(["g"]);
    const [ghosted] = await probeAt([spot]);
    await photograph("ghost-solid-light");
    // The ghost's colour (the default #D28F61) over the light bed.
    expect(ghosted[0] - ghosted[2]).toBeGreaterThan(bare[0] - bare[2] + 15);
    await harness("ghost", "h", box([-40, 20, 0]), "hole");
    await photograph("ghost-hole-light");
    await harness("moveGhost", "g", [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 40, 0, 0, 1]);
    const [moved, there] = await probeAt([spot, [65, -5, 5]]);
    expect(near(moved, bare, 6)).toBe(true);
    expect(there[0] - there[2]).toBeGreaterThan(15);
    expect(await harness("ghost", "g", null)).toEqual(["h"]);
    expect(await harness("ghost", "h", null)).toEqual([]);
  });

  it("draws marks on top, untouched by the tone curve", async () => {
    const line: Vec3 = [0, -60, 0];
    const dot: Vec3 = [-50, 30, 0];
    const fill: Vec3 = [45, 28, 0];
    await harness("marks", "m", {
      lines: [{ from: [-60, -60, 0], to: [60, -60, 0], color: "#ff0000", width: 8 }],
      dots: [{ at: dot, color: "#0000ff", size: 16, ring: true }],
      fills: [
        {
          points: [
            [30, 20, 0],
            [60, 20, 0],
            [45, 45, 0],
          ],
          color: "#00ff00",
          opacity: 0.5,
        },
      ],
    });
    const [red, ring, green] = await probeAt([line, dot, fill]);
    await photograph("marks-light");
    expect(near(red, [255, 0, 0], 12)).toBe(true);
    // A ring's middle is white.
    expect(near(ring, [255, 255, 255], 12)).toBe(true);
    expect(green[1]).toBeGreaterThan(green[0] + 60);
    await harness("marks", "m", { lines: [] });
    const [gone] = await probeAt([line]);
    expect(near(gone, [255, 0, 0], 60)).toBe(false);
  });

  it("measures a turn moving and still, and an animated orbit, leaving the view as it was", async () => {
    const bench = await harness<{
      report: { frames: number; moving: number; still: number; drawn: { width: number } };
      before: Vec3;
      after: Vec3;
      view: { width: number };
      pixelRatio: number;
    }>("measure", "benchmark", 6, 0.5);
    expect(bench.report.frames).toBe(6);
    expect(bench.report.moving).toBeGreaterThan(0);
    expect(bench.report.still).toBeGreaterThan(0);
    expect(bench.report.drawn.width).toBe(Math.round(bench.view.width * bench.pixelRatio * 0.5));
    bench.after.forEach((v, i) => expect(v).toBeCloseTo(bench.before[i], 4));

    const orbit = await harness<{
      report: { frames: number; mean: number; p95: number; gpu: number | null; scales: number[] };
      before: Vec3;
      after: Vec3;
    }>("measure", "orbit", 8);
    expect(orbit.report.frames).toBe(8);
    expect(orbit.report.p95).toBeGreaterThanOrEqual(orbit.report.mean * 0.5);
    expect(orbit.report.scales.length).toBeGreaterThan(0);
    expect(orbit.report.gpu === null || orbit.report.gpu > 0).toBe(true);
    orbit.after.forEach((v, i) => expect(v).toBeCloseTo(orbit.before[i], 4));
  });
  it("draws the gizmo at one size on screen in each view, and answers the handle under a point", async () => {
    await harness("show", MODEL);
    const axes: [Vec3, Vec3, Vec3] = [
      [1, 0, 0],
      [0, 1, 0],
      [0, 0, 1],
    ];
    const spec = {
      box: { origin: [0, 0, 5], axes, min: [-5, -5, -5], max: [5, 5, 5] },
      pivot: [0, 0, 5],
      axes,
      move: true,
      rotate: true,
      scale: true,
      lift: true,
    };
    await harness("gizmo", spec);
    const views: [string, NamedViewName, string[], string[]][] = [
      ["front", "front", ["move0", "plane1"], ["move1", "plane2"]],
      ["top", "top", ["move0", "move1", "plane2"], ["plane0", "plane1"]],
      ["3/4", "iso", ["move0", "move1", "plane0", "plane1", "plane2"], []],
    ];
    for (const theme of ["light", "dark"] as const) {
      await harness("theme", theme);
      for (const [name, view, shown, hidden] of views) {
        await harness("look", view);
        // Zoomed out, so that the arrows reach beyond the box's own handles.
        await harness("frame", { min: [-40, -40, 0], max: [40, 40, 30] }, "fit");
        await harness("settled");
        const points = await harness<{ key: string; at: [number, number] }[]>("handlePoints");
        const keys = points.map((p) => p.key);
        for (const k of shown) expect(keys, `${name}: ${k}`).toContain(k);
        for (const k of hidden) expect(keys, `${name}: ${k}`).not.toContain(k);
        const arrow = points.find((p) => p.key === "move0")!;
        const picked = await harness<{ kind: string; axis?: number } | null>("handleAt", ...arrow.at);
        expect(picked).toEqual({ kind: "move", axis: 0 });
        // The x arrow in its axis colour (#E0503C).
        const [colour] = await harness<Rgb[]>("probe", [arrow.at]);
        expect(colour[0]).toBeGreaterThan(colour[2] + 80);
        await photograph(`gizmo-${name.replace("/", "-")}-${theme}`);
      }
    }
    await harness("hoverHandle", { kind: "rotate", axis: 2 });
    await photograph("gizmo-hot-ring-dark");
    await harness("theme", "light");
    await harness("gizmo", { ...spec, locked: true });
    expect(await harness("handlePoints")).toEqual([]);
    await photograph("gizmo-locked-light");
    await harness("gizmo", null);
  });
});
