// The viewport stage: one object over a canvas that owns the renderer, the scene, the cameras
// and their controls, the render-on-demand frame loop, the shown model's meshes, picking
// through each part's hierarchy, and the hover and selection highlights. It draws through the
// image pipeline with the look's materials and lights. An idle stage draws nothing: every
// change asks for one frame, and frames run on only while the camera moves or still frames
// are being refined.
import {
  Box3,
  BufferAttribute,
  BufferGeometry,
  Color,
  Group,
  Matrix4,
  Mesh,
  MeshBasicMaterial,
  MeshNormalMaterial,
  MOUSE,
  PerspectiveCamera,
  Ray,
  Scene,
  Sphere,
  Vector2,
  Vector3,
  WebGLRenderer,
  WebGLRenderTarget,
  type Material,
} from "three";
import { MeshBVH } from "three-mesh-bvh";
import { probeContext } from "../../graphics/adapter";
import type { Graphics } from "../../graphics/state";
import type { Quality } from "../../graphics/quality";
import { type DecodedModel, type PreparedModel, type PreparedPart } from "../../model/types";
import { clipPlanes, cssMatrix, namedViewOf, type NamedView, type Vec3 } from "./camera";
import {
  featureBounds,
  highlightIndex,
  indexBounds,
  nearestHit,
  refillPart,
  restorePart,
  type HighlightTarget,
  type PickHit,
} from "./picking";
import type { Dial, GizmoSpec, Handle } from "../tools/select/gizmo";
import { CameraRig, FOV } from "./rig";
import { backdrop, bedPlate, ContactShadow, Lights, Materials, VolumeEdges } from "./look";
import { ExplodeMotion, placeExploded } from "./explode";
import { benchmarkTurn, orbitTurn, type BenchmarkReport, type OrbitReport, type TurnStage } from "./measure";
import { SectionCut, type PartCut } from "./section";
import { Ghosts, Marks, type MarkSet } from "./overlays";
import { AnalysisPaint } from "./analysis-paint";
import type { OverlaySpec } from "../../print/overlay";
import { GizmoLayer } from "../tools/select/gizmo-layer";
import { WorkplaneGrid } from "./workplane-grid";
import type { Frame } from "../../model/frame";
import { modelColours, readTheme, type ViewTheme } from "./palette";
import { FrameTimer, ImagePipeline } from "./pipeline";
import { ScaleController } from "./scale";
import type { GhostStyle } from "./palette";
import { activePlane, DEFAULT_VIEW, explodeOffsets, mergeView, type ViewSettings } from "./view";

export type { HighlightTarget, PickHit } from "./picking";
export { featureMatches, restorePart } from "./picking";

export const CANVAS_LABEL =
  "3D view: right-drag or Ctrl+drag to orbit, middle-drag or Ctrl+Shift+drag to pan, plus and minus zoom; arrow keys pan, or move the selected parts";

const MOVING_MS = 140;
/**
 * How long a live edit's change keeps its frames moving ones. A scrub's steps come as far apart
 * as its previews take (a good part of a second under software WebGL): a full-size still image
 * drawn in each gap would hold the next step back, and be drawn again by it.
 */
const LIVE_MOVING_MS = 400;
/**
 * How long the view must go without a change, and the page without a click, key or wheel turn,
 * before its still image is refined by the jittered samples. A change's own frame comes at once;
 * the refinement frames, each a whole drawing under software WebGL, would otherwise run between
 * the clicks and keys of a burst and hold up the next change's frame (or the panels' answer to
 * a click that changes nothing drawn), only to be started again by it.
 */
const REFINE_AFTER_MS = 140;

export type { ViewSettings } from "./view";
export type { BenchmarkReport, OrbitReport } from "./measure";

export interface Orientation {
  matrix: string;
  view: NamedView | null;
}

interface ShownPart {
  part: PreparedPart;
  mesh: Mesh<BufferGeometry, Material | Material[]>;
  bvh: MeshBVH;
  cut: PartCut;
}

interface Shown {
  prepared: PreparedModel;
  parts: ShownPart[];
  sphere: Sphere;
  box: Box3;
  /** Each part's Exploded colors offset at full amount. */
  offsets: Vector3[];
  /** The box and sphere of the parts where they are drawn (moved by the explode amount). */
  drawnBox: Box3;
  drawnSphere: Sphere;
  draft: boolean;
  uncoloured: boolean;
  triangles: number;
}

export class ViewportStage {
  readonly canvas: HTMLCanvasElement;
  readonly renderer: WebGLRenderer;
  private readonly scene = new Scene();
  private readonly rig: CameraRig;
  private readonly pipeline: ImagePipeline;
  private readonly timer: FrameTimer;
  private readonly scaler: ScaleController;
  private readonly lights: Lights;
  private readonly materials = new Materials();
  private readonly background = new Group();
  private readonly backdrop = backdrop();
  private readonly bedMesh = bedPlate();
  private readonly edges = new VolumeEdges();
  private readonly shadow = new ContactShadow();
  private readonly modelGroup = new Group();
  private readonly section = new SectionCut(this.materials.clipping);
  private readonly highlightGroup = new Group();
  private readonly ghosts = new Ghosts();
  private readonly overlayScene = new Scene();
  private readonly marks = new Marks();
  private readonly gizmoLayer = new GizmoLayer();
  private readonly workplaneGrid = new WorkplaneGrid();
  private workplaneFrame: Frame | null = null;
  private readonly normalMaterial = new MeshNormalMaterial();
  private bedSize: Vec3 = [256, 256, 256];
  private shown: Shown | null = null;
  private readonly analysisPaint = new AnalysisPaint();
  private theme!: ViewTheme;
  private quality: Quality;
  private view: ViewSettings = mergeView(DEFAULT_VIEW, {});
  private modelCounter = 0;
  private frameRequested = 0;
  private movingTimer = 0;
  private lastCameraChange = -Infinity;
  private lastMovingFrame = -Infinity;
  private lastFrameAt = -Infinity;
  private still = 0;
  private stillDone = false;
  private paused = false;
  private covered = false;
  private disposed = false;
  private pinned: number | null = null;
  private firstFrameSent = false;
  private benchmarkStarted = false;
  private hoverOn = true;
  private hoverAt: Vector2 | null = null;
  private hoverFrame = 0;
  private readonly hoverListeners = new Set<(hit: PickHit | null) => void>();
  private readonly orientationListeners = new Set<(o: Orientation) => void>();
  private readonly frameListeners = new Set<() => void>();
  private lastOrientation = "";
  private readonly cleanups: (() => void)[] = [];
  private viewSize = [1, 1];
  /** Frames drawn since creation. */
  frames = 0;
  private movingPending = false;
  private lastRequestAt = -Infinity;
  private lastInputAt = -Infinity;
  /** Whether a live edit runs (a scrub or a drag), and when it last changed the picture. */
  private liveEditing = false;
  private lastLiveChange = -Infinity;
  private refineTimer = 0;

  /** Whether a frame is asked for or due (a moving camera's follow-up frame and a waiting refinement included). */
  get busy(): boolean {
    return this.frameRequested !== 0 || this.movingPending || this.refineTimer !== 0 || this.hoverFrame !== 0;
  }

