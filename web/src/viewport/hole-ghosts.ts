// The ghosts of features as the model does not show them: among the first 40 holes and
// intersections (outside hidden parts), every hole while show-all-holes is on and every one that
// changed nothing in the last build, faintly; and the selected parts and the part pointed at in
// the parts list in their own style. Each ghost is the back end's model of that feature alone,
// kept per design, revision and path, and the last one stays while a new one loads.
import type { Workbench } from "../workbench/pipeline";
import type { Recipe } from "../recipe/types";
import { findFeature, listFeatures, liesInside } from "../recipe/tree";
import type { PreparedModel } from "../model/types";
import type { ViewportStage } from "./stage";
import type { GhostStyle } from "./palette";
import type { GizmoStore } from "./gizmo-state";

export const GHOST_FEATURES = 40;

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

export interface GhostSource {
  /** The feature's model document, or null when it has none. */
  ghost(project: string, path: string): Promise<ArrayBuffer | null>;
  prepare(bytes: Uint8Array): Promise<PreparedModel>;
}

const KEY = "feature:";

export class HoleGhosts {
  private readonly cache = new Map<string, Promise<PreparedModel | null>>();
  private shown = new Map<string, string>();
  private generation = 0;
  private readonly cleanups: (() => void)[] = [];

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
      }),
      gizmo.subscribe((g, before) => {
        if (g.holes !== before.holes) this.update();
      }),
    );
    this.update();
  }

  dispose() {
    for (const c of this.cleanups) c();
    for (const key of this.shown.keys()) this.stage.tools.ghost(KEY + key, null);
    this.shown.clear();
  }

  private update() {
    const s = this.workbench.store.getState();
    const project = s.project;
    const generation = ++this.generation;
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
    for (const [path] of this.shown)
      if (!wanted.has(path)) {
        this.stage.tools.ghost(KEY + path, null);
        this.shown.delete(path);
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
        load = this.source
          .ghost(project.id, path)
          .then((bytes) => (bytes ? this.source.prepare(new Uint8Array(bytes)) : null))
          .catch(() => null);
        this.cache.set(id, load);
      }
      void load.then((prepared) => {
        // A newer wish list or a removed ghost wins over a late answer.
        if (generation !== this.generation || !prepared) return;
        this.stage.tools.ghost(KEY + path, prepared, style);
        this.shown.set(path, `${id}|${style}`);
      });
    }
  }
}
