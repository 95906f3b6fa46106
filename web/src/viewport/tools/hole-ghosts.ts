// The ghosts of features as the model does not show them: among the first 40 holes and
// intersections (outside hidden parts), every hole while show-all-holes is on and every one that
// changed nothing in the last build, faintly; and the selected parts and the part pointed at in
// the parts list in their own style. Each ghost is the back end's model of that feature alone,
// kept per design, revision and path, and the last one stays while a new one loads. A ghost is
// built from the saved recipe and follows the recipe shown now (a live edit's, such as an
// alignment being previewed) until the back end's preview replaces the model.
import { Matrix4 } from "three";
import type { Workbench } from "../../workbench/pipeline";
import { identity, multiply, type Matrix } from "../../recipe/matrix";
import { inverse4, parentFrame, placementMatrix, placementOf } from "../../recipe/transform";
import { dimensionValues } from "../../recipe/check";
import type { Recipe } from "../../recipe/types";
import { findFeature, listFeatures, liesInside } from "../../recipe/tree";
import type { PreparedModel } from "../../model/types";
import type { ViewportStage } from "../stage/stage";
import type { GhostStyle } from "../stage/palette";
import type { GizmoStore } from "../../workbench/viewport/gizmo-state";
import { rayTriangle } from "../stage/ray-triangle";
import { listenInto } from "./listen";
import type { PickHit } from "../stage/picking";
import type { ReadonlyVec3 as V3 } from "../../recipe/vector";

export const GHOST_FEATURES = 40;

/**
 * How long ghosts that have arrived wait for the rest of the ones asked for with them. The back
 * end builds them one after another, and a range of selected parts would otherwise be drawn
 * in as many frames as it has parts.
 */
export const GHOST_BATCH_MS = 400;

/**
 * Ghosts that arrive from the back end while the user clicks or types wait until this long after
 * the last click or key: each is a frame of the view, which under software WebGL would hold up
 * the answer to the next click. Ghosts at hand when the selection changes come with its frame.
 */
export const GHOST_QUIET_MS = 140;

/** A feature's own ghost style, or null when the path names no feature. */
export function ghostStyleOf(recipe: Recipe, path: string): GhostStyle | null {
  const f = findFeature(recipe, path);
  if (!f) return null;
  const hidden = listFeatures(recipe).some((l) => l.feature.hidden === true && liesInside(path, l.path));
  if (hidden) return "hidden";
  if (f.op === "cut") return "hole";
  if (f.op === "intersect") return "intersect";
  if (f.op === "paint") return "paint";
  return "solid";
}

/** The paths that the build report says changed nothing. */
export function noEffectPaths(report: unknown): Set<string> {
  const features = (report as { features?: unknown } | null)?.features;
  const out = new Set<string>();
  if (!Array.isArray(features)) return out;
  for (const f of features as { id?: unknown; noEffect?: unknown }[])
    if (f && typeof f.id === "string" && f.noEffect === true) out.add(f.id);
  return out;
}

/** The ghosts to show by path, in their styles. */
export function wantedGhosts(
  recipe: Recipe,
  selection: readonly string[],
  hovered: string | null,
  allHoles: boolean,
  noEffect: ReadonlySet<string> = new Set(),
): Map<string, GhostStyle> {
  const out = new Map<string, GhostStyle>();
  {
    const hidden = listFeatures(recipe)
      .filter((l) => l.feature.hidden === true)
      .map((l) => l.path);
    const shaping = listFeatures(recipe)
      .filter((l) => l.feature.op === "cut" || l.feature.op === "intersect")
      .filter((l) => !hidden.some((h) => liesInside(l.path, h)))
      .slice(0, GHOST_FEATURES);
    for (const l of shaping)
      if ((allHoles && l.feature.op === "cut") || noEffect.has(l.path)) out.set(l.path, "faint-hole");
  }
  for (const path of [...selection, ...(hovered ? [hovered] : [])]) {
    const style = ghostStyleOf(recipe, path);
    if (style) out.set(path, style);
  }
  return out;
}

