// One opening of the photo mode over a photo scene: prepares the scene data and the shaders
// together, applies the settings (studio, finish, size, quality, depth of field), keeps the
// lights on the camera, focuses by click, and makes the PNG files of the picture.
import { PerspectiveCamera, Vector3 } from "three";
import { OrbitControls } from "three/examples/jsm/controls/OrbitControls.js";
import type { Filament, ModelBounds } from "../model/types";
import { lensRadius, photoCameraPosition, thumbnailSquare, type ViewportCamera } from "./camera";
import { ProgressGate, type Progress } from "./progress";
import { mergeParts, photoWorker, startHierarchy, type ScenePart, type WorkerFactory } from "./scene";
import { finishById, finishForMaterial, samplesUsed, TIER_ROWS, type PhotoSettings, type PhotoTier } from "./settings";
import { backdropOf, linearColor, placeGlows, placeLights, referenceDirection, studioById, type Vec3 } from "./studio";
import { LOST_CONTEXT, PhotoTracer, type SlotMaterial, type TracerCaps } from "./tracer";

export interface PhotoScene {
  palette: Filament[];
  parts: ScenePart[];
  bounds: ModelBounds;
  camera: ViewportCamera;
}

export interface SessionOptions {
  tier: PhotoTier;
  caps?: Partial<TracerCaps>;
  worker?: WorkerFactory | null;
  onProgress(p: Progress): void;
}

/** Timings of the preparation, in milliseconds. */
export interface PrepareTimes {
  merge: number;
  hierarchy: number;
  upload: number;
  compile: number;
  /** The vertex textures, made on the page's thread while the worker builds. */
  vertices: number;
  /** From the start of the preparation to its end. */
  total: number;
}

export class PhotoSession {
  readonly tracer: PhotoTracer;
  readonly camera: PerspectiveCamera;
  controls: OrbitControls | null = null;
  readonly center: Vec3;
  readonly radius: number;
  readonly floor: number;
  settings: PhotoSettings | null = null;
  focusDistance: number;
  private moveTimer = 0;
  private gate: ProgressGate;
  private meshHit: ((origin: Vec3, direction: Vec3) => number | null) | null = null;
  times: PrepareTimes = { merge: 0, hierarchy: 0, upload: 0, compile: 0, vertices: 0, total: 0 };
  progress: Progress;

  constructor(
    readonly canvas: HTMLCanvasElement,
    readonly scene: PhotoScene,
    private readonly options: SessionOptions,
  ) {
    const row = TIER_ROWS[options.tier];
    this.gate = new ProgressGate((p) => options.onProgress(p));
    this.progress = { phase: "preparing", samples: 0, target: row.samples, elapsed: 0, width: 0, height: 0 };
    this.tracer = new PhotoTracer(canvas, {
      tile: row.tile,
      previewPixels: row.preview,
      caps: options.caps,
      onProgress: (p, force) => this.publish(p, force),
      onLost: () => this.fail(LOST_CONTEXT),
    });
    const b = scene.bounds;
    this.center = [...b.center] as Vec3;
    this.radius = Math.max(b.radius, 0.5);
    this.floor = Math.min(b.min[2], 0) - 0.001;
    const view = scene.camera;
    this.camera = new PerspectiveCamera(view.fov, 1, 0.1, 1_000_000);
    this.camera.up.set(0, 0, 1);
    this.camera.position.set(...photoCameraPosition(view));
    this.camera.lookAt(...view.target);
    this.focusDistance = this.camera.position.distanceTo(new Vector3(...this.center));
    options.onProgress(this.progress);
  }

  private publish(p: Progress, force: boolean) {
    if (this.progress.phase === "error") return;
    this.progress = p;
    this.gate.offer(p, performance.now(), force || p.phase === "done");
  }

  private fail(text: string) {
    this.progress = { ...this.progress, phase: "error", error: text };
    this.options.onProgress(this.progress);
  }

