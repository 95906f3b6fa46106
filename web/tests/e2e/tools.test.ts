// The viewport's select tool through the real program: the "Box with lid" sample built by the
// back end, its box selected by a click, dragged by the gizmo's handles with the mouse, nudged
// with the arrow keys, and resized into the binding question. Each step is read back through
// `open_project`. Points are projected with the stage's debug hook ("viewport-debug").
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { dimensionValues } from "../../src/recipe/check";
import { scalarValue } from "../../src/recipe/expression";
import type { Recipe } from "../../src/recipe/types";
import { openSample } from "./start";
import { quillmere, type LoopbackApp } from "./loopback";
import { startPage, until as untilHolds } from "./session";
import { openedOn, screenOn, shotOn, shotsLightAndDarkOn, type Vec3 } from "./viewport-page";

interface Hook {
  stage: {
    canvas: HTMLCanvasElement;
    tools: {
      project(p: Vec3): [number, number] | null;
      handlePoints(): { key: string; at: [number, number]; world: Vec3 }[];
      handleAt(x: number, y: number): { kind: string; dir?: number[]; axis?: number } | null;
      ringCenter(axis: number): { center: Vec3; radius: number; a: Vec3; b: Vec3 } | null;
    };
  };
}

declare global {
  interface Window {
    __quillmereViewport?: Hook;
  }
}

let app: LoopbackApp;
let page: Page;
let projectId = "";
let commits = 0;

const shot = (name: string) => shotOn(page, "tools", name);

const until = (check: () => Promise<boolean>, what: string, ms = 20_000) => untilHolds(check, what, ms);
const opened = () => openedOn(page, projectId);
const screen = (p: Vec3) => screenOn(page, p);

/**
 * A point of a gizmo handle in page pixels that picks that handle: its label point, or, where a
 * handle of a higher rank covers the label from this view, the nearest point of its own shape
 * that does. Asked again until the gizmo has settled on the selection's frame.
 */
async function handle(key: string): Promise<[number, number]> {
  let found: [number, number] | null = null;
  await until(async () => {
    found = await page.evaluate((key) => {
      const stage = window.__quillmereViewport!.stage;
      const keyOf = (h: { kind: string; dir?: number[]; axis?: number } | null) =>
        !h
          ? null
          : h.kind === "scale"
            ? `scale:${h.dir!.join(",")}`
            : h.kind === "lift"
              ? "lift"
              : `${h.kind}${h.axis}`;
      const laid = stage.tools.handlePoints().find((h) => h.key === key);
      if (!laid) return null;
      const r = stage.canvas.getBoundingClientRect();
      const [lx, ly] = laid.at;
      for (let radius = 0; radius <= 24; radius += 2)
        for (let turn = 0; turn < (radius ? 16 : 1); turn++) {
          const x = lx + radius * Math.cos((turn * Math.PI) / 8);
          const y = ly + radius * Math.sin((turn * Math.PI) / 8);
          if (keyOf(stage.tools.handleAt(x, y)) === key) return [r.left + x, r.top + y] as [number, number];
        }
      return null;
    }, key);
    return found !== null;
  }, `the handle ${key} can be picked`);
  return found!;
}

const shotsInBothThemes = (name: string) => shotsLightAndDarkOn(page, "tools", name);

/** The tools' store and the workbench, lent by the debug hook. */
interface ToolsHook {
  tools: { setState(s: object): void };
  workbench: { applyEdit(intent: { label: string; apply: (r: Recipe) => Recipe }): boolean };
}

async function settled() {
  await page.waitForFunction(() => !(document.querySelector(".status-text")?.textContent ?? "").includes("…"));
}

/** Waits until the shown revision is the stored one and nothing is being saved. */
async function savedAs(count: number) {
  await until(async () => (await opened()).revisionCount === count, `revision ${count} is stored`);
  await settled();
  await page.waitForTimeout(300);
}

const boxOf = (r: Recipe) => r.features!.find((f) => f.id === "box")!;
const valueOf = (r: Recipe, scalar: unknown) => scalarValue(scalar, dimensionValues(r))!;

async function drag(from: [number, number], to: [number, number], steps = 12) {
  await page.mouse.move(...from);
  await page.mouse.down();
  for (let i = 1; i <= steps; i++)
    await page.mouse.move(from[0] + ((to[0] - from[0]) * i) / steps, from[1] + ((to[1] - from[1]) * i) / steps);
}

const readout = () => page.locator('[data-label="readout"]').textContent();

