// The page's search, recipe check and id-making in Chromium, on the real page built into the
// program, against the answers fixed in tests/engines/cases.json. The real window's test asks
// the same table of WebKitGTK, so that the two engines agree through the one table.
import { readFile } from "node:fs/promises";
import { resolve } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { PageHook } from "../../src/shell/debug-hook";
import { quillmere, startLoopbackApp, type LoopbackApp } from "./loopback";

declare global {
  interface Window {
    __quillmerePage?: PageHook;
  }
}

interface EngineCase {
  name: string;
  script: string;
  want: unknown;
}

let app: LoopbackApp;
let page: Page;
let cases: EngineCase[];

describe.skipIf(!quillmere.path)("the page's recipe answers in Chromium", () => {
  beforeAll(async () => {
    cases = JSON.parse(await readFile(resolve(import.meta.dirname, "../engines/cases.json"), "utf8")) as EngineCase[];
    app = await startLoopbackApp();
    await app.context.addInitScript(() => localStorage.setItem("page-debug", "1"));
    page = await app.openPage();
    await page.waitForFunction(() => !!window.__quillmerePage, null, { timeout: 120_000 });
  });
  afterAll(async () => {
    await app?.close();
  });

  it("answers every case of the table as it is fixed", async () => {
    const got: Record<string, unknown> = {};
    const want: Record<string, unknown> = {};
    for (const c of cases) {
      // Each case is the body of a function of `lib`, the page's own recipe functions.
      got[c.name] = await page.evaluate(`(() => { const lib = window.__quillmerePage.lib; ${c.script} })()`);
      want[c.name] = c.want;
    }
    expect(got).toEqual(want);
  });
});