  constructor(
    private readonly host: HTMLElement,
    private readonly graphicsState: Graphics,
  ) {
    this.canvas = document.createElement("canvas");
    this.canvas.tabIndex = 0;
    this.canvas.setAttribute("aria-label", CANVAS_LABEL);
    this.canvas.style.display = "block";
    this.canvas.style.width = "100%";
    this.canvas.style.height = "100%";
    this.canvas.style.touchAction = "none";
    host.appendChild(this.canvas);
    this.renderer = new WebGLRenderer({
      canvas: this.canvas,
      antialias: false,
      depth: false,
      stencil: false,
      premultipliedAlpha: false,
      // A still frame that redraws part of the picture copies only that part onto the canvas.
      preserveDrawingBuffer: true,
      powerPreference: "high-performance",
    });
    this.renderer.autoClear = false;
    this.renderer.localClippingEnabled = true;
    const gl = this.renderer.getContext() as WebGL2RenderingContext;
    this.graphicsState.adoptContext(probeContext(gl));
    const state = this.graphicsState.get();
    this.quality = state.quality;
    this.pipeline = new ImagePipeline(this.renderer, state.gpu.caps.floatTargets);
    this.timer = new FrameTimer(gl);
    this.scaler = new ScaleController(this.quality.frameTarget, this.quality.minScale, this.quality.maxScale);

    this.rig = new CameraRig(this.canvas, () => this.request(true));

    this.background.add(this.backdrop, this.bedMesh, this.edges.lines);
    for (const o of [this.backdrop, this.bedMesh, this.edges.lines]) o.layers.set(0);
    this.scene.add(
      this.background,
      this.shadow.plane,
      this.modelGroup,
      this.section.group,
      this.highlightGroup,
      this.ghosts.group,
      this.workplaneGrid.group,
    );
    this.overlayScene.add(this.marks.group, this.gizmoLayer.marks.group);
    this.lights = new Lights(this.scene);
    // One clipping list for every material that the active plane cuts.
    this.ghosts.clipping = this.materials.clipping;
    this.normalMaterial.clippingPlanes = this.materials.clipping;
    this.bed(this.bedSize);

    this.listen();
    this.applyTheme();
    this.applyQuality(this.quality);
    this.cleanups.push(
      this.graphicsState.subscribe((s) => {
        this.quality = s.quality;
        this.applyQuality(s.quality);
      }),
    );
    this.resize();
    this.look("iso", false);
    this.installDebugHook();
  }

  /** With "viewport-debug" set to "1" in local storage, the stage and graphics state on the window. */
  private installDebugHook() {
    let on = false;
    try {
      on = localStorage.getItem("viewport-debug") === "1";
    } catch {
      on = false;
    }
    if (!on) return;
    const w = window as unknown as { __quillmereViewport?: unknown };
    w.__quillmereViewport = { stage: this, graphics: this.graphicsState };
    this.cleanups.push(() => delete w.__quillmereViewport);
  }

  // ---- model ----------------------------------------------------------------------------

  show(prepared: PreparedModel, options: { draft?: boolean; keepView?: boolean } = {}) {
    const hadModel = this.shown !== null;
    // A model shown in place of the one on screen (a live edit's previews, one after another)
    // is laid over the shown meshes where its parts fit them, so that the renderer refills its
    // buffers instead of making new ones for every step.
    const kept = options.keepView && this.shown ? this.refill(prepared) : new Map<number, ShownPart>();
    this.dropModel(new Set([...kept.values()].map(({ mesh }) => mesh)));
    const draft = options.draft === true;
    const palette = prepared.model.palette;
    const uncoloured = palette.length === 1 && palette[0].color.toLowerCase() === "#d28f61";
    const parts = prepared.parts.map((part, i): ShownPart => {
      const reused = kept.get(i);
      if (reused) return reused;
      const { geometry, bvh } = restorePart(part);
      if (part.groups.length > 1)
        for (const g of part.groups) geometry.addGroup(g.start, g.count, geometry.groups.length);
      this.geometryStats.made++;
      const mesh = new Mesh(geometry, [] as Material[]);
      mesh.layers.enable(0);
      mesh.layers.enable(1);
      mesh.layers.enable(2);
      mesh.raycast = () => {};
      mesh.userData.region = part.region;
      this.modelGroup.add(mesh);
      const cut = this.section.add(geometry, i);
      return { part, mesh, bvh, cut };
    });
    const b = prepared.bounds;
    const box = new Box3(new Vector3(...b.min), new Vector3(...b.max));
    let triangles = 0;
    for (const p of prepared.parts) triangles += p.index.length / 3;
    const offsets = explodeOffsets(
      prepared.parts.map((p) => ({ ...p, object: prepared.model.regions[p.region].object })),
    ).map((d) => new Vector3(...d));
    this.shown = {
      prepared,
      parts,
      sphere: new Sphere(new Vector3(...b.center), b.radius),
      box,
      offsets,
      drawnBox: box.clone(),
      drawnSphere: new Sphere(new Vector3(...b.center), b.radius),
      draft,
      uncoloured,
      triangles,
    };
    this.modelCounter++;
    this.explode.settle(this.explodeTarget());
    this.placeParts();
    this.applyPlane();
    this.materialise();
    this.shadow.dirty = true;
    const stays = options.keepView === true && hadModel;
    if (stays) {
      // the view stays
    } else if (options.keepView && !hadModel) {
      this.frame(box, "include", false);
    } else {
      this.look("iso", false);
    }
    // A model shown in place of another at the same camera is no camera move: a live edit's
    // previews are drawn as its frames, and any other one as a still image at once.
    this.request(!stays);
    return prepared.bounds;
  }

  clear() {
    const had = this.shown !== null;
    this.dropModel();
    this.modelCounter++;
    this.shadow.dirty = true;
    if (had) this.look("iso", false);
    this.request(true);
  }

  model(): DecodedModel | null {
    return this.shown?.prepared.model ?? null;
  }

  /**
   * The shown parts that the new model's parts at the same places are laid over, by their new
   * place: a part fits when it is of the same region and each of its arrays has the length of
   * the shown part's.
   */
  private refill(prepared: PreparedModel): Map<number, ShownPart> {
    const out = new Map<number, ShownPart>();
    const shown = this.shown?.parts ?? [];
    prepared.parts.forEach((part, i) => {
      const old = shown[i];
      if (!old || old.part.region !== part.region) return;
      const geometry = old.mesh.geometry;
      const refilled = refillPart(geometry, part);
      if (!refilled) return;
      geometry.clearGroups();
      if (part.groups.length > 1)
        for (const g of part.groups) geometry.addGroup(g.start, g.count, geometry.groups.length);
      this.geometryStats.refilled++;
      this.geometryStats.uploads += refilled.uploads;
      out.set(i, { part, mesh: old.mesh, bvh: refilled.bvh, cut: old.cut });
    });
    return out;
  }

  /** How the shown models' geometries came about: made afresh, or refilled (and how many arrays were sent again). */
  readonly geometryStats = { made: 0, refilled: 0, uploads: 0 };

  /**
   * Takes the shown model off the stage, but for the meshes in `keep`: those a new model's parts
   * were laid over, which stay in the scene with their geometry and buffers. They are known by
   * their mesh, since the new model holds them in entries of its own.
   */
  private dropModel(keep: ReadonlySet<Mesh> = new Set()) {
    if (!this.shown) return;
    this.analysisPaint.forget(this.shown.parts);
    this.highlight(null, "hover");
    this.highlight(null, "selected");
    for (const { mesh, bvh, cut } of this.shown.parts) {
      if (keep.has(mesh)) continue;
      this.modelGroup.remove(mesh);
      this.section.remove(cut);
      mesh.geometry.dispose();
      void bvh;
    }
    this.shown = null;
    this.section.trace(null);
  }