describe.skipIf(!quillmere.path)("the select tool against the real back end", () => {
  beforeAll(async () => {
    ({ app, page } = await startPage({
      width: 1400,
      height: 860,
      viewportDebug: true,
      stepTimeout: 15_000,
      logErrors: true,
    }));
    projectId = await openSample(page);
    // Every commit the page sends, counted on the wire.
    page.on("request", (r) => {
      if (r.url().endsWith("/commit_edit")) commits++;
    });
    await page.waitForTimeout(500);
  });
  afterAll(async () => {
    await app?.close();
  });

  it("selects the box by a click and shows its gizmo and size labels", async () => {
    await page.mouse.click(...(await screen([-45, -30, 20])));
    await page.getByText("“Box” selected").waitFor();
    await page.locator('[data-label="size0"]').filter({ hasText: "80 mm" }).waitFor();
    expect(await page.locator('[data-label="size1"]').textContent()).toBe("60 mm");
    await shot("selected-light");
  });

  it("drags the x arrow: the readout beside the pointer, one commit at release, one more revision", async () => {
    const before = await opened();
    commits = 0;
    const at = await handle("move0");
    const tip = await screen([-45 + 30, 0, 20]);
    const centre = await screen([-45, 0, 20]);
    const len = Math.hypot(tip[0] - centre[0], tip[1] - centre[1]);
    const to: [number, number] = [
      at[0] + ((tip[0] - centre[0]) / len) * 100,
      at[1] + ((tip[1] - centre[1]) / len) * 100,
    ];
    await drag(at, to);
    await page.locator('[data-label="readout"]').filter({ hasText: /^X \+/ }).waitFor();
    const label = (await page.locator('[data-label="readout"]').boundingBox())!;
    expect(Math.hypot(label.x - to[0], label.y - to[1])).toBeLessThan(200);
    await shotsInBothThemes("drag-readout");
    await page.mouse.up();
    await savedAs(before.revisionCount + 1);
    expect(commits).toBe(1);
    const moved = await opened();
    const x = valueOf(moved.recipe, (boxOf(moved.recipe).at as unknown[])[0]);
    expect(x).toBeGreaterThan(-45);
    // The move kept the expression.
    expect(String((boxOf(moved.recipe).at as unknown[])[0])).toContain("width");
    await page.getByRole("button", { name: "History", exact: true }).click();
    const menu = page.getByRole("menu", { name: "History" });
    await menu
      .getByText(/^Move "Box"/)
      .first()
      .waitFor();
    await page.keyboard.press("Escape");
  });

  it("lifts the box by the cone to a typed 12 mm", async () => {
    const before = await opened();
    const at = await handle("lift");
    await drag(at, [at[0], at[1] - 40]);
    await page.keyboard.type("12");
    expect(await readout()).toBe("↑ 12 mm");
    await page.keyboard.press("Enter");
    await page.mouse.up();
    await savedAs(before.revisionCount + 1);
    const lifted = (await opened()).recipe;
    const box = boxOf(lifted);
    const z = valueOf(lifted, (box.at as unknown[])[2]);
    expect(z - 40 / 2).toBeCloseTo(12, 6);
  });

  it("turns by a ring: snapped to 15° past 20°, one decimal with Ctrl, and Escape leaves the design", async () => {
    const before = await opened();
    // The ring's point at an angle from where the drag starts, in page pixels.
    const ringPoint = (degrees: number) =>
      page.evaluate((degrees) => {
        const stage = window.__quillmereViewport!.stage;
        const ring = stage.tools.ringCenter(2)!;
        const start = stage.tools.handlePoints().find((h) => h.key === "rotate2")!.world;
        const d = [0, 1, 2].map((i) => start[i]! - ring.center[i]!);
        const dot = (u: number[], v: number[]) => u[0]! * v[0]! + u[1]! * v[1]! + u[2]! * v[2]!;
        const t = Math.atan2(dot(d, ring.b), dot(d, ring.a)) + (degrees * Math.PI) / 180;
        const p = [0, 1, 2].map(
          (i) => ring.center[i]! + ring.radius * (Math.cos(t) * ring.a[i]! + Math.sin(t) * ring.b[i]!),
        );
        const at = stage.tools.project(p as Vec3)!;
        const r = stage.canvas.getBoundingClientRect();
        return [r.left + at[0], r.top + at[1]] as [number, number];
      }, degrees);
    const path = await Promise.all([0, 4, 8, 12, 16, 20.3].map(ringPoint));
    await page.mouse.move(...path[0]!);
    await page.mouse.down();
    for (const p of path.slice(1)) await page.mouse.move(...p, { steps: 3 });
    expect(await readout()).toMatch(/^-?15°$/);
    await page.keyboard.down("Control");
    await page
      .locator('[data-label="readout"]')
      .filter({ hasText: /^-?20\.[234]°$/ })
      .waitFor();
    await shot("protractor-light");
    await page.keyboard.up("Control");
    await page.keyboard.press("Escape");
    await page.mouse.up();
    await page.waitForTimeout(600);
    const after = await opened();
    expect(after.revisionCount).toBe(before.revisionCount);
    expect(boxOf(after.recipe).rotate).toEqual(boxOf(before.recipe).rotate);
  });

  it("nudges with three arrow presses into one revision", async () => {
    const before = await opened();
    await page.evaluate(() => window.__quillmereViewport!.stage.canvas.focus());
    for (let i = 0; i < 3; i++) await page.keyboard.press("ArrowRight");
    await savedAs(before.revisionCount + 1);
    await page.waitForTimeout(900);
    const after = await opened();
    expect(after.revisionCount).toBe(before.revisionCount + 1);
    const dx =
      valueOf(after.recipe, (boxOf(after.recipe).at as unknown[])[0]) -
      valueOf(before.recipe, (boxOf(before.recipe).at as unknown[])[0]);
    expect(Math.abs(dx) + Math.abs(valueOf(after.recipe, (boxOf(after.recipe).at as unknown[])[1]))).toBeCloseTo(3, 6);
  });

  it("drops a running drag when the workplane changes, and when the design is edited elsewhere", async () => {
    const before = await opened();
    commits = 0;
    const grab = async () => {
      const at = await handle("move0");
      const tip = await screen([-45 + 30, 0, 20]);
      const centre = await screen([-45, 0, 20]);
      const len = Math.hypot(tip[0] - centre[0], tip[1] - centre[1]);
      await drag(at, [at[0] + ((tip[0] - centre[0]) / len) * 60, at[1] + ((tip[1] - centre[1]) / len) * 60]);
      await page.locator('[data-label="readout"]').filter({ hasText: /^X / }).waitFor();
      await page.waitForTimeout(200);
    };
    await grab();
    // The box's front face as the workplane, set while the drag runs.
    await page.evaluate((id) => {
      const hook = window.__quillmereViewport as unknown as ToolsHook;
      hook.tools.setState({ workplanes: { [id]: { origin: [0, -30, 0], x: [1, 0, 0], y: [0, 0, 1], z: [0, -1, 0] } } });
    }, projectId);
    await page.locator('[data-label="readout"]').waitFor({ state: "hidden" });
    await page.mouse.up();
    await page.evaluate(() => (window.__quillmereViewport as unknown as ToolsHook).tools.setState({ workplanes: {} }));
    await page.waitForTimeout(600);
    expect((await opened()).revisionCount).toBe(before.revisionCount);
    expect(commits).toBe(0);

    await grab();
    await page.evaluate(() =>
      (window.__quillmereViewport as unknown as ToolsHook).workbench.applyEdit({
        label: "Rename the lid",
        apply: (r) => ({ ...r, features: r.features!.map((f) => (f.id === "lid" ? { ...f, name: "Top" } : f)) }),
      }),
    );
    await page.locator('[data-label="readout"]').waitFor({ state: "hidden" });
    await page.mouse.up();
    await savedAs(before.revisionCount + 1);
    const after = (await opened()).recipe;
    expect(commits).toBe(1);
    expect(boxOf(after).at).toEqual(boxOf(before.recipe).at);
    expect(after.features!.find((f) => f.id === "lid")!.name).toBe("Top");
  });

  it("asks before a resize overwrites the width it follows: Set changes the dimension, Cancel restores the box", async () => {
    const question = page.getByRole("alertdialog", { name: "This value follows a dimension" });
    const resize = async () => {
      const at = await handle("scale:1,0,0");
      const centre = await screen([-45, 0, 0]);
      const dx = at[0] - centre[0];
      const dy = at[1] - centre[1];
      const l = Math.hypot(dx, dy);
      await drag(at, [at[0] + (dx / l) * 40, at[1] + (dy / l) * 40]);
      await page.mouse.up();
      await question.waitFor();
    };
    const before = await opened();
    await resize();
    expect(await question.locator("p").textContent()).toBe(
      "This size follows width. Replace it with a number, or adjust the dimension?",
    );
    await shot("binding-question-light");
    await page.evaluate(() => document.documentElement.setAttribute("data-theme", "dark"));
    await page.waitForTimeout(300);
    await shot("binding-question-dark");
    await page.evaluate(() => document.documentElement.setAttribute("data-theme", "light"));
    await question.getByRole("button", { name: "Cancel" }).click();
    await question.waitFor({ state: "hidden" });
    await page.waitForTimeout(600);
    const cancelled = await opened();
    expect(cancelled.revisionCount).toBe(before.revisionCount);
    expect(cancelled.recipe).toEqual(before.recipe);

    await resize();
    const set = question.getByRole("button", { name: /^Set Width to / });
    const wanted = parseFloat((await set.textContent())!.replace("Set Width to ", ""));
    await set.click();
    await savedAs(before.revisionCount + 1);
    const adjusted = (await opened()).recipe;
    const width = adjusted.parameters!.find((p) => p.id === "width")!.value as number;
    expect(width).toBeCloseTo(wanted, 1);
    expect(width).toBeGreaterThan(80);
    expect(boxOf(adjusted).shape!.size).toEqual(["width", "depth", "height"]);
  });

  it("types a size into the height label: the question, then the number replaces the expression", async () => {
    const before = await opened();
    await page.locator('[data-label="size2"]').click();
    const field = page.getByRole("textbox", { name: "Size along Z (mm)" });
    await field.waitFor();
    await field.fill("50");
    await field.press("Enter");
    const question = page.getByRole("alertdialog", { name: "This value follows a dimension" });
    await question.waitFor();
    expect(await question.locator("p").textContent()).toBe(
      "This size follows height. Replace it with a number, or adjust the dimension?",
    );
    await question.getByRole("button", { name: "Replace with 50" }).click();
    await savedAs(before.revisionCount + 1);
    expect(boxOf((await opened()).recipe).shape!.size).toEqual(["width", "depth", 50]);
  });
});
