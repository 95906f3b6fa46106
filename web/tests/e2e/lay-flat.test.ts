// Lay flat on a model of several loose parts, through the real program in Chromium: the tool
// shows its legend beside the view's status from the start, holds the other viewport tools (a
// drag moves nothing, the arrange keys do nothing), and a click on a side face turns the whole
// model onto that face, resting on the bed. With QM_SCREENSHOTS set, the screens are saved.
import { randomUUID } from "node:crypto";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Recipe } from "../../src/recipe/types";
import { quillmere, type LoopbackApp } from "./loopback";
import { sampleBuilder, writeSample } from "./sample";
import { startPage, until } from "./session";
import { shotsInThemesOn } from "./viewport-page";

// A base with a post standing on it and a knob on the post's side: three loose parts, one print
// object. The base's right face (x = 20) is the face to put down.
const DESIGN: Recipe = {
  version: 3,
  title: "Stand",
  palette: [{ id: "main", name: "Main", color: "#D28F61" }],
  features: [
    {
      id: "lid",
      name: "Lid",
      object: true,
      op: "add",
      color: "main",
      at: [0, 80, 2],
      shape: { kind: "box", size: [30, 30, 4] },
    },
    { id: "base", op: "add", color: "main", at: [0, 0, 5], shape: { kind: "box", size: [40, 20, 10] } },
    { id: "post", op: "add", color: "main", at: [-10, 0, 25], shape: { kind: "box", size: [10, 10, 30] } },
    { id: "knob", op: "add", color: "main", at: [-18, 0, 32], shape: { kind: "box", size: [6, 6, 6] } },
  ],
};

let app: LoopbackApp;
let page: Page;
const designId = randomUUID();

interface View {
  revisionCount: number;
  recipe: Recipe;
  report: { bounds: { min: number[]; max: number[] }; features: { id: string; min: number[]; max: number[] }[] };
}
const opened = () =>
  page.evaluate((id) => window.__quillmereShell!.invoke("open_project", { id }), designId) as Promise<View>;

const projected = (point: number[]) =>
  page.evaluate((p) => {
    const stage = (
      window as unknown as {
        __quillmereViewport: {
          stage: { canvas: HTMLCanvasElement; tools: { project(p: number[]): [number, number] | null } };
        };
      }
    ).__quillmereViewport.stage;
    const q = stage.tools.project(p)!;
    const r = stage.canvas.getBoundingClientRect();
    return [Math.round(r.left + q[0]), Math.round(r.top + q[1])] as [number, number];
  }, point);

const layFlat = () => page.getByRole("button", { name: "Lay flat", exact: true });

describe.skipIf(!quillmere.path || !sampleBuilder.path)("lay flat on a model of several parts", () => {
  beforeAll(async () => {
    ({ app, page } = await startPage({
      prepare: (dataDir) => writeSample(dataDir, designId, DESIGN),
      width: 1400,
      height: 900,
      viewportDebug: true,
    }));
    await until(async () => (await page.locator(".design-name").textContent()) === "Stand", "the design opens");
    await until(async () => (await page.locator(".save-status").count()) > 0, "the saved model shows");
  });
  afterAll(async () => {
    await app?.close();
  });

  it("shows its legend, holds the other tools and ends with the tool", async () => {
    await layFlat().click();
    const legend = page.locator(".viewport-top").getByLabel("Lay flat");
    await legend.getByText("Click a face to put it on the bed").waitFor();
    await shotsInThemesOn(page, "lay-flat", "legend");
    // The arrange keys are held: L would start aligning.
    await page.locator(".viewport-canvas canvas").focus();
    await page.keyboard.press("l");
    expect(await page.locator(".viewport-top").getByRole("region", { name: "Align" }).count()).toBe(0);
    // A drag across the base moves nothing.
    const [x, y] = await projected([0, -10, 5]);
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x + 60, y + 10, { steps: 6 });
    await page.mouse.up();
    await new Promise((r) => setTimeout(r, 600));
    expect((await opened()).revisionCount).toBe(1);
    // Choosing another tool ends it, and the legend goes.
    await page.getByRole("button", { name: "Sketch", exact: true }).click();
    await until(async () => (await layFlat().getAttribute("aria-pressed")) === "false", "lay flat ends");
    expect(await legend.count()).toBe(0);
    await page.getByRole("button", { name: "Sketch", exact: true }).click();
    await page
      .getByRole("button", { name: "Leave sketch" })
      .click()
      .catch(() => {});
  });

  it("turns the whole model onto the clicked face, resting on the bed", async () => {
    await layFlat().click();
    await until(async () => (await layFlat().getAttribute("aria-pressed")) === "true", "lay flat starts");
    const [x, y] = await projected([20, -2, 5]);
    await page.mouse.move(x, y);
    await page.mouse.move(x + 1, y);
    await new Promise((r) => setTimeout(r, 300));
    await page.mouse.click(x, y);
    const view = await (async () => {
      for (let i = 0; i < 300; i++) {
        const v = await opened();
        if (v.revisionCount === 2) return v;
        await new Promise((r) => setTimeout(r, 100));
      }
      throw new Error("the turn is not saved");
    })();
    const { min, max } = view.report.bounds;
    // On its right face: 41 mm tall now (the knob stands out 1 mm past the base), every part resting on the bed or on another.
    expect(min[2]).toBeCloseTo(0, 3);
    expect(max[2]).toBeCloseTo(41, 3);
    const base = view.report.features.find((f) => f.id.endsWith("base"))!;
    expect(base.min[2]).toBeCloseTo(0, 3);
    await shotsInThemesOn(page, "lay-flat", "laid");
  });
});
