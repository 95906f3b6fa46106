// The progressive path tracer: owns its WebGL 2 renderer and targets, traces the full picture
// tile by tile (or one preview sample while the camera moves), filters the first samples and
// composes the picture onto its canvas. It stops ticking at the target and wakes on any change.
import {
  AddEquation,
  CustomBlending,
  DataTexture,
  FloatType,
  GLSL3,
  HalfFloatType,
  LinearFilter,
  Mesh,
  NearestFilter,
  NoBlending,
  OneFactor,
  OrthographicCamera,
  PlaneGeometry,
  RGBAFormat,
  RGBAIntegerFormat,
  ShaderMaterial,
  UnsignedByteType,
  UnsignedIntType,
  Vector2,
  Vector3,
  Vector4,
  WebGLRenderer,
  WebGLRenderTarget,
  type IUniform,
  type Texture,
} from "three";
import { FloatVertexAttributeTexture, MeshBVHUniformStruct, type MeshBVH } from "three-mesh-bvh";
import { BufferAttribute, DoubleSide, Ray } from "three";
import type { ContextLimits } from "./settings";
import type { Backdrop, PlacedGlow, PlacedLight, Vec3 } from "./studio";
import { denoiseAmount, FRAME_TARGET, TileBudget, type Progress } from "./progress";
import type { MergedMesh, BuiltHierarchy } from "./scene";
import { restoreHierarchy } from "./scene";
import { reverseBits32 } from "./sobol";
import { packWalkOf, rowWidth } from "./walk";
import {
  DISPLAY_FRAGMENT,
  FILTER_FRAGMENT,
  FLOOR_SLOT,
  GUIDE_FRAGMENT,
  MAX_GLOWS,
  MAX_LIGHTS,
  QUAD_VERTEX,
  SLOTS,
  TRACE_FRAGMENT,
} from "./shaders";

export const LOST_CONTEXT = "The graphics driver stopped the picture. Close Photo mode and open it again.";

export interface SlotMaterial {
  base: Vec3;
  roughness: number;
  metalness: number;
  specular: number;
  coat: number;
  layers: number;
}

export interface TracerCamera {
  position: Vec3;
  right: Vec3;
  up: Vec3;
  forward: Vec3;
  /** Vertical field of view in degrees. */
  fov: number;
  aperture: number;
  focus: number;
}

/** Capability flags, read from the context; tests force them to reach the fallbacks. */
export interface TracerCaps {
  floatBlend: boolean;
  floatLinear: boolean;
}

export interface TracerOptions {
  tile: number;
  previewPixels: number;
  caps?: Partial<TracerCaps>;
  onProgress?(p: Progress, force: boolean): void;
  onLost?(): void;
}

interface BufferSet {
  width: number;
  height: number;
  accumulation: WebGLRenderTarget;
  guide: WebGLRenderTarget;
  filters: [WebGLRenderTarget, WebGLRenderTarget];
  filtered: boolean;
}

const v3 = (a: Vec3) => new Vector3(...a);
const array = <T>(n: number, make: () => T) => Array.from({ length: n }, make);

export class PhotoTracer {
  readonly renderer: WebGLRenderer;
  readonly gl: WebGL2RenderingContext;
  readonly caps: TracerCaps;
  private readonly camera = new OrthographicCamera(-1, 1, 1, -1, 0, 1);
  private readonly quad = new PlaneGeometry(2, 2);
  private readonly bvh = new MeshBVHUniformStruct();
  private readonly positions: FloatVertexAttributeTexture;
  private readonly walkNodes = dataTexture(true);
  private readonly walkTriangles = dataTexture(false);
  private readonly walkShading = dataTexture(false);
  private readonly scene: Record<string, IUniform>;
  private readonly trace: Mesh<PlaneGeometry, ShaderMaterial>;
  private readonly guide: Mesh<PlaneGeometry, ShaderMaterial>;
  private readonly filter: Mesh<PlaneGeometry, ShaderMaterial>;
  private readonly display: Mesh<PlaneGeometry, ShaderMaterial>;
  private full: BufferSet | null = null;
  private preview: BufferSet | null = null;
  private compiling: Promise<void> | null = null;
  private ready = false;
  private disposed = false;
  lost = false;

  samples = 0;
  target = 16;
  elapsed = 0;
  private cursor = 0;
  private previewStale = true;
  private previewCounter = 0;
  private shownFull = false;
  /** The sample count the canvas shows the whole full picture at (−1: something else). */
  private canvasSamples = -1;
  /** The picture's rows (from the bottom) traced since the canvas was last drawn. */
  private dirty: [number, number] | null = null;
  private moving = false;
  private budget: TileBudget;
  private frameHandle = 0;
  private lastTick = 0;
  exposure = 1;
  /** Frame times of the ticks, for the benchmark. */
  readonly frameTimes: number[] = [];