  private materialise() {
    if (!this.shown) return;
    const palette = this.shown.prepared.model.palette;
    const colours = modelColours(palette, this.shown.draft);
    const colourOf = (filament: number) => colours[Math.min(filament, colours.length - 1)];
    const { mode, look } = this.view;
    for (const { part, mesh, cut } of this.shown.parts) {
      const own = this.shown.prepared.model.regions[part.region].filament;
      cut.cap.material = this.materials.surface(look, colourOf(own), palette[own]?.material, "cap");
      if (mode === "overhangs") {
        mesh.material = this.materials.overhang(look);
        continue;
      }
      const region = this.shown.prepared.model.regions[part.region];
      const groups = part.groups.length > 1 ? part.groups : [{ filament: region.filament }];
      mesh.material = groups.map((g) =>
        mode === "xray"
          ? this.materials.xray(colourOf(g.filament))
          : this.materials.surface(look, colourOf(g.filament), palette[g.filament]?.material),
      );
      if (part.groups.length <= 1) mesh.material = mesh.material[0];
    }
    this.analysisPaint.apply(this.shown.parts, mode, (c) => this.materials.surface(look, c, undefined));
    this.materials.sweep();
  }

  /**
   * Paints the print check's overlay on the shown model, or removes it (null). False, keeping
   * the previous state, when the spec doesn't match the shown model's regions and triangles.
   * A new model drops the overlay.
   */
  overlay(spec: OverlaySpec | null): boolean {
    if (!spec) {
      if (this.shown) this.analysisPaint.clear(this.shown.parts);
      this.materialise();
      this.recolour();
      return true;
    }
    if (!this.shown || !this.analysisPaint.set(spec, this.shown.prepared.model, this.shown.parts)) return false;
    this.materialise();
    this.recolour();
    return true;
  }

  /** The overlay painted now, and whether the view mode keeps it without drawing it. */
  overlayState(): { spec: OverlaySpec | null; hidden: boolean } {
    return { spec: this.analysisPaint.spec, hidden: this.analysisPaint.hiddenIn(this.view.mode) };
  }

  // ---- camera ---------------------------------------------------------------------------

  /** Moves the camera to a named view, "fit" (the current direction), or along a vector. */
  look(view: NamedView | "fit" | Vec3, animate = true) {
    const sphere = this.shown
      ? this.shown.sphere
      : new Sphere(new Vector3(0, 0, 0), 0.42 * Math.hypot(this.bedSize[0], this.bedSize[1]));
    this.rig.look(sphere, view, animate);
  }

  /** "fit" or "include" framing of a box; answers whether the camera moved. */
  frame(box: Box3 | { min: Vec3; max: Vec3 }, mode: "fit" | "include", animate = true): boolean {
    const b = box instanceof Box3 ? box : new Box3(new Vector3(...box.min), new Vector3(...box.max));
    return this.rig.frame(b, mode, animate);
  }

  /** Orbits by a pointer movement in pixels (the view cube's drag). */
  turn(dx: number, dy: number) {
    this.rig.turn(dx, dy, Math.max(1, this.canvas.clientHeight));
  }

  projection(kind: "perspective" | "orthographic") {
    this.rig.projection(kind);
  }

  setCamera(position: Vec3, target: Vec3) {
    this.rig.setCamera(position, target);
  }

  private get camera() {
    return this.rig.camera;
  }

  private get controls() {
    return this.rig.controls;
  }

  private get orthographic() {
    return this.rig.orthographic;
  }

  private isOrtho() {
    return this.rig.isOrtho();
  }

  bed(size: Vec3) {
    this.bedSize = [...size];
    this.bedMesh.scale.set(size[0], size[1], 1);
    this.bedMesh.material.uniforms.size.value.set(size[0], size[1], 0);
    this.edges.resize(this.bedSize);
    this.workplaneGrid.set(this.workplaneFrame, this.bedSize);
    if (!this.shown) this.look("iso", false);
    this.request();
  }

  /** Applies view settings (fields left out keep their values); answers the settings now in force. */
  setView(settings: Partial<ViewSettings>): ViewSettings {
    const before = this.view;
    this.view = mergeView(this.view, settings);
    if (before.look !== this.view.look) {
      this.lights.apply(this.view.look, this.renderer, this.quality.environmentSize);
      this.shadow.dirty = true;
    }
    this.materials.threshold.value = Math.sin((this.view.overhang * Math.PI) / 180);
    this.retargetExplode();
    if (this.applyPlane()) this.shadow.dirty = true;
    this.materialise();
    this.request();
    return mergeView(this.view, {});
  }

  // ---- Exploded colors ------------------------------------------------------------------

  private readonly explode = new ExplodeMotion();

  private explodeTarget() {
    return this.view.mode === "exploded" ? this.view.explode : 0;
  }

  /** Moves the explode amount toward the settings': animated, or at once in Section and Layers. */
  private retargetExplode() {
    const instant = this.view.mode === "section" || this.view.mode === "layers" || !this.shown;
    if (this.explode.retarget(this.explodeTarget(), instant)) this.placeParts();
  }

  /** Each part (with its highlights and stencil passes) at its offset × the amount; the drawn bounds follow. */
  private placeParts() {
    if (!this.shown) return;
    const { parts, offsets } = this.shown;
    const amount = this.explode.amount;
    const box = placeExploded(parts, offsets, amount);
    for (const kind of ["hover", "selected"] as const) {
      for (const h of this.highlights[kind]) h.position.copy(parts[h.userData.part as number].mesh.position);
    }
    this.shown.drawnBox = amount === 0 ? this.shown.box.clone() : box;
    this.shown.drawnSphere = amount === 0 ? this.shown.sphere.clone() : box.getBoundingSphere(new Sphere());
    this.shadow.dirty = true;
  }

  /** Sets the Section or Layers plane for the shown model; answers whether it changed. */
  private applyPlane(): boolean {
    return this.section.set(activePlane(this.view, this.shown ? this.shown.prepared.bounds : null), this.shown);
  }

  // ---- picking and highlights -----------------------------------------------------------

  /** The triangle under a client position, or null. */
  pick(clientX: number, clientY: number): PickHit | null {
    if (!this.shown) return null;
    const rect = this.canvas.getBoundingClientRect();
    if (clientX < rect.left || clientX > rect.right || clientY < rect.top || clientY > rect.bottom) return null;
    const ray = this.tools.ray(clientX - rect.left, clientY - rect.top);
    const worldRay = new Ray(new Vector3(...ray.origin), new Vector3(...ray.direction));
    return nearestHit(worldRay, this.shown.parts, this.shown.prepared.model, {
      plane: this.section.plane,
      xray: this.view.mode === "xray",
    });
  }

  private highlights: Record<"hover" | "selected", Mesh[]> = { hover: [], selected: [] };
  /** What each kind of highlight shows now, as its targets' text. */
  private lit: Record<"hover" | "selected", string> = { hover: "null", selected: "null" };
  // One material per kind for as long as the stage lives: a material disposed as its last user
  // goes takes its program with it, and under software WebGL linking it again costs more than
  // the frame it is drawn in.
  private readonly highlightMaterials = {
    hover: this.highlightMaterial(),
    selected: this.highlightMaterial(),
  };

  private highlightMaterial() {
    return new MeshBasicMaterial({
      transparent: true,
      depthWrite: false,
      polygonOffset: true,
      polygonOffsetFactor: -1,
      polygonOffsetUnits: -4,
      clippingPlanes: this.materials.clipping,
    });
  }

