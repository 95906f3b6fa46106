// The viewport's keys and marks through the real program, on the "Box with lid" sample: F with
// nothing selected fits the whole model (and the command palette's "Fit everything" does the
// same), keys pressed in the parts tree leave the camera alone, F with the lid selected fits the lid, dragging the lid toward the box labels the gap
// between them, and a workplane on the box's front face shows its grid. Points are projected
// with the stage's debug hook ("viewport-debug").
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { openSample } from "./start";
import { quillmere, type LoopbackApp } from "./loopback";
import { startPage, until } from "./session";
import {
  lookAwayOn,
  openedOn,
  pressAndMoveOn,
  screenOn,
  settledSpanOn,
  shotOn,
  shotsLightAndDarkOn,
  spanOn,
  type Span,
  type Vec3,
} from "./viewport-page";

interface Hook {
  stage: {
    canvas: HTMLCanvasElement;
    setCamera(position: Vec3, target: Vec3): void;
    tools: {
      project(p: Vec3): [number, number] | null;
      workplaneShown(): boolean;
      featureBounds(path: string): { min: Vec3; max: Vec3 } | null;
    };
  };
}

let app: LoopbackApp;
let page: Page;
let projectId = "";

const shot = (name: string) => shotOn(page, "view-keys", name);
const shotsInBothThemes = (name: string) => shotsLightAndDarkOn(page, "view-keys", name);
const screen = (p: Vec3) => screenOn(page, p);
const opened = () => openedOn(page, projectId);

const spanOf = (box: { min: Vec3; max: Vec3 }) => spanOn(page, box);
const lookAway = () => lookAwayOn(page);
const settledSpan = (box: { min: Vec3; max: Vec3 }, from?: Span) => settledSpanOn(page, box, from);

describe.skipIf(!quillmere.path)("the viewport's keys and marks against the real back end", () => {
  let model: { min: Vec3; max: Vec3 };

  beforeAll(async () => {
    ({ app, page } = await startPage({ width: 1400, height: 860, viewportDebug: true, stepTimeout: 15_000 }));
    projectId = await openSample(page);
    model = (await opened()).report!.bounds!;
    await page.waitForTimeout(500);
  });
  afterAll(async () => {
    await app?.close();
  });

  it("fits the whole model on F with nothing selected", async () => {
    await lookAway();
    const away = await spanOf(model);
    expect(Math.max(away.width, away.height)).toBeLessThan(0.2);
    await page.locator("body").focus();
    await page.keyboard.press("f");
    const fitted = await settledSpan(model, away);
    expect(fitted.inside).toBe(true);
    expect(Math.max(fitted.width, fitted.height)).toBeGreaterThan(0.4);
    await shot("fit-everything-light");
  });

  it("fits the whole model from the command palette's “Fit everything”", async () => {
    await lookAway();
    const away = await spanOf(model);
    await page.keyboard.press("Control+k");
    const palette = page.getByRole("dialog", { name: "Command palette" });
    await palette.getByRole("combobox").fill("Fit everything");
    await palette.getByRole("combobox").press("Enter");
    await palette.waitFor({ state: "hidden" });
    const fitted = await settledSpan(model, away);
    expect(fitted.inside).toBe(true);
    expect(Math.max(fitted.width, fitted.height)).toBeGreaterThan(0.4);
  });

  it("leaves the camera alone for keys pressed in the parts tree", async () => {
    await lookAway();
    const away = await spanOf(model);
    await page.getByRole("tree").getByRole("treeitem").first().focus();
    for (const key of ["Home", "f", "7"]) await page.keyboard.press(key);
    await page.waitForTimeout(600);
    const after = await spanOf(model);
    expect(after.width).toBeCloseTo(away.width, 4);
    expect(after.height).toBeCloseTo(away.height, 4);
    await page.locator("body").focus();
    await page.keyboard.press("Home");
    await settledSpan(model);
  });

  it("fits only the lid on F once the lid is selected", async () => {
    await page.mouse.click(...(await screen([45, 0, 2.4])));
    await page.getByText("“Lid” selected").waitFor();
    const lid = (await page.evaluate(() =>
      (window as unknown as { __quillmereViewport: Hook }).__quillmereViewport.stage.tools.featureBounds("lid"),
    ))!;
    const before = await spanOf(lid);
    await page.keyboard.press("f");
    const fitted = await settledSpan(lid, before);
    expect(fitted.inside).toBe(true);
    expect(fitted.width).toBeGreaterThan(before.width * 1.3);
    // The box beside it no longer fits in the view.
    expect((await spanOf(model)).inside).toBe(false);
    await page.keyboard.press("Escape");
    await page.keyboard.press("Home");
    await settledSpan(model);
  });

  it("labels the gap to the box while the lid is dragged toward it, and Escape leaves the design", async () => {
    const before = await opened();
    const from = await screen([45, 0, 2.4]);
    // Toward the box along x: the box's right side is at x = -5, the lid's left side at x = 5.
    const toward = await screen([41, 0, 2.4]);
    await pressAndMoveOn(page, from, toward, 10);
    const gap = page.locator('[data-label^="gap"][title="Gap to the nearest part"]');
    await gap.first().waitFor();
    expect(await gap.first().textContent()).toMatch(/^\d+(\.\d+)? mm$/);
    const length = parseFloat((await gap.first().textContent())!);
    expect(length).toBeGreaterThan(0);
    expect(length).toBeLessThan(10);
    // The label never covers the readout beside the pointer.
    const a = (await gap.first().boundingBox())!;
    const b = (await page.locator('[data-label="readout"]').boundingBox())!;
    const apart = a.x + a.width <= b.x || b.x + b.width <= a.x || a.y + a.height <= b.y || b.y + b.height <= a.y;
    expect(apart).toBe(true);
    await shotsInBothThemes("gap");
    await page.keyboard.press("Escape");
    await page.mouse.up();
    await gap.first().waitFor({ state: "hidden" });
    await page.waitForTimeout(600);
    expect((await opened()).revisionCount).toBe(before.revisionCount);
    await page.keyboard.press("Escape");
  });

  it("shows the workplane's grid on the box's front face, and takes it away back on the bed", async () => {
    const shown = () =>
      page.evaluate(() =>
        (window as unknown as { __quillmereViewport: Hook }).__quillmereViewport.stage.tools.workplaneShown(),
      );
    expect(await shown()).toBe(false);
    await page.keyboard.press("w");
    await page.mouse.click(...(await screen([-45, -30, 20])));
    await page.getByText("Working on a workplane").waitFor();
    expect(await shown()).toBe(true);
    await page.waitForTimeout(600);
    await shotsInBothThemes("workplane-grid");
    await page.keyboard.press("w");
    await page.mouse.click(...(await screen([0, -70, 0])));
    await until(async () => !(await shown()), "the grid goes");
  });

  it("sends no key typed into the unavailable chat box to the workbench's shortcuts", async () => {
    await page.getByRole("tab", { name: "Chat", exact: true }).click();
    const box = page.getByRole("textbox", { name: "Describe a model or a change" });
    expect(await box.isDisabled()).toBe(true);
    await box.click({ force: true });
    await page.keyboard.type("kh");
    await page.waitForTimeout(300);
    expect(await page.getByRole("toolbar", { name: "Sketch" }).count()).toBe(0);
    // Once the pointer moves on, the keys are the workbench's again.
    await page.getByRole("tab", { name: "Inspector", exact: true }).click();
    await page.keyboard.press("k");
    await page.getByRole("toolbar", { name: "Sketch" }).waitFor();
    await page.keyboard.press("v");
  });
});