  constructor(
    readonly canvas: HTMLCanvasElement,
    private readonly options: TracerOptions,
  ) {
    this.renderer = new WebGLRenderer({
      canvas,
      antialias: false,
      alpha: false,
      depth: false,
      stencil: false,
      preserveDrawingBuffer: true,
      powerPreference: "high-performance",
    });
    this.renderer.setPixelRatio(1);
    this.renderer.autoClear = false;
    this.gl = this.renderer.getContext() as WebGL2RenderingContext;
    const gl = this.gl;
    const floatBuffers = !!gl.getExtension("EXT_color_buffer_float");
    this.caps = {
      floatBlend: floatBuffers && !!gl.getExtension("EXT_float_blend"),
      floatLinear: !!gl.getExtension("OES_texture_float_linear"),
      ...options.caps,
    };
    canvas.addEventListener("webglcontextlost", this.onLost);
    this.budget = new TileBudget(1);
    // The structure remakes its position texture on every update from a hierarchy; once
    // `prepareVertices` has made it for the same positions, that is the same texture again.
    this.positions = (this.bvh as MeshBVHUniformStruct & { position: FloatVertexAttributeTexture }).position;
    const remake = this.positions.updateFrom.bind(this.positions);
    this.positions.updateFrom = (attr) => {
      if (attr.array !== this.verticesOf) remake(attr);
    };

    this.scene = {
      bvh: { value: this.bvh },
      walkNodes: { value: this.walkNodes },
      walkTriangles: { value: this.walkTriangles },
      walkShading: { value: this.walkShading },
      walkRoot: { value: 0 },
      walkShifts: { value: [0, 0] },
      matA: { value: array(SLOTS, () => new Vector4(0.8, 0.8, 0.8, 0.8)) },
      matB: { value: array(SLOTS, () => new Vector4(0, 0.45, 0, 0)) },
      resolution: { value: new Vector2(1, 1) },
      camPos: { value: new Vector3() },
      camRight: { value: new Vector3(1, 0, 0) },
      camUp: { value: new Vector3(0, 0, 1) },
      camForward: { value: new Vector3(0, 1, 0) },
      tanHalf: { value: 0.4 },
      aperture: { value: 0 },
      focus: { value: 1 },
      floorZ: { value: 0 },
    };
    const traceUniforms: Record<string, IUniform> = {
      ...this.scene,
      frame: { value: 0 },
      frameReversed: { value: 0 },
      bounces: { value: 2 },
      layerHeight: { value: 0.2 },
      layerTilt: { value: 0.3 },
      epsilon: { value: 0.001 },
      indirectClamp: { value: 2.5 },
      catcherCenter: { value: new Vector2() },
      catcherRadii: { value: new Vector2(1, 2) },
      lightCount: { value: 0 },
      lightCenter: { value: array(MAX_LIGHTS, () => new Vector3()) },
      lightU: { value: array(MAX_LIGHTS, () => new Vector3()) },
      lightV: { value: array(MAX_LIGHTS, () => new Vector3()) },
      lightN: { value: array(MAX_LIGHTS, () => new Vector3()) },
      lightRadiance: { value: array(MAX_LIGHTS, () => new Vector3()) },
      lightArea: { value: new Array(MAX_LIGHTS).fill(1) },
      lightChance: { value: new Array(MAX_LIGHTS).fill(0) },
      lightCumulative: { value: new Array(MAX_LIGHTS).fill(1) },
      glowCount: { value: 0 },
      glowDir: { value: array(MAX_GLOWS, () => new Vector4()) },
      glowRadiance: { value: array(MAX_GLOWS, () => new Vector4()) },
      skyTop: { value: new Vector3() },
      skyHorizon: { value: new Vector3() },
      backTop: { value: new Vector3() },
      backBottom: { value: new Vector3() },
      floorIrradiance: { value: new Vector3() },
      vignette: { value: 0 },
    };
    const material = (fragmentShader: string, uniforms: Record<string, IUniform>, additive = false) => {
      const m = new ShaderMaterial({
        glslVersion: GLSL3,
        vertexShader: QUAD_VERTEX,
        fragmentShader,
        uniforms,
        depthTest: false,
        depthWrite: false,
      });
      if (additive) {
        m.blending = CustomBlending;
        m.blendEquation = AddEquation;
        m.blendSrc = OneFactor;
        m.blendDst = OneFactor;
        m.blendSrcAlpha = OneFactor;
        m.blendDstAlpha = OneFactor;
      } else m.blending = NoBlending;
      const mesh = new Mesh(this.quad, m);
      mesh.frustumCulled = false;
      return mesh;
    };
    this.trace = material(TRACE_FRAGMENT, traceUniforms, true);
    this.guide = material(GUIDE_FRAGMENT, { ...this.scene });
    this.filter = material(FILTER_FRAGMENT, {
      source: { value: null },
      guide: { value: null },
      fromAccumulation: { value: true },
      stepSize: { value: 1 },
    });
    this.display = material(DISPLAY_FRAGMENT, {
      accumulation: { value: null },
      filtered: { value: null },
      amount: { value: 0 },
      exposure: { value: 1 },
      taps: { value: 1 },
      pictureSize: { value: new Vector2(1, 1) },
      outputSize: { value: new Vector2(1, 1) },
      sampleCount: { value: 0 },
    });
  }

