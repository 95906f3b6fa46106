// The toast stack in the real page: over the home screen (a modal dialog) it shows above the
// dialog, clear of the dialog's controls, and its buttons take clicks (outside the dialog they
// would be inert); once the dialog closes it goes back over the viewport; a dialog opened later
// is placed around again.
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { PageHook } from "../../src/shell/debug-hook";
import { quillmere, type LoopbackApp } from "./loopback";
import { startPage, until } from "./session";
import { showHome } from "./start";
import { shotsInThemesOn } from "./viewport-page";

declare global {
  interface Window {
    __quillmerePage?: PageHook;
    __quillmereReady?: boolean;
    __toastClicked?: number;
  }
}

let app: LoopbackApp;
let page: Page;

interface Placement {
  toast: { left: number; top: number; right: number; bottom: number } | null;
  /** The element at the toast's middle is the toast's own. */
  onTop: boolean;
  /** The dialog's controls that the stack covers, by their names. */
  covered: string[];
  viewportCentre: number;
}

/** Where the stack is, against the topmost open modal dialog (if any) and the viewport. */
async function placement(): Promise<Placement> {
  return page.evaluate(() => {
    const toast = document.querySelector(".toasts .toast");
    const r = toast?.getBoundingClientRect();
    const dialogs = [...document.querySelectorAll("dialog:modal")];
    const dialog = dialogs.at(-1);
    const controls = dialog
      ? [...dialog.querySelectorAll("button, input, select, textarea, a[href]")].filter((c) => !c.closest(".toasts"))
      : [];
    const covered = r
      ? controls
          .filter((c) => {
            const b = c.getBoundingClientRect();
            return b.width > 0 && b.left < r.right && r.left < b.right && b.top < r.bottom && r.top < b.bottom;
          })
          .map((c) => c.getAttribute("aria-label") || c.textContent || c.tagName)
      : [];
    const hit = r ? document.elementFromPoint(r.left + 20, r.top + r.height / 2) : null;
    const v = document.querySelector(".viewport")?.getBoundingClientRect();
    return {
      toast: r ? { left: r.left, top: r.top, right: r.right, bottom: r.bottom } : null,
      onTop: !!(hit && toast?.contains(hit)),
      covered,
      viewportCentre: v ? v.left + v.width / 2 : NaN,
    };
  });
}

async function showToast(text: string) {
  await page.evaluate((text) => {
    window.__quillmerePage!.objects.toasts.toast({
      kind: "info",
      text,
      duration: 0,
      action: { label: "Try it", keep: true, run: () => (window.__toastClicked = (window.__toastClicked ?? 0) + 1) },
    });
  }, text);
  await page.locator(".toast", { hasText: text }).waitFor();
  // Placed on the next frame after the stack's size changed.
  await page.waitForTimeout(150);
}

describe.skipIf(!quillmere.path)("the toast stack around dialogs", () => {
  beforeAll(async () => {
    ({ app, page } = await startPage({ width: 1400, height: 860, stepTimeout: 15_000, logErrors: true }));
    await app.context.addInitScript(() => localStorage.setItem("page-debug", "1"));
    await page.reload({ waitUntil: "load" });
    await page.waitForFunction(() => !!window.__quillmerePage && window.__quillmereReady === true, null, {
      timeout: 120_000,
    });
  });
  afterAll(async () => {
    await app?.close();
  });

  it("over the home screen: above it, clear of its controls, and its buttons work", async () => {
    await showHome(page);
    await showToast("Over the home screen");
    const at = await placement();
    expect(at.toast).not.toBeNull();
    expect(at.onTop).toBe(true);
    expect(at.covered).toEqual([]);
    expect(at.toast!.top).toBeGreaterThanOrEqual(12);
    expect(at.toast!.bottom).toBeLessThanOrEqual(860 - 12);
    await page.locator(".toast", { hasText: "Over the home screen" }).getByRole("button", { name: "Try it" }).click();
    expect(await page.evaluate(() => window.__toastClicked)).toBe(1);
    await shotsInThemesOn(page, "toasts", "over-home");
  });

  it("goes back over the viewport once the dialog closes", async () => {
    await page.evaluate(() => window.__quillmerePage!.objects.screens.hideHome());
    await until(async () => (await page.locator("dialog:modal").count()) === 0, "the home screen closes");
    await page.locator(".toast", { hasText: "Over the home screen" }).waitFor();
    await page.waitForTimeout(150);
    const at = await placement();
    const centre = (at.toast!.left + at.toast!.right) / 2;
    expect(Math.abs(centre - at.viewportCentre)).toBeLessThan(1.5);
    expect(at.toast!.bottom).toBeGreaterThan(860 / 2);
    await shotsInThemesOn(page, "toasts", "over-viewport");
  });

  it("is placed around a dialog opened later, and shows above it", async () => {
    await page.evaluate(() => window.__quillmerePage!.objects.screens.openAbout());
    await page.locator("dialog:modal").waitFor();
    await page.waitForTimeout(200);
    const at = await placement();
    expect(at.onTop).toBe(true);
    expect(at.covered).toEqual([]);
    await page.locator(".toast").getByRole("button", { name: "Try it" }).click();
    expect(await page.evaluate(() => window.__toastClicked)).toBe(2);
    await shotsInThemesOn(page, "toasts", "over-about");
  });
});

