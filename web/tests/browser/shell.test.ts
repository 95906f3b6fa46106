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

interface Folded {
  fold: string;
  overflowing: boolean;
  nameCut: boolean;
  button: number;
  /** What the palette button reads. */
  palette: string;
}

describe("the top bar's folds with the shell's styles alone", () => {
  // As the page loads, the bar folds before the viewport's code and styles arrive. Each fold has
  // to narrow the bar with the shell's own styles: a fold that changes nothing is followed at
  // once by the next, and a fold is undone only once the bar grows wider than when it was taken.
  it("takes each fold in turn as the bar narrows, and fits unless it has folded all", async () => {
    await page.setViewportSize({ width: 2800, height: 600 });
    const seen: string[] = [];
    for (let width = 2700; width >= 500; width -= 40) {
      const { fold, overflowing, palette } = (await call("topBar", width)) as Folded;
      if (seen.at(-1) !== fold) seen.push(fold);
      if (fold !== "settings precision end") expect(overflowing, `${width} px, folded "${fold}"`).toBe(false);
      // The palette's placeholder is the first thing to shorten.
      expect(palette, `${width} px, folded "${fold}"`).toBe(fold === "" ? "Search or run a command…" : "Search…");
    }
    expect(seen).toEqual(["", "settings", "settings precision", "settings precision end"]);
  }, 60_000);

  it("folds rather than cut a long design name down in a button under 200 px, but for the last fold", async () => {
    const name = "Phone stand with a cable slot and a wide foot, second try";
    const seen = new Set<string>();
    for (let width = 2700; width >= 500; width -= 40) {
      const { fold, nameCut, button } = (await call("topBar", width, name)) as Folded;
      seen.add(fold);
      // The name may give way once only the last fold is left.
      if (fold === "" || fold === "settings")
        expect(nameCut && button < 200, `${width} px, folded "${fold}", the button ${button} px`).toBe(false);
    }
    expect([...seen]).toEqual(["", "settings", "settings precision", "settings precision end"]);
  }, 60_000);
});
