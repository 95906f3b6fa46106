// Builds the page into a temporary folder, serves it on the loopback address and starts Debian's
// Chromium on it; the browser tests drive it through playwright-core, which never downloads a
// browser of its own.
import { createServer, type Server } from "node:http";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { extname, join, normalize, resolve } from "node:path";
import type { Browser } from "playwright-core";
import { build } from "vite";
import { launchChromium } from "../e2e/chromium";

const TYPES: Record<string, string> = {
  ".html": "text/html",
  ".js": "text/javascript",
  ".css": "text/css",
  ".svg": "image/svg+xml",
  ".webp": "image/webp",
  ".png": "image/png",
};

export interface PageHost {
  url: string;
  browser: Browser;
  close(): Promise<void>;
}

export interface HostOptions {
  /** The page to build instead of the application's, relative to web/ (a test-only page). */
  page?: string;
  /** Start Chromium with its software WebGL (SwiftShader), for the viewport checks. */
  webgl?: boolean;
  /** More Chromium switches. */
  flags?: string[];
  /**
   * Build with React's production code, as the shipped page is built. A build started from a
   * test or a benchmark runner otherwise takes the runner's NODE_ENV ("test", "development"),
   * and with it React's development code, several times slower to mount.
   */
  production?: boolean;
}

export async function hostBuiltPage(options: HostOptions = {}): Promise<PageHost> {
  const out = await mkdtemp(join(tmpdir(), "quillmere-page-"));
  const root = resolve(import.meta.dirname, "../..");
  const nodeEnv = process.env.NODE_ENV;
  if (options.production) process.env.NODE_ENV = "production";
  try {
    await build({
      root,
      logLevel: "silent",
      build: {
        outDir: out,
        emptyOutDir: true,
        ...(options.page ? { rollupOptions: { input: resolve(root, options.page) } } : {}),
      },
    });
  } finally {
    if (nodeEnv === undefined) delete process.env.NODE_ENV;
    else process.env.NODE_ENV = nodeEnv;
  }
  const server: Server = createServer(async (request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url ?? "/", "http://127.0.0.1").pathname));
    const file = join(out, path === "/" ? "index.html" : path);
    try {
      if (!file.startsWith(out)) throw new Error("outside");
      const body = await readFile(file);
      response.writeHead(200, { "content-type": TYPES[extname(file)] ?? "application/octet-stream" });
      response.end(body);
    } catch {
      response.writeHead(404);
      response.end();
    }
  });
  await new Promise<void>((ready) => server.listen(0, "127.0.0.1", ready));
  const address = server.address();
  const port = typeof address === "object" && address ? address.port : 0;
  const browser = await launchChromium({ webgl: options.webgl ?? false, flags: options.flags });
  return {
    url: `http://127.0.0.1:${port}/`,
    browser,
    async close() {
      await browser.close();
      await new Promise((done) => server.close(done));
      await rm(out, { recursive: true, force: true });
    },
  };
}