  /** The largest sizes and float targets the context allows. */
  limits(): ContextLimits {
    const gl = this.gl;
    return {
      maxTextureSize: Number(gl.getParameter(gl.MAX_TEXTURE_SIZE)),
      maxRenderbufferSize: Number(gl.getParameter(gl.MAX_RENDERBUFFER_SIZE)),
      floatTargets: !!gl.getExtension("EXT_color_buffer_float"),
    };
  }

  /** Compiles the four programs without blocking the page. */
  compile(): Promise<void> {
    if (!this.compiling) {
      this.compiling = (async () => {
        for (const mesh of [this.trace, this.guide, this.filter, this.display])
          await this.renderer.compileAsync(mesh, this.camera);
      })();
    }
    return this.compiling;
  }

  /** The positions whose textures `prepareVertices` made, so that `upload` does not make them again. */
  private verticesOf: Float32Array | null = null;

  /**
   * The library structure's position texture, which does not depend on the hierarchy's order:
   * made while the worker builds the hierarchy. The trace reads its own layout (walk.ts); the
   * structure's textures are what the library's own walk reads, and go to the card only if a
   * shader of that walk is drawn.
   */
  prepareVertices(mesh: MergedMesh) {
    this.positions.updateFrom(new BufferAttribute(mesh.positions, 3));
    this.verticesOf = mesh.positions;
  }

  /** Uploads the merged mesh and its hierarchy. */
  upload(mesh: MergedMesh, built: BuiltHierarchy) {
    const { bvh, filaments } = restoreHierarchy(mesh, built);
    this.bvh.updateFrom(bvh);
    const layout = packWalkOf(this.bvh, mesh, built, filaments);
    this.scene.walkShifts.value = [
      fill(this.walkNodes, layout.nodes, layout.nodes.length / 4),
      fill(this.walkTriangles, layout.triangles, layout.triangles.length / 4),
    ];
    fill(this.walkShading, layout.shading, layout.shading.length / 4);
    this.scene.walkRoot.value = layout.root;
    this.hierarchy?.geometry.dispose();
    this.hierarchy = bvh;
    this.ready = true;
    this.reset();
  }

  private hierarchy: MeshBVH | null = null;

  /** The distance to the model's first hit along a ray, on the processor (focusing), or null. */
  firstHit(origin: Vec3, direction: Vec3): number | null {
    const hit = this.hierarchy?.raycastFirst(new Ray(v3(origin), v3(direction)), DoubleSide);
    return hit ? hit.distance : null;
  }

  // ---- scene settings; each resets the picture ----------------------------------------------

  private get traceUniforms() {
    return this.trace.material.uniforms;
  }

  setMaterials(slots: SlotMaterial[], floor: number) {
    const a = this.scene.matA.value as Vector4[];
    const b = this.scene.matB.value as Vector4[];
    for (let i = 0; i < SLOTS - 1; i++) {
      const m = slots[i] ??
        slots[0] ?? { base: [0.8, 0.8, 0.8], roughness: 0.8, metalness: 0, specular: 0.45, coat: 0, layers: 0 };
      a[i].set(m.base[0], m.base[1], m.base[2], m.roughness);
      b[i].set(m.metalness, m.specular, m.coat, m.layers);
    }
    a[FLOOR_SLOT].set(floor, floor, floor, 1);
    b[FLOOR_SLOT].set(0, 0, 0, 0);
    this.reset();
  }

