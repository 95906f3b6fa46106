// One edit through the whole stack: the page's command client and edit pipeline in Chromium,
// over the loopback host, against the real back end. A new design is started from the built-in
// "box-with-lid" sample through `local_edit`, a dimension is dragged (a live edit: the preview
// generation arrives, then its model), and the edit is committed as the next revision. The
// page's own workbench starts beside it on the same back end, so the steps get room to wait.
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Recipe } from "../../src/recipe/types";
import type { Flow } from "./flow-page";
import { pageScript } from "./page-script";
import { quillmere, startLoopbackApp, type LoopbackApp } from "./loopback";

declare global {
  interface Window {
    __quillmereFlow?: { start(): Flow };
    flow?: Flow;
  }
}

const flowScript = () => pageScript("flow-page.ts", "quillmereFlowPage");

let app: LoopbackApp;
let page: Page;
// The opened design's dimension that the flow drags, the value it drags it to, and the
// design's revisions before the edit.
let dimension = { id: "", to: 0 };
let revisions = 0;

describe.skipIf(!quillmere.path)("an edit of a sample design, from the page to the store", () => {
  beforeAll(async () => {
    app = await startLoopbackApp();
    await app.context.addInitScript({ content: await flowScript() });
    page = await app.openPage();
  });
  afterAll(async () => {
    await app?.close();
  });

  it("starts a design from a sample, with its dimensions and its model", async () => {
    const opened = await page.evaluate(async () => {
      const flow = (window.flow = window.__quillmereFlow!.start());
      const { client, workbench } = flow;
      workbench.store.setState({ settings: await client.settings() });
      const view = await client.local(await client.create(), {}, "box-with-lid");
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
    });
    expect(opened.name).toBe("Box with lid");
    expect(opened.shown).toBe(opened.name);
    expect(opened.revisions).toBeGreaterThanOrEqual(1);
    expect(opened.modelBytes).toBeGreaterThan(0);
    const { id, value, min, max } = opened.dimension;
    expect(min).toBeLessThan(max);
    dimension = { id, to: value === max ? min : Math.min(max, value + 10) };
    revisions = opened.revisions;
  });

  it("previews a dragged dimension: the preview generation and its model arrive", async () => {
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

  it("commits the edit as the design's next revision", async () => {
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
});
