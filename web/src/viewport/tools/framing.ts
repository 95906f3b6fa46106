// Framing parts: when a saved revision shows, the parts that appeared since the last one are
// brought into view, and so is a model that grew out of a view that held all of it (a longest
// side typed in); a request for parts that are not shown yet waits (up to 10 s) for them; a
// pulse outlines the framed parts in the accent colour and fades out in six steps.
import type { Workbench } from "../../workbench/pipeline";
import { listFeatures, topmostPaths } from "../../recipe/tree";
import type { Recipe } from "../../recipe/types";
import type { ViewportStage } from "../stage/stage";
import type { Vec3 } from "../stage/camera";
import type { MarkLine } from "../stage/overlays";
import type { PartFraming } from "../../workbench/viewport/stores";

export const FRAME_WAIT_MS = 10_000;
export const PULSE_MS = 900;
const PULSE_STEPS = 6;

export interface Bounds {
  min: Vec3;
  max: Vec3;
}

/** The paths of a recipe that the one before lacked, topmost first (a new group stands for its parts). */
export function newPaths(before: ReadonlySet<string>, recipe: Recipe): string[] {
  const fresh = listFeatures(recipe)
    .map((l) => l.path)
    .filter((p) => !before.has(p));
  return topmostPaths(recipe, fresh);
}

/** The union of boxes, or null without any. */
export function unionOf(boxes: readonly (Bounds | null)[]): Bounds | null {
  let out: Bounds | null = null;
  for (const b of boxes) {
    if (!b) continue;
    out = out
      ? {
          min: out.min.map((v, i) => Math.min(v, b.min[i]!)) as Vec3,
          max: out.max.map((v, i) => Math.max(v, b.max[i]!)) as Vec3,
        }
      : { min: [...b.min] as Vec3, max: [...b.max] as Vec3 };
  }
  return out;
}

/**
 * The box that fitting a selection frames: each part's placed bounds (its triangles in the shown
 * model), else its own box; null when no part has either.
 */
export function fitBox(
  paths: readonly string[],
  placed: (path: string) => Bounds | null,
  own: (path: string) => Bounds | null,
): Bounds | null {
  return unionOf(paths.map((p) => placed(p) ?? own(p)));
}

/**
 * Whether a model outgrew the view: the one shown before was wholly in view and the new one is
 * not. A view the user zoomed into a detail keeps its place.
 */
export function outgrew(before: Bounds | null, after: Bounds, inView: (box: Bounds) => boolean): boolean {
  return !!before && inView(before) && !inView(after);
}

/** The twelve edges of a box grown by `grow` on every side. */
export function outlineOf(b: Bounds, grow: number, color: string, opacity: number): MarkLine[] {
  const lo = b.min.map((v) => v - grow);
  const hi = b.max.map((v) => v + grow);
  const corner = (i: number): Vec3 => [i & 1 ? hi[0]! : lo[0]!, i & 2 ? hi[1]! : lo[1]!, i & 4 ? hi[2]! : lo[2]!];
  const lines: MarkLine[] = [];
  for (let i = 0; i < 8; i++)
    for (const bit of [1, 2, 4])
      if (!(i & bit)) lines.push({ from: corner(i), to: corner(i | bit), color, width: 2.4, opacity });
  return lines;
}

/** The pulse's opacity at each of its steps: falling to zero, or full throughout with reduced motion. */
export function pulseSteps(reduced: boolean): number[] {
  return Array.from({ length: PULSE_STEPS }, (_, i) => (reduced ? 1 : 1 - i / PULSE_STEPS));
}

export class Framing implements PartFraming {
  private seen: { project: string; paths: Set<string>; bounds: Bounds | null } | null = null;
  private waiting: { paths: string[]; pulse: boolean; until: number } | null = null;
  private pulseTimer = 0;
  private readonly cleanups: (() => void)[] = [];

  constructor(
    private readonly stage: ViewportStage,
    private readonly workbench: Workbench,
  ) {
    this.cleanups.push(
      workbench.store.subscribe((s, before) => {
        if (s.shown !== before.shown) this.shown();
      }),
    );
  }

  dispose() {
    clearTimeout(this.pulseTimer);
    for (const c of this.cleanups) c();
    this.stage.tools.marks("pulse", null);
  }

  private shown() {
    const s = this.workbench.store.getState();
    const project = s.project;
    if (!s.shown || s.shown.preview || s.shown.draft || !project?.revision) {
      this.retry();
      return;
    }
    if (s.shown.key !== `${project.id}:${project.revision}`) return;
    const paths = new Set(listFeatures(project.recipe).map((l) => l.path));
    const bounds = this.stage.tools.modelBounds();
    const seen = this.seen;
    this.seen = { project: project.id, paths, bounds };
    if (seen && seen.project === project.id) {
      const fresh = newPaths(seen.paths, project.recipe);
      if (fresh.length) this.frameNow(fresh, false);
      else if (bounds && outgrew(seen.bounds, bounds, this.stage.tools.inView)) this.frameBox(bounds);
    }
    this.retry();
  }

  private retry() {
    const w = this.waiting;
    if (!w) return;
    if (performance.now() > w.until) {
      this.waiting = null;
      return;
    }
    if (this.frameNow(w.paths, w.pulse)) this.waiting = null;
  }

  /** Frames parts ("include"), waiting for them when they are not shown yet. */
  frameParts(paths: readonly string[], pulse = false) {
    if (this.frameNow(paths, pulse)) return;
    this.waiting = { paths: [...paths], pulse, until: performance.now() + FRAME_WAIT_MS };
  }

  /** Frames a box at once. */
  frameBox(box: Bounds, pulse = false) {
    this.stage.tools.frame(box, "include");
    if (pulse) this.pulse(box);
  }

  private frameNow(paths: readonly string[], pulse: boolean): boolean {
    const boxes = paths.map((p) => this.stage.tools.featureBounds(p));
    if (boxes.some((b) => b === null)) return false;
    const box = unionOf(boxes);
    if (!box) return false;
    this.frameBox(box, pulse);
    return true;
  }

  /** The outline 1.5 px outside the box, fading in six steps over 900 ms. */
  pulse(box: Bounds) {
    clearTimeout(this.pulseTimer);
    const reduced = typeof matchMedia === "function" && matchMedia("(prefers-reduced-motion: reduce)").matches;
    const accent = getComputedStyle(this.stage.canvas).getPropertyValue("--accent").trim() || "#23645E";
    const centre = box.min.map((v, i) => (v + box.max[i]!) / 2) as Vec3;
    const steps = pulseSteps(reduced);
    const show = (i: number) => {
      if (i >= steps.length) {
        this.stage.tools.marks("pulse", null);
        return;
      }
      const grow = 1.5 * this.stage.tools.scaleAt(centre);
      this.stage.tools.marks("pulse", { lines: outlineOf(box, grow, accent, steps[i]!) });
      this.pulseTimer = window.setTimeout(() => show(i + 1), PULSE_MS / steps.length);
    };
    show(0);
  }
}
