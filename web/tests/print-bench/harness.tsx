// A test-only page for the print benchmark: the viewport stage on a large model beside the print
// panel over scripted check answers, linked as the workbench links them. Never part of the
// shipped page.
import "../../src/styles/theme.css";
import "../../src/styles/tokens.css";
import "../../src/styles/base.css";
import { flushSync } from "react-dom";
import { createRoot, type Root } from "react-dom/client";
import { graphics } from "../../src/graphics/state";
import { ModelLoader } from "../../src/model/loader";
import { readOverlay } from "../../src/model/overlay";
import { linkViewport } from "../../src/print/link";
import { overhangSpec } from "../../src/print/overlay";
import { PrintPanel } from "../../src/print/PrintPanel";
import { FilamentSlots } from "../../src/colors/FilamentSlots";
import { testPage, testView, WithPage } from "../../src/testing/page";
import { ViewportStage } from "../../src/viewport/stage/stage";

const stage = new ViewportStage(document.getElementById("stage")!, graphics());
const loader = new ModelLoader();
linkViewport({ stage });
const page = testPage();
let overlay: ArrayBuffer | null = null;
let warnings: string[] = [];
const summary = {
  volume: 1000,
  overhangArea: 120,
  thinWallArea: 0,
  minThickness: 2,
  bodies: 1,
  floatingBodies: 0,
  bedContactArea: 400,
  height: 12,
  layers: 60,
  filaments: [{ filament: "main", volume: 1000, grams: 12.4, meters: 4.16, purgeGrams: 0 }],
  colorChanges: 0,
  colorChangeLayers: 0,
  purgeGrams: 0,
  printTime: 1500,
};
page.shell.answer = (call) =>
  call.command === "analyze_model"
    ? { objects: [{ ...summary, name: "Model" }], total: summary, warnings }
    : call.command === "read_analysis"
      ? overlay!.slice(0)
      : null;

/**
 * Resolves once the stage has drawn its last still frame and asks for no more, and the graphics
 * have finished that frame (a pixel read back), so that a timing after it holds only its own work.
 */
function settled(): Promise<void> {
  return new Promise((done) => {
    let quiet = 0;
    const check = () => {
      quiet = stage.busy ? 0 : quiet + 1;
      if (quiet < 3) return void setTimeout(check, 50);
      const gl = stage.renderer.getContext();
      gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(4));
      done();
    };
    setTimeout(check, 50);
  });
}

/** What the last frame asked of the renderer: draw calls and triangles over all its passes. */
const counted = { calls: 0, triangles: 0 };

/**
 * Resolves after the next frame the stage draws, once its pixels are out (a pixel read back),
 * counting the draw calls and triangles of that frame into `counted`.
 */
function nextFrame(): Promise<void> {
  const info = stage.renderer.info;
  info.autoReset = false;
  info.reset();
  return new Promise((done) => {
    const stop = stage.tools.onFrame(() => {
      stop();
      counted.calls = info.render.calls;
      counted.triangles = info.render.triangles;
      info.autoReset = true;
      const gl = stage.renderer.getContext();
      gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(4));
      done();
    });
  });
}

const until = (test: () => boolean) =>
  new Promise<void>((done) => {
    const check = () => (test() ? done() : setTimeout(check, 5));
    check();
  });

const panel = document.getElementById("panel")!;
let root: Root | null = null;

const harness = {
  /** Shows the model at `url` and opens the Print tab on its saved revision. */
  async show(url: string, overlayUrl: string, issues: number) {
    overlay = await (await fetch(overlayUrl)).arrayBuffer();
    warnings = Array.from(
      { length: issues },
      (_, i) => `Part ${i + 1}: ${1 + (i % 9)} cm² of overhangs steeper than 45° need supports.`,
    );
    stage.show(await loader.load(await (await fetch(url)).arrayBuffer()));
    page.workbench.applyProjectView(testView("p1", { revision: "r3", revisionNumber: 3, revisionCount: 3 }), false);
    page.workbench.store.setState((s) => ({
      shown: { key: "p1:r3", draft: false, preview: false },
      right: { ...s.right, tab: "print", open: true },
    }));
    await settled();
  },
  /** The anchor: decoding and preparing the document in the model worker. */
  async prepare(url: string) {
    const bytes = await (await fetch(url)).arrayBuffer();
    const started = performance.now();
    await loader.load(bytes);
    return performance.now() - started;
  },
  /** From the check's bytes in hand to the first frame drawn with the overhang overlay. */
  async overlayFrame() {
    const bytes = overlay!.slice(0);
    await settled();
    const started = performance.now();
    const drawn = nextFrame();
    if (!stage.overlay(overhangSpec(readOverlay(bytes), 45))) throw new Error("the overlay was refused");
    const paint = performance.now() - started;
    await drawn;
    const frame = performance.now() - started;
    const { calls, triangles } = counted;
    stage.overlay(null);
    await settled();
    return { paint, frame, calls, triangles };
  },
  /** One frame of the model as it is, asked for on a still stage, up to its pixels. */
  async plainFrame() {
    await settled();
    const started = performance.now();
    const drawn = nextFrame();
    stage.tools.request();
    await drawn;
    return performance.now() - started;
  },
  /** The draw calls and triangles of the last frame counted. */
  counted: () => ({ ...counted }),
  /** Mounts the panel and answers the page work up to a laid-out panel. */
  async mount() {
    root?.unmount();
    root = null;
    await settled();
    const started = performance.now();
    root = createRoot(panel);
    flushSync(() =>
      root!.render(
        <WithPage page={page}>
          <PrintPanel filamentSlots={<FilamentSlots />} />
        </WithPage>,
      ),
    );
    void panel.offsetHeight;
    const ms = performance.now() - started;
    const shown = panel.querySelectorAll(".print-issues > li").length;
    await until(() => panel.querySelectorAll(".print-issues > li").length === warnings.length);
    return { ms, issues: shown };
  },
  /**
   * Chooses an overlay with the panel's radio: the page work up to the laid-out panel, and up to
   * the first frame drawn after it.
   */
  async choose(name: string) {
    await settled();
    const radio = [...panel.querySelectorAll<HTMLElement>("[aria-label=Show] [role=radio]")].find(
      (r) => r.textContent === name,
    );
    if (!radio) throw new Error(`no radio ${name}`);
    const started = performance.now();
    const drawn = nextFrame();
    flushSync(() => radio.click());
    void panel.offsetHeight;
    const page = performance.now() - started;
    await drawn;
    return { page, frame: performance.now() - started, painted: stage.overlayState().spec?.title ?? null };
  },
};

(window as unknown as { printBench: typeof harness }).printBench = harness;
