// The status bar under the view in the real page, with a sample built and a long status shown
// (a task's, set through the page's store): wide, nothing is shed; narrowed, the print chip and
// the warnings chip shed detail step by step until the right-hand items fit beside the hint's
// room, and widened again they take it back.
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { PageHook } from "../../src/shell/debug-hook";
import { VIEW_HINTS } from "../../src/viewport/tools/select/hints";
import { quillmere, type LoopbackApp } from "./loopback";

declare global {
  interface Window {
    __quillmerePage?: PageHook;
  }
}
import { startPage, until } from "./session";
import { openBoxWithLid } from "./start";
import { shotsInThemesOn } from "./viewport-page";

let app: LoopbackApp;
let page: Page;

/** The bar's fitting and whether its right-hand items fit beside the left-hand room. */
async function bar(): Promise<{ fit: string; fits: boolean; chip: string }> {
  return page.evaluate(() => {
    const el = document.querySelector<HTMLElement>(".status-bar")!;
    const style = getComputedStyle(el);
    const width = Math.min(el.clientWidth, window.innerWidth - Math.max(0, el.getBoundingClientRect().left));
    const room = width - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
    const left = el.querySelector(":scope > .status-hint, :scope > .crumbs");
    const widths = [...el.children].filter((c) => c !== left).map((c) => c.getBoundingClientRect().width);
    const shown = widths.filter((w) => w > 0);
    const needed = shown.reduce((n, w) => n + w, 0) + parseFloat(style.columnGap) * shown.length + 96;
    return {
      fit: el.dataset.fit ?? "",
      fits: needed <= room + 0.5,
      chip: el.querySelector<HTMLElement>(".print-chip")?.innerText ?? "",
    };
  });
}

describe.skipIf(!quillmere.path)("the status bar's fitting", () => {
  beforeAll(async () => {
    ({ app, page } = await startPage({ width: 1600, height: 860, stepTimeout: 15_000 }));
    await app.context.addInitScript(() => localStorage.setItem("page-debug", "1"));
    await page.reload({ waitUntil: "load" });
    await page.waitForFunction(() => !!window.__quillmerePage, null, { timeout: 120_000 });
  });
  afterAll(async () => {
    await app?.close();
  });

  it("sheds detail when narrow and takes it back when wide", { timeout: 120_000 }, async () => {
    await openBoxWithLid(page);
    await page.locator(".print-chip").filter({ hasText: " g" }).waitFor({ timeout: 60_000 });
    await page.evaluate(() =>
      window.__quillmerePage!.objects.workbench.store.setState({
        job: { kind: "sample", status: "Building the Box with lid sample…" },
      }),
    );
    await page.waitForTimeout(300);
    const wide = await bar();
    expect(wide.fit).toBe("");
    expect(wide.fits).toBe(true);
    await shotsInThemesOn(page, "status", "wide");
    const seen = new Set<string>();
    const STEPS = ["", "colors", "colors grams", "colors grams label"];
    // Down through the wide layout in small steps, then the narrow one (its panels take less).
    const widths = [...Array.from({ length: 11 }, (_, i) => 1300 - 20 * i), 1024, 900, 760, 620];
    let before = { narrow: false, step: 0 };
    for (const width of widths) {
      await page.setViewportSize({ width, height: 860 });
      await until(
        async () => (await bar()).fits || (await bar()).fit === "colors grams label",
        `the bar settles at ${width}`,
      );
      await page.waitForTimeout(150);
      const at = await bar();
      seen.add(at.fit);
      // Narrower in the same layout never takes detail back.
      const now = { narrow: width < 1024, step: STEPS.indexOf(at.fit) };
      if (now.narrow === before.narrow)
        expect(now.step, `the fitting at ${width} px`).toBeGreaterThanOrEqual(before.step);
      before = now;
      // Away from the model, the view shows its hint; a narrow layout the short one.
      await page.mouse.move(1, 1);
      const hint = await page.locator(".viewport-hint").textContent();
      expect(hint, `the hint at ${width} px`).toBe(width < 1024 ? VIEW_HINTS.narrow : VIEW_HINTS.wide);
    }
    await shotsInThemesOn(page, "status", "narrow");
    expect(seen.size).toBeGreaterThan(2);
    await page.setViewportSize({ width: 1600, height: 860 });
    await until(async () => (await bar()).fit === "", "the bar takes back its detail");
  });
});