/** Where a feature sits in the world by a recipe: its groups' frames and its own placement. */
function worldPlacement(recipe: Recipe, path: string): Matrix | null {
  const f = findFeature(recipe, path);
  if (!f) return null;
  const values = dimensionValues(recipe);
  return multiply(parentFrame(recipe, path, values), placementMatrix(placementOf(f, values)));
}

/**
 * The world transform (row-major) that takes a ghost built from one recipe to where another
 * places the same feature; the identity when either does not have it or nothing moved.
 */
export function ghostShift(built: Recipe, now: Recipe, path: string): Matrix {
  if (built === now) return identity();
  const from = worldPlacement(built, path);
  const to = worldPlacement(now, path);
  const back = from && inverse4(from);
  return back && to ? multiply(to, back) : identity();
}

/** Ghosts with more index entries than this are too big to hit-test on a click. */
export const GHOST_PICK_INDICES = 600_000;

/** Where a ray first meets a prepared model's triangles (either side), or null. */
export function rayHitsModel(model: PreparedModel, origin: V3, dir: V3): number | null {
  let best = Infinity;
  const m = 0.001;
  for (const part of model.parts) {
    if (part.index.length > GHOST_PICK_INDICES) continue;
    // The slab test against the part's box, widened by the margin.
    let t0 = 0;
    let t1 = Infinity;
    for (let k = 0; k < 3; k++) {
      const lo = part.min[k]! - m;
      const hi = part.max[k]! + m;
      if (Math.abs(dir[k]!) < 1e-15) {
        if (origin[k]! < lo || origin[k]! > hi) t0 = Infinity;
        continue;
      }
      const a = (lo - origin[k]!) / dir[k]!;
      const b = (hi - origin[k]!) / dir[k]!;
      t0 = Math.max(t0, Math.min(a, b));
      t1 = Math.min(t1, Math.max(a, b));
    }
    if (t0 > t1 || t0 >= best) continue;
    const idx = part.index;
    for (let t = 0; t < idx.length; t += 3) {
      const d = rayTriangle(part.positions, idx[t]!, idx[t + 1]!, idx[t + 2]!, origin, dir);
      if (d !== null && d < best) best = d;
    }
  }
  return best === Infinity ? null : best;
}

export interface GhostSource {
  /** The feature's model document, or null when it has none. */
  ghost(project: string, path: string): Promise<ArrayBuffer | null>;
  prepare(bytes: Uint8Array): Promise<PreparedModel>;
}

const KEY = "feature:";

export class HoleGhosts {
  private readonly cache = new Map<string, Promise<PreparedModel | null>>();
  private shown = new Map<string, string>();
  /** The recipe each shown ghost was built from. */
  private readonly builtFrom = new Map<string, Recipe>();
  /** The shift each shown ghost was last moved by, so that an unmoved one asks for no frame. */
  private readonly placedAt = new Map<string, string>();
  /** The shown ghosts that a click can take: holes and intersections. */
  private readonly pickable = new Map<string, PreparedModel>();
  private generation = 0;
  private queue: Promise<unknown> = Promise.resolve();
  /** The hole under the pointer, kept 220 ms after the pointer leaves it. */
  private pointed: string | null = null;
  private leaving: ReturnType<typeof setTimeout> | null = null;
  private pointer: [number, number] | null = null;
  private frame = 0;
  private readonly cleanups: (() => void)[] = [];
  /** The ghosts of the current wish list that have arrived but are not shown yet, and how many are still loading. */
  private arrivals: (() => void)[] = [];
  private loading = 0;
  private batchTimer: ReturnType<typeof setTimeout> | null = null;
  private quietTimer: ReturnType<typeof setTimeout> | null = null;
  /** Whether the wish list changed in this task, and when the last click or key came. */
  private sameTask = false;
  private lastInputAt = -Infinity;

