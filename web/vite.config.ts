import { availableParallelism } from "node:os";
import { resolve } from "node:path";
import type { Plugin } from "vite";
import { defineConfig } from "vitest/config";
import { noticesPlugin } from "./scripts/notices";

const web = import.meta.dirname;
const photoRenders = ["tests/e2e/photo.test.ts", "tests/browser/photo.test.ts"];

// The stage's module (the 3D view with the 3D library) is imported only when the page wants it,
// but fetched and compiled from the start: the entry page links it for preloading, which does
// not run it, so a design's view does not wait for it and a home screen does not pay for it.
function preloadStage(): Plugin {
  return {
    name: "preload-stage",
    apply: "build",
    transformIndexHtml: {
      order: "post",
      handler(html, context) {
        const chunk = Object.values(context.bundle ?? {}).find((c) => c.type === "chunk" && c.name === "Stage");
        if (!chunk || chunk.type !== "chunk") return html;
        const styles = [...(chunk.viteMetadata?.importedCss ?? [])];
        return {
          html,
          tags: [
            {
              tag: "link",
              attrs: { rel: "modulepreload", crossorigin: true, href: `/${chunk.fileName}` },
              injectTo: "head",
            },
            ...styles.map((file) => ({
              tag: "link",
              attrs: { rel: "preload", as: "style", href: `/${file}` },
              injectTo: "head" as const,
            })),
          ],
        };
      },
    },
  };
}

// JSX is compiled by esbuild with React's automatic runtime; the page needs no plugin.
export default defineConfig({
  base: "/",
  esbuild: { jsx: "automatic" },
  plugins: [noticesPlugin(web), preloadStage()],
  build: {
    outDir: "dist",
    emptyOutDir: true,
    // The web view is a current engine; no legacy syntax is needed.
    target: "es2022",
    assetsInlineLimit: 0,
    // The page comes from the program's embedded table, not over a network: one script with the
    // renderer (about 1 MB) starts sooner than a chain of split ones.
    chunkSizeWarningLimit: 1600,
    rollupOptions: {
      // The two modules that later screens load on demand are built (and embedded) now, each
      // as a chunk of its own that pulls in nothing of the rest of the page.
      // Keep their exports: nothing imports them yet, and the page reads them when it loads them.
      preserveEntrySignatures: "exports-only",
      input: {
        index: resolve(web, "index.html"),
        reveal: resolve(web, "src/viewport/reveal.ts"),
        "THIRD-PARTY-NOTICES": resolve(web, "src/about/third-party-notices.ts"),
      },
    },
  },
  // The model worker is a module script of its own that imports three-mesh-bvh.
  worker: { format: "es" },
  server: { host: "127.0.0.1", port: 1420, strictPort: true },
  test: {
    environment: "node",
    reporters: ["default", "./tests/summary-reporter.ts"],
    // A poll waits for a state the browser or the back end reaches; on a loaded machine that can
    // take longer than the one second a poll is given by default.
    expect: { poll: { timeout: 20_000 } },
    // Each browser test file runs Chromium with software WebGL and the real program, and each
    // takes several cores: with a file on every core the pages stopped producing frames and
    // clicks timed out waiting for their targets to hold still.
    maxWorkers: Math.max(2, Math.ceil(availableParallelism() / 2)),
    // The two path-traced renders run in software GL and take every core they are given: among
    // the other browser tests a 25 s render took over three minutes. They run after the rest.
    projects: [
      {
        extends: true,
        test: {
          name: "page",
          include: ["src/**/*.test.ts", "src/**/*.test.tsx", "tests/**/*.test.ts"],
          exclude: [...photoRenders, "tests/e2e/**", "**/node_modules/**"],
          sequence: { groupOrder: 0 },
        },
      },
      // Each step of a test against the real program waits for its own state (a poll, a locator);
      // the test's own limit only stops a hang. Under a loaded CI machine a drag test that takes
      // 15 s when idle took over 60, so one generous limit replaces the per-test guesses.
      {
        extends: true,
        test: {
          name: "e2e",
          include: ["tests/e2e/**/*.test.ts"],
          exclude: [...photoRenders, "**/node_modules/**"],
          testTimeout: 240_000,
          hookTimeout: 240_000,
          sequence: { groupOrder: 0 },
        },
      },
      {
        extends: true,
        test: {
          name: "renders",
          include: photoRenders,
          testTimeout: 240_000,
          hookTimeout: 240_000,
          sequence: { groupOrder: 1 },
        },
      },
    ],
  },
});
