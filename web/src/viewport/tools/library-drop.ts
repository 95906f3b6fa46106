// Library items over the view: the ghost of where a tile's click would add its item while the
// tile is pointed at, and the drag of a tile onto the model, the workplane or the bed, with its
// ghost, the floating label that follows the pointer, and the one edit a drop makes.
import { Matrix4 } from "three";
import { addLibraryItem, depthUnder, type LibraryItem, type Placement } from "../../recipe/library";
import { triangles, type FeatureMesh, type Tone } from "../../recipe/mesh";
import { featureName, findFeature } from "../../recipe/tree";
import { effectivePalette, type Recipe } from "../../recipe/types";
import type { PreparedModel, PreparedPart, Vec3 } from "../../model/types";
import { clickPlacement } from "../../library/items";
import { DROP_TEXTS, dropTarget, onWorkplane, placedMatrix, previewModel, type DropTarget } from "../../library/drop";
import { pictureNow } from "../../library/pictures";
import { savedModelShowing, type Workbench } from "../../workbench/pipeline";
import { printerOf, readPrinter } from "../../workbench/printers";
import type { GizmoStore } from "../../workbench/viewport/gizmo-state";
import type { ToolsStore } from "../../workbench/viewport/tools-state";
import type { DragOptions, LibraryPointing } from "../../workbench/viewport/stores";
import { isDefaultFrame, type Frame } from "../../model/frame";
import type { ViewportStage } from "../stage/stage";
import { listenInto } from "./listen";

export const HOVER_KEY = "library:hover";
export const DROP_KEY = "library:drop";

const TONES: Tone[] = ["solid", "accent", "hole"];

/** Quick meshes as a model the ghost layer can draw: one flat-shaded part per tone. */
export function meshModel(meshes: readonly FeatureMesh[], recipe: Recipe | null): PreparedModel {
  const palette = effectivePalette(recipe ?? { version: 3, title: "", features: [] });
  const parts: PreparedPart[] = [];
  const all = { min: [Infinity, Infinity, Infinity] as Vec3, max: [-Infinity, -Infinity, -Infinity] as Vec3 };
  for (const tone of TONES) {
    const positions: number[] = [];
    const normals: number[] = [];
    const own = { min: [Infinity, Infinity, Infinity] as Vec3, max: [-Infinity, -Infinity, -Infinity] as Vec3 };
    for (const { mesh, tone: t } of meshes) {
      if (t !== tone) continue;
      for (const [a, b, c] of triangles(mesh)) {
        const [p, q, r] = [mesh.points[a]!, mesh.points[b]!, mesh.points[c]!];
        const u = [q[0] - p[0], q[1] - p[1], q[2] - p[2]];
        const v = [r[0] - p[0], r[1] - p[1], r[2] - p[2]];
        const n = [u[1]! * v[2]! - u[2]! * v[1]!, u[2]! * v[0]! - u[0]! * v[2]!, u[0]! * v[1]! - u[1]! * v[0]!];
        const l = Math.hypot(n[0]!, n[1]!, n[2]!) || 1;
        for (const point of [p, q, r]) {
          positions.push(...point);
          normals.push(n[0]! / l, n[1]! / l, n[2]! / l);
          for (let k = 0; k < 3; k++)
            for (const box of [own, all]) {
              box.min[k] = Math.min(box.min[k]!, point[k]!);
              box.max[k] = Math.max(box.max[k]!, point[k]!);
            }
        }
      }
    }
    if (!positions.length) continue;
    const count = positions.length / 3;
    const filament = tone === "accent" && palette.length > 1 ? 1 : 0;
    parts.push({
      region: parts.length,
      positions: new Float32Array(positions),
      normals: new Float32Array(normals),
      index: Uint32Array.from({ length: count }, (_, i) => i),
      groups: [{ start: 0, count, filament }],
      order: null,
      min: own.min,
      max: own.max,
      center: [0, 0, 0],
      radius: 0,
      volume: 0,
      centroid: [0, 0, 0],
      bvh: { version: 1, roots: [], indirectBuffer: new Uint32Array(0) },
    });
  }
  const finite = Number.isFinite(all.min[0]);
  const min: Vec3 = finite ? all.min : [0, 0, 0];
  const max: Vec3 = finite ? all.max : [0, 0, 0];
  const center = [0, 1, 2].map((k) => (min[k]! + max[k]!) / 2) as Vec3;
  return {
    model: {
      palette: palette.map((f) => ({ id: f.id, name: f.name, color: f.color })),
      objects: [{ name: "Preview" }],
      features: [],
      regions: [],
    },
    parts,
    bounds: { min, max, center, radius: Math.hypot(max[0] - min[0], max[1] - min[1], max[2] - min[2]) / 2 },
  };
}

export type { DragOptions };

interface Drag {
  item: LibraryItem;
  variant: string | null;
  options: DragOptions;
  pointer: [number, number];
  free: boolean;
  frame: number;
  target: DropTarget | null;
  /** The ghost's item model, by hole depth rounded to 0.5 mm. */
  depth: number | null;
  label: HTMLElement;
  place: HTMLElement;
  suspendedBefore: string | null;
  depths: Map<string, number | null>;
  stop: (() => void)[];
}

