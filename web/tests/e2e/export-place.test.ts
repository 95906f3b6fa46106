// The export dialog over the real program, chosen from by pointer: its height changes with the
// format (a project's printer and filaments, an STL's single spool), and its top stays where it
// opened, so the format list stays under the pointer between two clicks. With QM_SCREENSHOTS
// set, the dialog is photographed there at each format.
import { mkdir } from "node:fs/promises";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { quillmere, type LoopbackApp } from "./loopback";
import { startPage } from "./session";
import { openBoxWithLid } from "./start";

describe.skipIf(!quillmere.path)("the export dialog's place", () => {
  let app: LoopbackApp;
  let page: Page;

  beforeAll(async () => {
    ({ app, page } = await startPage({ width: 1290, height: 840 }));
    await openBoxWithLid(page);
  });
  afterAll(async () => {
    await app?.close();
  });

  it("keeps its top and its format list where they were as formats are clicked", async () => {
    await page.getByRole("button", { name: "Export", exact: true }).click();
    const dialog = page.getByRole("dialog", { name: "Export" });
    await dialog.waitFor();
    // The opening animation and the first answers (the install, the facts) settle first.
    await page.waitForFunction(() => !document.getAnimations().length);
    await dialog
      .locator(".export-estimate")
      .getByText(/^(≈ |No estimate)/)
      .waitFor();
    const top = async () => (await dialog.boundingBox())!.y;
    const heights = new Set<number>();
    const opened = await top();
    for (const format of [/^STL per color/, /^STL$/, /^GLB/, /^Bambu Studio \/ OrcaSlicer 3MF/]) {
      const radio = dialog.getByRole("radio", { name: format });
      const before = (await radio.boundingBox())!;
      await page.mouse.click(before.x + before.width / 2, before.y + before.height / 2);
      await expect.poll(() => radio.isChecked()).toBe(true);
      await page.waitForFunction(() => !document.getAnimations().some((a) => a.playState === "running"));
      heights.add(Math.round((await dialog.boundingBox())!.height));
      expect(await top()).toBeCloseTo(opened, 0);
      expect((await radio.boundingBox())!.y).toBeCloseTo(before.y, 0);
      const out = process.env.QM_SCREENSHOTS;
      if (out) {
        await mkdir(out, { recursive: true });
        await page.screenshot({ path: join(out, `export-place-${format.source.replace(/\W+/g, "-")}.png`) });
      }
    }
    // The formats did change its height: the top held through real changes.
    expect(heights.size).toBeGreaterThan(1);
    await page.keyboard.press("Escape");
  });
});