  setLights(lights: PlacedLight[]) {
    const u = this.traceUniforms;
    const list = lights.slice(0, MAX_LIGHTS);
    u.lightCount.value = list.length;
    list.forEach((l, i) => {
      u.lightCenter.value[i].set(...l.center);
      u.lightU.value[i].set(...l.u);
      u.lightV.value[i].set(...l.v);
      u.lightN.value[i].set(...l.normal);
      u.lightRadiance.value[i].set(...l.radiance);
      u.lightArea.value[i] = l.area;
      u.lightChance.value[i] = l.chance;
      u.lightCumulative.value[i] = l.cumulative;
    });
    this.reset();
  }

  setGlows(glows: PlacedGlow[]) {
    const u = this.traceUniforms;
    const list = glows.slice(0, MAX_GLOWS);
    u.glowCount.value = list.length;
    list.forEach((g, i) => {
      u.glowDir.value[i].set(...g.direction, g.outer);
      u.glowRadiance.value[i].set(...g.radiance, g.inner);
    });
    this.reset();
  }

  setBackdrop(b: Backdrop) {
    const u = this.traceUniforms;
    u.skyTop.value.set(...b.skyTop);
    u.skyHorizon.value.set(...b.skyHorizon);
    u.backTop.value.set(...b.top);
    u.backBottom.value.set(...b.bottom);
    u.floorIrradiance.value.set(...b.floorIrradiance);
    u.vignette.value = b.vignette;
    this.exposure = b.exposure;
    this.reset();
  }

  /** The studio's fixed geometry: floor, ray offset, shadow catcher, bounce limit and target. */
  setStudio(s: {
    floor: number;
    epsilon: number;
    catcherCenter: [number, number];
    catcherRadii: [number, number];
    bounces: number;
  }) {
    this.scene.floorZ.value = s.floor;
    const u = this.traceUniforms;
    u.epsilon.value = s.epsilon;
    u.catcherCenter.value.set(...s.catcherCenter);
    u.catcherRadii.value.set(...s.catcherRadii);
    u.bounces.value = Math.min(8, Math.max(1, s.bounces));
    this.reset();
  }

  setTarget(samples: number) {
    this.target = samples;
    if (this.samples > samples) this.reset();
    else this.wake();
  }

  setCamera(c: TracerCamera) {
    const s = this.scene;
    s.camPos.value.copy(v3(c.position));
    s.camRight.value.copy(v3(c.right));
    s.camUp.value.copy(v3(c.up));
    s.camForward.value.copy(v3(c.forward));
    s.tanHalf.value = Math.tan((c.fov * Math.PI) / 360);
    s.aperture.value = c.aperture;
    s.focus.value = c.focus;
    this.reset();
  }

  /** While moving, one preview sample per frame is shown instead of the full picture. */
  setMoving(on: boolean) {
    this.moving = on;
    if (on) this.previewStale = true;
    this.wake();
  }

  get size(): [number, number] {
    return this.full ? [this.full.width, this.full.height] : [0, 0];
  }

  /** Allocates the full and preview sets for a picture size; an allocation failure throws. */
  setSize(width: number, height: number) {
    this.freeSets();
    const allowed = width * height <= 3_686_400;
    this.full = this.makeSet(width, height, allowed);
    const k = Math.min(1, Math.sqrt(this.options.previewPixels / (width * height)));
    this.preview = this.makeSet(Math.max(1, Math.round(width * k)), Math.max(1, Math.round(height * k)), true);
    const tile = this.options.tile;
    this.budget = new TileBudget(Math.ceil(width / tile) * Math.ceil(height / tile));
    this.reset();
  }

  /** The canvas's drawing buffer. */
  setOutput(width: number, height: number) {
    this.renderer.setSize(Math.max(1, width), Math.max(1, height), false);
    this.shownFull = false;
    this.canvasSamples = -1;
    this.wake();
  }