export class LibraryDrop implements LibraryPointing {
  private drag: Drag | null = null;
  private pointed: string | null = null;

  constructor(
    private readonly stage: ViewportStage,
    private readonly workbench: Workbench,
    private readonly gizmo: GizmoStore,
    private readonly tools: ToolsStore,
  ) {}

  dispose() {
    this.cancel();
    this.point(null, null);
  }

  /** Shows where a click would add the item (null: the pointer left the tile). */
  point(item: LibraryItem | null, variant: string | null) {
    const s = this.workbench.store.getState();
    const key = item ? `${item.id}:${variant ?? ""}` : null;
    if (!item || this.drag || !s.recipe || !savedModelShowing(s)) {
      if (this.pointed) this.stage.tools.ghost(HOVER_KEY, null);
      this.pointed = null;
      return;
    }
    if (key === this.pointed) return;
    this.pointed = key;
    try {
      const planed = !item.bed && !s.selection.length ? this.workplaneSpot(item) : null;
      const placement = planed ?? clickPlacement(s.recipe, item, variant, s.project?.report ?? null, s.selection);
      this.showGhost(HOVER_KEY, item, variant, placement);
    } catch {
      this.stage.tools.ghost(HOVER_KEY, null);
    }
  }

  /** Where a click puts the item on the open design's workplane (its origin), or null without one. */
  workplaneSpot(item: LibraryItem): Placement | null {
    const frame = this.workplane();
    if (!frame) return null;
    const once = new Map<string, number | null>();
    return onWorkplane(frame, frame.origin, item, (point, normal) => this.thickness(once, point, normal));
  }

  private workplane(): Frame | null {
    const id = this.workbench.store.getState().project?.id;
    const frame = id ? this.tools.getState().workplanes[id] : undefined;
    return frame && !isDefaultFrame(frame) ? frame : null;
  }

  private thickness(cache: Map<string, number | null>, point: Vec3, normal: Vec3): number | null {
    const model = this.stage.model();
    if (!model) return null;
    const key = `${point.map((v) => v.toFixed(3)).join(",")}|${normal.map((v) => v.toFixed(4)).join(",")}`;
    if (!cache.has(key)) cache.set(key, depthUnder(model.regions, point, normal));
    return cache.get(key)!;
  }

  /** Starts dragging an item from a press that has moved far enough. */
  start(
    item: LibraryItem,
    variant: string | null,
    at: { clientX: number; clientY: number; ctrlKey: boolean; altKey: boolean },
    options: DragOptions = {},
  ) {
    this.cancel();
    this.point(null, null);
    const label = document.createElement("div");
    label.className = "library-drag-label";
    label.setAttribute("role", "status");
    const picture = pictureNow(item, variant);
    if (picture) {
      const img = document.createElement("img");
      img.src = picture;
      img.alt = "";
      img.width = 48;
      img.height = 42;
      label.append(img);
    }
    const words = document.createElement("span");
    words.className = "library-drag-words";
    const name = document.createElement("b");
    name.textContent = item.name;
    const place = document.createElement("span");
    place.className = "library-drag-place";
    place.textContent = DROP_TEXTS.nowhere;
    const hint = document.createElement("span");
    hint.className = "library-drag-hint";
    hint.textContent = DROP_TEXTS.hint;
    words.append(name, place, hint);
    label.append(words);
    document.body.append(label);
    document.body.classList.add("library-dragging");
    window.getSelection()?.removeAllRanges();
    const before = this.gizmo.getState().suspended;
    this.gizmo.setSuspended(DROP_TEXTS.suspended);
    const drag: Drag = {
      item,
      variant,
      options,
      pointer: [at.clientX, at.clientY],
      free: at.ctrlKey || at.altKey,
      frame: 0,
      target: null,
      depth: null,
      label,
      place,
      suspendedBefore: before,
      depths: new Map(),
      stop: [],
    };
    this.drag = drag;
    const on = listenInto(drag.stop);
    on(window, "pointermove", (e) => {
      drag.pointer = [e.clientX, e.clientY];
      drag.free = e.ctrlKey || e.altKey;
      this.schedule();
    });
    on(window, "pointerup", (e) => {
      if (e.button !== 0) return;
      drag.pointer = [e.clientX, e.clientY];
      drag.free = e.ctrlKey || e.altKey;
      this.evaluate();
      this.drop();
    });
    on(window, "pointercancel", () => this.cancel());
    on(window, "blur", () => this.cancel());
    const keys = (e: KeyboardEvent) => {
      if (e.key === "Escape" && e.type === "keydown") {
        e.preventDefault();
        e.stopPropagation();
        this.cancel();
        return;
      }
      if (e.key === "Control" || e.key === "Alt") {
        drag.free = e.ctrlKey || e.altKey;
        this.schedule();
      }
    };
    window.addEventListener("keydown", keys, true);
    window.addEventListener("keyup", keys, true);
    drag.stop.push(() => {
      window.removeEventListener("keydown", keys, true);
      window.removeEventListener("keyup", keys, true);
    });
    this.evaluate();
  }