  constructor(
    private readonly stage: ViewportStage,
    private readonly workbench: Workbench,
    private readonly gizmo: GizmoStore,
    private readonly source: GhostSource,
  ) {
    this.cleanups.push(
      workbench.store.subscribe((s, before) => {
        if (
          s.selection !== before.selection ||
          s.hover !== before.hover ||
          s.shown !== before.shown ||
          s.project !== before.project
        )
          this.update();
        else if (s.recipe !== before.recipe) this.follow();
      }),
      gizmo.subscribe((g, before) => {
        if (g.holes !== before.holes) this.update();
      }),
    );
    const on = listenInto(this.cleanups);
    if (typeof window !== "undefined")
      for (const type of ["pointerdown", "click", "keydown", "wheel"] as const)
        on(window, type, () => (this.lastInputAt = performance.now()), true);
    on(stage.canvas, "pointermove", (e) => {
      if (e.buttons !== 0) return;
      this.pointer = stage.tools.local(e.clientX, e.clientY);
      // At most one look a frame, however fast the pointer's events come.
      if (!this.frame) this.frame = requestAnimationFrame(() => this.point());
    });
    on(stage.canvas, "pointerleave", () => {
      this.pointer = null;
      this.setPointed(null);
    });
    this.update();
  }

  dispose() {
    for (const c of this.cleanups) c();
    if (this.frame) cancelAnimationFrame(this.frame);
    if (this.batchTimer) clearTimeout(this.batchTimer);
    if (this.quietTimer) clearTimeout(this.quietTimer);
    this.arrivals = [];
    if (this.leaving) clearTimeout(this.leaving);
    for (const key of this.shown.keys()) this.stage.tools.ghost(KEY + key, null);
    this.shown.clear();
    this.builtFrom.clear();
    this.placedAt.clear();
    this.pickable.clear();
  }

  /** The nearest hole or intersection ghost a ray meets: its path and distance along the ray. */
  hit(ray: { origin: V3; direction: V3 }): { path: string; distance: number } | null {
    let best: { path: string; distance: number } | null = null;
    for (const [path, model] of this.pickable) {
      const d = rayHitsModel(model, ray.origin, ray.direction);
      if (d !== null && (!best || d < best.distance)) best = { path, distance: d };
    }
    return best;
  }

  /** The model under a canvas point, or a hole's ghost when it is nearer by more than 0.001 mm. */
  pickAt(x: number, y: number): PickHit | null {
    const hit = this.stage.tools.pickLocal(x, y);
    if (!this.pickable.size) return hit;
    const ray = this.stage.tools.ray(x, y);
    const ghost = this.hit(ray);
    if (!ghost) return hit;
    const o = ray.origin;
    const d = ray.direction;
    const model = hit ? Math.hypot(hit.point[0] - o[0], hit.point[1] - o[1], hit.point[2] - o[2]) : Infinity;
    if (ghost.distance >= model - 0.001) return hit;
    const t = ghost.distance;
    return {
      region: -1,
      triangle: -1,
      feature: ghost.path,
      featureIndex: null,
      object: -1,
      filament: -1,
      point: [o[0] + d[0] * t, o[1] + d[1] * t, o[2] + d[2] * t],
      normal: [-d[0], -d[1], -d[2]],
      distance: t,
    };
  }

  /** Moves each shown ghost from where its recipe put it to where the shown recipe puts it. */
  private follow() {
    const now = this.workbench.store.getState().recipe;
    for (const [path, built] of this.builtFrom) {
      const m = now ? ghostShift(built, now, path) : identity();
      const key = m.join(",");
      if (this.placedAt.get(path) === key) continue;
      this.placedAt.set(path, key);
      this.stage.tools.moveGhost(KEY + path, new Matrix4().set(...(m as Parameters<Matrix4["set"]>)));
    }
  }

  private point() {
    this.frame = 0;
    const at = this.pointer;
    const selecting = this.workbench.store.getState().tool === "select";
    const hit = at && selecting && this.pickable.size ? this.pickAt(at[0], at[1]) : null;
    this.setPointed(hit && hit.region === -1 ? hit.feature : null);
  }

  private setPointed(path: string | null) {
    if (path !== null || this.pointed === null) {
      if (this.leaving) clearTimeout(this.leaving);
      this.leaving = null;
      if (path === this.pointed) return;
      this.pointed = path;
      this.update();
      return;
    }
    if (this.leaving) return;
    this.leaving = setTimeout(() => {
      this.leaving = null;
      this.pointed = null;
      this.update();
    }, 220);
  }