  private makeSet(width: number, height: number, filtered: boolean): BufferSet {
    const accumType = this.caps.floatBlend ? FloatType : HalfFloatType;
    const accumFilter = accumType === FloatType && !this.caps.floatLinear ? NearestFilter : LinearFilter;
    const target = (
      w: number,
      h: number,
      type: typeof FloatType | typeof HalfFloatType,
      filter: typeof LinearFilter | typeof NearestFilter,
    ) =>
      new WebGLRenderTarget(w, h, {
        type,
        format: RGBAFormat,
        minFilter: filter,
        magFilter: filter,
        depthBuffer: false,
        stencilBuffer: false,
        generateMipmaps: false,
      });
    const fw = filtered ? width : 1;
    const fh = filtered ? height : 1;
    const set: BufferSet = {
      width,
      height,
      accumulation: target(width, height, accumType, accumFilter),
      guide: target(fw, fh, HalfFloatType, NearestFilter),
      filters: [target(fw, fh, HalfFloatType, LinearFilter), target(fw, fh, HalfFloatType, LinearFilter)],
      filtered,
    };
    // Allocate now, so that a size the card cannot hold fails here and not mid-frame.
    for (const t of [set.accumulation, set.guide, ...set.filters]) {
      this.renderer.initRenderTarget(t);
    }
    const gl = this.gl;
    const error = gl.getError();
    if (error === gl.OUT_OF_MEMORY) {
      for (const t of [set.accumulation, set.guide, ...set.filters]) t.dispose();
      throw new Error(`The graphics card has no room for a ${width} × ${height} picture. Choose a smaller size.`);
    }
    return set;
  }

  /** Which targets the sets hold, for tests. */
  targets() {
    const d = (s: BufferSet | null) =>
      s && {
        width: s.width,
        height: s.height,
        accumulation: s.accumulation.texture.type === FloatType ? "float32" : "float16",
        accumulationFilter: s.accumulation.texture.magFilter === LinearFilter ? "linear" : "nearest",
        guide: [s.guide.width, s.guide.height],
        filters: s.filters.map((f) => [f.width, f.height]),
      };
    return { full: d(this.full), preview: d(this.preview) };
  }

  private freeSets() {
    for (const s of [this.full, this.preview])
      if (s) for (const t of [s.accumulation, s.guide, ...s.filters]) t.dispose();
    this.full = this.preview = null;
  }

  /** Starts the picture again from nothing. */
  reset() {
    this.samples = 0;
    this.elapsed = 0;
    this.cursor = 0;
    this.previewStale = true;
    this.shownFull = false;
    this.canvasSamples = -1;
    this.dirty = null;
    this.lastFilteredAt = -1;
    if (this.full) this.clear(this.full.accumulation);
    this.guideDone = false;
    this.wake();
  }

  private guideDone = false;

  private clear(target: WebGLRenderTarget) {
    const r = this.renderer;
    target.scissorTest = false;
    r.setRenderTarget(target);
    r.setClearColor(0x000000, 0);
    r.clear(true, false, false);
  }

  private draw(mesh: Mesh, target: WebGLRenderTarget | null) {
    this.renderer.setRenderTarget(target);
    this.renderer.render(mesh, this.camera);
  }

  // ---- the frame loop ------------------------------------------------------------------------

  /** Set: no frame loop of its own; the owner calls `tick` or `traceSamples` (tests, benchmarks). */
  manual = false;

  private wake() {
    if (this.manual) return;
    if (this.disposed || this.lost || this.frameHandle || typeof requestAnimationFrame === "undefined") return;
    if (!this.ready || !this.full) return;
    this.frameHandle = requestAnimationFrame((t) => this.frameLoop(t));
  }

  private frameLoop(now: number) {
    this.frameHandle = 0;
    const ms = this.lastTick ? now - this.lastTick : FRAME_TARGET;
    this.lastTick = now;
    if (this.tick(ms, now)) this.frameHandle = requestAnimationFrame((t) => this.frameLoop(t));
    else {
      this.lastTick = 0;
      this.dropFence();
    }
  }

  /** One animation frame's work; answers whether another frame is wanted. */
  tick(frameMs: number, now = performance.now()): boolean {
    if (!this.ready || !this.full || !this.preview || this.disposed || this.lost) return false;
    if (this.moving || (this.previewStale && this.samples === 0)) {
      this.dropFence();
      this.tracePreview();
      this.previewStale = false;
      return this.moving || this.samples < this.target;
    }
    if (this.samples >= this.target) {
      if (!this.shownFull) this.compose();
      this.report(true);
      return false;
    }
    this.frameTimes.push(frameMs);
    if (this.samples > 0 || this.cursor > 0) this.elapsed += Math.min(frameMs, 250);
    const cost = this.lastFrameCost(now, frameMs);
    // The card is still on the last frame's tiles: more work now would only queue behind it.
    if (cost === null) return true;
    const tiles = this.budget.next(cost);
    const queued = performance.now();
    this.traceTiles(tiles);
    // Until the first pass is whole, the preview stays on the canvas: untraced tiles hold nothing.
    if (this.samples > 0) this.compose();
    this.fence(queued);
    this.report(false);
    return true;
  }

  private pending: { sync: WebGLSync; start: number; done: number | null } | null = null;
  private pollHandle: ReturnType<typeof setTimeout> | 0 = 0;

