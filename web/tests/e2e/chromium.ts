// Debian's Chromium, started headless for the page's browser tests through playwright-core,
// which never downloads a browser of its own. Shared by every browser test.
import { chromium, type Browser } from "playwright-core";

export const CHROMIUM = "/usr/bin/chromium";

const FLAGS = [
  "--no-sandbox",
  "--disable-gpu",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  "--no-first-run",
];

// Software WebGL (SwiftShader) in place of no GPU at all, for the viewport checks.
const WEBGL_FLAGS = ["--use-angle=swiftshader", "--enable-unsafe-swiftshader", "--ignore-gpu-blocklist"];

export interface ChromiumOptions {
  /** Start Chromium with its software WebGL (SwiftShader). */
  webgl?: boolean;
  /** More command-line switches, for a benchmark's own needs. */
  flags?: string[];
}

export function launchChromium(options: ChromiumOptions = {}): Promise<Browser> {
  const args = [
    ...(options.webgl ? [...FLAGS.filter((f) => f !== "--disable-gpu"), ...WEBGL_FLAGS] : FLAGS),
    ...(options.flags ?? []),
  ];
  return chromium.launch({ executablePath: CHROMIUM, headless: true, args });
}
