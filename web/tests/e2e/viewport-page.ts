// What the viewport tests do to a page of the real program: project model points to the page
// through the stage's debug hook ("viewport-debug"), read a design back through `open_project`,
// and take screenshots into QM_SCREENSHOTS.
import { mkdir } from "node:fs/promises";
import { join } from "node:path";
import type { Locator, Page } from "playwright-core";
import { expect } from "vitest";
import { until } from "./session";
import type { ProjectView } from "../../src/api/types";

export type Vec3 = [number, number, number];

/** A model point's place on the page, in CSS pixels. */
export function screenOn(page: Page, p: Vec3): Promise<[number, number]> {
  return page.evaluate((p) => {
    const stage = (
      window as unknown as {
        __quillmereViewport: { stage: { canvas: HTMLCanvasElement; tools: { project(p: Vec3): [number, number] } } };
      }
    ).__quillmereViewport.stage;
    const at = stage.tools.project(p);
    const r = stage.canvas.getBoundingClientRect();
    return [r.left + at[0], r.top + at[1]] as [number, number];
  }, p);
}

/** A design as `open_project` answers it, with the report's box as the tests read it. */
export type Opened = Pick<ProjectView, "recipe" | "revisionCount" | "revisionNumber"> & {
  report: { bounds?: { min: Vec3; max: Vec3 } } | null;
};

export function openedOn(page: Page, id: string): Promise<Opened> {
  return page.evaluate(async (id) => (await window.__quillmereShell!.invoke("open_project", { id })) as Opened, id);
}

/** A screenshot named "{prefix}-{name}.png" when QM_SCREENSHOTS names a folder. */
export async function shotOn(page: Page, prefix: string, name: string) {
  const folder = process.env.QM_SCREENSHOTS;
  if (!folder) return;
  await mkdir(folder, { recursive: true });
  await page.screenshot({ path: join(folder, `${prefix}-${name}.png`) });
}

/** Screenshots "{prefix}-{name}-dark.png" and "-light.png" when QM_SCREENSHOTS names a folder: the
 * appearance applied as the page applies it, without storing it; the light one is left on. */
export async function shotsInThemesOn(page: Page, prefix: string, name: string) {
  const folder = process.env.QM_SCREENSHOTS;
  if (!folder) return;
  await mkdir(folder, { recursive: true });
  for (const scheme of ["dark", "light"] as const) {
    await page.evaluate((theme) => {
      document.documentElement.setAttribute("data-theme", theme);
      document.documentElement.style.colorScheme = theme;
      window.dispatchEvent(new CustomEvent("quillmere:theme", { detail: { theme, accent: "teal" } }));
    }, scheme);
    await page.waitForTimeout(300);
    await page.screenshot({ path: join(folder, `${prefix}-${name}-${scheme}.png`) });
  }
}

/** Waits until the design has `count` revisions and the page has ended saving. */
export async function storedOn(page: Page, id: string, count: number) {
  await until(async () => (await openedOn(page, id)).revisionCount === count, `revision ${count} is stored`);
  await page.waitForFunction(() => !(document.querySelector(".status-text")?.textContent ?? "").includes("…"));
  await page.waitForTimeout(300);
}

/** Screenshots "{prefix}-{name}-light.png" and "-dark.png" of what shows now, by the theme
 * attribute alone, back in the light theme after. */
export async function shotsLightAndDarkOn(page: Page, prefix: string, name: string) {
  await shotOn(page, prefix, `${name}-light`);
  await page.evaluate(() => document.documentElement.setAttribute("data-theme", "dark"));
  await page.waitForTimeout(300);
  await shotOn(page, prefix, `${name}-dark`);
  await page.evaluate(() => document.documentElement.setAttribute("data-theme", "light"));
}

/** Clicks a model point on the view with the mouse. */
export async function clickPointOn(page: Page, p: Vec3) {
  const [x, y] = await screenOn(page, p);
  await page.mouse.move(x, y);
  await page.mouse.click(x, y);
}

/** Clicks a control with the mouse at its centre, as a person does, once the control is what
 * the page finds there: a covered control fails here rather than passing by its keyboard route. */
export async function pointerClickOn(page: Page, control: Locator) {
  await control.waitFor();
  const box = (await control.boundingBox())!;
  const [x, y] = [box.x + box.width / 2, box.y + box.height / 2];
  const hit = await control.evaluate(
    (el, [x, y]) => {
      const top = document.elementFromPoint(x!, y!);
      return top && (el === top || el.contains(top)) ? "" : (top?.outerHTML.slice(0, 120) ?? "nothing");
    },
    [x, y],
  );
  expect(hit, "what the pointer meets at the control's centre").toBe("");
  await page.mouse.move(x, y);
  await page.mouse.click(x, y);
}