  /**
   * Draw calls return before the card has done them (in a software renderer the work waits in
   * another process), so the time between animation frames says nothing of the frame just
   * queued: it shows up frames later, after the budget has grown on frames that looked free. A
   * fence after each frame's tiles tells when they are done; the budget adapts to the time from
   * queueing them to their fence signalling (null while it has not).
   */
  private lastFrameCost(now: number, frameMs: number): number | null {
    const pending = this.pending;
    if (!pending) return frameMs;
    if (pending.done === null) {
      if (!this.signalled(pending.sync)) return null;
      pending.done = now;
    }
    this.dropFence();
    return pending.done - pending.start;
  }

  private signalled(sync: WebGLSync) {
    const gl = this.gl;
    return gl.getSyncParameter(sync, gl.SYNC_STATUS) === gl.SIGNALED;
  }

  private fence(queued: number) {
    const gl = this.gl;
    const sync = gl.fenceSync(gl.SYNC_GPU_COMMANDS_COMPLETE, 0);
    if (!sync) return;
    gl.flush();
    this.pending = { sync, start: queued, done: null };
    this.pollHandle = setTimeout(this.pollFence, 1);
  }

  /**
   * A fence's status is only seen to change between tasks, and looked at from the next animation
   * frame alone it was seen one or two frames after the card had finished: the budget took that
   * idle time for the tiles' own cost and stayed near one tile a frame. Tasks of their own see it
   * within a few milliseconds of signalling, and the time it signalled is what the budget gets.
   */
  private pollFence = () => {
    this.pollHandle = 0;
    const pending = this.pending;
    if (!pending || pending.done !== null || this.disposed || this.lost) return;
    if (this.signalled(pending.sync)) pending.done = performance.now();
    else this.pollHandle = setTimeout(this.pollFence, 2);
  };

  private dropFence() {
    if (this.pollHandle) clearTimeout(this.pollHandle);
    this.pollHandle = 0;
    if (this.pending) this.gl.deleteSync(this.pending.sync);
    this.pending = null;
  }

  /** Traces whole passes until the count reaches n (tests and captures of a fixed count). */
  traceSamples(n: number, show = true) {
    if (!this.ready || !this.full) return;
    const tilesPerPass = this.tilesPerPass();
    while (this.samples < n) this.traceTiles(tilesPerPass);
    if (show) this.compose();
  }

  /** The full picture's three filter passes at the current count (the benchmark times them). */
  filterNow() {
    if (this.full) this.runFilter(this.full);
  }

  /** Tiles traced since the reset, for tests. */
  get tilesTraced() {
    return this.samples * this.tilesPerPass() + this.cursor;
  }

  private tilesPerPass() {
    const tile = this.options.tile;
    return Math.ceil(this.full!.width / tile) * Math.ceil(this.full!.height / tile);
  }

  private setResolution(w: number, h: number) {
    (this.scene.resolution.value as Vector2).set(w, h);
  }

  private ensureGuide(set: BufferSet) {
    if (!set.filtered) return;
    set.guide.scissorTest = false;
    this.setResolution(set.width, set.height);
    this.draw(this.guide, set.guide);
  }

  private traceTiles(count: number) {
    const full = this.full!;
    if (!this.guideDone) {
      this.ensureGuide(full);
      this.guideDone = true;
    }
    const tile = this.options.tile;
    const columns = Math.ceil(full.width / tile);
    const perPass = this.tilesPerPass();
    this.setResolution(full.width, full.height);
    let left = count;
    // Tiles that follow each other within one pass are one rectangle of the picture, drawn at
    // once: a software card spreads a draw over its threads by rows, and a lone 64-pixel tile
    // left most of them idle at its end. The pixels and their sample numbers are the same.
    while (left > 0 && this.samples < this.target) {
      const row = Math.floor(this.cursor / columns);
      const column = this.cursor % columns;
      const wholeRows = column === 0 && left >= columns;
      const rows = wholeRows ? Math.min(Math.floor(left / columns), perPass / columns - row) : 1;
      const across = wholeRows ? columns : Math.min(left, columns - column);
      const tiles = rows * across;
      this.setFrame(this.samples);
      const x = column * tile;
      const top = full.height - row * tile;
      const y = Math.max(0, top - rows * tile);
      full.accumulation.scissor.set(x, y, Math.min(across * tile, full.width - x), top - y);
      full.accumulation.scissorTest = true;
      full.accumulation.viewport.set(0, 0, full.width, full.height);
      this.draw(this.trace, full.accumulation);
      this.dirty = this.dirty ? [Math.min(this.dirty[0], y), Math.max(this.dirty[1], top)] : [y, top];
      left -= tiles;
      this.cursor += tiles;
      if (this.cursor >= perPass) {
        this.cursor = 0;
        this.samples++;
      }
    }
    full.accumulation.scissorTest = false;
    this.shownFull = false;
  }

