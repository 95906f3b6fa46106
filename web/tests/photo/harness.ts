// A test-only page that opens the photo tracer on model documents handed in by the browser tests
// (through the real model worker and viewport stage) and reads its accumulation target back.
// Never part of the shipped page.
import { graphics } from "../../src/graphics/state";
import { ModelLoader } from "../../src/model/loader";
import { ViewportStage } from "../../src/viewport/stage/stage";
import { PhotoSession, photoSceneOf } from "../../src/photo/session";
import { defaultSettings, type PhotoSettings } from "../../src/photo/settings";
import { progressText, type Progress } from "../../src/photo/progress";
import type { TracerCaps } from "../../src/photo/tracer";
import { ANCHOR_FRAGMENT } from "./anchor";
import {
  FloatType,
  GLSL3,
  Mesh,
  OrthographicCamera,
  PlaneGeometry,
  RGBAFormat,
  ShaderMaterial,
  WebGLRenderTarget,
} from "three";
import { QUAD_VERTEX } from "../../src/photo/shaders";

const host = document.getElementById("host")!;

/**
 * Waits for everything queued: a read of the canvas waits for the work before it. The canvas
 * holds 8-bit colour, so it is read as bytes (a float read of it is refused at once and waits
 * for nothing).
 */
function finish(t: PhotoSession["tracer"]) {
  const gl = t.gl;
  t.renderer.setRenderTarget(null);
  gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(4));
}
const stage = new ViewportStage(host, graphics());
const loader = new ModelLoader();
let session: PhotoSession | null = null;
let canvas = document.getElementById("photo") as HTMLCanvasElement;
const progress: Progress[] = [];

interface OpenOptions {
  width: number;
  height: number;
  settings?: Partial<PhotoSettings>;
  caps?: Partial<TracerCaps>;
  /** Look at the model from this direction (the viewport's camera). */
  look?: "iso" | "front";
  /** Let the tracer run its own frame loop (else the tests trace whole samples themselves). */
  loop?: boolean;
  /** The viewport camera's position and target instead of a named view. */
  camera?: [[number, number, number], [number, number, number]];
}

