// One edit through the whole stack: the page's command client and edit pipeline in Chromium,
// over the loopback host, against the real back end. A sample design is opened, a dimension is
// dragged (a live edit: the preview generation arrives, then its model), and the edit is
// committed as a new revision. The edit steps skip, saying so, while the back end answers that
// previews or edits are not available yet.
import { randomUUID } from "node:crypto";
import { resolve } from "node:path";
import type { Page } from "playwright-core";
import { build } from "vite";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Recipe } from "../../src/recipe/types";
import type { Flow } from "./flow-page";
import { quillmere, startLoopbackApp, type LoopbackApp } from "./loopback";
import { sampleBuilder, writeSample } from "./sample";

declare global {
  interface Window {
    __quillmereFlow?: { start(): Flow };
    flow?: Flow;
  }
}

/** The test page's bundle of the page's client and pipeline (flow-page.ts), as one script. */
async function flowScript(): Promise<string> {
  const root = resolve(import.meta.dirname, "../..");
  const result = await build({
    root,
    configFile: false,
    logLevel: "silent",
    define: { "process.env.NODE_ENV": '"production"' },
    build: {
      write: false,
      minify: false,
      lib: { entry: resolve(import.meta.dirname, "flow-page.ts"), formats: ["iife"], name: "quillmereFlowPage" },
    },
  });
  const outputs = Array.isArray(result) ? result : [result];
  return (outputs[0] as { output: { code: string }[] }).output[0]!.code;
}

const UNAVAILABLE = ["Previews aren't available yet.", "Editing designs isn't available yet."];

describe.skipIf(!quillmere.path || !sampleBuilder.path)(
  "an edit of a sample design, from the page to the store",
  () => {
    const sampleId = randomUUID();
    let app: LoopbackApp;
    let page: Page;
    // Whether the back end answers each edit command (rather than saying it is not built yet).
    const answers = { preview_edit: false, commit_edit: false };

    beforeAll(async () => {
      app = await startLoopbackApp({ prepare: (dataDir) => writeSample(dataDir, sampleId) });
      await app.context.addInitScript({ content: await flowScript() });
      page = await app.openPage();
      const unavailable = await page.evaluate(async (sentences) => {
        const shell = window.__quillmereShell!;
        // A design that does not exist: a built command refuses it, changing nothing.
        const nowhere = { id: "00000000-0000-4000-8000-000000000000", epoch: 0, changes: null, recipe: null };
        const probe = (name: string, args: object) =>
          shell.invoke(name, { ...nowhere, ...args }).then(
            () => false,
            (e: unknown) => sentences.includes(String(e)),
          );
        return {
          preview_edit: await probe("preview_edit", { generation: 1 }),
          commit_edit: await probe("commit_edit", { label: "Probe", coalesce: null }),
        };
      }, UNAVAILABLE);
      answers.preview_edit = !unavailable.preview_edit;
      answers.commit_edit = !unavailable.commit_edit;
    }, 120_000);
    afterAll(async () => {
      await app?.close();
    });

    it("opens the sample design with its dimension and its model", async () => {
      const opened = await page.evaluate(async (id) => {
        const flow = (window.flow = window.__quillmereFlow!.start());
        const { client, workbench } = flow;
        workbench.store.setState({ settings: await client.settings() });
        const view = await client.open(id);
        workbench.applyProjectView(view, false);
        const model = await client.mesh(id, view.revision!);
        return {
          name: view.name,
          revisions: view.revisionCount,
          parameters: view.recipe.parameters,
          shown: workbench.store.getState().recipe?.title,
          modelBytes: model.byteLength,
        };
      }, sampleId);
      expect(opened).toMatchObject({
        name: "Sample box",
        revisions: 1,
        parameters: [{ id: "width", value: 40 }],
        shown: "Sample box",
      });
      expect(opened.modelBytes).toBeGreaterThan(0);
    });

    it("previews a dragged dimension: the preview generation and its model arrive", async (context) => {
      if (!answers.preview_edit) context.skip("preview_edit answers that previews are not available yet");
      const preview = await page.evaluate(async () => {
        const { client, workbench, previewRevision, errorText } = window.flow!;
        const widen = (value: number) => ({
          label: "Width",
          coalesce: "dimension:width",
          apply: (recipe: Recipe) => ({
            ...recipe,
            parameters: recipe.parameters!.map((p) => (p.id === "width" ? { ...p, value } : p)),
          }),
        });
        workbench.startLiveEdit(widen(55));
        workbench.startLiveEdit(widen(60));
        const state = () => workbench.store.getState();
        const start = Date.now();
        while (state().preview.generation === null && !state().preview.error && Date.now() - start < 60_000)
          await new Promise((r) => setTimeout(r, 20));
        const { generation, error } = state().preview;
        const project = state().project!;
        let modelBytes = 0;
        if (generation !== null) {
          try {
            modelBytes = (await client.mesh(project.id, previewRevision(generation))).byteLength;
          } catch (e) {
            return { generation, error: errorText(e), modelBytes };
          }
        }
        return { generation, error, modelBytes, shownWidth: state().recipe?.parameters?.[0]?.value };
      });
      expect(preview.error).toBeNull();
      expect(preview.generation).toBeGreaterThan(0);
      expect(preview.modelBytes).toBeGreaterThan(0);
      expect(preview.shownWidth).toBe(60);
    });

    it("commits the edit as the design's next revision", async (context) => {
      if (!answers.preview_edit) context.skip("the live edit needs preview_edit, which is not available yet");
      if (!answers.commit_edit) context.skip("commit_edit answers that editing designs is not available yet");
      const committed = await page.evaluate(async (id) => {
        const { client, workbench } = window.flow!;
        workbench.endLiveEdit(true);
        await workbench.whenEditsSaved();
        const state = workbench.store.getState();
        const reopened = await client.open(id);
        return {
          notice: state.notice,
          revisions: state.project?.revisionCount,
          width: state.project?.recipe.parameters?.[0]?.value,
          stored: reopened.recipe.parameters?.[0]?.value,
          storedRevisions: reopened.revisionCount,
        };
      }, sampleId);
      expect(committed).toEqual({ notice: null, revisions: 2, width: 60, stored: 60, storedRevisions: 2 });
    });
  },
);
