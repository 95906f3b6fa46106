// The update notice in each of its states and a stack of three toasts, drawn by Chromium on page
// objects over a fake shell. With QM_SCREENSHOTS set to a folder, each is photographed there in
// both themes.
import { mkdir } from "node:fs/promises";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { ToastOptions } from "../../src/workbench/toasts";
import type { UpdateState } from "../../src/workbench/updates";
import { hostBuiltPage, type PageHost } from "./serve";

let host: PageHost;
let page: Page;

beforeAll(async () => {
  host = await hostBuiltPage({ page: "tests/shell/index.html" });
  page = await host.browser.newPage({ viewport: { width: 900, height: 560 } });
  await page.goto(`${host.url}tests/shell/index.html`);
  await page.waitForFunction(() => "shellHarness" in window);
}, 120_000);

afterAll(async () => {
  await host?.close();
});

const call = (name: string, ...args: unknown[]) =>
  page.evaluate(
    ([n, list]) =>
      (window as unknown as Record<string, Record<string, (...a: unknown[]) => unknown>>).shellHarness[n as string](
        ...(list as unknown[]),
      ),
    [name, args] as const,
  );

// name, state, blocker, the notice's text, its buttons
const UPDATE_STATES: [string, Partial<UpdateState>, string | null, string, string[]][] = [
  ["offered", {}, null, "Quillmere 1.3.0 is available.", ["Update and restart", "What’s new", "Later"]],
  [
    "blocked",
    { waiting: true },
    "Quillmere is still importing “bracket.stl”. Update when it's done, or stop it first.",
    "Quillmere is still importing “bracket.stl”. Update when it's done, or stop it first.",
    ["Update and restart", "What’s new", "Later"],
  ],
  [
    "failed",
    { failed: "The update could not be downloaded: the connection was lost." },
    null,
    "The update could not be downloaded: the connection was lost.",
    ["Try again", "What’s new", "Later"],
  ],
  ["starting", { phase: "downloading" }, null, "Downloading Quillmere 1.3.0…", []],
  [
    "progress",
    { phase: "downloading", progress: { downloaded: 12_000_000, total: 40_000_000 } },
    null,
    "Downloading Quillmere 1.3.0… 30%",
    [],
  ],
  [
    "unknown-size",
    { phase: "downloading", progress: { downloaded: 12_000_000, total: null } },
    null,
    "Downloading Quillmere 1.3.0… 11 MB",
    [],
  ],
  [
    "installing",
    { phase: "downloading", progress: { downloaded: 40_000_000, total: 40_000_000 } },
    null,
    "Installing Quillmere 1.3.0: it restarts in a moment.",
    [],
  ],
];

const TOASTS: ToastOptions[] = [
  { kind: "success", text: "“Box with lid” is ready." },
  { kind: "warning", text: "The model is larger than the printer’s bed." },
  {
    kind: "error",
    text: "The design could not be deleted: it no longer exists.",
    action: { label: "Retry" } as never,
  },
];

describe("the update notice and the toasts in Chromium", () => {
  const folder = process.env.QM_SCREENSHOTS;

  it("draws each update state with its text and buttons", async () => {
    if (folder) await mkdir(folder, { recursive: true });
    for (const [name, state, blocker, text, buttons] of UPDATE_STATES) {
      await call("update", state, blocker);
      const notice = page.locator(".update-notice");
      expect(await notice.locator(".update-text").textContent(), name).toBe(text);
      expect(await notice.getByRole("button").allTextContents(), name).toEqual(buttons);
      for (const theme of ["light", "dark"]) {
        await call("theme", theme);
        if (folder)
          await page.locator(".update-shot").screenshot({ path: join(folder, `update-${name}-${theme}.png`) });
      }
      await call("theme", "light");
    }
  });

  it("stacks three toasts, the error announced as an alert", async () => {
    await call("update", { later: "1.3.0" });
    for (const toast of TOASTS) await call("toast", toast);
    expect(await page.locator(".toasts .toast").allTextContents()).toHaveLength(3);
    expect(await page.getByRole("alert").locator(".toast-text").textContent()).toBe(TOASTS[2].text);
    for (const theme of ["light", "dark"]) {
      await call("theme", theme);
      if (folder) await page.screenshot({ path: join(folder, `toasts-${theme}.png`) });
    }
  });
});
