// A test-only page that mounts the viewport stage on model documents handed in by the browser
// tests, through the real model worker. Never part of the shipped page.
import "../../src/styles/theme.css";
import "../../src/styles/tokens.css";
import "../../src/styles/base.css";
import { graphics } from "../../src/graphics/state";
import { BufferAttribute, BufferGeometry } from "three";
import { MeshBVH } from "three-mesh-bvh";
import { decodeModel } from "../../src/model/decode";
import { ModelLoader } from "../../src/model/loader";
import { HierarchyHelper } from "../../src/model/hierarchy";
import { hierarchyInput } from "../../src/model/prepare";
import type { GizmoSpec, Handle } from "../../src/viewport/tools/select/gizmo";
import { buildHierarchy } from "../../src/model/hierarchy";
import { encodeModel } from "../../src/model/encode";
import { cube, model, region, torus } from "../../src/testing/models";
import { ViewportStage, type HighlightTarget, type ViewSettings } from "../../src/viewport/stage/stage";
import type { MarkSet } from "../../src/viewport/stage/overlays";
import type { GhostStyle } from "../../src/viewport/stage/palette";
import type { NamedView, Vec3 } from "../../src/viewport/stage/camera";
import type { PixelRect } from "../../src/viewport/stage/scale";

const host = document.getElementById("host")!;
const stage = new ViewportStage(host, graphics());
const loader = new ModelLoader();
// The anchor's worker builds each hierarchy whole, as the library alone does.
const anchor = new HierarchyHelper(
  () => new Worker(new URL("./anchor-worker.ts", import.meta.url), { type: "module", name: "anchor" }),
);

/** Resolves once the stage has drawn its last still frame and asks for no more. */
function settled(): Promise<void> {
  return new Promise((done) => {
    let quiet = 0;
    const check = () => {
      quiet = stage.busy ? 0 : quiet + 1;
      if (quiet >= 3) done();
      else setTimeout(check, 50);
    };
    setTimeout(check, 50);
  });
}

/**
 * The canvas's pixels of every frame drawn from now until the stage settles, and the triangles
 * that the first of them drew.
 */
function framesUntilSettled(): Promise<{ frames: Uint8Array[]; firstTriangles: number; canvasPixels: number[] }> {
  const gl = stage.renderer.getContext();
  const info = stage.renderer.info;
  info.autoReset = false;
  info.reset();
  const frames: Uint8Array[] = [];
  const canvasPixels: number[] = [];
  let firstTriangles = 0;
  const stop = stage.tools.onFrame(() => {
    if (frames.length === 0) {
      firstTriangles = info.render.triangles;
      info.autoReset = true;
    }
    const out = new Uint8Array(gl.drawingBufferWidth * gl.drawingBufferHeight * 4);
    gl.readPixels(0, 0, gl.drawingBufferWidth, gl.drawingBufferHeight, gl.RGBA, gl.UNSIGNED_BYTE, out);
    frames.push(out);
    canvasPixels.push((stage as unknown as { pipeline: { canvasPixels: number } }).pipeline.canvasPixels);
  });
  return settled().then(() => {
    stop();
    return { frames, firstTriangles, canvasPixels };
  });
}

/**
 * The frames a change draws, and those of the same picture drawn afresh (caches dropped, every
 * pixel redrawn): the channels that differ, and how much of the image the change redrew.
 */