  /** The sample number of the next draw, and its bits reversed for the Sobol scramble. */
  private setFrame(n: number) {
    const u = this.traceUniforms;
    u.frame.value = n >>> 0;
    u.frameReversed.value = reverseBits32(n >>> 0);
  }

  private tracePreview() {
    const set = this.preview!;
    this.clear(set.accumulation);
    this.setResolution(set.width, set.height);
    this.setFrame(2654435769 ^ this.previewCounter++);
    this.draw(this.trace, set.accumulation);
    this.ensureGuide(set);
    this.runFilter(set);
    this.compose(set, 1);
    this.setResolution(this.full!.width, this.full!.height);
    this.report(false);
  }

  private runFilter(set: BufferSet): Texture | null {
    if (!set.filtered) return null;
    const u = this.filter.material.uniforms;
    u.guide.value = set.guide.texture;
    let source: Texture = set.accumulation.texture;
    for (let pass = 0; pass < 3; pass++) {
      const out = set.filters[pass % 2];
      u.source.value = source;
      u.fromAccumulation.value = pass === 0;
      u.stepSize.value = 1 << pass;
      this.draw(this.filter, out);
      source = out.texture;
    }
    return source;
  }

  private lastFilteredAt = -1;

  /** Draws the picture (the full set, or the given one) onto the canvas or into a target. */
  compose(set: BufferSet = this.full!, forcedAmount?: number, into: WebGLRenderTarget | null = null) {
    const u = this.display.material.uniforms;
    const amount = forcedAmount ?? denoiseAmount(this.samples, set.width, set.height);
    let filtered: Texture | null = set.filters[0].texture;
    const toCanvas = set === this.full && !into;
    // The three filter passes over the whole picture cost a software card about as much as a
    // sample, so while the picture is still sampling the canvas's filtered share is renewed at
    // doubling counts (1, 2, 4, 8…); the finished picture and every capture are filtered at
    // their own count.
    const due =
      !toCanvas || this.samples >= this.target || this.lastFilteredAt <= 0 || this.samples >= 2 * this.lastFilteredAt;
    if (amount > 0 && set.filtered) {
      if (set !== this.full || (this.lastFilteredAt !== this.samples && due)) {
        filtered = this.runFilter(set);
        if (set === this.full) {
          this.lastFilteredAt = this.samples;
          this.canvasSamples = -1;
        }
      } else filtered = set.filters[0].texture;
    }
    const out = into ? [into.width, into.height] : [this.canvas.width, this.canvas.height];
    // Within a pass only the tiles just traced change on the canvas (the filter and its share
    // change with the sample count alone), and drawing the whole canvas each frame cost a software
    // card as much as a few tiles: the canvas keeps its pixels, so only those rows are drawn.
    let rows: [number, number] | null = null;
    if (toCanvas && forcedAmount === undefined && this.canvasSamples === this.samples) {
      if (!this.dirty) return;
      const scale = set.height / out[1];
      rows = [
        Math.max(0, Math.floor(this.dirty[0] / scale) - 1),
        Math.min(out[1], Math.ceil(this.dirty[1] / scale) + 1),
      ];
    }
    u.accumulation.value = set.accumulation.texture;
    u.filtered.value = filtered;
    u.amount.value = set.filtered ? amount : 0;
    u.exposure.value = this.exposure;
    u.taps.value = into ? 1 : Math.min(4, Math.max(1, Math.round(set.width / out[0])));
    u.pictureSize.value.set(set.width, set.height);
    u.outputSize.value.set(out[0], out[1]);
    u.sampleCount.value = this.samples;
    if (rows) {
      this.renderer.setScissor(0, rows[0], out[0], rows[1] - rows[0]);
      this.renderer.setScissorTest(true);
    }
    this.draw(this.display, into);
    if (rows) this.renderer.setScissorTest(false);
    if (toCanvas) {
      this.shownFull = true;
      this.canvasSamples = forcedAmount === undefined ? this.samples : -1;
      this.dirty = null;
    } else if (!into) this.canvasSamples = -1;
  }

  private report(force: boolean) {
    const [width, height] = this.size;
    this.options.onProgress?.(
      {
        phase: this.samples >= this.target ? "done" : "rendering",
        samples: Math.min(this.samples, this.target),
        target: this.target,
        elapsed: this.elapsed,
        width,
        height,
      },
      force,
    );
  }

