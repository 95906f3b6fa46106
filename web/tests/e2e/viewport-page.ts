// What the viewport tests do to a page of the real program: project model points to the page
// through the stage's debug hook ("viewport-debug"), read a design back through `open_project`,
// and take screenshots into QM_SCREENSHOTS.
import { mkdir } from "node:fs/promises";
import { join } from "node:path";
import type { Page } from "playwright-core";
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