  /**
   * Builds and uploads the scene while the shaders compile; a failure shows as the phase error.
   * The worker starts first and builds while the page compiles and uploads what does not depend on
   * the hierarchy's order.
   */
  async prepare(): Promise<boolean> {
    const begun = performance.now();
    const job = startHierarchy(this.options.worker === undefined ? photoWorker : this.options.worker);
    try {
      const compile = (async () => {
        const t = performance.now();
        await this.tracer.compile();
        this.times.compile = performance.now() - t;
      })();
      let t = performance.now();
      let mesh;
      try {
        mesh = mergeParts(this.scene.parts);
      } catch (e) {
        job.cancel();
        throw e;
      }
      this.times.merge = performance.now() - t;
      t = performance.now();
      const built = await job.build(mesh, () => {
        const v = performance.now();
        this.tracer.prepareVertices(mesh);
        this.times.vertices = performance.now() - v;
      });
      this.times.hierarchy = performance.now() - t;
      await compile;
      if (this.tracer.lost) return false;
      t = performance.now();
      this.tracer.upload(mesh, built);
      this.times.upload = performance.now() - t;
      this.times.total = performance.now() - begun;
      this.meshHit = (origin, direction) => this.tracer.firstHit(origin, direction);
      const b = this.scene.bounds;
      const R =
        Math.hypot(b.max[0] - b.min[0], b.max[1] - b.min[1]) / 2 +
        3 * Math.max(0, b.max[2] - this.floor) +
        0.25 * this.radius;
      this.tracer.setStudio({
        floor: this.floor,
        epsilon: Math.max(0.001, 0.0001 * this.radius),
        catcherCenter: [this.center[0], this.center[1]],
        catcherRadii: [0.7 * R, R],
        bounces: TIER_ROWS[this.options.tier].bounces,
      });
      return true;
    } catch (e) {
      this.fail(e instanceof Error ? e.message : String(e));
      return false;
    }
  }

  /** Applies the settings: studio, materials, depth of field and target; the size separately. */
  apply(settings: PhotoSettings) {
    this.settings = settings;
    const studio = studioById(settings.preset);
    const backdrop = backdropOf(studio);
    this.tracer.setBackdrop(backdrop);
    this.tracer.setMaterials(this.materials(settings), backdrop.floor);
    this.placeLights();
    this.tracer.setTarget(samplesUsed(settings.samples, this.options.tier));
    this.placeCamera();
  }

