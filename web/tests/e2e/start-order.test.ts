// What the page does before it declares itself ready, through the real program on an empty data
// folder: the home screen over a new design waits neither for the view's WebGL context nor for
// the stage's module to run (the 3D library marks the window when it does); both come after
// ready, in the background. A top bar too wide for the window is folded from its first frame.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { quillmere, startLoopbackApp, type LoopbackApp } from "./loopback";

// Every WebGL context the page asks for, with the time it asked.
const RECORDER = `
  window.__contexts = [];
  const getContext = HTMLCanvasElement.prototype.getContext;
  HTMLCanvasElement.prototype.getContext = function (kind, ...rest) {
    if (String(kind).startsWith("webgl")) window.__contexts.push(performance.now());
    return getContext.call(this, kind, ...rest);
  };
  // Every frame's top bar until a while after ready: whether what it holds runs past its width
  // (its buttons then lie over each other until it folds).
  window.__barFrames = [];
  const watchBar = () => {
    const bar = document.querySelector(".topbar");
    if (bar) window.__barFrames.push({ at: performance.now(), over: bar.scrollWidth - bar.clientWidth, fold: bar.dataset.fold ?? "" });
    if (window.__barFrames.length < 400 && !(window.__readyAt && performance.now() > window.__readyAt + 3000))
      requestAnimationFrame(watchBar);
  };
  requestAnimationFrame(watchBar);
  window.__readyAt = null;
  addEventListener("quillmere:ready", () => {
    window.__readyAt ??= performance.now();
    window.__threeAtReady = "__THREE__" in window;
  });
`;

interface Seen {
  ready: number;
  contexts: number[];
  threeAtReady: boolean;
  three: boolean;
}

const seen = (page: Page) =>
  page.evaluate((): Seen => {
    const w = window as unknown as { __readyAt: number; __contexts: number[]; __threeAtReady: boolean };
    return { ready: w.__readyAt, contexts: w.__contexts, threeAtReady: w.__threeAtReady, three: "__THREE__" in window };
  });

describe.skipIf(!quillmere.path)("the page's start on an empty data folder", () => {
  let app: LoopbackApp;
  let page: Page;
  beforeAll(async () => {
    app = await startLoopbackApp();
    await app.context.addInitScript({ content: RECORDER });
    page = await app.context.newPage();
    // Narrow enough that the top bar folds.
    await page.setViewportSize({ width: 1290, height: 840 });
    await page.goto(app.url, { waitUntil: "commit" });
  });
  afterAll(async () => {
    await app?.close();
  });

  it("declares the home screen ready before it makes the view or runs its module", async () => {
    await page.waitForFunction(() => (window as { __quillmereReady?: boolean }).__quillmereReady === true, null, {
      timeout: 90_000,
    });
    await page.getByRole("dialog").filter({ hasText: "Start from a sample" }).waitFor({ timeout: 30_000 });
    const before = await seen(page);
    expect(before.contexts.filter((t) => t < before.ready)).toEqual([]);
    expect(before.threeAtReady).toBe(false);
  });

  it("makes the view in the background after ready, under the home screen", async () => {
    await page.locator(".viewport-canvas canvas").waitFor({ state: "attached", timeout: 60_000 });
    const after = await seen(page);
    expect(after.three).toBe(true);
    expect(after.contexts.length).toBeGreaterThan(0);
    expect(await page.getByRole("dialog").filter({ hasText: "Start from a sample" }).isVisible()).toBe(true);
  });

  it("folds the top bar before it draws it", async () => {
    const frames = await page.evaluate(
      () => (window as unknown as { __barFrames: { at: number; over: number; fold: string }[] }).__barFrames,
    );
    expect(frames.length).toBeGreaterThan(0);
    expect(frames.at(-1)!.fold).not.toBe("");
    expect(frames.filter((f) => f.over > 1)).toEqual([]);
  });
});