  /**
   * Lights the targets' triangles over the shown model. The highlight is a mesh of its own over
   * the part's attributes: the model's geometry, hierarchy and outline stay as they are, and
   * since it lies on the model's surfaces the frame redraws only what the lit triangles reach.
   * Targets that light the same triangles as before (the same targets again, or a group in
   * place of all its parts) change nothing and ask for no frame.
   */
  highlight(targets: HighlightTarget | HighlightTarget[] | null, kind: "hover" | "selected") {
    const list = targets === null ? [] : Array.isArray(targets) ? targets : [targets];
    const key = this.shown && list.length ? JSON.stringify(list) : "null";
    if (key === this.lit[kind]) return;
    this.lit[kind] = key;
    const model = this.shown?.prepared.model;
    const picks: { index: number; picked: number[] }[] = [];
    if (list.length && this.shown && model)
      this.shown.parts.forEach(({ part }, index) => {
        const picked = highlightIndex(part, model, list);
        if (picked.length) picks.push({ index, picked });
      });
    if (this.samePicks(kind, picks)) return;
    // What the frame redraws: the triangles lit before and those lit now, not the whole model.
    const reach = this.litBox(kind);
    for (const m of this.highlights[kind]) {
      this.highlightGroup.remove(m);
      // The positions and normals are the part's own: disposing them with the highlight would
      // free the part's buffers, and the renderer would send the whole part again.
      m.geometry.deleteAttribute("position");
      m.geometry.deleteAttribute("normal");
      m.geometry.dispose();
    }
    this.highlights[kind] = [];
    if (picks.length && this.shown) {
      const dark = this.theme.dark;
      const material = this.highlightMaterials[kind];
      material.color.set(kind === "hover" ? 0xffffff : new Color(this.theme.selection));
      material.opacity = kind === "hover" ? (dark ? 0.18 : 0.24) : dark ? 0.45 : 0.38;
      for (const { index, picked } of picks) {
        const { part, mesh } = this.shown.parts[index];
        const geometry = new BufferGeometry();
        geometry.setAttribute("position", mesh.geometry.getAttribute("position"));
        geometry.setAttribute("normal", mesh.geometry.getAttribute("normal"));
        geometry.setIndex(picked);
        // The bounds of the lit triangles alone, which spares the renderer a pass over all
        // of the part's positions for its culling sphere.
        geometry.boundingBox = indexBounds(part.positions, picked);
        geometry.boundingSphere = geometry.boundingBox.getBoundingSphere(new Sphere());
        const h = new Mesh(geometry, material);
        h.renderOrder = kind === "selected" ? 20 : 21;
        h.raycast = () => {};
        h.userData.part = index;
        h.position.copy(mesh.position);
        this.highlightGroup.add(h);
        this.highlights[kind].push(h);
      }
    }
    this.highlightsMade++;
    reach.union(this.litBox(kind));
    // Nothing lit before or now: the picture is as it was.
    if (!reach.isEmpty()) this.recolour(reach);
  }

  /** Highlight meshes made since creation: each is a change the view redraws. */
  highlightsMade = 0;

  /** Whether a kind's highlight meshes light exactly these parts' index entries already. */
  private samePicks(kind: "hover" | "selected", picks: { index: number; picked: number[] }[]): boolean {
    const now = this.highlights[kind];
    if (now.length !== picks.length) return false;
    return picks.every(({ index, picked }, i) => {
      const h = now[i]!;
      if (h.userData.part !== index) return false;
      const entries = h.geometry.index!.array;
      if (entries.length !== picked.length) return false;
      for (let k = 0; k < picked.length; k++) if (entries[k] !== picked[k]) return false;
      return true;
    });
  }

  /** The world box of a kind's lit triangles where they are drawn; empty when none are lit. */
  private litBox(kind: "hover" | "selected"): Box3 {
    const box = new Box3();
    for (const h of this.highlights[kind]) {
      const local = h.geometry.boundingBox;
      if (local) box.union(local.clone().translate(h.position));
    }
    return box;
  }

  onHover(listener: (hit: PickHit | null) => void): () => void {
    this.hoverListeners.add(listener);
    return () => this.hoverListeners.delete(listener);
  }

  onOrientation(listener: (o: Orientation) => void): () => void {
    this.orientationListeners.add(listener);
    return () => this.orientationListeners.delete(listener);
  }

  // ---- rendering ------------------------------------------------------------------------

  pause(on: boolean) {
    this.paused = on;
    if (!on) this.request();
  }

  /**
   * Holds the drawing while a screen covers the view. Under software WebGL the first frame's
   * shader programs take seconds to link, and the home screen over an empty design would wait
   * for them before it answers a click.
   */
  cover(on: boolean) {
    if (this.covered === on) return;
    this.covered = on;
    if (!on) this.request();
  }

  graphics() {
    return {
      quality: this.quality,
      scale: this.pinned ?? this.scaler.scale,
      drawn: { ...this.pipeline.drawn },
      view: { width: this.viewSize[0], height: this.viewSize[1] },
      maxScale: this.pipeline.maxFactor,
      pixelRatio: this.renderer.getPixelRatio(),
      timerQuery: this.timer.available,
    };
  }

  pinScale(scale: number | null) {
    this.pinned = scale === null ? null : Math.min(this.pipeline.maxFactor, Math.max(0.25, scale));
    this.request(true);
  }

  photoScene() {
    if (!this.shown) return null;
    const pose = this.rig.pose();
    return {
      model: this.shown.prepared.model,
      parts: this.shown.parts.map(({ part, mesh }) => ({
        part,
        geometry: mesh.geometry,
        matrix: mesh.matrixWorld.clone(),
        groups: part.groups,
      })),
      bounds: this.shown.prepared.bounds,
      camera: {
        position: this.camera.position.toArray() as Vec3,
        target: pose.target.toArray() as Vec3,
        fov: FOV,
        orthographic: this.isOrtho(),
        height: (this.orthographic.top - this.orthographic.bottom) / this.orthographic.zoom,
      },
      bed: [...this.bedSize] as Vec3,
    };
  }

  // ---- measurement ----------------------------------------------------------------------

  private measuring = false;
  private gpuTimes: number[] | null = null;

  /**
   * A full turn about +z in `frames` frames, drawn once moving (at `scale`, pinned for the
   * turn) and once as still frames (sample 0, full size), each frame waited for on the card.
   * Answers the milliseconds per frame of each. Nothing else draws meanwhile; the view and the
   * scale are restored afterwards.
   */
  benchmark(frames = 60, scale = 1): Promise<BenchmarkReport> {
    return benchmarkTurn(this.turnStage(), frames, scale);
  }

  /**
   * An animated full turn about +z in `frames` frames, one per animation frame, drawn as moving
   * frames with the adaptive scale at work. Answers the mean and 95th-percentile intervals
   * between frames, the mean time on the card (when timer queries exist) and the scales used.
   */
  orbit(frames = 120): Promise<OrbitReport> {
    return orbitTurn(this.turnStage(), frames);
  }

