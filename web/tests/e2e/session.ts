// The start of the page tests of the real program: the program behind its loopback host and one
// page of it, at the size and with the settings a test asks for; and the wait those tests share.
import type { Page } from "playwright-core";
import { startLoopbackApp, type LoopbackApp, type LoopbackOptions } from "./loopback";

export interface PageOptions extends LoopbackOptions {
  /** The page's size in CSS pixels, set before it loads. */
  width: number;
  height: number;
  /** Turns on the stage's debug hook ("viewport-debug"), which projects model points to the page. */
  viewportDebug?: boolean;
  /** How long a step waits by default (Playwright's own default when absent). */
  stepTimeout?: number;
  /** Prints the page's uncaught errors on this process's error stream. */
  logErrors?: boolean;
  colorScheme?: "light" | "dark";
}

/** The program started and a page of it loaded; the program is stopped again if the page fails. */
export async function startPage(options: PageOptions): Promise<{ app: LoopbackApp; page: Page }> {
  const app = await startLoopbackApp(options);
  try {
    if (options.viewportDebug) await app.context.addInitScript(() => localStorage.setItem("viewport-debug", "1"));
    const page = await app.context.newPage();
    if (options.colorScheme) await page.emulateMedia({ colorScheme: options.colorScheme });
    await page.setViewportSize({ width: options.width, height: options.height });
    if (options.stepTimeout !== undefined) page.setDefaultTimeout(options.stepTimeout);
    if (options.logErrors) page.on("pageerror", (e) => console.error("page:", e.stack));
    await page.goto(app.url, { waitUntil: "load" });
    return { app, page };
  } catch (error) {
    await app.close();
    throw error;
  }
}

/** Asks `check` every 100 ms until it holds, and fails naming `what` after `ms`. */
export async function until(check: () => Promise<boolean>, what: string, ms = 30_000) {
  const end = Date.now() + ms;
  while (!(await check())) {
    if (Date.now() > end) throw new Error(`timed out waiting until ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}