  private materials(settings: PhotoSettings): SlotMaterial[] {
    return this.scene.palette.slice(0, 33).map((f) => {
      const finish = finishById(settings.finish === "filaments" ? finishForMaterial(f.material) : settings.finish);
      return {
        base: linearColor(/^#[0-9a-f]{6}$/i.test(f.color) ? f.color : "#cccccc"),
        roughness: finish.roughness,
        metalness: finish.metalness,
        specular: finish.specular,
        coat: finish.coat,
        layers: settings.layers ? finish.layers : 0,
      };
    });
  }

  private placeLights() {
    if (!this.settings) return;
    const studio = studioById(this.settings.preset);
    const at = this.camera.position.toArray() as Vec3;
    const frame = { center: this.center, radius: this.radius, floor: this.floor };
    this.tracer.setLights(placeLights(studio, frame, at));
    this.tracer.setGlows(placeGlows(studio, referenceDirection(this.center, at)));
  }

  /** Hands the camera's pose to the tracer. */
  placeCamera() {
    const c = this.camera;
    c.updateMatrixWorld();
    const e = c.matrixWorld.elements;
    const right: Vec3 = [e[0], e[1], e[2]];
    const up: Vec3 = [e[4], e[5], e[6]];
    const forward: Vec3 = [-e[8], -e[9], -e[10]];
    const dof = !!this.settings?.dof;
    this.tracer.setCamera({
      position: c.position.toArray() as Vec3,
      right,
      up,
      forward,
      fov: c.fov,
      aperture: lensRadius(c.fov, this.settings?.fstop ?? 5.6, dof),
      focus: this.focusDistance,
    });
  }

  /** A camera change: moving now, the lights follow, and 160 ms after the last change the picture starts again. */
  cameraChanged() {
    this.tracer.setMoving(true);
    this.placeLights();
    this.placeCamera();
    clearTimeout(this.moveTimer);
    this.moveTimer = window.setTimeout(() => {
      this.tracer.setMoving(false);
      this.tracer.reset();
    }, 160);
  }

  /** Sets the picture size and the camera's aspect. */
  setSize(width: number, height: number) {
    this.camera.aspect = width / height;
    this.camera.updateProjectionMatrix();
    this.tracer.setSize(width, height);
    this.placeCamera();
    this.publish({ ...this.progress, width, height, samples: 0, elapsed: 0, phase: "rendering" }, true);
  }

  /**
   * Focuses at the model (or floor) point under a canvas point given in 0..1 (y down); answers the
   * world point, or null when nothing is there.
   */
  focusAt(x: number, y: number): Vec3 | null {
    const ndc = new Vector3(x * 2 - 1, 1 - y * 2, 0.5).unproject(this.camera);
    const origin = this.camera.position.clone();
    const dir = ndc.sub(origin).normalize();
    let t = this.meshHit?.(origin.toArray() as Vec3, dir.toArray() as Vec3) ?? null;
    if (t === null && dir.z < -1e-7 && origin.z > this.floor) t = (this.floor - origin.z) / dir.z;
    if (t === null) return null;
    const forward = new Vector3();
    this.camera.getWorldDirection(forward);
    this.focusDistance = Math.max(0.001, t * dir.dot(forward));
    this.placeCamera();
    return origin.add(dir.multiplyScalar(t)).toArray() as Vec3;
  }

  /** The model's projected rectangle in picture pixels, from its 8 bounding corners. */
  modelRect(width: number, height: number) {
    const b = this.scene.bounds;
    const cam = this.camera.clone();
    cam.aspect = width / height;
    cam.updateProjectionMatrix();
    cam.updateMatrixWorld();
    let x0 = Infinity;
    let y0 = Infinity;
    let x1 = -Infinity;
    let y1 = -Infinity;
    for (let i = 0; i < 8; i++) {
      const p = new Vector3(
        i & 1 ? b.max[0] : b.min[0],
        i & 2 ? b.max[1] : b.min[1],
        i & 4 ? b.max[2] : b.min[2],
      ).project(cam);
      const px = ((p.x + 1) / 2) * width;
      const py = ((1 - p.y) / 2) * height;
      x0 = Math.min(x0, px);
      x1 = Math.max(x1, px);
      y0 = Math.min(y0, py);
      y1 = Math.max(y1, py);
    }
    return { x: x0, y: y0, width: x1 - x0, height: y1 - y0 };
  }

  /** The picture as a PNG file. */
  async png(): Promise<Uint8Array> {
    const image = await this.tracer.capture();
    const canvas = new OffscreenCanvas(image.width, image.height);
    canvas.getContext("2d")!.putImageData(new ImageData(image.data, image.width, image.height), 0, 0);
    return encodePng(canvas);
  }

  /** The thumbnail: the crop square scaled with smoothing to 512 × 512, as PNG. */
  async thumbnail(): Promise<Uint8Array> {
    const image = await this.tracer.capture();
    const square = thumbnailSquare(image.width, image.height, this.modelRect(image.width, image.height));
    const source = new OffscreenCanvas(image.width, image.height);
    source.getContext("2d")!.putImageData(new ImageData(image.data, image.width, image.height), 0, 0);
    const out = new OffscreenCanvas(512, 512);
    const g = out.getContext("2d")!;
    g.imageSmoothingEnabled = true;
    g.imageSmoothingQuality = "high";
    g.drawImage(source, square.x, square.y, square.width, square.height, 0, 0, 512, 512);
    return encodePng(out);
  }

  async dispose() {
    clearTimeout(this.moveTimer);
    this.controls?.dispose();
    await this.tracer.dispose();
  }
}

async function encodePng(canvas: OffscreenCanvas): Promise<Uint8Array> {
  let blob: Blob;
  try {
    blob = await canvas.convertToBlob({ type: "image/png" });
  } catch {
    throw new Error("The picture could not be made into a PNG file. Choose a smaller size.");
  }
  return new Uint8Array(await blob.arrayBuffer());
}

/** The stage's photo scene in the form the session takes. */
export function photoSceneOf(stage: {
  photoScene(): {
    model: { palette: Filament[] };
    parts: {
      part: { positions: Float32Array; normals: Float32Array; index: Uint32Array; groups: ScenePart["groups"] };
      matrix: { elements: ArrayLike<number> };
    }[];
    bounds: ModelBounds;
    camera: ViewportCamera;
  } | null;
}): PhotoScene | null {
  const s = stage.photoScene();
  if (!s) return null;
  return {
    palette: s.model.palette,
    parts: s.parts.map(({ part, matrix }) => ({
      positions: part.positions,
      normals: part.normals,
      index: part.index,
      groups: part.groups,
      matrix: matrix.elements,
    })),
    bounds: s.bounds,
    camera: s.camera,
  };
}