  /** The stage as a measured turn drives it. */
  private turnStage(): TurnStage {
    const stage = this;
    const gl = this.renderer.getContext();
    const pixel = new Uint8Array(4);
    return {
      get disposed() {
        return stage.disposed;
      },
      get pinned() {
        return stage.pinned;
      },
      set pinned(scale) {
        stage.pinned = scale;
      },
      get gpuTimes() {
        return stage.gpuTimes;
      },
      set gpuTimes(times) {
        stage.gpuTimes = times;
      },
      get maxScale() {
        return stage.pipeline.maxFactor;
      },
      get drawn() {
        return stage.pipeline.drawn;
      },
      get timerAvailable() {
        return stage.timer.available;
      },
      pose: () => this.rig.pose(),
      place: (pose) => this.rig.place(pose),
      spin: (angle) => this.rig.spin(angle),
      finish: () => gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixel),
      collectTimes: () => this.timer.collect(),
      hold: (on) => (on ? this.beginMeasure() : this.endMeasure()),
      paint: (now, moving, still) => this.paint(now, moving, still),
      paintTurned: (now) => {
        this.lastCameraChange = now;
        const scale = this.paint(now, true, null);
        this.lastMovingFrame = now;
        return scale;
      },
    };
  }

  private beginMeasure() {
    this.measuring = true;
    cancelAnimationFrame(this.frameRequested);
    this.frameRequested = 0;
    clearTimeout(this.movingTimer);
    this.movingPending = false;
    this.cancelRefine();
  }

  private endMeasure() {
    this.measuring = false;
    this.request(true);
  }

  /**
   * What changed since the last frame drawn: nothing, only the model's colours, or anything.
   * Every change asks for its frame through `request`, which counts as anything.
   */
  private changes: "none" | "colours" | "all" = "all";

  /** What the surfaces and marks changed since the last frame reach: a world box, and how many
   * pixels the widest mark among them spreads beyond its points. */
  private readonly recolouredBox = new Box3();
  private recolouredPixels = 0;

  /**
   * Asks for one frame after a change of colours alone: the model's (no box: the model's box),
   * or those of surfaces drawn in colour only (highlights, ghosts) and of the marks within
   * `box`, marks spreading up to `pixels` beyond it.
   */
  private recolour(box?: Box3, pixels = 0) {
    const before = this.changes;
    this.request();
    this.changes = before === "all" ? "all" : "colours";
    const reach = box ?? this.shown?.drawnBox;
    if (reach && !reach.isEmpty()) this.recolouredBox.union(reach);
    this.recolouredPixels = Math.max(this.recolouredPixels, pixels);
  }

  /** Asks for one frame; `moved` marks the camera as just moved. */
  request(moved = false) {
    if (this.disposed) return;
    this.changes = "all";
    this.lastRequestAt = performance.now();
    if (moved) this.lastCameraChange = this.lastRequestAt;
    if (this.liveEditing) this.lastLiveChange = this.lastRequestAt;
    this.cancelRefine();
    this.still = 0;
    this.stillDone = false;
    if (!this.frameRequested) this.frameRequested = requestAnimationFrame((t) => this.drawFrame(t));
  }

  /** Postpones the next still sample while changes or input came lately; answers whether it did. */
  private refineLater(): boolean {
    const wait = Math.max(this.lastRequestAt, this.lastInputAt) + REFINE_AFTER_MS - performance.now();
    if (wait <= 0) return false;
    this.cancelRefine();
    this.refineTimer = window.setTimeout(() => {
      this.refineTimer = 0;
      this.redraw();
    }, wait);
    return true;
  }

  private cancelRefine() {
    if (!this.refineTimer) return;
    clearTimeout(this.refineTimer);
    this.refineTimer = 0;
  }

  private drawFrame(now: number) {
    this.frameRequested = 0;
    if (this.paused || this.covered || this.disposed || this.measuring) return;
    // A live edit's changes are drawn as the camera's moves are, at the adaptive scale, and the
    // full-size still image follows once they pause.
    const cameraMoving =
      this.rig.dragging || this.rig.animating || this.explode.moving || now - this.lastCameraChange < MOVING_MS;
    const moving = cameraMoving || now - this.lastLiveChange < LIVE_MOVING_MS;
    this.liveFrame = moving && !cameraMoving;
    if (!moving && this.still > 0 && this.refineLater()) return;
    const cap = this.quality.frameCap;
    if (moving && cap && now - this.lastMovingFrame < 1000 / cap - 4) {
      this.frameRequested = requestAnimationFrame((t) => this.drawFrame(t));
      return;
    }
    this.paint(now, moving, moving ? null : this.still);
    if (!this.warmed && !this.shown) this.warmUp();
    if (moving) {
      this.lastMovingFrame = now;
      if (this.rig.animating || this.explode.moving)
        this.frameRequested = requestAnimationFrame((t) => this.drawFrame(t));
      else {
        clearTimeout(this.movingTimer);
        this.movingPending = true;
        // The next frame when the move or the live change has ended: the still image.
        const ends = Math.max(this.lastCameraChange + MOVING_MS, this.lastLiveChange + LIVE_MOVING_MS);
        this.movingTimer = window.setTimeout(
          () => {
            this.movingPending = false;
            this.redraw();
          },
          Math.max(MOVING_MS, ends - performance.now()),
        );
      }
    } else if (this.still + 1 < this.quality.stillSamples) {
      this.still++;
      if (!this.refineLater()) this.frameRequested = requestAnimationFrame((t) => this.drawFrame(t));
    } else if (!this.stillDone) {
      this.stillDone = true;
      if (this.shown && !this.benchmarkStarted) {
        this.benchmarkStarted = true;
        void this.graphicsState.benchmark({ sinceDraw: () => performance.now() - this.lastFrameAt });
      }
    }
  }

  /** Whether the frame being drawn moves only because a live edit changes the picture. */
  private liveFrame = false;

  /**
   * The scale of a moving frame: the adaptive one, except that a live edit's frames are drawn at
   * the quality's lowest scale unless the frames measured at the adaptive one kept within the
   * target. A scrub's few frames come seldom and late, so that the scale could not adapt to them
   * before the pointer rests, and each frame drawn larger holds the page's next step back.
   */
  private movingScale(): number {
    if (this.liveFrame && !this.scaler.withinTarget) return Math.min(this.scaler.scale, this.quality.minScale);
    return this.scaler.scale;
  }

  /** Draws one frame: moving (at the adaptive or pinned scale) or the given still sample. */
  private paint(now: number, moving: boolean, still: number | null) {
    const started = performance.now();
    for (const ms of this.timer.collect()) {
      this.scaler.sample(ms, this.scaler.scale, "gpu", now);
      this.graphicsState.frames.gpu(ms);
      this.gpuTimes?.push(ms);
    }
    // A live edit's frames come as its previews do: their intervals tell nothing of a frame's cost.
    if (moving && !this.liveFrame && !this.timer.available && this.lastMovingFrame > -Infinity) {
      this.scaler.sample(now - this.lastMovingFrame, this.scaler.scale, "interval", now);
    }
    this.rig.advance(now);
    if (this.explode.advance(now)) this.placeParts();
    this.updateClipPlanes();
    this.workplaneGrid.place(this.tools.camera(), (p) => this.tools.scaleAt(p));
    const pose = this.rig.pose();
    this.edges.update(this.theme, {
      position: this.camera.position,
      direction: pose.direction.clone().negate(),
      orthographic: this.isOrtho(),
    });
    this.lights.prepare();
    this.lights.follow(this.camera, this.controls.target);
    const realistic = this.view.look === "realistic";
    if (realistic && this.camera.position.z > 0) {
      this.shadow.update(
        this.renderer,
        this.scene,
        2,
        this.shown ? this.shown.drawnBox : null,
        this.materials.clipping,
      );
    } else {
      this.shadow.plane.visible = false;
    }

    const scale = this.pinned ?? (moving ? this.movingScale() : 1);
    const xray = this.view.mode === "xray";
    const aoAllowed = realistic && !xray && this.shown !== null && (!moving || this.quality.ao.whileMoving);
    const radius = this.shown ? Math.min(30, Math.max(0.8, 0.15 * this.shown.sphere.radius)) : 1;
    // The controller learns only from frames drawn at its own scale.
    const timing = moving && (this.pinned !== null || scale === this.scaler.scale) && this.timer.begin();
    const camera = this.camera;
    const recoloured =
      still === 0 && this.changes === "colours" && !this.recolouredBox.isEmpty()
        ? { min: this.recolouredBox.min.clone(), max: this.recolouredBox.max.clone(), pixels: this.recolouredPixels }
        : null;
    this.recolouredBox.makeEmpty();
    this.recolouredPixels = 0;
    this.changes = "none";
    this.pipeline.render({
      camera,
      recoloured,
      colour: (r) => {
        camera.layers.set(0);
        r.render(this.scene, camera);
        camera.layers.enableAll();
      },
      normals: xray
        ? null
        : (r) => {
            camera.layers.set(1);
            this.scene.overrideMaterial = this.normalMaterial;
            r.render(this.scene, camera);
            this.scene.overrideMaterial = null;
            if (this.section.plane && this.shown) this.section.normals(r, camera, this.shown);
            camera.layers.enableAll();
          },
      normalsKey: `${this.modelCounter}|${this.section.key()}|${this.isOrtho()}|${camera.projectionMatrix.elements.join(",")}|${camera.matrixWorldInverse.elements.join(",")}`,
      ao: aoAllowed ? { radius } : null,
      edges: this.view.edges && !xray && this.shown !== null,
      toneMap: realistic,
      still,
      scale,
      overlay: this.layGizmo()
        ? (r) => {
            this.marks.place((p) => this.tools.scaleAt(p), camera);
            this.gizmoLayer.marks.place((p) => this.tools.scaleAt(p), camera);
            r.render(this.overlayScene, camera);
          }
        : null,
    });
    if (timing) this.timer.end();
    this.frames++;
    this.lastFrameAt = performance.now();
    this.graphicsState.frames.record({
      time: now,
      cpu: performance.now() - started,
      gpu: null,
      scale,
      pixels: this.pipeline.drawn.width * this.pipeline.drawn.height,
    });
    if (this.shown && !this.firstFrameSent) {
      this.firstFrameSent = true;
      this.dropStandIns();
      window.dispatchEvent(new Event("quillmere:first-frame"));
    }
    this.tellOrientation();
    for (const l of this.frameListeners) l();
    return scale;
  }

  // Under software WebGL each shader program takes a good part of a second to link, and a
  // model's first frame needs several that an empty view does not draw with: its surface, the
  // normals, the shadow's and the occlusion's passes, and a still frame's finishing passes when
  // the empty view drew no still frame. Made right after the first empty frame, they link while
  // the model is still being read and prepared, and its first frame finds them ready: the same
  // settings give the same programs, which three.js shares between materials. A model whose
  // view or filaments need others links those at its first frame, as before.
  private warmed = false;

  /**
   * Links the programs a first model's frame draws with while nothing is shown yet: called as
   * the first model starts loading, so that they link while the model worker reads and
   * prepares it rather than in its first frame. Nothing is drawn for it: the surfaces are made
   * over a stand-in shaped as the room they will reflect, which is built at the first frame as
   * before (its passes are drawings of their own, which would hold up the first frame's).
   */
  warm() {
    if (this.warmed || this.shown || this.disposed) return;
    const restore = this.lights.standIn();
    const target = new WebGLRenderTarget(1, 1);
    const before = this.renderer.getRenderTarget();
    this.renderer.setRenderTarget(target);
    this.camera.layers.set(0);
    try {
      // The backdrop's, bed's and edges' programs, which an empty frame would have made.
      this.renderer.compile(this.scene, this.camera);
    } finally {
      this.camera.layers.enableAll();
      this.renderer.setRenderTarget(before);
      target.dispose();
    }
    this.warmUp();
    restore();
  }

  private linkTimer = 0;
  /** Programs linked ahead of the first model's frame. */
  linkedAhead = 0;

  /**
   * Links the programs made so far one per task until the first model's frame. Making a
   * program only hands its sources over: the graphics process links it when it is first asked
   * about it, and the asking waits for the link. Asked here, one at a time, the waits fall
   * between the page's other tasks (the model's bytes, the worker's answer); with parallel
   * compilation a program is asked about only once it has linked.
   */
  private linkAhead() {
    const parallel = this.renderer.extensions.has("KHR_parallel_shader_compile");
    const waiting = [...(this.renderer.info.programs ?? [])];
    const step = () => {
      this.linkTimer = 0;
      if (this.disposed || this.firstFrameSent) return;
      for (let tries = waiting.length; tries > 0; tries--) {
        const program = waiting.shift()!;
        if (parallel && (program as { isReady?: () => boolean }).isReady?.() === false) {
          waiting.push(program);
          continue;
        }
        program.getUniforms();
        this.linkedAhead++;
        break;
      }
      if (waiting.length) this.linkTimer = window.setTimeout(step, parallel ? 10 : 0);
    };
    this.linkTimer = window.setTimeout(step, 0);
  }

  private standIns: { surface: Material; geometry: BufferGeometry } | null = null;

  private warmUp() {
    this.warmed = true;
    const { mode, look, edges } = this.view;
    if (mode !== "normal" && mode !== "exploded") return;
    const realistic = look === "realistic";
    const geometry = new BufferGeometry();
    geometry.setAttribute("position", new BufferAttribute(new Float32Array(9), 3));
    geometry.setAttribute("normal", new BufferAttribute(new Float32Array(9), 3));
    geometry.setIndex([0, 1, 2]);
    const surface = this.materials.standIn(look);
    this.standIns = { surface, geometry };
    // Each pass as it is drawn: into a target, its camera's layer choosing the lights it sees.
    const compile = (materials: Material[], layer: number, lit: Scene) => {
      const batch = new Scene();
      for (const m of materials) batch.add(new Mesh(geometry, m));
      const camera = new PerspectiveCamera();
      camera.layers.set(layer);
      this.renderer.compile(batch, camera, lit);
    };
    const target = new WebGLRenderTarget(1, 1);
    const before = this.renderer.getRenderTarget();
    this.renderer.setRenderTarget(target);
    try {
      const shadow = this.shadow.drawing;
      if (realistic) {
        compile([shadow.casters], 2, this.scene);
        compile([shadow.blur], 0, new Scene());
      }
      compile(realistic ? [shadow.plane, surface] : [surface], 0, this.scene);
      if (edges || realistic) compile([this.normalMaterial], 1, this.scene);
      if (realistic) compile(this.pipeline.occlusionMaterials, 0, new Scene());
      // A still frame finishes into a target and is copied onto the canvas, a moving one is
      // smoothed onto the canvas: the same materials then make other programs.
      const finishing = this.pipeline.finishingMaterials;
      compile(finishing, 0, new Scene());
      this.renderer.setRenderTarget(null);
      compile(finishing.slice(1), 0, new Scene());
    } finally {
      this.renderer.setRenderTarget(before);
      target.dispose();
    }
    this.linkAhead();
  }

  /** The stand-ins' programs stay, shared with the shown model's materials. */
  private dropStandIns() {
    if (!this.standIns) return;
    this.standIns.surface.dispose();
    this.standIns.geometry.dispose();
    this.standIns = null;
  }

  /** A frame without resetting the still sequence or marking a move. */
  private redraw() {
    if (!this.frameRequested && !this.disposed) this.frameRequested = requestAnimationFrame((t) => this.drawFrame(t));
  }

  private updateClipPlanes() {
    const target = this.controls.target;
    const sphere = this.shown
      ? { center: this.shown.drawnSphere.center.toArray() as Vec3, radius: this.shown.drawnSphere.radius }
      : null;
    const planes = clipPlanes(
      this.bedSize,
      sphere,
      this.camera.position.toArray() as Vec3,
      this.camera.position.distanceTo(target),
      this.isOrtho(),
    );
    this.camera.near = planes.near;
    this.camera.far = planes.far;
    this.camera.updateProjectionMatrix();
    this.camera.updateMatrixWorld();
  }

  private tellOrientation() {
    if (this.orientationListeners.size === 0) return;
    const rotation = new Matrix4().makeRotationFromQuaternion(this.camera.quaternion);
    const offset = this.camera.position.clone().sub(this.controls.target);
    const o = { matrix: cssMatrix(rotation.elements), view: namedViewOf(offset.toArray() as Vec3) };
    const key = `${o.matrix}|${o.view}`;
    if (key === this.lastOrientation) return;
    this.lastOrientation = key;
    for (const l of this.orientationListeners) l(o);
  }

  // ---- theme, quality, size -------------------------------------------------------------

  private applyTheme() {
    const root = document.documentElement;
    const style = getComputedStyle(root);
    this.theme = readTheme((name) => style.getPropertyValue(name), root.getAttribute("data-theme"));
    const t = this.theme;
    this.pipeline.background.set(t.bgBottom);
    const bu = this.backdrop.material.uniforms;
    bu.top.value.set(t.bgTop);
    bu.bottom.value.set(t.bgBottom);
    const bed = this.bedMesh.material.uniforms;
    bed.bed.value.set(t.bed);
    bed.grid.value.set(t.grid);
    bed.gridStrong.value.set(t.gridStrong);
    bed.bedEdge.value.set(t.bedEdge);
    this.shadow.theme(t);
    this.shadow.dirty = true;
    this.marks.ink = t.ink;
    this.gizmoLayer.theme(t.selection, t.ink);
    this.request();
  }

  private applyQuality(q: Quality) {
    this.pipeline.configure({ msaa: q.msaa, stillSamples: q.stillSamples, ao: q.ao, maxScale: q.maxScale });
    this.scaler.configure(q.frameTarget, q.minScale, q.maxScale);
    this.shadow.configure(q.shadow.size, q.shadow.soft);
    this.lights.apply(this.view.look, this.renderer, q.environmentSize);
    this.resize();
  }

  private resize() {
    const width = Math.max(1, this.host.clientWidth);
    const height = Math.max(1, this.host.clientHeight);
    this.viewSize = [width, height];
    const dpr = window.devicePixelRatio || 1;
    const ratio = Math.min(dpr, this.quality.pixelRatioCap);
    this.renderer.setPixelRatio(ratio);
    this.renderer.setSize(width, height, false);
    this.pipeline.setSize(Math.round(width * ratio), Math.round(height * ratio), dpr >= 1.75 ? 2 : 1);
    this.bedMesh.material.uniforms.lineWidth.value = Math.max(1, Math.round(ratio));
    this.bedMesh.material.uniforms.taps.value = this.quality.anisotropy >= 8 ? 4 : 1;
    this.ghosts.hatch = Math.round(10 * ratio);
    this.materials.hatch.value = Math.round(9 * ratio);
    this.marks.resize(width * ratio, height * ratio, ratio);
    this.gizmoLayer.marks.resize(width * ratio, height * ratio, ratio);
    this.workplaneGrid.resize(width * ratio, height * ratio, ratio);
    this.rig.resize(width / height);
    this.request();
  }

  private listen() {
    const canvas = this.canvas;
    const on = <K extends keyof HTMLElementEventMap>(
      target: HTMLElement | Window,
      type: K,
      fn: (e: HTMLElementEventMap[K]) => void,
      capture = false,
    ) => {
      target.addEventListener(type, fn as EventListener, capture);
      this.cleanups.push(() => target.removeEventListener(type, fn as EventListener, capture));
    };
    // The left button orbits only with Ctrl (or Cmd), and pans with Shift as well. The orbit
    // controls swap orbit and pan when a modifier is held, so the mapping is set inverted.
    on(
      canvas,
      "pointerdown",
      (e) => {
        const modified = (e.ctrlKey || e.metaKey) && e.pointerType !== "touch";
        this.controls.mouseButtons.LEFT = modified ? (e.shiftKey ? MOUSE.ROTATE : MOUSE.PAN) : null;
        this.sendHover(null);
      },
      true,
    );
    on(canvas, "pointermove", (e) => {
      if (e.buttons !== 0) return;
      this.hoverAt = new Vector2(e.clientX, e.clientY);
      if (!this.hoverFrame) this.hoverFrame = requestAnimationFrame(() => this.hoverPick());
    });
    on(canvas, "pointerleave", () => {
      this.hoverAt = null;
      this.sendHover(null);
    });
    on(canvas, "keydown", (e) => {
      if (e.ctrlKey || e.metaKey || e.altKey) return;
      if (e.key === "+" || e.key === "=") this.rig.zoomBy(0.8);
      else if (e.key === "-" || e.key === "_") this.rig.zoomBy(1.25);
    });
    const input = () => (this.lastInputAt = performance.now());
    for (const type of ["pointerdown", "click", "keydown", "wheel"] as const) on(window, type, input, true);
    on(canvas, "webglcontextlost" as keyof HTMLElementEventMap, (e) => e.preventDefault());
    on(canvas, "webglcontextrestored" as keyof HTMLElementEventMap, () => {
      this.lights.rebuild(this.renderer, this.quality.environmentSize);
      this.lights.apply(this.view.look, this.renderer, this.quality.environmentSize);
      this.pipeline.invalidate();
      this.shadow.dirty = true;
      this.request();
    });
    on(window, "quillmere:theme" as keyof HTMLElementEventMap, () => this.applyTheme());
    const observer = new MutationObserver(() => this.applyTheme());
    observer.observe(document.documentElement, { attributes: true, attributeFilter: ["data-theme", "style", "class"] });
    const resizer = new ResizeObserver(() => this.resize());
    resizer.observe(this.host);
    this.cleanups.push(
      () => observer.disconnect(),
      () => resizer.disconnect(),
    );
  }

  private hoverPick() {
    this.hoverFrame = 0;
    if (!this.hoverOn || this.rig.animating || this.hoverListeners.size === 0 || !this.hoverAt) return;
    this.sendHover(this.pick(this.hoverAt.x, this.hoverAt.y));
  }

  private sendHover(hit: PickHit | null) {
    for (const l of this.hoverListeners) l(hit);
  }

  // ---- tools ----------------------------------------------------------------------------

  readonly tools = {
    local: (x: number, y: number): [number, number] => {
      const rect = this.canvas.getBoundingClientRect();
      return [x - rect.left, y - rect.top];
    },
    ray: (x: number, y: number): { origin: Vec3; direction: Vec3 } => {
      const ndc = new Vector3((x / this.viewSize[0]) * 2 - 1, -(y / this.viewSize[1]) * 2 + 1, -1);
      this.camera.updateMatrixWorld();
      const near = ndc.clone().unproject(this.camera);
      const far = ndc.clone().setZ(1).unproject(this.camera);
      const direction = far.sub(near).normalize();
      return { origin: near.toArray() as Vec3, direction: direction.toArray() as Vec3 };
    },
    project: (point: Vec3): [number, number] | null => {
      const p = new Vector3(...point).project(this.camera);
      if (p.z > 1 || p.z < -1) return null;
      return [((p.x + 1) / 2) * this.viewSize[0], ((1 - p.y) / 2) * this.viewSize[1]];
    },
    scaleAt: (point: Vec3): number => {
      const height = Math.max(1, this.viewSize[1]);
      if (this.isOrtho()) {
        const o = this.orthographic;
        return (o.top - o.bottom) / o.zoom / height;
      }
      const view = new Vector3(...point).applyMatrix4(this.camera.matrixWorldInverse);
      const depth = Math.max(0.001, -view.z);
      return (2 * depth * Math.tan(((FOV / 2) * Math.PI) / 180)) / height;
    },
    camera: () => {
      const direction = new Vector3();
      this.camera.getWorldDirection(direction);
      const right = new Vector3().setFromMatrixColumn(this.camera.matrixWorld, 0);
      const up = new Vector3().setFromMatrixColumn(this.camera.matrixWorld, 1);
      return {
        position: this.camera.position.toArray() as Vec3,
        direction: direction.toArray() as Vec3,
        right: right.toArray() as Vec3,
        up: up.toArray() as Vec3,
        orthographic: this.isOrtho(),
      };
    },
    size: () => ({ width: this.viewSize[0], height: this.viewSize[1] }),
    /** Shows a prepared model as a ghost under a key, or removes that key's ghost (null). */
    // A ghost is drawn in colour alone, so a frame redraws only what it reached and reaches.
    ghost: (key: string, prepared: PreparedModel | null, style: GhostStyle = "hole") => {
      const before = this.ghosts.box(key);
      if (prepared) this.ghosts.show(key, prepared, style);
      else if (before) this.ghosts.remove(key);
      else return;
      this.recolour(before ? before.union(this.ghosts.box(key) ?? new Box3()) : (this.ghosts.box(key) ?? undefined));
    },
    moveGhost: (key: string, matrix: Matrix4 | number[]) => {
      const before = this.ghosts.box(key);
      if (!before) return;
      this.ghosts.move(key, matrix);
      this.recolour(before.union(this.ghosts.box(key) ?? new Box3()));
    },
    ghosts: () => this.ghosts.keys(),
    onFrame: (listener: () => void) => {
      this.frameListeners.add(listener);
      return () => this.frameListeners.delete(listener);
    },
    request: (moved = false) => this.request(moved),
    /** Whether a live edit runs: while it changes the picture, frames are drawn as moving ones. */
    live: (on: boolean) => {
      this.liveEditing = on;
    },
    hover: (on: boolean) => {
      this.hoverOn = on;
      if (!on) this.sendHover(null);
    },
    arrowKeys: (on: boolean) => {
      this.controls.keys = on
        ? { LEFT: "ArrowLeft", UP: "ArrowUp", RIGHT: "ArrowRight", BOTTOM: "ArrowDown" }
        : { LEFT: "", UP: "", RIGHT: "", BOTTOM: "" };
    },
    marks: (key: string, set: MarkSet | null) => this.remark(this.marks, () => this.marks.set(key, set)),
    /** Shows the grid of a workplane in its plane, or none (null, or the default frame). */
    workplane: (frame: Frame | null) => {
      if (JSON.stringify(frame) === JSON.stringify(this.workplaneFrame)) return;
      this.workplaneFrame = frame;
      this.workplaneGrid.set(frame, this.bedSize);
      this.request();
    },
    /** Whether a workplane's grid shows. */
    workplaneShown: () => this.workplaneGrid.shown,
    frame: (box: { min: Vec3; max: Vec3 }, mode: "fit" | "include", animate = true) => this.frame(box, mode, animate),
    /** Whether the whole box shows in the view as "include" framing counts it. */
    inView: (box: { min: Vec3; max: Vec3 }) =>
      this.rig.inView(new Box3(new Vector3(...box.min), new Vector3(...box.max))),
    /** The shown model's bounds, or null without one. */
    modelBounds: (): { min: Vec3; max: Vec3 } | null =>
      this.shown ? { min: this.shown.prepared.bounds.min, max: this.shown.prepared.bounds.max } : null,
    /** The gizmo over the selection, or none (null). */
    gizmo: (spec: GizmoSpec | null) => {
      if (JSON.stringify(spec) === JSON.stringify(this.gizmoLayer.spec)) return;
      this.remark(this.gizmoLayer.marks, () => ((this.gizmoLayer.spec = spec), true));
    },
    /** The handle under a canvas point, or null. */
    handleAt: (x: number, y: number): Handle | null => {
      this.layGizmo();
      return this.gizmoLayer.handleAt(x, y);
    },
    /** Answers whether the hovered handle changed. */
    hoverHandle: (handle: Handle | null): boolean =>
      this.remark(this.gizmoLayer.marks, () => this.gizmoLayer.hover(handle)),
    activeHandle: (handle: Handle | null) => {
      if (JSON.stringify(handle) === JSON.stringify(this.gizmoLayer.active)) return;
      this.remark(this.gizmoLayer.marks, () => ((this.gizmoLayer.active = handle), true));
    },
    protractor: (dial: Dial | null) => {
      if (JSON.stringify(dial) === JSON.stringify(this.gizmoLayer.dial)) return;
      this.remark(this.gizmoLayer.marks, () => ((this.gizmoLayer.dial = dial), true));
    },
    guides: (lines: { from: Vec3; to: Vec3 }[]) => {
      if (JSON.stringify(lines) === JSON.stringify(this.gizmoLayer.guides)) return;
      this.remark(this.gizmoLayer.marks, () => ((this.gizmoLayer.guides = lines), true));
    },
    ringPixels: (): number => {
      this.layGizmo();
      return this.gizmoLayer.ringPixels((p) => this.tools.scaleAt(p));
    },
    ringCenter: (axis: number) => {
      this.layGizmo();
      return this.gizmoLayer.ring(axis);
    },
    handlePoints: () => {
      this.layGizmo();
      return this.gizmoLayer.handlePoints();
    },
    handleObstacles: () => {
      this.layGizmo();
      return this.gizmoLayer.obstacles();
    },
    /** The box of the shown model's triangles of a feature or the features inside it, or null;
     * with `into` (a row-major 4 × 4 matrix from the world), the box in that frame. */
    featureBounds: (path: string, into?: readonly number[]): { min: Vec3; max: Vec3 } | null =>
      this.shown ? featureBounds(this.shown.prepared.model, path, into) : null,
    /** The triangle under a canvas point, or null. */
    pickLocal: (x: number, y: number): PickHit | null => {
      const rect = this.canvas.getBoundingClientRect();
      return this.pick(rect.left + x, rect.top + y);
    },
  };

  /**
   * Makes a change to a marks layer (the tools' or the gizmo's), which answers whether anything
   * changed, and asks for the frame that redraws what the layer's marks reached before and
   * reach now. The marks are drawn over the finished surfaces, so the rest of the image stays.
   */
  private remark(layer: Marks, change: () => boolean): boolean {
    const before = layer.reach();
    if (!change()) return false;
    if (layer === this.gizmoLayer.marks) this.layGizmo();
    const after = layer.reach();
    const box = before.box.union(after.box);
    if (!box.isEmpty()) this.recolour(box, Math.max(before.pixels, after.pixels));
    return true;
  }

  /** Lays the gizmo out for the current camera when anything it depends on changed; answers whether the overlay draws. */
  private layGizmo(): boolean {
    const camera = this.camera;
    camera.updateMatrixWorld();
    const c = this.tools.camera();
    this.gizmoLayer.lay(
      {
        project: (p) => this.tools.project(p),
        scaleAt: (p) => this.tools.scaleAt(p),
        toward: (p) => {
          if (c.orthographic) return [-c.direction[0], -c.direction[1], -c.direction[2]];
          const d: Vec3 = [c.position[0] - p[0], c.position[1] - p[1], c.position[2] - p[2]];
          const l = Math.hypot(...d) || 1;
          return [d[0] / l, d[1] / l, d[2] / l];
        },
      },
      `${camera.matrixWorld.elements.join(",")}|${camera.projectionMatrix.elements.join(",")}|${this.viewSize.join(",")}`,
    );
    return this.marks.visible || this.gizmoLayer.marks.visible;
  }

  dispose() {
    if (this.disposed) return;
    this.disposed = true;
    cancelAnimationFrame(this.frameRequested);
    cancelAnimationFrame(this.hoverFrame);
    clearTimeout(this.movingTimer);
    clearTimeout(this.linkTimer);
    this.cancelRefine();
    for (const c of this.cleanups) c();
    this.dropModel();
    this.dropStandIns();
    this.ghosts.clear();
    this.workplaneGrid.dispose();
    this.rig.dispose();
    this.pipeline.dispose();
    this.shadow.dispose();
    this.lights.dispose();
    this.materials.dispose();
    this.section.dispose();
    this.normalMaterial.dispose();
    this.highlightMaterials.hover.dispose();
    this.highlightMaterials.selected.dispose();
    this.renderer.dispose();
    this.renderer.forceContextLoss();
    this.canvas.remove();
  }
}