  /** The full picture at its own size as 8-bit RGBA rows, top row first. */
  async capture(): Promise<{ width: number; height: number; data: Uint8ClampedArray<ArrayBuffer> }> {
    const full = this.full!;
    const target = new WebGLRenderTarget(full.width, full.height, {
      type: UnsignedByteType,
      format: RGBAFormat,
      depthBuffer: false,
      stencilBuffer: false,
    });
    try {
      this.renderer.initRenderTarget(target);
      if (this.gl.getError() === this.gl.OUT_OF_MEMORY)
        throw new Error(`The graphics card has no room to copy a ${full.width} × ${full.height} picture.`);
      this.compose(full, undefined, target);
      const rows = new Uint8Array(full.width * full.height * 4);
      await this.renderer.readRenderTargetPixelsAsync(target, 0, 0, full.width, full.height, rows);
      const data = new Uint8ClampedArray(rows.length);
      const stride = full.width * 4;
      for (let y = 0; y < full.height; y++)
        data.set(rows.subarray((full.height - 1 - y) * stride, (full.height - y) * stride), y * stride);
      return { width: full.width, height: full.height, data };
    } finally {
      target.dispose();
      this.renderer.setRenderTarget(null);
      this.compose();
    }
  }

  /** The full or preview accumulation as linear floats (RGBA), for tests. */
  readAccumulation(which: "full" | "preview" = "full"): Float32Array {
    const set = which === "full" ? this.full! : this.preview!;
    const out = new Float32Array(set.width * set.height * 4);
    if (set.accumulation.texture.type === FloatType)
      this.renderer.readRenderTargetPixels(set.accumulation, 0, 0, set.width, set.height, out);
    else {
      const half = new Uint16Array(set.width * set.height * 4);
      this.renderer.readRenderTargetPixels(set.accumulation, 0, 0, set.width, set.height, half);
      for (let i = 0; i < half.length; i++) out[i] = halfToFloat(half[i]);
    }
    return out;
  }

  private onLost = (e: Event) => {
    e.preventDefault();
    if (this.disposed) return;
    this.lost = true;
    cancelAnimationFrame(this.frameHandle);
    this.frameHandle = 0;
    this.options.onLost?.();
  };

  async dispose() {
    this.disposed = true;
    cancelAnimationFrame(this.frameHandle);
    try {
      await this.compiling;
    } catch {
      // A failed compilation leaves nothing to wait for.
    }
    this.canvas.removeEventListener("webglcontextlost", this.onLost);
    this.dropFence();
    this.freeSets();
    for (const m of [this.trace, this.guide, this.filter, this.display]) m.material.dispose();
    this.quad.dispose();
    this.bvh.dispose();
    this.walkNodes.dispose();
    this.walkTriangles.dispose();
    this.walkShading.dispose();
    this.hierarchy?.geometry.dispose();
    this.renderer.dispose();
    this.renderer.forceContextLoss();
  }
}

function halfToFloat(h: number) {
  const s = h & 0x8000 ? -1 : 1;
  const e = (h >> 10) & 0x1f;
  const f = h & 0x3ff;
  if (e === 0) return s * 2 ** -14 * (f / 1024);
  if (e === 31) return f ? NaN : s * Infinity;
  return s * 2 ** (e - 15) * (1 + f / 1024);
}

/** A texture of RGBA texels read by index, unsigned integers or floats. */
function dataTexture(integers: boolean) {
  const t = new DataTexture(integers ? new Uint32Array(4) : new Float32Array(4), 1, 1);
  t.format = integers ? RGBAIntegerFormat : RGBAFormat;
  t.type = integers ? UnsignedIntType : FloatType;
  t.internalFormat = integers ? "RGBA32UI" : "RGBA32F";
  t.minFilter = t.magFilter = NearestFilter;
  t.generateMipmaps = false;
  return t;
}

/** Puts `texels` RGBA texels into a near-square texture, its rows filled out with zeros; answers log2 of its width. */
function fill(t: DataTexture, data: Uint32Array | Float32Array, texels: number) {
  const width = rowWidth(texels);
  const height = Math.max(1, Math.ceil(texels / width));
  const padded = new (data.constructor as Uint32ArrayConstructor | Float32ArrayConstructor)(4 * width * height);
  padded.set(data.subarray(0, 4 * texels));
  t.image = { data: padded, width, height };
  t.dispose();
  t.needsUpdate = true;
  return Math.log2(width);
}
