// Dragging the shape library's tiles onto the view through the real program, with the mouse as a
// user would, on the "Box with lid" sample: a box onto the bed beside the sample, and a round
// hole onto the top of a 30 mm tall part. Each drop is read back through `open_project`. Points
// are projected with the stage's debug hook ("viewport-debug"). With QM_SCREENSHOTS set, the
// drag's ghost and label are photographed in both themes.
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Feature } from "../../src/recipe/types";
import { openSample } from "./start";
import { quillmere, type LoopbackApp } from "./loopback";
import { startPage, until } from "./session";
import { openedOn, screenOn, shotsInThemesOn, storedOn, type Vec3 } from "./viewport-page";

interface Hook {
  stage: {
    canvas: HTMLCanvasElement;
    tools: { project(p: Vec3): [number, number] | null; ghosts(): string[] };
  };
}

// The hook as these steps use it (other suites declare it on the window in their own shapes).
type Hooked = { __quillmereViewport: Hook };

let app: LoopbackApp;
let page: Page;
let projectId = "";

const shot = (name: string) => shotsInThemesOn(page, "library", name);
const opened = () => openedOn(page, projectId);
const storedAs = (count: number) => storedOn(page, projectId, count);
const screen = (p: Vec3) => screenOn(page, p);

const ghostShown = (key = "library:drop") =>
  page.evaluate((key) => (window as unknown as Hooked).__quillmereViewport.stage.tools.ghosts().includes(key), key);

/** Presses a tile and moves onto a page point in steps, leaving the button down. */
async function dragTile(id: string, to: [number, number]) {
  const locator = page.locator(`.tile[data-item="${id}"]`);
  await locator.scrollIntoViewIfNeeded();
  const tile = (await locator.boundingBox())!;
  const from: [number, number] = [tile.x + tile.width / 2, tile.y + tile.height / 2];
  await page.mouse.move(...from);
  await page.mouse.down();
  const steps = 14;
  for (let i = 1; i <= steps; i++)
    await page.mouse.move(from[0] + ((to[0] - from[0]) * i) / steps, from[1] + ((to[1] - from[1]) * i) / steps);
}

const label = () => page.locator(".library-drag-label");

