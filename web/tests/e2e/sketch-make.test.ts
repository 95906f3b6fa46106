// The Sketch tool's make card through the real program, on the "Box with lid" sample: a rectangle
// drawn with the Rectangle button, extruded with a filleted top rim; then a rectangle revolved
// about its right edge picked on the view, which rests it on the bed. Points are projected with
// the stage's debug hook ("viewport-debug"); what the back end stored is read through
// `open_project`. Screenshots of the card in both themes go to QM_SCREENSHOTS.
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { openSample } from "./start";
import { quillmere, type LoopbackApp } from "./loopback";
import { startPage } from "./session";
import {
  drawRectangleOn,
  nextRevisionOn,
  openedOn,
  screenOn,
  shotsInThemesOn,
  type Opened,
  type Vec3,
} from "./viewport-page";

let app: LoopbackApp;
let page: Page;
let projectId = "";

const opened = () => openedOn(page, projectId);
const nextRevision = (before: Opened) => nextRevisionOn(page, projectId, before);

/** Starts a sketch and draws a rectangle by its two corners, the tool chosen with the pointer. */
async function drawRectangle(from: Vec3, to: Vec3) {
  await page.keyboard.press("k");
  return drawRectangleOn(page, from, to);
}

describe.skipIf(!quillmere.path)("the Sketch tool's make card against the real back end", () => {
  beforeAll(async () => {
    ({ app, page } = await startPage({ width: 1400, height: 860, viewportDebug: true, stepTimeout: 15_000 }));
    projectId = await openSample(page);
    await page.waitForTimeout(500);
  });
  afterAll(async () => {
    await app?.close();
  });

  it("extrudes a rectangle with its top rim filleted", async () => {
    const before = await opened();
    const card = await drawRectangle([-40, -60, 0], [-20, -45, 0]);
    await card.getByRole("radiogroup", { name: "Top rim" }).getByRole("radio", { name: "Fillet" }).click();
    const radius = card.getByRole("spinbutton", { name: "Top rim radius" });
    expect(await radius.inputValue()).toBe("1");
    await radius.fill("2");
    await page.getByText("Preview · not saved yet").waitFor();
    await page.waitForTimeout(400);
    await shotsInThemesOn(page, "sketch-make", "extrude-card");
    await card.getByRole("button", { name: "Make part" }).click();
    const made = (await nextRevision(before)).recipe.features!.at(-1)!;
    expect(made.shape).toEqual({
      kind: "extrude",
      outline: [
        [-10, -7.5],
        [10, -7.5],
        [10, 7.5],
        [-10, 7.5],
      ],
      height: 10,
      edges: { top: { kind: "fillet", size: 2 } },
    });
    expect(made.at).toEqual([-30, -52.5, 5]);
    await card.waitFor({ state: "hidden" });
  });

  it("revolves a rectangle about its right edge, picked on the view, and rests it on the bed", async () => {
    const before = await opened();
    const card = await drawRectangle([40, -75, 0], [50, -65, 0]);
    await card.getByRole("radio", { name: "Revolve" }).click();
    const turn = card.getByRole("radiogroup", { name: "Turn about" });
    expect(await turn.getByRole("radio", { name: "Left edge" }).getAttribute("aria-checked")).toBe("true");
    await turn.getByRole("radio", { name: "Pick an edge" }).click();
    await page.getByText("Click a straight edge of the outline to turn the outline about it.").waitFor();
    expect(await turn.getByRole("radio", { name: "Click one…" }).getAttribute("aria-checked")).toBe("true");
    // The right edge runs from (50, -75) to (50, -65): a click 4 px beside its middle picks it.
    const [x, y] = await screenOn(page, [50, -70, 0]);
    await page.mouse.move(x + 4, y);
    await page.mouse.click(x + 4, y);
    await turn.getByRole("radio", { name: "Picked edge" }).waitFor();
    await card.getByRole("button", { name: "Pick another edge" }).waitFor();
    expect(await page.getByText("Click a straight edge of the outline to turn the outline about it.").count()).toBe(0);
    // Turned about a line on the bed, half of it would be under the bed.
    const rest = card.getByRole("checkbox", { name: "Rest it on the bed" });
    expect(await rest.isChecked()).toBe(true);
    expect(await rest.locator("xpath=..").getAttribute("data-tip-detail")).toBe(
      "Turned where it was drawn, it would reach 10 mm below the bed",
    );
    await page.getByText("Preview · not saved yet").waitFor();
    await page.waitForTimeout(400);
    await shotsInThemesOn(page, "sketch-make", "revolve-card");
    await card.getByRole("button", { name: "Make part" }).click();
    const made = (await nextRevision(before)).recipe.features!.at(-1)!;
    // The profile is the distance from the picked edge and the height along it, centred on it.
    expect(made.shape).toEqual({
      kind: "revolve",
      profile: [
        [10, -5],
        [0, -5],
        [0, 5],
        [10, 5],
      ],
    });
    expect(made.at).toEqual([50, -70, 10]);
    expect(made.rotate).toEqual([90, 0, 180]);
    await card.waitFor({ state: "hidden" });
  });
});