async function changeFrame(change: () => void) {
  const model = stage.model()!;
  const painted = framesUntilSettled();
  change();
  const overlaid = await painted;
  const redrawn = (stage as unknown as { pipeline: { sequence: { rect: PixelRect | null } | null } }).pipeline.sequence
    ?.rect;
  (stage as unknown as { pipeline: { invalidate(): void } }).pipeline.invalidate();
  const afresh = framesUntilSettled();
  stage.tools.request();
  const again = await afresh;
  const gl = stage.renderer.getContext();
  const width = gl.drawingBufferWidth;
  const inside = (i: number) => {
    if (!redrawn) return true;
    const x = (i >> 2) % width;
    const y = Math.floor((i >> 2) / width);
    return x >= redrawn.x && x < redrawn.x + redrawn.width && y >= redrawn.y && y < redrawn.y + redrawn.height;
  };
  const differing = (a: Uint8Array, b: Uint8Array, where: (i: number) => boolean) => {
    let n = 0;
    for (let i = 0; i < a.length; i++) if (where(i) && Math.abs(a[i]! - b[i]!) > 1) n++;
    return n;
  };
  const first = overlaid.frames[0]!;
  const modelTriangles = model.regions.reduce((n, r) => n + r.indices.length / 3, 0);
  return {
    triangles: overlaid.firstTriangles,
    modelTriangles,
    frames: [overlaid.frames.length, again.frames.length],
    /** Channels of the first frame, inside the part it redrew, unlike a fresh first frame's. */
    differingFirst: differing(first, again.frames[0]!, inside),
    /** Channels of the last frame unlike a fresh sequence's last frame, over the whole canvas. */
    differingLast: differing(overlaid.frames.at(-1)!, again.frames.at(-1)!, () => true),
    redrawn: redrawn ? redrawn.width * redrawn.height : first.length / 4,
    pixels: first.length / 4,
    /** The most of the canvas's pixels that one of the change's frames drew. */
    onCanvas: Math.max(0, ...overlaid.canvasPixels),
  };
}

const hovered: (string | null)[] = [];
stage.onHover((hit) => hovered.push(hit ? (hit.feature ?? "") : null));

