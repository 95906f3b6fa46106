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
  /** Draws the page's text in this font family instead of its own stack's first match. */
  font?: string;
}

/** The family the real window draws the page in: WebKitGTK finds none of the stack's families
 * before its "DejaVu Sans", which is wider than the family Chromium picks. */
export const REAL_WINDOW_FONT = '"DejaVu Sans", sans-serif';

/** The program started and a page of it loaded; the program is stopped again if the page fails. */
export async function startPage(options: PageOptions): Promise<{ app: LoopbackApp; page: Page }> {
  const app = await startLoopbackApp(options);
  try {
    if (options.viewportDebug) await app.context.addInitScript(() => localStorage.setItem("viewport-debug", "1"));
    // Through the root's style object, which the page's security policy lets a script set, as
    // soon as the root exists (before the page's own scripts run).
    if (options.font)
      await app.context.addInitScript((font) => {
        const set = (root: HTMLElement) => {
          for (const name of ["--font-ui", "--font-display"]) root.style.setProperty(name, font);
        };
        if (document.documentElement) return set(document.documentElement);
        const watch = new MutationObserver(() => {
          if (!document.documentElement) return;
          watch.disconnect();
          set(document.documentElement);
        });
        watch.observe(document, { childList: true });
      }, options.font);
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
