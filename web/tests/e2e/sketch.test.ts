// The Sketch tool through the real program, on the "Box with lid" sample: K, a rectangle drawn
// on the bed beside the parts, extruded 10 mm by "Make part", which the back end builds as a new
// part; then K, a click, 20, Tab, 90, Enter puts the next point 20 mm up the bed; then the new
// part's outline is edited by dragging a corner and kept with Enter. Points are
// projected with the stage's debug hook ("viewport-debug"); edits are read back through
// `open_project`.
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { openSample } from "./start";
import { quillmere, type LoopbackApp } from "./loopback";
import { startPage } from "./session";
import { openedOn, screenOn, shotOn, type Vec3 } from "./viewport-page";

const shot = (name: string) => shotOn(page, "sketch", name);
const opened = () => openedOn(page, projectId);
const screen = (p: Vec3) => screenOn(page, p);

let app: LoopbackApp;
let page: Page;
let projectId = "";
let madeId = "";

async function clickAt(p: Vec3) {
  const [x, y] = await screen(p);
  await page.mouse.move(x, y);
  await page.mouse.click(x, y);
}

describe.skipIf(!quillmere.path)("the Sketch tool against the real back end", () => {
  beforeAll(async () => {
    ({ app, page } = await startPage({
      width: 1400,
      height: 860,
      viewportDebug: true,
      stepTimeout: 15_000,
      colorScheme: process.env.QM_THEME === "dark" ? "dark" : "light",
    }));
    projectId = await openSample(page);
    await page.waitForTimeout(500);
  });
  afterAll(async () => {
    await app?.close();
  });

  it("draws a rectangle with K and R, extrudes it 10 mm and makes it a part", async () => {
    const before = await opened();
    await page.keyboard.press("k");
    await page.getByText("Click to start an outline on the bed · Alt: no snapping").waitFor();
    await page.keyboard.press("r");
    await page.getByText("Click a corner of the rectangle on the bed.").waitFor();
    await clickAt([-40, -60, 0]);
    await page.getByText("Click the opposite corner, or type the width (Tab: the height).").waitFor();
    await clickAt([-20, -45, 0]);
    const card = page.getByRole("dialog", { name: /^Make Part \d+$/ });
    await card.waitFor();
    const name = (await card.getAttribute("aria-label"))!.slice("Make ".length);
    await card.getByRole("spinbutton", { name: "Height" }).fill("10");
    await page.getByText("Preview · not saved yet").waitFor();
    await page.waitForTimeout(400);
    await shot(`card-${process.env.QM_THEME ?? "light"}`);
    await card.getByRole("button", { name: "Make part" }).click();
    let after = await opened();
    for (let i = 0; i < 100 && after.revisionCount === before.revisionCount; i++) {
      await page.waitForTimeout(100);
      after = await opened();
    }
    expect(after.revisionCount).toBe(before.revisionCount + 1);
    const made = after.recipe.features!.at(-1)!;
    expect(made.name).toBe(name);
    expect(made.shape).toMatchObject({ kind: "extrude", height: 10 });
    expect(made.at).toEqual([-30, -52.5, 5]);
    madeId = made.id;
    await page.getByText(`“${name}” selected`).waitFor();
  });

  it("places the next point 20 mm up with 20, Tab, 90 and Enter", async () => {
    await page.keyboard.press("Escape");
    await page.keyboard.press("k");
    // The tool stays the one last chosen.
    await page.getByText("Click a corner of the rectangle on the bed.").waitFor();
    await page.keyboard.press("l");
    await clickAt([-60, -60, 0]);
    await page.getByText("Click the next point, or type a length (Tab: an angle).").waitFor();
    await page.keyboard.type("20");
    await page.getByRole("textbox", { name: "Length" }).waitFor();
    await page.keyboard.press("Tab");
    await page.keyboard.type("90");
    await page.getByRole("textbox", { name: "Angle" }).waitFor();
    await shot(`typing-${process.env.QM_THEME ?? "light"}`);
    await page.keyboard.press("Enter");
    const points = await page.evaluate(() => {
      const w = window as unknown as {
        __quillmereViewport: { sketch?: { state: { getState(): { points: number[][] } } } };
      };
      return w.__quillmereViewport.sketch?.state.getState().points ?? null;
    });
    expect(points).toEqual([
      [-60, -60],
      [-60, -40],
    ]);
    // Ctrl+Z takes the point back, never a design change.
    const before = (await opened()).revisionCount;
    await page.keyboard.press("Control+z");
    await page.keyboard.press("Control+z");
    await page.waitForTimeout(500);
    expect((await opened()).revisionCount).toBe(before);
    expect(await page.getByRole("button", { name: "Undo", exact: true }).isEnabled()).toBe(true);
    await page.keyboard.press("Escape");
    await page.keyboard.press("Escape");
    await page.getByText("Click to start an outline on the bed · Alt: no snapping").waitFor({ state: "hidden" });
  });

  it("edits the made part's outline: a corner dragged on the grid, kept with Enter", async () => {
    expect(madeId).not.toBe("");
    const before = await opened();
    const refused = await page.evaluate(
      (id) =>
        (
          window as unknown as { __quillmereViewport: { sketch: { editOutline(path: string): string | null } } }
        ).__quillmereViewport.sketch.editOutline(id),
      madeId,
    );
    expect(refused).toBeNull();
    const card = page.getByRole("dialog", { name: /^Edit outline / });
    await card.getByText("4 points, no arcs. Click a point or segment to change it exactly.").waitFor();
    // The corner at (-20, -45) on the bed is (10, 7.5) on the part's own outline.
    const [x0, y0] = await screen([-20, -45, 0]);
    const [x1, y1] = await screen([-15, -40.5, 0]);
    await page.mouse.move(x0, y0);
    await page.mouse.down();
    for (let i = 1; i <= 8; i++) await page.mouse.move(x0 + ((x1 - x0) * i) / 8, y0 + ((y1 - y0) * i) / 8);
    await page.getByText("Preview · not saved yet").waitFor();
    await shot(`edit-drag-${process.env.QM_THEME ?? "light"}`);
    await page.mouse.up();
    await card.getByText(/^Point \d of 4$/).waitFor();
    await page.keyboard.press("Enter");
    let after = await opened();
    for (let i = 0; i < 100 && after.revisionCount === before.revisionCount; i++) {
      await page.waitForTimeout(100);
      after = await opened();
    }
    expect(after.revisionCount).toBe(before.revisionCount + 1);
    const outline = (after.recipe.features!.find((f) => f.id === madeId)!.shape as unknown as { outline: number[][] })
      .outline;
    expect(outline).toContainEqual([15, 12]);
    expect(outline).not.toContainEqual([10, 7.5]);
    expect(outline).toHaveLength(4);
    await card.waitFor({ state: "hidden" });
  });

  it("keeps a revolve profile's dragged point on the axis's side, and Escape leaves the part as it was", async () => {
    const before = await opened();
    await page.keyboard.press("k");
    await page.keyboard.press("r");
    await clickAt([40, -75, 0]);
    await clickAt([50, -65, 0]);
    const card = page.getByRole("dialog", { name: /^Make Part \d+$/ });
    await card.getByRole("radio", { name: "Revolve" }).click();
    await page.getByText("Preview · not saved yet").waitFor();
    await card.getByRole("button", { name: "Make part" }).click();
    let made = await opened();
    for (let i = 0; i < 100 && made.revisionCount === before.revisionCount; i++) {
      await page.waitForTimeout(100);
      made = await opened();
    }
    const part = made.recipe.features!.at(-1)!;
    expect(part.shape).toMatchObject({ kind: "revolve" });
    type Hook = {
      __quillmereViewport: {
        stage: { canvas: HTMLCanvasElement; tools: { project(p: number[]): [number, number] } };
        sketch: {
          editOutline(path: string): string | null;
          state: { getState(): { points: number[][]; plane: Record<"origin" | "x" | "y", number[]> } };
        };
      };
    };
    // The outermost point, and where it would be 20 mm beyond the axis, on the page.
    const [from, to] = await page.evaluate((id) => {
      const v = (window as unknown as Hook).__quillmereViewport;
      v.sketch.editOutline(id);
      const { points, plane } = v.sketch.state.getState();
      const far = points.reduce((a, b) => (b[0]! > a[0]! ? b : a));
      const world = (x: number, y: number) =>
        [0, 1, 2].map((k) => plane.origin[k]! + plane.x[k]! * x + plane.y[k]! * y);
      const r = v.stage.canvas.getBoundingClientRect();
      const page = (p: number[]) => {
        const at = v.stage.tools.project(p);
        return [r.left + at[0], r.top + at[1]] as [number, number];
      };
      return [page(world(far[0]!, far[1]!)), page(world(-20, far[1]!))];
    }, part.id);
    await page.getByRole("dialog", { name: /^Edit outline / }).waitFor();
    await page.mouse.move(...from);
    await page.mouse.down();
    for (let i = 1; i <= 8; i++)
      await page.mouse.move(from[0] + ((to[0] - from[0]) * i) / 8, from[1] + ((to[1] - from[1]) * i) / 8);
    await shot(`edit-revolve-${process.env.QM_THEME ?? "light"}`);
    const xs = await page.evaluate(() =>
      (window as unknown as Hook).__quillmereViewport.sketch.state.getState().points.map((p) => p[0]),
    );
    expect(Math.min(...xs)).toBe(0);
    // Escape takes the drag back, then the selection, then the edit itself.
    await page.keyboard.press("Escape");
    await page.mouse.up();
    await page.keyboard.press("Escape");
    await page.keyboard.press("Escape");
    await page.getByRole("dialog", { name: /^Edit outline / }).waitFor({ state: "hidden" });
    await page.waitForTimeout(500);
    const after = await opened();
    expect(after.revisionCount).toBe(made.revisionCount);
    expect(after.recipe.features!.at(-1)).toEqual(part);
  });

  it("starts a sketch on a face's workplane, and the part made from it stands on that face", async () => {
    const before = await opened();
    await page.keyboard.press("w");
    await page.getByText("Click a face to work on it, or the bed to go back to it.").waitFor();
    // The box's front face, at y = -30.
    await clickAt([-45, -30, 20]);
    await page.getByText("Working on a workplane").waitFor();
    await page.keyboard.press("k");
    // The tool stays the one last chosen (the rectangle).
    await page.getByText("Click a corner of the rectangle on the workplane.").waitFor();
    // The sketch's strip shows in place of the workplane's chip.
    expect(await page.getByText("Working on a workplane").count()).toBe(0);
    type Plane = Record<"origin" | "x" | "y" | "z", number[]>;
    const plane = await page.evaluate(
      () =>
        (
          window as unknown as { __quillmereViewport: { sketch: { state: { getState(): { plane: Plane } } } } }
        ).__quillmereViewport.sketch.state.getState().plane,
    );
    expect(plane.z.map((v) => Math.round(v * 1e6) / 1e6 + 0)).toEqual([0, -1, 0]);
    expect(plane.origin[1]).toBeCloseTo(-30, 6);
    await page.keyboard.press("r");
    await clickAt([-60, -30, 10]);
    await clickAt([-40, -30, 25]);
    const card = page.getByRole("dialog", { name: /^Make Part \d+$/ });
    await card.waitFor();
    await card.getByRole("radio", { name: "Extrude" }).click();
    await card.getByRole("spinbutton", { name: "Height" }).fill("5");
    await page.getByText("Preview · not saved yet").waitFor();
    await page.waitForTimeout(400);
    await shot(`face-card-${process.env.QM_THEME ?? "light"}`);
    await card.getByRole("button", { name: "Make part" }).click();
    let after = await opened();
    for (let i = 0; i < 100 && after.revisionCount === before.revisionCount; i++) {
      await page.waitForTimeout(100);
      after = await opened();
    }
    expect(after.revisionCount).toBe(before.revisionCount + 1);
    const made = after.recipe.features!.at(-1)!;
    expect(made.shape).toMatchObject({ kind: "extrude", height: 5 });
    // Centred on the drawn rectangle, and half its height out of the face.
    const at = (made.at as number[]).map((v) => Math.round(v * 1e6) / 1e6 + 0);
    expect(at).toEqual([-50, -32.5, 17.5]);
    await page.keyboard.press("Escape");
  });
});
