// One edit through the whole stack: the page's command client and edit pipeline in Chromium,
// over the loopback host, against the real back end. A sample design is opened (a new design
// started from the built-in "box-with-lid" sample through `local_edit`; while that answers that
// editing is not available, the sample laid out in the data folder), a dimension is dragged (a
// live edit: the preview generation arrives, then its model), and the edit is committed as the
// next revision. The edit steps skip, saying so, while the back end answers that previews or
// edits are not available yet.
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

const sampleId = randomUUID();
let app: LoopbackApp;
let page: Page;
// Whether the back end answers each edit command (rather than saying it is not built yet).
const answers = { preview_edit: false, commit_edit: false, local_edit: false };
// The opened design's dimension that the flow drags, the value it drags it to, and the
// design's revisions before the edit.
let dimension = { id: "", to: 0 };
let revisions = 0;

describe.skipIf(!quillmere.path || !sampleBuilder.path)(
  "an edit of a sample design, from the page to the store",
  () => {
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
          local_edit: await probe("local_edit", { dimensions: {}, example: "box-with-lid" }),
        };
      }, UNAVAILABLE);
      for (const name of ["preview_edit", "commit_edit", "local_edit"] as const) answers[name] = !unavailable[name];
    }, 120_000);
    afterAll(async () => {
      await app?.close();
    });

    it("opens a sample design with its dimensions and its model", async () => {
      const opened = await page.evaluate(
        async ({ fixture, fromSample }) => {
          const flow = (window.flow = window.__quillmereFlow!.start());
          const { client, workbench } = flow;
          workbench.store.setState({ settings: await client.settings() });
          const view = fromSample
            ? await client.local(await client.create(), {}, "box-with-lid")
            : await client.open(fixture);
          workbench.applyProjectView(view, false);
          const model = await client.mesh(view.id, view.revision!);
          const first = view.recipe.parameters![0]!;
          return {
            name: view.name,
            revisions: view.revisionCount,
            dimension: {
              id: first.id,
              value: first.value as number,
              min: first.min as number,
              max: first.max as number,
            },
            shown: workbench.store.getState().recipe?.title,
            modelBytes: model.byteLength,
          };
        },
        { fixture: sampleId, fromSample: answers.local_edit },
      );
      expect(opened.name).toBe(answers.local_edit ? "Box with lid" : "Sample box");
      expect(opened.shown).toBe(opened.name);
      expect(opened.revisions).toBeGreaterThanOrEqual(1);
      expect(opened.modelBytes).toBeGreaterThan(0);
      const { id, value, min, max } = opened.dimension;
      expect(min).toBeLessThan(max);
      dimension = { id, to: value === max ? min : Math.min(max, value + 10) };
      revisions = opened.revisions;
    });

    it("previews a dragged dimension: the preview generation and its model arrive", async (context) => {
      if (!answers.preview_edit) context.skip("preview_edit answers that previews are not available yet");
      const preview = await page.evaluate(async ({ id, to }) => {
        const { client, workbench, previewRevision, errorText } = window.flow!;
        const drag = (value: number) => ({
          label: "Dimension",
          coalesce: `dimension:${id}`,
          apply: (recipe: Recipe) => ({
            ...recipe,
            parameters: recipe.parameters!.map((p) => (p.id === id ? { ...p, value } : p)),
          }),
        });
        // Two steps of one drag: the second replaces the first before its preview is asked for.
        workbench.startLiveEdit(drag(to - 1));
        workbench.startLiveEdit(drag(to));
        const state = () => workbench.store.getState();
        const start = Date.now();
        while (state().preview.generation === null && !state().preview.error && Date.now() - start < 60_000)
          await new Promise((r) => setTimeout(r, 20));
        const { generation, error } = state().preview;
        let modelBytes = 0;
        if (generation !== null) {
          try {
            modelBytes = (await client.mesh(state().project!.id, previewRevision(generation))).byteLength;
          } catch (e) {
            return { generation, error: errorText(e), modelBytes, shown: null };
          }
        }
        return { generation, error, modelBytes, shown: state().recipe?.parameters?.find((p) => p.id === id)?.value };
      }, dimension);
      expect(preview.error).toBeNull();
      expect(preview.generation).toBeGreaterThan(0);
      expect(preview.modelBytes).toBeGreaterThan(0);
      expect(preview.shown).toBe(dimension.to);
    });

    it("commits the edit as the design's next revision", async (context) => {
      if (!answers.preview_edit) context.skip("the live edit needs preview_edit, which is not available yet");
      if (!answers.commit_edit) context.skip("commit_edit answers that editing designs is not available yet");
      const committed = await page.evaluate(async ({ id }) => {
        const { client, workbench } = window.flow!;
        workbench.endLiveEdit(true);
        await workbench.whenEditsSaved();
        const state = workbench.store.getState();
        const reopened = await client.open(state.project!.id);
        const valueIn = (recipe: Recipe | undefined) => recipe?.parameters?.find((p) => p.id === id)?.value;
        return {
          notice: state.notice,
          revisions: state.project?.revisionCount,
          value: valueIn(state.project?.recipe),
          stored: valueIn(reopened.recipe),
          storedRevisions: reopened.revisionCount,
        };
      }, dimension);
      expect(committed).toEqual({
        notice: null,
        revisions: revisions + 1,
        value: dimension.to,
        stored: dimension.to,
        storedRevisions: revisions + 1,
      });
    });
  },
);