  private update() {
    const s = this.workbench.store.getState();
    const project = s.project;
    const generation = ++this.generation;
    // A newer wish list drops the arrivals not yet shown; those still wanted come again from the cache.
    this.arrivals = [];
    this.loading = 0;
    if (this.batchTimer) clearTimeout(this.batchTimer);
    this.batchTimer = null;
    if (this.quietTimer) clearTimeout(this.quietTimer);
    this.quietTimer = null;
    this.sameTask = true;
    setTimeout(() => (this.sameTask = false), 0);
    const wanted =
      project?.revision && s.shown && !s.shown.preview
        ? wantedGhosts(
            project.recipe,
            s.selection,
            this.workbench.hoverSource() === "list" ? s.hover : null,
            this.gizmo.getState().holes,
            noEffectPaths(project.report),
          )
        : new Map<string, GhostStyle>();
    // The hole under the pointer (one of the shown ones) shows in its own style.
    const pointedStyle =
      project && this.pointed && wanted.has(this.pointed) ? ghostStyleOf(project.recipe, this.pointed) : null;
    if (pointedStyle && this.pointed) wanted.set(this.pointed, pointedStyle);
    for (const [path] of this.shown)
      if (!wanted.has(path)) {
        this.stage.tools.ghost(KEY + path, null);
        this.shown.delete(path);
        this.builtFrom.delete(path);
        this.placedAt.delete(path);
        this.pickable.delete(path);
      }
    if (!project?.revision) return;
    // Only this revision's ghosts are worth keeping; the shown ones stay until theirs replace them.
    const current = `${project.id}:${project.revision}:${project.epoch}:`;
    for (const id of this.cache.keys()) if (!id.startsWith(current)) this.cache.delete(id);
    for (const [path, style] of wanted) {
      const id = `${project.id}:${project.revision}:${project.epoch}:${path}`;
      if (this.shown.get(path) === `${id}|${style}`) continue;
      let load = this.cache.get(id);
      if (!load) {
        // One ghost at a time: the back end drops a design's running ghost build for a newer one.
        const ask = this.queue.then(() => this.source.ghost(project.id, path));
        this.queue = ask.then(
          () => undefined,
          () => undefined,
        );
        load = ask
          .then((bytes) => (bytes ? this.source.prepare(new Uint8Array(bytes)) : null))
          .catch((error: unknown) => {
            // A failed load is asked again on the next change; a feature that builds nothing is not.
            this.cache.delete(id);
            console.warn("Quillmere: a feature's ghost could not be loaded:", error);
            return null;
          });
        this.cache.set(id, load);
      }
      this.loading++;
      void load.then((prepared) => {
        // A newer wish list or a removed ghost wins over a late answer.
        if (generation !== this.generation) return;
        this.loading--;
        if (prepared) this.arrivals.push(() => this.place(path, id, style, project.recipe, prepared));
        this.showArrived();
      });
    }
  }

  /** Shows the arrived ghosts together once none is loading, or once the first has waited long enough. */
  private showArrived(now = false) {
    if (!now && this.loading > 0) {
      if (this.arrivals.length)
        this.batchTimer ??= setTimeout(() => {
          this.batchTimer = null;
          this.showArrived(true);
        }, GHOST_BATCH_MS);
      return;
    }
    if (this.batchTimer) clearTimeout(this.batchTimer);
    this.batchTimer = null;
    const wait = this.sameTask ? 0 : this.lastInputAt + GHOST_QUIET_MS - performance.now();
    if (wait > 0) {
      if (this.quietTimer) clearTimeout(this.quietTimer);
      this.quietTimer = setTimeout(() => {
        this.quietTimer = null;
        this.showArrived(true);
      }, wait);
      return;
    }
    const arrived = this.arrivals;
    this.arrivals = [];
    for (const place of arrived) place();
  }

  private place(path: string, id: string, style: GhostStyle, recipe: Recipe, prepared: PreparedModel) {
    this.stage.tools.ghost(KEY + path, prepared, style);
    this.shown.set(path, `${id}|${style}`);
    this.builtFrom.set(path, recipe);
    // A ghost is added where its recipe put it.
    this.placedAt.set(path, identity().join(","));
    this.follow();
    if (style === "hole" || style === "faint-hole" || style === "intersect") this.pickable.set(path, prepared);
    else this.pickable.delete(path);
  }
}