describe.skipIf(!quillmere.path)("dragging library tiles against the real back end", () => {
  beforeAll(async () => {
    ({ app, page } = await startPage({
      width: 1600,
      height: 900,
      viewportDebug: true,
      stepTimeout: 15_000,
      logErrors: true,
    }));
    projectId = await openSample(page);
    await page.getByRole("tab", { name: "Shapes" }).click();
    await page.locator('.tile[data-item="box"] img').waitFor();
  });
  afterAll(async () => {
    await app?.close();
  });

  it("drops the Box tile on the bed beside the sample, with its ghost and an “on the bed” label", async () => {
    const before = await opened();
    const bounds = before.report!.bounds!;
    // In front of the sample, on the empty bed.
    const spot: Vec3 = [Math.round((bounds.min[0] + bounds.max[0]) / 2), Math.round(bounds.min[1] - 35), 0];
    // Pointing at the tile shows where a click would add the box; leaving it takes that away.
    await page.locator('.tile[data-item="box"]').hover();
    await expect.poll(() => ghostShown("library:hover")).toBe(true);
    await page.mouse.move(...(await screen(spot)));
    await expect.poll(() => ghostShown("library:hover")).toBe(false);
    await dragTile("box", await screen(spot));
    await label().filter({ hasText: "on the bed" }).waitFor();
    await expect.poll(ghostShown).toBe(true);
    await expect(label().locator("b").textContent()).resolves.toBe("Box");
    await expect(label().textContent()).resolves.toContain("Esc cancels · Ctrl: no snapping");
    await shot("drag-ghost");
    await page.mouse.up();
    await storedAs(before.revisionCount + 1);
    await expect.poll(ghostShown).toBe(false);
    expect(await label().count()).toBe(0);
    const added = (await opened()).recipe.features!.at(-1)! as Feature;
    expect(added.shape!.kind).toBe("box");
    const at = added.at as number[];
    // Snapped to the 1 mm grid, where the pointer met the bed.
    for (const k of [0, 1]) expect(Math.abs(at[k]! - spot[k]!)).toBeLessThanOrEqual(1);
    // The box stands on the bed: its point is its middle, 10 mm up.
    expect(at[2]).toBe(10);
    expect(at.every((v) => Number.isInteger(v))).toBe(true);
  });

  it("drops the round hole on the top of a 30 mm part as a hole 30 mm deep", async () => {
    // The box just dropped (still selected), made 30 mm tall in the inspector.
    let { revisionCount: n, recipe } = await opened();
    const box = recipe.features!.at(-1)! as Feature;
    await page.getByRole("tab", { name: "Inspector" }).click();
    const z = page.getByRole("textbox", { name: "Size Z" });
    await z.click();
    await z.fill("30");
    await z.press("Enter");
    await storedAs(++n);
    // Resting on the bed, it stays resting as it grows.
    recipe = (await opened()).recipe;
    const at = (recipe.features!.find((f) => f.id === box.id)!.at as number[]) ?? [0, 0, 0];
    const size = recipe.features!.find((f) => f.id === box.id)!.shape!.size as number[];
    expect(size[2]).toBe(30);
    // Nothing selected, so that only the hole's ghost shows over the part.
    await page.evaluate(() => (window as unknown as Hooked).__quillmereViewport.stage.canvas.focus());
    await page.keyboard.press("Escape");
    await page.getByText("Click a part to select it").first().waitFor();
    await page.getByRole("tab", { name: "Shapes" }).click();
    await page.locator('.tile[data-item="cylinder-hole"] img').waitFor();
    // The middle of the box's top face (the box stands on the bed around its point).
    const top: Vec3 = [at[0]!, at[1]!, at[2]! + 15];
    expect(at[2]).toBe(15);
    await dragTile("cylinder-hole", await screen(top));
    await label().waitFor();
    await until(
      async () => /on the top of “Box/.test((await label().textContent()) ?? ""),
      "the label names the box's top",
    );
    await expect.poll(ghostShown).toBe(true);
    await shot("drag-hole");
    await page.mouse.up();
    await storedAs(++n);
    const hole = (await opened()).recipe.features!.at(-1)! as Feature;
    expect(hole.op).toBe("cut");
    // The hole's cylinder reaches 1 mm past either side of the cut: 30 mm deep from the top.
    expect(hole.shape!.height).toBe(32);
    expect((hole.at as number[])[2]).toBe(15);
  });

  it("says where nothing lands off the view, and cancels a drag with Escape: no edit, no ghost, no label", async () => {
    const { revisionCount: before, report } = await opened();
    const bounds = report!.bounds!;
    await dragTile("box", await screen([bounds.min[0] - 30, 0, 0]));
    await label().filter({ hasText: "on the bed" }).waitFor();
    // Back over the Shapes tab: no target there.
    const search = (await page.getByRole("searchbox", { name: "Search shapes" }).boundingBox())!;
    await page.mouse.move(search.x + search.width / 2, search.y + 80, { steps: 6 });
    await label().filter({ hasText: "Drop it on the model or the bed" }).waitFor();
    await expect.poll(ghostShown).toBe(false);
    await page.mouse.move(...(await screen([bounds.min[0] - 30, 0, 0])), { steps: 6 });
    await expect.poll(ghostShown).toBe(true);
    await page.keyboard.press("Escape");
    await expect.poll(async () => label().count()).toBe(0);
    await expect.poll(ghostShown).toBe(false);
    await page.mouse.up();
    await page.waitForTimeout(500);
    expect((await opened()).revisionCount).toBe(before);
  });

  it("lands a box let go over the floor in front of the bed in the bed's middle", async () => {
    const { revisionCount: before } = await opened();
    // In front of the 256 mm bed, on the floor the view draws around it: the first spot from
    // 140 mm in front of the middle that the view shows.
    const canvas = (await page.locator(".viewport-canvas canvas").boundingBox())!;
    // Zoomed out until the floor shows in front of the bed.
    await page.mouse.move(canvas.x + canvas.width / 2, canvas.y + canvas.height / 2);
    for (let i = 0; i < 6; i++) await page.mouse.wheel(0, 400);
    await page.waitForTimeout(800);
    let floor: [number, number] | null = null;
    for (let y = -140; y >= -260 && !floor; y -= 10) {
      const [px, py] = await screen([0, y, 0]);
      if (
        px > canvas.x + 20 &&
        px < canvas.x + canvas.width - 20 &&
        py > canvas.y + 20 &&
        py < canvas.y + canvas.height - 60
      )
        floor = [px, py];
    }
    expect(floor, "a spot on the floor in view").not.toBeNull();
    await dragTile("box", floor!);
    await label().filter({ hasText: "on the bed" }).waitFor();
    await page.mouse.up();
    await storedAs(before + 1);
    const added = (await opened()).recipe.features!.at(-1)! as Feature;
    expect(added.at).toEqual([0, 0, 10]);
  });
});