const harness = {
  async open(bytes: number[], options: OpenOptions) {
    await session?.dispose();
    session = null;
    // A fresh canvas each time: a disposed tracer has lost its context on purpose.
    const fresh = document.createElement("canvas");
    canvas.replaceWith(fresh);
    canvas = fresh;
    canvas.id = "photo";
    canvas.width = Math.min(options.width, 640);
    canvas.height = Math.round((canvas.width * options.height) / options.width);
    const prepared = await loader.load(new Uint8Array(bytes));
    stage.show(prepared, {});
    stage.look(options.look ?? "iso", false);
    if (options.camera) stage.setCamera(options.camera[0], options.camera[1]);
    const scene = photoSceneOf(stage)!;
    progress.length = 0;
    session = new PhotoSession(canvas, scene, {
      tier: "software",
      caps: options.caps,
      onProgress: (p) => progress.push({ ...p }),
    });
    session.tracer.manual = !options.loop;
    if (!(await session.prepare())) return { error: session.progress.error };
    session.apply({ ...defaultSettings(false), ...options.settings });
    session.setSize(options.width, options.height);
    session.tracer.setOutput(canvas.width, canvas.height);
    const c = session.camera;
    c.updateMatrixWorld();
    const e = c.matrixWorld.elements;
    return {
      ok: true,
      times: session.times,
      camera: {
        position: c.position.toArray(),
        right: [e[0], e[1], e[2]],
        up: [e[4], e[5], e[6]],
        forward: [-e[8], -e[9], -e[10]],
        fov: c.fov,
      },
      center: session.center,
      floor: session.floor,
    };
  },
  /** Traces whole samples up to n (without the frame loop's pacing). */
  trace(n: number) {
    session!.tracer.setTarget(Math.max(n, session!.tracer.target));
    session!.tracer.traceSamples(n);
    return session!.tracer.samples;
  },
  /** Applies other settings to the open session (which starts the picture again). */
  apply(settings: Partial<PhotoSettings>) {
    session!.apply({ ...defaultSettings(false), ...settings });
  },
  /** Restarts the accumulation (the same seeds run again). */
  reset() {
    session!.tracer.reset();
  },
  /** The accumulation as plain numbers, with its counts of bad and negative values. */
  accumulation() {
    const a = session!.tracer.readAccumulation();
    let bad = 0;
    let negative = 0;
    for (const v of a) {
      if (!Number.isFinite(v)) bad++;
      else if (v < 0) negative++;
    }
    return { width: session!.tracer.size[0], height: session!.tracer.size[1], values: Array.from(a), bad, negative };
  },
  async png() {
    return Array.from(await session!.png());
  },
  async thumbnail() {
    return Array.from(await session!.thumbnail());
  },
  targets: () => session!.tracer.targets(),
  /** Focuses at a point of the picture given in 0..1 (y down), as a click does. */
  focus: (x: number, y: number) => session!.focusAt(x, y),
  progress: () => progress.map(progressText),
  loseContext() {
    session!.tracer.gl.getExtension("WEBGL_lose_context")!.loseContext();
  },
  /** Lets the tracer's own frame loop run until it stops or the time runs out. */
  async run(ms: number, target?: number) {
    const t = session!.tracer;
    if (target) t.setTarget(target);
    t.manual = false;
    const start = performance.now();
    t.setMoving(false);
    const end = start + ms;
    while (performance.now() < end && t.samples < t.target && !t.lost) await new Promise((r) => setTimeout(r, 50));
    return { samples: t.samples, frames: [...t.frameTimes], ms: performance.now() - start };
  },
  /**
   * The tiles traced after each of three ticks: two in one task, where the card cannot yet have
   * signalled the first one's fence, and one once it has (or after 20 s).
   */
  async pacedTicks() {
    const t = session!.tracer;
    t.setTarget(1000);
    t.tick(16); // the preview after the reset
    t.tick(16);
    const first = t.tilesTraced;
    t.tick(16);
    const second = t.tilesTraced;
    const end = performance.now() + 20_000;
    while (t.tilesTraced === second && performance.now() < end) {
      await new Promise((r) => setTimeout(r, 20));
      t.tick(16);
    }
    return [first, second, t.tilesTraced];
  },
  /**
   * Milliseconds per whole sample over n samples, waiting for the card after each; with `show`
   * the picture is composed (and filtered, at these counts) onto the canvas after them too.
   */
  timeSamples(n: number, show = true) {
    const t = session!.tracer;
    t.setTarget(t.samples + n);
    const start = performance.now();
    t.traceSamples(t.samples + n, show);
    finish(t);
    return (performance.now() - start) / n;
  },
  /** Milliseconds for the full picture's three filter passes, and for one canvas display pass. */
  timeShowing() {
    const t = session!.tracer;
    finish(t);
    let start = performance.now();
    t.filterNow();
    finish(t);
    const filter = performance.now() - start;
    start = performance.now();
    t.compose(undefined, 0);
    finish(t);
    return { filter, display: performance.now() - start };
  },
  /** The anchor: milliseconds per full-size pass of the library's first-hit traversal alone. */
  anchorPass(n: number) {
    const t = session!.tracer;
    const [w, h] = t.size;
    const scene = (t as unknown as { scene: Record<string, unknown> }).scene;
    const material = new ShaderMaterial({
      glslVersion: GLSL3,
      vertexShader: QUAD_VERTEX,
      fragmentShader: ANCHOR_FRAGMENT,
      uniforms: { ...scene } as never,
    });
    const quad = new Mesh(new PlaneGeometry(2, 2), material);
    quad.frustumCulled = false;
    const camera = new OrthographicCamera(-1, 1, 1, -1, 0, 1);
    const target = new WebGLRenderTarget(w, h, { type: FloatType, format: RGBAFormat, depthBuffer: false });
    const pixel = new Float32Array(4);
    const sync = () => t.renderer.readRenderTargetPixels(target, 0, 0, 1, 1, pixel);
    t.renderer.setRenderTarget(target);
    t.renderer.render(quad, camera);
    sync();
    const start = performance.now();
    for (let i = 0; i < n; i++) {
      t.renderer.setRenderTarget(target);
      t.renderer.render(quad, camera);
    }
    sync();
    const ms = (performance.now() - start) / n;
    target.dispose();
    material.dispose();
    return ms;
  },
  /** Milliseconds the model loader takes for the same document (decode, prepare, hierarchies). */
  async loadTime(bytes: number[]) {
    const start = performance.now();
    await loader.load(new Uint8Array(bytes));
    return performance.now() - start;
  },
  async close() {
    await session?.dispose();
    session = null;
  },
};

(window as unknown as { photoHarness: typeof harness }).photoHarness = harness;