const harness = {
  /** Features of the hover picks so far (null for none), oldest first. */
  hovered: () => [...hovered],
  /** Where each shown part is drawn (its offset in Exploded colors). */
  partPositions: () =>
    (
      stage as unknown as { shown: { parts: { mesh: { position: { toArray(): number[] } } }[] } | null }
    ).shown?.parts.map((p) => p.mesh.position.toArray()) ?? [],
  /** Whether the contact shadow is on the bed. */
  shadowShown: () => (stage as unknown as { shadow: { plane: { visible: boolean } } }).shadow.plane.visible,
  stage,
  async show(bytes: number[], options: { draft?: boolean } = {}) {
    const prepared = await loader.load(new Uint8Array(bytes));
    stage.show(prepared, options);
    await settled();
    return prepared.bounds;
  },
  /** How many programs the renderer made before a model was first shown, and how many it added after. */
  async firstModelPrograms(bytes: number[]) {
    await settled();
    const keys = () => (stage.renderer.info.programs ?? []).map((p) => p.cacheKey);
    const before = new Set(keys());
    const prepared = await loader.load(new Uint8Array(bytes));
    const drawn = new Promise<void>((done) => {
      const stop = stage.tools.onFrame(() => {
        stop();
        done();
      });
    });
    stage.show(prepared);
    await drawn;
    const atFirstFrame = keys().filter((k) => !before.has(k));
    await settled();
    return { before: before.size, atFirstFrame, stillFrames: keys().filter((k) => !before.has(k)).length };
  },
  /**
   * A second stage, covered from its making until its first model as the panel's is at the
   * start, told to link its first frame's programs while the model loads: the frames it drew
   * before the model, the programs it made and linked before it, and those its first frame had
   * to make.
   */
  async coveredFirstModelPrograms(bytes: number[]) {
    const box = document.createElement("div");
    box.style.cssText = "width: 320px; height: 240px";
    document.body.append(box);
    const second = new ViewportStage(box, graphics());
    try {
      second.cover(true);
      second.warm();
      const prepared = await loader.load(new Uint8Array(bytes));
      const keys = () => (second.renderer.info.programs ?? []).map((p) => p.cacheKey);
      const before = new Set(keys());
      // A large model's reading and preparing leaves the links the time a small one does not.
      for (let i = 0; i < 500 && second.linkedAhead < before.size; i++)
        await new Promise((next) => setTimeout(next, 10));
      const linkedAhead = second.linkedAhead;
      const framesBefore = second.frames;
      const drawn = new Promise<void>((done) => {
        const stop = second.tools.onFrame(() => {
          stop();
          done();
        });
      });
      second.show(prepared);
      second.cover(false);
      await drawn;
      return {
        framesBefore,
        before: before.size,
        linkedAhead,
        atFirstFrame: keys().filter((k) => !before.has(k)).length,
      };
    } finally {
      second.dispose();
      box.remove();
    }
  },
  async theme(theme: "light" | "dark") {
    document.documentElement.setAttribute("data-theme", theme);
    await settled();
  },
  async view(settings: Partial<ViewSettings>) {
    const now = stage.setView(settings);
    await settled();
    return now;
  },
  /** Shows a document as a ghost under a key (null bytes remove it); answers the ghosts' keys. */
  async ghost(key: string, bytes: number[] | null, style?: GhostStyle) {
    const prepared = bytes ? await new ModelLoader().load(new Uint8Array(bytes)) : null;
    stage.tools.ghost(key, prepared, style);
    await settled();
    return stage.tools.ghosts();
  },
  async moveGhost(key: string, matrix: number[]) {
    stage.tools.moveGhost(key, matrix);
    await settled();
  },
  async marks(key: string, set: MarkSet | null) {
    stage.tools.marks(key, set);
    await settled();
  },
  /** The measurement turns, and the camera before and after them. */
  async measure(kind: "benchmark" | "orbit", frames: number, scale = 1) {
    await settled();
    const before = stage.tools.camera().position;
    const report = kind === "benchmark" ? await stage.benchmark(frames, scale) : await stage.orbit(frames);
    const after = stage.tools.camera().position;
    await settled();
    return { report, before, after, view: stage.tools.size(), pixelRatio: stage.renderer.getPixelRatio() };
  },
  async look(view: NamedView | Vec3) {
    stage.look(view, false);
    await settled();
  },
  pick(x: number, y: number) {
    const rect = stage.canvas.getBoundingClientRect();
    return stage.pick(rect.left + x, rect.top + y);
  },
  project(point: Vec3) {
    return stage.tools.project(point);
  },
  async highlight(targets: HighlightTarget[] | null) {
    stage.highlight(targets, "selected");
    await settled();
  },
  /**
   * Pixels (CSS coordinates in the canvas) of the next drawn frame, read straight after it is
   * drawn, as [r, g, b] bytes.
   */
  probe(points: [number, number][]): Promise<[number, number, number][]> {
    return new Promise((done) => {
      const gl = stage.renderer.getContext();
      const ratio = stage.renderer.getPixelRatio();
      const stop = stage.tools.onFrame(() => {
        stop();
        const out: [number, number, number][] = [];
        const pixel = new Uint8Array(4);
        for (const [x, y] of points) {
          gl.readPixels(
            Math.round(x * ratio),
            gl.drawingBufferHeight - 1 - Math.round(y * ratio),
            1,
            1,
            gl.RGBA,
            gl.UNSIGNED_BYTE,
            pixel,
          );
          out.push([pixel[0], pixel[1], pixel[2]]);
        }
        done(out);
      });
      stage.tools.request();
    });
  },
  async prepareUrl(url: string) {
    const bytes = await (await fetch(url)).arrayBuffer();
    const started = performance.now();
    const prepared = await loader.load(bytes);
    return { ms: performance.now() - started, triangles: prepared.parts.reduce((n, p) => n + p.index.length / 3, 0) };
  },
  /**
   * Loads a large painted torus and a cube through the model worker (with fresh workers when
   * `fresh`) and answers, per part, whether its hierarchy has the bytes of one built here over
   * the part's own positions and index.
   */
  async sameHierarchies(fresh: boolean) {
    const ring = torus(120, 80);
    const paint = Array.from({ length: ring.indices.length / 3 }, (_, i) => (i % 3 === 0 ? 1 : 0));
    const palette = [
      { id: "a", name: "A", color: "#D28F61" },
      { id: "b", name: "B", color: "#3A7D44" },
    ];
    const bytes = encodeModel(model([region(ring, { paint }), region(cube(10, [100, 0, 0]))], { palette }));
    if (fresh) loader.dispose();
    const prepared = await loader.load(bytes);
    const same = (a: ArrayBufferLike, b: ArrayBufferLike) =>
      a.byteLength === b.byteLength && new Uint8Array(a).every((v, i) => v === new Uint8Array(b)[i]);
    return prepared.parts.map((part) => {
      const own = buildHierarchy(part.positions, part.index);
      return (
        part.bvh.roots.length === own.roots.length &&
        part.bvh.roots.every((r, i) => same(r, own.roots[i])) &&
        part.bvh.indirectBuffer.constructor === own.indirectBuffer.constructor &&
        same(part.bvh.indirectBuffer.buffer, own.indirectBuffer.buffer)
      );
    });
  },
  /** The same with fresh workers, as after a superseded load (the loader then starts anew). */
  async prepareFreshUrl(url: string) {
    loader.dispose();
    return harness.prepareUrl(url);
  },
  /** The benchmark's anchor: three-mesh-bvh alone over the same triangles, on this thread. */
  async hierarchyOnly(url: string) {
    const model = decodeModel(await (await fetch(url)).arrayBuffer());
    const started = performance.now();
    for (const r of model.regions) {
      const geometry = new BufferGeometry();
      geometry.setAttribute("position", new BufferAttribute(r.positions, 3));
      geometry.setIndex(new BufferAttribute(r.indices, 1));
      new MeshBVH(geometry, { indirect: true, verbose: false, setBoundingBox: false });
    }
    return { ms: performance.now() - started };
  },
  /**
   * The same anchor built in a worker started by the page: shows how much a worker's thread gets
   * of a busy machine beside the page's.
   */
  async hierarchyInWorker(url: string) {
    const model = decodeModel(await (await fetch(url)).arrayBuffer());
    await new Promise<void>((ready) => {
      const check = () => (anchor.available ? ready() : setTimeout(check, 10));
      check();
    });
    const jobs = model.regions.map((r) => hierarchyInput(r, null));
    const started = performance.now();
    const built = await anchor.build(jobs).take();
    if (!built) throw new Error("the anchor's worker did not answer");
    return { ms: performance.now() - started };
  },
  /** Whether the loader decodes in its module worker (not on the page's thread). */
  usesWorker: () => {
    const inside = loader as unknown as { worker: Worker | null; broken: boolean };
    return inside.worker !== null && !inside.broken;
  },
  /** The camera's distance from the orbit target and the orthographic zoom. */
  camera() {
    const inside = stage as unknown as {
      controls: { target: { distanceTo(p: unknown): number } };
      orthographic: { zoom: number };
    };
    const c = stage.tools.camera();
    const position = { x: c.position[0], y: c.position[1], z: c.position[2] };
    return {
      distance: inside.controls.target.distanceTo(position),
      zoom: inside.orthographic.zoom,
      orthographic: c.orthographic,
    };
  },
  async projection(kind: "perspective" | "orthographic") {
    stage.projection(kind);
    await settled();
  },
  frame(box: { min: Vec3; max: Vec3 }, mode: "fit" | "include") {
    return stage.frame(box, mode, false);
  },
  /** Frames drawn for one change once the stage is still: the quality's still samples. */
  async framesForOneChange() {
    await settled();
    const before = stage.frames;
    stage.tools.request();
    await settled();
    return { drawn: stage.frames - before, stillSamples: stage.graphics().quality.stillSamples };
  },
  /** Shows a document fetched from a page address and settles. */
  async showUrl(url: string) {
    const prepared = await loader.load(await (await fetch(url)).arrayBuffer());
    stage.show(prepared);
    await settled();
    return prepared.bounds;
  },
  /**
   * Pointer moves over the canvas at 1 kHz for `ms` milliseconds: answers the moves sent, the
   * hover picks the stage made and the frames drawn meanwhile.
   */
  async hoverFlood(ms: number) {
    await settled();
    const rect = stage.canvas.getBoundingClientRect();
    let picks = 0;
    const stop = stage.onHover(() => picks++);
    let frames = 0;
    let counting = true;
    const tick = () => {
      frames++;
      if (counting) requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
    let sent = 0;
    const started = performance.now();
    await new Promise<void>((done) => {
      const send = () => {
        const now = performance.now();
        while (sent < now - started && sent < ms) {
          const t = sent / ms;
          stage.canvas.dispatchEvent(
            new PointerEvent("pointermove", {
              clientX: rect.left + rect.width * (0.3 + 0.4 * t),
              clientY: rect.top + rect.height * 0.5,
              buttons: 0,
              bubbles: true,
            }),
          );
          sent++;
        }
        if (sent >= ms) done();
        else setTimeout(send, 1);
      };
      send();
    });
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    counting = false;
    stop();
    return { sent, picks, frames };
  },
  /**
   * The median milliseconds of a pick that hits the model, along a line across the canvas's
   * middle (misses end at the bounds and are left out). Each point is picked ten times, since the
   * page's clock counts in steps of 0.1 ms.
   */
  pickTime(runs: number) {
    const rect = stage.canvas.getBoundingClientRect();
    const times: number[] = [];
    for (let i = 0; i < runs; i++) {
      const x = rect.left + rect.width * (0.2 + (0.6 * i) / runs);
      const y = rect.top + rect.height / 2;
      if (!stage.pick(x, y)) continue;
      const started = performance.now();
      for (let k = 0; k < 10; k++) stage.pick(x, y);
      times.push((performance.now() - started) / 10);
    }
    return { ms: times.sort((a, b) => a - b)[Math.floor(times.length / 2)] ?? NaN, hits: times.length };
  },
  /** Shows the gizmo (null hides it) and settles. */
  async gizmo(spec: GizmoSpec | null) {
    stage.tools.gizmo(spec);
    await settled();
  },
  handleAt: (x: number, y: number) => stage.tools.handleAt(x, y),
  async hoverHandle(handle: Handle | null) {
    stage.tools.hoverHandle(handle);
    await settled();
  },
  handlePoints: () => stage.tools.handlePoints(),
  /**
   * Paints every triangle in one overlay colour (null removes it) and draws its frames until the
   * stage settles; then the same frames again with the pipeline's caches dropped, so that
   * everything is drawn afresh. Answers the triangles of the first frame, the part of the image
   * that the overlay's frames redrew, and how their first and last frames differ from the fresh
   * ones.
   */
  async overlayFrame(colour: string | null) {
    await settled();
    const model = stage.model()!;
    const spec = colour
      ? {
          title: "Test",
          values: model.regions.map((r) => new Uint8Array(r.indices.length / 3).fill(200)),
          ramp: [{ value: 1, color: colour }],
          legend: [],
        }
      : null;
    return changeFrame(() => {
      if (!stage.overlay(spec)) throw new Error("the overlay was refused");
    });
  },
  /**
   * Frames drawn and highlight meshes made when targets that light the same triangles replace
   * the lit ones; the highlight is cleared again afterwards.
   */
  async relitFrames(first: HighlightTarget[], then: HighlightTarget[]) {
    stage.highlight(first, "selected");
    await settled();
    const frames = stage.frames;
    const made = stage.highlightsMade;
    stage.highlight(then, "selected");
    await settled();
    const out = { frames: stage.frames - frames, made: stage.highlightsMade - made };
    stage.highlight(null, "selected");
    await settled();
    return out;
  },
  /** The frames of a selection highlight of the shown model's first region, or of none (null), beside fresh ones. */
  async highlightFrame(region: number | null) {
    await settled();
    return changeFrame(() => stage.highlight(region === null ? null : { region }, "selected"));
  },
  /** The frames of a selection highlight of several regions of the shown model, beside fresh ones. */
  async highlightRegionsFrame(regions: number[]) {
    await settled();
    return changeFrame(() =>
      stage.highlight(
        regions.map((region) => ({ region })),
        "selected",
      ),
    );
  },
  /** The frames of the gizmo over a box (or of none, null), beside fresh ones. */
  async gizmoFrame(box: { min: Vec3; max: Vec3 } | null) {
    await settled();
    const axes: [Vec3, Vec3, Vec3] = [
      [1, 0, 0],
      [0, 1, 0],
      [0, 0, 1],
    ];
    const pivot = box ? (box.min.map((v, i) => (v + box.max[i]!) / 2) as Vec3) : null;
    return changeFrame(() =>
      stage.tools.gizmo(
        box && pivot ? ({ box: { origin: [0, 0, 0], axes, min: box.min, max: box.max }, pivot, axes } as never) : null,
      ),
    );
  },
  /** The frames of a tool's marks (or of their removal, null), beside fresh ones. */
  async marksFrame(set: MarkSet | null) {
    await settled();
    return changeFrame(() => stage.tools.marks("test", set));
  },
  /** The frames of the shown model as a ghost beside it, or of its removal (null), beside fresh ones. */
  async ghostFrame(bytes: number[] | null, at: [number, number, number] = [0, 0, 0]) {
    await settled();
    const prepared = bytes ? await loader.load(new Uint8Array(bytes)) : null;
    await settled();
    return changeFrame(() => {
      stage.tools.ghost("test", prepared, "solid");
      if (prepared) stage.tools.moveGhost("test", [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, ...at, 1]);
    });
  },
  /**
   * Frames drawn when the tools lay again what they laid: the same highlight, gizmo, marks and
   * workplane, and the removal of a ghost and of marks that are not there.
   */
  async repeatedFrames() {
    await settled();
    stage.highlight({ region: 0 }, "selected");
    stage.highlight(null, "hover");
    const axes = [
      [1, 0, 0],
      [0, 1, 0],
      [0, 0, 1],
    ];
    const spec = { box: { origin: [0, 0, 5], axes, min: [-5, -5, -5], max: [5, 5, 5] }, pivot: [0, 0, 5], axes };
    stage.tools.gizmo(spec as never);
    stage.tools.marks("test", { lines: [{ from: [0, 0, 0], to: [10, 0, 0], color: "#ff0000", width: 2 }] } as never);
    await settled();
    const before = stage.frames;
    stage.highlight({ region: 0 }, "selected");
    stage.highlight(null, "hover");
    stage.tools.gizmo(JSON.parse(JSON.stringify(spec)) as never);
    stage.tools.marks("test", { lines: [{ from: [0, 0, 0], to: [10, 0, 0], color: "#ff0000", width: 2 }] } as never);
    stage.tools.marks("absent", null);
    stage.tools.ghost("absent", null);
    stage.tools.workplane(null);
    await settled();
    const drawn = stage.frames - before;
    stage.highlight(null, "selected");
    stage.tools.gizmo(null);
    stage.tools.marks("test", null);
    await settled();
    return drawn;
  },
  /**
   * A live edit's previews, one after another, as the page shows them: the first document shown
   * and settled, then each of the others in place of it while the edit runs, one frame each;
   * then the edit ends and the stage settles. Answers the buffers the context was asked to make
   * meanwhile, how the stage came by the geometries, each live frame's drawn width against the
   * view's, the drawn width once settled, and the channels of the settled image that differ from
   * the last document shown afresh at the same camera.
   */
  async liveSteps(docs: number[][]) {
    const prepared = [];
    for (const d of docs) prepared.push(await loader.load(new Uint8Array(d)));
    stage.show(prepared[0]!);
    await settled();
    const gl = stage.renderer.getContext();
    const made = { buffers: 0 };
    const createBuffer = gl.createBuffer.bind(gl);
    gl.createBuffer = () => {
      made.buffers++;
      return createBuffer();
    };
    const stats = { ...stage.geometryStats };
    // The scale controller as a fresh page has it: no frame measured yet.
    const scaler = (
      stage as unknown as {
        scaler: { withinTarget: boolean; configure(target: number, min: number, max: number): void };
      }
    ).scaler;
    const q = stage.graphics().quality;
    scaler.configure(q.frameTarget, q.minScale, q.maxScale);
    const withinTarget = scaler.withinTarget;
    const widths: number[] = [];
    stage.tools.live(true);
    try {
      for (const p of prepared.slice(1)) {
        const drawn = new Promise<void>((done) => {
          const stop = stage.tools.onFrame(() => {
            stop();
            widths.push(stage.graphics().drawn.width);
            done();
          });
        });
        stage.show(p, { keepView: true });
        await drawn;
      }
    } finally {
      stage.tools.live(false);
      gl.createBuffer = createBuffer;
    }
    await settled();
    const after = { ...stage.geometryStats };
    const read = () => {
      const out = new Uint8Array(gl.drawingBufferWidth * gl.drawingBufferHeight * 4);
      gl.readPixels(0, 0, gl.drawingBufferWidth, gl.drawingBufferHeight, gl.RGBA, gl.UNSIGNED_BYTE, out);
      return out;
    };
    const rested = read();
    const settledWidth = stage.graphics().drawn.width;
    // The same document made afresh, then seen from where the live edit left the camera: a
    // model shown anew is framed on its own bounds, which the edit changed.
    const position = stage.tools.camera().position;
    const target = (stage as unknown as { controls: { target: { toArray(): Vec3 } } }).controls.target.toArray();
    stage.clear();
    await settled();
    stage.show(prepared.at(-1)!);
    stage.setCamera(position, target);
    await settled();
    const fresh = read();
    let differing = 0;
    for (let i = 0; i < fresh.length; i++) if (Math.abs(fresh[i]! - rested[i]!) > 1) differing++;
    // Pixels read where nothing was drawn are all zero, and would match each other.
    const painted = fresh.some((v) => v !== 0);
    return {
      painted,
      buffers: made.buffers,
      made: after.made - stats.made,
      refilled: after.refilled - stats.refilled,
      widths,
      view: stage.graphics().view.width,
      minScale: stage.graphics().quality.minScale,
      withinTarget,
      settledWidth,
      differing,
    };
  },
  /**
   * A live edit that changes the picture every `gapMs` for `steps` changes, as a slow scrub's
   * previews do: the frames drawn at the full view width (still images) meanwhile, and once it
   * has ended and the stage settled.
   */
  async liveGaps(gapMs: number, steps: number) {
    await settled();
    const scaler = (stage as unknown as { scaler: { configure(target: number, min: number, max: number): void } })
      .scaler;
    const q = stage.graphics().quality;
    scaler.configure(q.frameTarget, q.minScale, q.maxScale);
    const view = stage.graphics().view.width;
    let full = 0;
    let moving = 0;
    const stop = stage.tools.onFrame(() => {
      if (stage.graphics().drawn.width === view) full++;
      else moving++;
    });
    stage.tools.live(true);
    try {
      for (let i = 0; i < steps; i++) {
        stage.tools.request();
        await new Promise((r) => setTimeout(r, gapMs));
      }
    } finally {
      stage.tools.live(false);
    }
    const during = { full, moving };
    await settled();
    stop();
    return { during, after: full - during.full };
  },
  /** The buffers the context is asked to make while a selection highlight comes and goes. */
  async highlightBuffers(target: HighlightTarget) {
    await settled();
    const gl = stage.renderer.getContext();
    let made = 0;
    const createBuffer = gl.createBuffer.bind(gl);
    gl.createBuffer = () => {
      made++;
      return createBuffer();
    };
    try {
      stage.highlight(target, "selected");
      await settled();
      stage.highlight(null, "selected");
      await settled();
    } finally {
      gl.createBuffer = createBuffer;
    }
    return made;
  },
  settled,
  frames: () => stage.frames,
  graphics: () => ({ ...stage.graphics(), gpu: graphics().get().gpu }),
};

(window as unknown as { stageHarness: typeof harness }).stageHarness = harness;
window.dispatchEvent(new Event("stage-harness-ready"));