/** The design once the page has stored one revision more than `before`. */
export async function nextRevisionOn(page: Page, id: string, before: Opened): Promise<Opened> {
  await until(async () => (await openedOn(page, id)).revisionCount > before.revisionCount, "the edit is stored");
  const after = await openedOn(page, id);
  expect(after.revisionCount).toBe(before.revisionCount + 1);
  return after;
}

/** In a running sketch, chooses the Rectangle with the mouse and draws it by its two corners;
 * answers the make card. */
export async function drawRectangleOn(page: Page, from: Vec3, to: Vec3): Promise<Locator> {
  const palette = page.getByRole("toolbar", { name: "Sketch" });
  const rectangle = palette.getByRole("button", { name: /^Rectangle/ });
  await pointerClickOn(page, rectangle);
  await expect.poll(() => rectangle.getAttribute("aria-pressed")).toBe("true");
  await page.getByText("Click a corner of the rectangle on the bed.").waitFor();
  await clickPointOn(page, from);
  await page.getByText("Click the opposite corner, or type the width (Tab: the height).").waitFor();
  await clickPointOn(page, to);
  const card = page.getByRole("dialog", { name: /^Make Part \d+$/ });
  await card.waitFor();
  return card;
}

type Box3 = { min: Vec3; max: Vec3 };
export type Span = { width: number; height: number; inside: boolean };

/** The share of the canvas's width and height that a box's projection takes, and whether all of it is inside. */
export function spanOn(page: Page, box: Box3): Promise<Span> {
  return page.evaluate((box) => {
    const stage = (
      window as unknown as {
        __quillmereViewport: {
          stage: { canvas: HTMLCanvasElement; tools: { project(p: Vec3): [number, number] | null } };
        };
      }
    ).__quillmereViewport.stage;
    const corners = [0, 1, 2, 3, 4, 5, 6, 7].map(
      (k) => [0, 1, 2].map((i) => ((k >> i) & 1 ? box.max[i]! : box.min[i]!)) as Vec3,
    );
    const pts = corners.map((c) => stage.tools.project(c));
    const r = stage.canvas.getBoundingClientRect();
    if (pts.some((p) => !p)) return { width: 0, height: 0, inside: false };
    const xs = pts.map((p) => p![0]);
    const ys = pts.map((p) => p![1]);
    return {
      width: (Math.max(...xs) - Math.min(...xs)) / r.width,
      height: (Math.max(...ys) - Math.min(...ys)) / r.height,
      inside: xs.every((x) => x >= 0 && x <= r.width) && ys.every((y) => y >= 0 && y <= r.height),
    };
  }, box);
}

/** Puts the camera far off to one side, where the model is a speck in a corner of the view. */
export async function lookAwayOn(page: Page) {
  await page.evaluate(() =>
    (
      window as unknown as { __quillmereViewport: { stage: { setCamera(position: Vec3, target: Vec3): void } } }
    ).__quillmereViewport.stage.setCamera([2600, -3000, 1800], [600, 300, 0]),
  );
  await page.waitForTimeout(400);
}

const sameSpan = (a: Span, b: Span) => Math.abs(a.width - b.width) < 1e-4 && Math.abs(a.height - b.height) < 1e-4;

/** The share of the view a box takes once the camera has left `from` (when given) and come to rest. */
export async function settledSpanOn(page: Page, box: Box3, from?: Span): Promise<Span> {
  let span = await spanOn(page, box);
  await until(async () => {
    await page.waitForTimeout(200);
    const next = await spanOn(page, box);
    const still = sameSpan(next, span) && !(from && sameSpan(next, from));
    span = next;
    return still;
  }, "the camera moves and comes to rest");
  return span;
}

/** Presses the left button at `from` and moves to `to` in `steps` even steps, still pressed. */
export async function pressAndMoveOn(page: Page, from: [number, number], to: [number, number], steps: number) {
  await page.mouse.move(...from);
  await page.mouse.down();
  for (let i = 1; i <= steps; i++)
    await page.mouse.move(from[0] + ((to[0] - from[0]) * i) / steps, from[1] + ((to[1] - from[1]) * i) / steps);
}
