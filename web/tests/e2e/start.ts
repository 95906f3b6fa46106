// The first step of the tests that work on the home screen's "Box with lid" sample.
import type { Page } from "playwright-core";

/** Opens the sample once the page says it is ready, and waits for its first save. The click gets
 * more time than the tests' own steps: the page's first seconds (the renderer's shaders compiled
 * in software) can keep its thread busy for long on a loaded machine, and a click waits for it. */
export async function openBoxWithLid(page: Page) {
  await page.waitForFunction(() => (window as { __quillmereReady?: boolean }).__quillmereReady === true, null, {
    timeout: 90_000,
  });
  const home = await showHome(page);
  await home.getByRole("button", { name: /^Box with lid/ }).click({ timeout: 60_000 });
  await page.getByText("Saved · just now").waitFor({ timeout: 90_000 });
}

/** The home screen, from the top bar unless it shows already: it opens by itself only when the
 * page starts with no designs at all, which a reload after the first start's design is not. */
export async function showHome(page: Page) {
  const home = page.getByRole("dialog").filter({ hasText: "Start from a sample" });
  if (!(await home.count())) await page.getByRole("button", { name: "Quillmere home" }).click({ timeout: 60_000 });
  await home.waitFor();
  return home;
}

/** Opens the sample, waits until the view shows the model's size, and answers the design's id. */
export async function openSample(page: Page): Promise<string> {
  await openBoxWithLid(page);
  await page.locator(".viewport-size").filter({ hasText: " mm" }).filter({ hasNotText: "Z up" }).waitFor();
  return page.evaluate(
    async () => ((await window.__quillmereShell!.invoke("list_projects", {})) as { id: string }[])[0]!.id,
  );
}
