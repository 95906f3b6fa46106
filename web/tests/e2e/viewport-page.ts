// What the viewport tests do to a page of the real program: project model points to the page
// through the stage's debug hook ("viewport-debug"), read a design back through `open_project`,
// and take screenshots into QM_SCREENSHOTS.
import { mkdir } from "node:fs/promises";
import { join } from "node:path";
import type { Page } from "playwright-core";
import type { Recipe } from "../../src/recipe/types";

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

export function openedOn(page: Page, id: string): Promise<{ recipe: Recipe; revisionCount: number }> {
  return page.evaluate(
    async (id) =>
      (await window.__quillmereShell!.invoke("open_project", { id })) as { recipe: Recipe; revisionCount: number },
    id,
  );
}

/** A screenshot named "{prefix}-{name}.png" when QM_SCREENSHOTS names a folder. */
export async function shotOn(page: Page, prefix: string, name: string) {
  const folder = process.env.QM_SCREENSHOTS;
  if (!folder) return;
  await mkdir(folder, { recursive: true });
  await page.screenshot({ path: join(folder, `${prefix}-${name}.png`) });
}
