// The real program with its real back end, serving the page it embeds over its loopback HTTP
// host (test builds only, `--loopback-http FILE`), and Chromium pages wired to it as the window
// wires its web view: the host's bridge runs before the page's scripts, and every request
// carries the host's key.
import { spawn, type ChildProcess } from "node:child_process";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { builtProgram } from "../built";
import { launchChromium } from "./chromium";

/** The test build's program, or null (with the reason in `missingProgram`) when it is not built. */
export const quillmere = builtProgram("QM_QUILLMERE", "src/quillmere");

export interface LoopbackApp {
  /** "http://127.0.0.1:PORT/" */
  url: string;
  key: string;
  /** The program's data folder (QUILLMERE_DATA_DIR). */
  dataDir: string;
  /** The file the program wrote its address and key to. */
  infoPath: string;
  /** The bridge script the host serves, as the page gets it. */
  bridge: string;
  browser: Browser;
  /** A context whose requests carry the key and whose pages get the bridge first. */
  context: BrowserContext;
  /** A page of that context on the host's entry page, loaded. */
  openPage(path?: string): Promise<Page>;
  /** What the program wrote on its error stream so far. */
  stderr(): string;
  close(): Promise<void>;
}

async function waitForFile(path: string, program: ChildProcess, log: () => string): Promise<string> {
  for (let i = 0; i < 600; i++) {
    if (program.exitCode !== null) throw new Error(`quillmere exited (${program.exitCode}): ${log()}`);
    try {
      return await readFile(path, "utf8");
    } catch {
      await new Promise((r) => setTimeout(r, 50));
    }
  }
  throw new Error(`quillmere did not write ${path}: ${log()}`);
}

export interface LoopbackOptions {
  /** Called with the data folder before the program starts, to lay out fixtures. */
  prepare?: (dataDir: string) => Promise<void>;
  /** More arguments of the program, such as `--dialog-answers FILE`. */
  args?: string[];
  /** More environment of the program over this process's own, such as `QUILLMERE_BAMBU_STUDIO`. */
  env?: Record<string, string>;
  /** A built page folder to serve instead of the program's embedded page (else QM_PAGE_DIST). */
  pageDir?: string;
  /** Start Chromium with its software WebGL (SwiftShader), for the viewport's benchmarks. */
  webgl?: boolean;
}

const MIME: Record<string, string> = {
  ".html": "text/html",
  ".js": "text/javascript",
  ".css": "text/css",
  ".json": "application/json",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".webp": "image/webp",
  ".woff2": "font/woff2",
  ".wasm": "application/wasm",
  ".txt": "text/plain",
};
/** The content type the page's files are served with. */
export const mimeOf = (file: string) => MIME[/\.[^./]+$/.exec(file)?.[0] ?? ""] ?? "application/octet-stream";

export async function startLoopbackApp(options: LoopbackOptions = {}): Promise<LoopbackApp> {
  if (!quillmere.path) throw new Error(quillmere.missing);
  const base = await mkdtemp(join(tmpdir(), "quillmere-loopback-"));
  const dataDir = join(base, "data");
  const infoPath = join(base, "loopback.json");
  await options.prepare?.(dataDir);
  const env: NodeJS.ProcessEnv = { ...process.env, ...options.env, QUILLMERE_DATA_DIR: dataDir };
  delete env.TINKERLOOM_DATA_DIR;
  // Standard input stays open: its end stops the program, also when this process dies.
  const program = spawn(quillmere.path, ["--loopback-http", infoPath, ...(options.args ?? [])], {
    env,
    stdio: ["pipe", "ignore", "pipe"],
  });
  let log = "";
  program.stderr!.on("data", (chunk: Buffer) => (log += chunk.toString()));
  const stopProgram = async () => {
    if (program.exitCode !== null) return;
    const exited = new Promise((done) => program.once("exit", done));
    program.stdin!.end();
    await exited;
  };

  let browser: Browser | null = null;
  try {
    const info = JSON.parse(await waitForFile(infoPath, program, () => log)) as { url: string; key: string };
    const authorization = { Authorization: `Bearer ${info.key}` };
    const bridgeReply = await fetch(`${info.url}.quillmere/bridge.js`, { headers: authorization });
    if (!bridgeReply.ok) throw new Error(`the bridge could not be read: ${bridgeReply.status}`);
    const bridge = await bridgeReply.text();
    browser = await launchChromium({ webgl: options.webgl ?? false });
    // The key goes on the page's own loads (the document, its scripts, styles and workers),
    // which the window's custom scheme serves without one; the bridge sends it with commands
    // and events itself, and a request that carries a key of its own keeps it.
    const context = await browser.newContext();
    const pageDir = options.pageDir ?? process.env.QM_PAGE_DIST ?? null;
    await context.route(`${info.url}**`, async (route) => {
      // With a page folder, the page's own files come from there (a page built from this tree
      // against a program built earlier); the host still answers everything under /.quillmere/.
      const path = new URL(route.request().url()).pathname;
      if (pageDir && !path.startsWith("/.quillmere/")) {
        const file = join(pageDir, path === "/" ? "index.html" : decodeURIComponent(path));
        if (file.startsWith(pageDir)) {
          try {
            return await route.fulfill({ body: await readFile(file), contentType: mimeOf(file) });
          } catch {
            return await route.fulfill({ body: await readFile(join(pageDir, "index.html")), contentType: "text/html" });
          }
        }
      }
      const headers = route.request().headers();
      if (!("authorization" in headers)) headers.authorization = authorization.Authorization;
      return route.continue({ headers });
    });
    await context.addInitScript({ content: bridge });
    const opened = browser;
    return {
      url: info.url,
      key: info.key,
      dataDir,
      infoPath,
      bridge,
      browser: opened,
      context,
      async openPage(path = "/") {
        const page = await context.newPage();
        await page.goto(new URL(path, info.url).href, { waitUntil: "load" });
        return page;
      },
      stderr: () => log,
      async close() {
        await opened.close();
        await stopProgram();
        await rm(base, { recursive: true, force: true });
      },
    };
  } catch (error) {
    await browser?.close();
    await stopProgram();
    await rm(base, { recursive: true, force: true });
    throw error;
  }
}
