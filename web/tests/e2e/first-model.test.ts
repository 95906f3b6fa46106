// A first model made with the pointer alone through the real program, as a new user makes it on
// the empty design: the Sketch button and the Rectangle clicked with the mouse, the rectangle
// drawn where the empty card stood and extruded; a second rectangle revolved about an edge picked
// on the view; F with nothing selected brings the whole model into view; and dragging the
// revolved part toward the first labels the gap between them. Points are projected with the
// stage's debug hook ("viewport-debug"); what the back end stored is read through `open_project`.
// With QM_SCREENSHOTS set, each step is photographed in both themes.
import type { Locator, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { quillmere, type LoopbackApp } from "./loopback";
import { startPage } from "./session";
import {
  drawRectangleOn,
  lookAwayOn,
  nextRevisionOn,
  openedOn,
  pointerClickOn,
  pressAndMoveOn,
  screenOn,
  settledSpanOn,
  shotsInThemesOn,
  spanOn,
  type Opened,
  type Vec3,
} from "./viewport-page";

let app: LoopbackApp;
let page: Page;
let projectId = "";

const opened = () => openedOn(page, projectId);
const shots = (name: string) => shotsInThemesOn(page, "first-model", name);
const click = (control: Locator) => pointerClickOn(page, control);
const sketchButton = () => page.getByRole("banner").getByRole("button", { name: "Sketch", exact: true });

/** Makes the part with the card's button, clicked with the mouse; the design's parts once stored. */
async function makePart(card: Locator, before: Opened) {
  await click(card.getByRole("button", { name: "Make part" }));
  await card.waitFor({ state: "hidden" });
  return (await nextRevisionOn(page, projectId, before)).recipe.features!;
}

/** Scrolls the view out, with the pointer over it, until the points are well inside it. */
async function zoomOutToShow(...points: Vec3[]) {
  const canvas = (await page.locator(".viewport canvas").first().boundingBox())!;
  const inside = async () => {
    for (const p of points) {
      const [x, y] = await screenOn(page, p);
      if (x < canvas.x + 60 || x > canvas.x + canvas.width - 60) return false;
      if (y < canvas.y + 120 || y > canvas.y + canvas.height - 80) return false;
    }
    return true;
  };
  await page.mouse.move(canvas.x + canvas.width / 2, canvas.y + canvas.height / 2);
  for (let i = 0; i < 20 && !(await inside()); i++) {
    await page.mouse.wheel(0, 300);
    await page.waitForTimeout(250);
  }
  expect(await inside()).toBe(true);
  await page.waitForTimeout(300);
}

describe.skipIf(!quillmere.path)("a first model made with the pointer, against the real back end", () => {
  beforeAll(async () => {
    ({ app, page } = await startPage({ width: 1400, height: 900, viewportDebug: true, stepTimeout: 15_000 }));
    await page.waitForFunction(() => (window as { __quillmereReady?: boolean }).__quillmereReady === true, null, {
      timeout: 90_000,
    });
    const home = page.getByRole("dialog").filter({ hasText: "Start from a sample" });
    await click(home.getByRole("button", { name: "Close", exact: true }));
    await home.waitFor({ state: "detached" });
    await page.getByText("Start your model").waitFor();
    projectId = await page.evaluate(
      async () => ((await window.__quillmereShell!.invoke("list_projects", {})) as { id: string }[])[0]!.id,
    );
  });
  afterAll(async () => {
    await app?.close();
  });

  it("draws a rectangle in the middle of the empty bed with the mouse and extrudes it", async () => {
    const before = await opened();
    expect(before.recipe.features ?? []).toEqual([]);
    await click(sketchButton());
    // The empty card stands over the middle of the bed: it makes way for the sketch.
    await page.getByText("Start your model").waitFor({ state: "hidden" });
    const card = await drawRectangleOn(page, [-40, -10, 0], [-10, 10, 0]);
    expect(await card.getByRole("radio", { name: "Extrude" }).getAttribute("aria-checked")).toBe("true");
    await page.getByText("Preview · not saved yet").waitFor();
    await shots("extrude");
    const made = await makePart(card, before);
    expect(made).toHaveLength(1);
    expect(made[0]!.shape).toMatchObject({
      kind: "extrude",
      outline: [
        [-15, -10],
        [15, -10],
        [15, 10],
        [-15, 10],
      ],
    });
    expect((made[0]!.at as number[]).slice(0, 2)).toEqual([-25, 0]);
  });

  it("revolves a second rectangle about its right edge, picked on the view", async () => {
    const before = await opened();
    // The view closed in on the first part: the scroll wheel brings the room beside it in.
    await zoomOutToShow([20, -10, 0], [30, 10, 0]);
    await click(sketchButton());
    const card = await drawRectangleOn(page, [20, -10, 0], [30, 10, 0]);
    await click(card.getByRole("radio", { name: "Revolve" }));
    const turn = card.getByRole("radiogroup", { name: "Turn about" });
    await click(turn.getByRole("radio", { name: "Pick an edge" }));
    await page.getByText("Click a straight edge of the outline to turn the outline about it.").waitFor();
    // The right edge runs from (30, -10) to (30, 10): a click 4 px beside its middle picks it.
    const [x, y] = await screenOn(page, [30, 0, 0]);
    await page.mouse.move(x + 4, y);
    await page.mouse.click(x + 4, y);
    await turn.getByRole("radio", { name: "Picked edge" }).waitFor();
    expect(await card.getByRole("checkbox", { name: "Rest it on the bed" }).isChecked()).toBe(true);
    await page.getByText("Preview · not saved yet").waitFor();
    await shots("revolve");
    const made = await makePart(card, before);
    expect(made).toHaveLength(2);
    expect(made[1]!.shape).toMatchObject({
      kind: "revolve",
      profile: [
        [10, -10],
        [0, -10],
        [0, 10],
        [10, 10],
      ],
    });
    // Turned about the line x = 30 on the bed and rested on it: 10 mm each way of that line.
    expect(made[1]!.at).toEqual([30, 0, 10]);
  });

  it("brings the whole model into view on F with nothing selected", async () => {
    await page.keyboard.press("Escape");
    await page.getByText("Click a part to select it · double-click a group to work inside it").waitFor();
    const model = (await opened()).report!.bounds!;
    await lookAwayOn(page);
    const away = await spanOn(page, model);
    expect(Math.max(away.width, away.height)).toBeLessThan(0.2);
    await page.keyboard.press("f");
    const fitted = await settledSpanOn(page, model, away);
    expect(fitted.inside).toBe(true);
    expect(Math.max(fitted.width, fitted.height)).toBeGreaterThan(0.4);
    await shots("fitted");
  });

  it("labels the gap to the first part while the revolved part is dragged toward it", async () => {
    const before = await opened();
    // The revolved part spans x 20 to 40, the extruded one ends at x = -10: 30 mm apart.
    const from = await screenOn(page, [30, 0, 10]);
    const toward = await screenOn(page, [8, 0, 10]);
    await pressAndMoveOn(page, from, toward, 12);
    const gap = page.locator('[data-label^="gap"][title="Gap to the nearest part"]');
    await gap.first().waitFor();
    const length = parseFloat((await gap.first().textContent())!);
    expect(length).toBeGreaterThan(0);
    expect(length).toBeLessThan(30);
    await shots("gap");
    await page.mouse.up();
    await gap.first().waitFor({ state: "hidden" });
    const moved = (await nextRevisionOn(page, projectId, before)).recipe.features!;
    expect((moved[1]!.at as number[])[0]).toBeLessThan(30);
    expect(moved[0]!.at).toEqual(before.recipe.features![0]!.at);
  });
});