// The lesson's cards are drawn over the toasts: the stack moves out from under them, and the
// completion card leaves the view's bottom line (its size and printer) in sight.
describe.skipIf(!quillmere.path)("the toast stack beside the lesson's cards", () => {
  const SIZES = [
    { width: 1290, height: 840 },
    { width: 1400, height: 900 },
    { width: 1600, height: 1000 },
  ];
  type Rect = { left: number; top: number; right: number; bottom: number };
  const meet = (a: Rect, b: Rect) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
  /** The shown toast's box and the lesson card's, and whether the toast is what the pointer finds. */
  const boxes = () =>
    page.evaluate(() => {
      const rect = (el: Element | null | undefined) => {
        const r = el?.getBoundingClientRect();
        return r && r.width > 0 ? { left: r.left, top: r.top, right: r.right, bottom: r.bottom } : null;
      };
      const toast = document.querySelector(".toasts .toast");
      const t = rect(toast);
      const hit = t ? document.elementFromPoint((t.left + t.right) / 2, (t.top + t.bottom) / 2) : null;
      return {
        toast: t,
        card: rect(document.querySelector(".coach-card")),
        onTop: !!(hit && toast?.contains(hit)),
        line: [...document.querySelectorAll(".viewport-bottom > *")].map(rect).filter((r) => r !== null),
      };
    });
  const toStep = (step: number) =>
    page.evaluate((step) => {
      const lessons = window.__quillmerePage!.objects.lessons;
      const lesson = lessons.store.getState().lesson!;
      lessons.store.setState({ lesson: { ...lesson, step } });
    }, step);

  beforeAll(async () => {
    ({ app, page } = await startPage({ width: 1290, height: 840, stepTimeout: 15_000, logErrors: true }));
    await app.context.addInitScript(() => localStorage.setItem("page-debug", "1"));
    await page.reload({ waitUntil: "load" });
    await page.waitForFunction(() => !!window.__quillmerePage && window.__quillmereReady === true, null, {
      timeout: 120_000,
    });
    await page.evaluate(() => window.__quillmerePage!.objects.lessons.startLesson());
    await page.getByRole("dialog", { name: "Lesson: Make a name tag" }).waitFor();
  });
  afterAll(async () => {
    await app?.close();
  });

  it("keeps an error toast out from under a step's card", async () => {
    // With no box to point at, the step points at the whole view: its card stands over the
    // view's bottom middle, where the toasts are.
    await toStep(1);
    await showToast("Couldn’t save the design: the disk is full.");
    for (const size of SIZES) {
      await page.setViewportSize(size);
      await page.waitForTimeout(300);
      const at = await boxes();
      expect(at.card, `${size.width}`).not.toBeNull();
      expect(meet(at.toast!, at.card!), `${size.width}`).toBe(false);
      expect(at.onTop, `${size.width}`).toBe(true);
      await shotsInThemesOn(page, "toasts", `lesson-step-${size.width}`);
    }
    await page.locator(".toast").getByRole("button", { name: "Dismiss" }).click();
  });

  it("leaves the toasts and the view's bottom line in sight under the completion card", async () => {
    await toStep(5);
    await page.getByRole("dialog", { name: "Lesson complete" }).waitFor();
    await showToast("Saved — Name tag.3mf");
    for (const size of SIZES) {
      await page.setViewportSize(size);
      await page.waitForTimeout(300);
      const at = await boxes();
      expect(at.card, `${size.width}`).not.toBeNull();
      expect(meet(at.toast!, at.card!), `${size.width}`).toBe(false);
      expect(at.onTop, `${size.width}`).toBe(true);
      expect(at.line.length, `${size.width}`).toBeGreaterThan(0);
      expect(
        at.line.filter((r) => meet(r, at.card!)),
        `${size.width}`,
      ).toEqual([]);
      await shotsInThemesOn(page, "toasts", `lesson-complete-${size.width}`);
    }
  });
});