  /** Ends a running drag without an edit. */
  cancel() {
    const drag = this.drag;
    if (!drag) return;
    this.drag = null;
    if (drag.frame) cancelAnimationFrame(drag.frame);
    for (const stop of drag.stop) stop();
    drag.label.remove();
    document.body.classList.remove("library-dragging");
    this.stage.tools.ghost(DROP_KEY, null);
    this.stage.highlight(null, "hover");
    if (this.gizmo.getState().suspended === DROP_TEXTS.suspended) this.gizmo.setSuspended(drag.suspendedBefore);
  }

  private schedule() {
    const drag = this.drag;
    if (drag && !drag.frame)
      drag.frame = requestAnimationFrame(() => {
        drag.frame = 0;
        if (this.drag === drag) this.evaluate();
      });
  }

  private drop() {
    const drag = this.drag;
    const target = drag?.target;
    const s = this.workbench.store.getState();
    this.cancel();
    if (!drag || !target || !s.recipe) return;
    const { item, variant } = drag;
    const report = s.project?.report ?? null;
    const name = previewModel(item, variant, target.placement.depth, s.recipe).name;
    const done = this.workbench.applyEdit({
      label: DROP_TEXTS.label(name),
      apply: (r) => {
        const out = addLibraryItem(r, item, variant, target.placement, report);
        return { recipe: out.recipe, select: out.select };
      },
    });
    if (done) drag.options.dropped?.();
  }

  private evaluate() {
    const drag = this.drag;
    if (!drag) return;
    const [x, y] = drag.pointer;
    drag.label.style.left = `${Math.round(x + 14)}px`;
    drag.label.style.top = `${Math.round(y + 12)}px`;
    drag.options.moved?.(x, y);
    const target = this.overCanvas(x, y) ? this.targetAt(drag, x, y) : null;
    drag.target = target;
    const text = target ? target.text : DROP_TEXTS.nowhere;
    // Rewritten only when it changes: the label is a live region.
    if (drag.place.textContent !== text) drag.place.textContent = text;
    this.stage.highlight(target?.part ? { feature: target.part } : null, "hover");
    if (!target) {
      this.stage.tools.ghost(DROP_KEY, null);
      drag.depth = null;
      return;
    }
    const depth = drag.item.hole ? Math.round(target.placement.depth * 2) / 2 : 0;
    if (drag.depth !== depth || !this.stage.tools.ghosts().includes(DROP_KEY)) {
      drag.depth = depth;
      this.showGhost(DROP_KEY, drag.item, drag.variant, target.placement);
    } else this.moveGhost(DROP_KEY, drag.item, target.placement);
  }

  private overCanvas(x: number, y: number): boolean {
    const canvas = this.stage.canvas;
    const r = canvas.getBoundingClientRect();
    if (x < r.left || x > r.right || y < r.top || y > r.bottom) return false;
    // A panel (the narrow window's drawer) or a dialog over the view is not the view.
    const top = document.elementFromPoint(x, y);
    return !top?.closest(".panel, [role=dialog]");
  }

  private targetAt(drag: Drag, x: number, y: number): DropTarget | null {
    const s = this.workbench.store.getState();
    if (!s.recipe) return null;
    const [lx, ly] = this.stage.tools.local(x, y);
    const hit = this.stage.pick(x, y);
    const recipe = s.recipe;
    return dropTarget({
      item: drag.item,
      free: drag.free,
      grid: this.gizmo.getState().grid,
      ray: this.stage.tools.ray(lx, ly),
      hit: hit ? { point: hit.point, normal: hit.normal, feature: hit.feature, cut: hit.cut === true } : null,
      workplane: this.workplane(),
      report: s.project?.report ?? null,
      partName: (path) => {
        const f = findFeature(recipe, path);
        return f ? featureName(f) : null;
      },
      thickness: (point, normal) => this.thickness(drag.depths, point, normal),
      bed: printerOf(readPrinter()).bed,
    });
  }

  private showGhost(key: string, item: LibraryItem, variant: string | null, placement: Placement) {
    const recipe = this.workbench.store.getState().recipe;
    if (!recipe) return;
    let meshes: FeatureMesh[];
    try {
      meshes = previewModel(item, variant, placement.depth, recipe).meshes;
    } catch {
      this.stage.tools.ghost(key, null);
      return;
    }
    this.stage.tools.ghost(key, meshModel(meshes, recipe), item.hole ? "hole" : "solid");
    this.moveGhost(key, item, placement);
  }

  private moveGhost(key: string, item: LibraryItem, placement: Placement) {
    this.stage.tools.moveGhost(
      key,
      new Matrix4().set(...(placedMatrix(placement, item.sink) as Parameters<Matrix4["set"]>)),
    );
  }
}
