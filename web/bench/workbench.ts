// What the workbench benchmarks share: the 500,000-triangle document that `bench:model` times,
// a design whose saved model is that document, and the program serving the page over its
// loopback host with software WebGL.
import { createServer, request as httpRequest, type Server } from "node:http";
import { join, normalize } from "node:path";
import { readFile, writeFile } from "node:fs/promises";
import { encodeModel } from "../src/model/encode";
import { NO_ENTRY } from "../src/model/types";
import { torus } from "../src/testing/models";
import type { BrowserContext, Page } from "playwright-core";
import { hostBuiltPage, type PageHost } from "../tests/browser/serve";
import { mimeOf, startLoopbackApp, type LoopbackApp } from "../tests/e2e/loopback";
import { writeSample } from "../tests/e2e/sample";

export const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// Every vertex with six neighbours, as on most printed surfaces (a sphere's poles would weld a
// thousand corners into one vertex and measure that instead).
export function largeDocument(): { bytes: Uint8Array; triangles: number } {
  const mesh = torus(500, 500);
  const positions = new Float32Array(mesh.positions);
  const indices = new Uint32Array(mesh.indices);
  const triangles = indices.length / 3;
  const bytes = encodeModel({
    palette: [{ id: "main", name: "Main", color: "#D28F61" }],
    objects: [{ name: "Model" }],
    features: [],
    regions: [{ object: 0, filament: 0, positions, indices, features: new Uint16Array(triangles).fill(NO_ENTRY) }],
  });
  return { bytes, triangles };
}

/** A sample design laid out as the store keeps it, its saved model replaced by `bytes`. */
export async function writeLargeDesign(dataDir: string, bytes: Uint8Array) {
  const id = "00000000-0000-4000-8000-000000000500";
  await writeSample(dataDir, id);
  const project = JSON.parse(await readFile(join(dataDir, "projects", id, "project.json"), "utf8")) as {
    revisions: string[];
  };
  await writeFile(join(dataDir, "projects", id, "revisions", project.revisions[0], "model.bin"), bytes);
}

/** The program on a data folder holding the large design (or an empty one), WebGL on. */
export function startWorkbench(bytes: Uint8Array | null): Promise<LoopbackApp> {
  return startLoopbackApp({
    webgl: true,
    prepare: bytes ? (dataDir) => writeLargeDesign(dataDir, bytes) : undefined,
  });
}

export interface StageHarness {
  host: PageHost;
  page: Page;
  /** Calls the harness page's `stageHarness[name](...args)`. */
  call<T>(name: string, ...args: unknown[]): Promise<T>;
}

/** The stage harness page alone, built and served, with `bytes` answered at /bench.bin. */
export async function openStageHarness(bytes: Uint8Array): Promise<StageHarness> {
  const host = await hostBuiltPage({ page: "tests/stage/index.html", webgl: true });
  try {
    const page = await host.browser.newPage();
    await page.route("**/bench.bin", (route) =>
      route.fulfill({ body: Buffer.from(bytes), contentType: "application/octet-stream" }),
    );
    await page.goto(`${host.url}tests/stage/index.html`);
    await page.waitForFunction(() => "stageHarness" in window);
    const call = <T>(name: string, ...args: unknown[]) =>
      page.evaluate(
        ([n, list]) =>
          (window as unknown as Record<string, Record<string, (...a: unknown[]) => unknown>>).stageHarness[n as string](
            ...(list as unknown[]),
          ),
        [name, args] as const,
      ) as Promise<T>;
    return { host, page, call };
  } catch (error) {
    await host.close();
    throw error;
  }
}

/** A browser context on the program's page, the address to open it at, and what to stop after. */
export interface DirectPage {
  context: BrowserContext;
  url: string;
  close(): Promise<void>;
}

/**
 * A context on the program's own page with nothing in between: the key goes on every request as
 * a header instead of through a route, whose round trips through this process would be timed
 * with the page. With QM_PAGE_DIST, a small server in this process serves that folder's files
 * and hands everything under /.quillmere/ on to the program: under a route Chromium fails the
 * loads of workers that workers start (the model worker's helpers), so the model would be timed
 * as prepared without them.
 */
export async function directContext(app: LoopbackApp): Promise<DirectPage> {
  const dir = process.env.QM_PAGE_DIST;
  if (!dir) {
    const context = await app.browser.newContext({ extraHTTPHeaders: { Authorization: `Bearer ${app.key}` } });
    await context.addInitScript({ content: app.bridge });
    return { context, url: app.url, close: () => context.close() };
  }
  const program = new URL(app.url);
  const server: Server = createServer((request, response) => {
    const path = decodeURIComponent(new URL(request.url ?? "/", program).pathname);
    if (path.startsWith("/.quillmere/")) {
      const headers = { ...request.headers, host: program.host, authorization: `Bearer ${app.key}` };
      if (headers.origin) headers.origin = program.origin;
      const onward = httpRequest(
        { host: program.hostname, port: program.port, path: request.url, method: request.method, headers },
        (answer) => {
          response.writeHead(answer.statusCode ?? 502, answer.headers);
          answer.pipe(response);
        },
      );
      onward.on("error", () => response.destroy());
      response.on("close", () => onward.destroy());
      request.pipe(onward);
      return;
    }
    const file = normalize(join(dir, path === "/" ? "index.html" : path));
    const send = (name: string) =>
      readFile(name).then((body) => {
        response.writeHead(200, { "content-type": mimeOf(name) });
        response.end(body);
      });
    (file.startsWith(normalize(dir)) ? send(file) : Promise.reject(new Error("outside")))
      .catch(() => send(join(dir, "index.html")))
      .catch(() => {
        response.writeHead(404);
        response.end();
      });
  });
  await new Promise<void>((ready) => server.listen(0, "127.0.0.1", ready));
  const address = server.address();
  const url = `http://127.0.0.1:${typeof address === "object" && address ? address.port : 0}/`;
  const context = await app.browser.newContext();
  await context.addInitScript({ content: app.bridge.replaceAll(app.url, url) });
  return {
    context,
    url,
    async close() {
      await context.close();
      server.closeAllConnections();
      await new Promise((done) => server.close(done));
    },
  };
}

