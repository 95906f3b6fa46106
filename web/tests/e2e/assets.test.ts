// The page's pictures and on-demand modules as the program serves them, loaded by the real page
// in Chromium under the page's policy: every illustration decodes at twice its display size,
// `reveal` asks the viewport through its window event, and the notices module's text arrives.
import { readdirSync } from "node:fs";
import { dirname, join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { ILLUSTRATIONS } from "../../src/brand/illustrations";
import { builtProgram } from "../built";
import { quillmere, startLoopbackApp, type LoopbackApp } from "./loopback";

const dist = builtProgram("QM_WEB_DIST_INDEX", "src/config/web-dist/index.html");

describe.skipIf(!quillmere.path || !dist.path)("the page's assets under its policy", () => {
  let app: LoopbackApp;
  let page: Page;
  const violations: string[] = [];
  const built = dist.path ? readdirSync(join(dirname(dist.path), "assets")) : [];
  const named = (name: string, extension: string) =>
    built.filter(
      (f) => f.startsWith(`${name}-`) && f.length === name.length + 9 + extension.length && f.endsWith(extension),
    );

  beforeAll(async () => {
    app = await startLoopbackApp();
    page = await app.context.newPage();
    await page.goto(app.url, { waitUntil: "load" });
    await page.evaluate(() =>
      document.addEventListener("securitypolicyviolation", (e) =>
        ((window as unknown as { __violations: string[] }).__violations ??= []).push(
          `${e.violatedDirective} ${e.blockedURI}`,
        ),
      ),
    );
  });
  afterAll(async () => {
    if (page)
      violations.push(
        ...((await page.evaluate(() => (window as unknown as { __violations?: string[] }).__violations)) ?? []),
      );
    await app?.close();
    expect(violations).toEqual([]);
  });

  it("serves all eleven illustrations, each decoding at twice its display size", { timeout: 30_000 }, async () => {
    const pictures = Object.values(ILLUSTRATIONS).flatMap((e) => [
      { src: e.light, width: e.width, height: e.height },
      ...("dark" in e && e.dark ? [{ src: e.dark, width: e.width, height: e.height }] : []),
    ]);
    expect(pictures).toHaveLength(11);
    // The module's URLs point at files of this build (the test imports the sources directly).
    const files = pictures.map((p) =>
      p.src
        .split("/")
        .pop()!
        .replace(/\.webp$/, ""),
    );
    const keys = files.map((f) => named(f, ".webp"));
    expect(keys.every((k) => k.length === 1)).toBe(true);
    const sizes = await page.evaluate(
      (srcs) =>
        Promise.all(
          srcs.map(
            (src) =>
              new Promise<[number, number]>((done, fail) => {
                const img = new Image();
                img.onload = () => done([img.naturalWidth, img.naturalHeight]);
                img.onerror = () => fail(new Error(`${src} did not load`));
                img.src = src;
              }),
          ),
        ),
      keys.map((k) => `/assets/${k[0]}`),
    );
    expect(sizes).toEqual(pictures.map((p) => [p.width * 2, p.height * 2]));
  });

  it("loads reveal on demand: it asks the viewport to frame the paths with a pulse", { timeout: 30_000 }, async () => {
    const [file] = named("reveal", ".js");
    expect(file).toBeDefined();
    // A string, so that the test runner leaves the page's own dynamic import alone.
    const heard = await page.evaluate(`(async () => {
      const seen = new Promise((done) =>
        window.addEventListener("quillmere:reveal", (e) => done(e.detail), { once: true }));
      (await import("/assets/${file}")).reveal(["lid", "box/handle"]);
      return seen;
    })()`);
    expect(heard).toEqual({ paths: ["lid", "box/handle"], pulse: true });
  });

  it("loads the notices on demand as one Markdown text", { timeout: 30_000 }, async () => {
    const [file] = named("THIRD-PARTY-NOTICES", ".js");
    expect(file).toBeDefined();
    const text = await page.evaluate<string>(`import("/assets/${file}").then((m) => m.default)`);
    expect(text.startsWith("# Third-party notices\n")).toBe(true);
    for (const name of ["### react 19.3.1", "### three 0.181.2", "### WebKitGTK", "### fmt", "## Trademarks"])
      expect(text).toContain(name);
  });
});
