// The workplane and measure tools in the viewport: a click on a face sets the design's
// workplane (a click elsewhere puts it back on the bed) and has the stage show its grid; measure clicks pick
// two snapped points and draw the distance with its legs. Their marks go under "precision".
import type { Workbench } from "../../../workbench/pipeline";
import type { ViewportStage } from "../../stage/stage";
import type { Vec3 } from "../../stage/camera";
import type { MarkSet } from "../../stage/overlays";
import { measureReadout, snapMeasure, workplaneAt, type MeasurePoint } from "./precision";
import type { ToolsStore } from "../../../workbench/viewport/tools-state";
import { DEFAULT_FRAME, type Frame } from "../../../model/frame";
import { partFrame } from "../select/selection-frame";
import { rayPlane } from "../select/drag";
import { AXIS_COLOURS } from "../select/gizmo";

export const CLICK_PIXELS_PRECISION = 5;

export interface MeasureState {
  points: MeasurePoint[];
  readout: { distance: string; legs: string[]; angle: string | null } | null;
}

const add = (a: Vec3, b: Vec3): Vec3 => [a[0] + b[0], a[1] + b[1], a[2] + b[2]];
const mul = (a: Vec3, s: number): Vec3 => [a[0] * s, a[1] * s, a[2] * s];
const dot = (a: Vec3, b: Vec3) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];

export class PrecisionTool {
  private press: [number, number] | null = null;
  private readonly cleanups: (() => void)[] = [];
  measure: MeasureState = { points: [], readout: null };
  private readonly listeners = new Set<() => void>();

  constructor(
    private readonly stage: ViewportStage,
    private readonly workbench: Workbench,
    private readonly tools: ToolsStore,
  ) {
    const canvas = stage.canvas;
    const down = (e: PointerEvent) => {
      if (e.button !== 0 || !this.active()) return;
      this.press = stage.tools.local(e.clientX, e.clientY);
    };
    const up = (e: PointerEvent) => {
      const press = this.press;
      this.press = null;
      if (!press || e.button !== 0 || !this.active()) return;
      const [x, y] = stage.tools.local(e.clientX, e.clientY);
      if (Math.hypot(x - press[0], y - press[1]) > CLICK_PIXELS_PRECISION) return;
      this.click(x, y, e.altKey);
    };
    canvas.addEventListener("pointerdown", down, true);
    canvas.addEventListener("pointerup", up, true);
    this.cleanups.push(
      () => canvas.removeEventListener("pointerdown", down, true),
      () => canvas.removeEventListener("pointerup", up, true),
      tools.subscribe((t, before) => {
        if (t.mode !== before.mode && before.mode === "measure") this.setMeasure([]);
        if (t.gridPlane !== before.gridPlane) this.drawGrid(t.gridPlane);
      }),
      workbench.store.subscribe((s, before) => {
        if ((s.project?.id ?? null) === (before.project?.id ?? null)) return;
        this.setMeasure([]);
        this.tools.showDesignGrid(s.project?.id);
      }),
    );
  }

  dispose() {
    for (const c of this.cleanups) c();
    this.stage.tools.marks("precision", null);
    this.stage.tools.workplane(null);
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private active(): boolean {
    const mode = this.tools.getState().mode;
    return mode === "workplane" || mode === "measure";
  }

  /** The open design's workplane, or the default frame. */
  frame(): Frame {
    const id = this.workbench.store.getState().project?.id;
    return (id && this.tools.getState().workplanes[id]) || DEFAULT_FRAME;
  }

  setWorkplane(frame: Frame | null) {
    const id = this.workbench.store.getState().project?.id;
    if (!id) return;
    this.tools.setWorkplane(id, frame);
  }

  private drawGrid(frame: Frame | null) {
    this.stage.tools.workplane(frame);
  }

  private click(x: number, y: number, alt: boolean) {
    const mode = this.tools.getState().mode;
    const hit = this.stage.tools.pickLocal(x, y);
    if (mode === "workplane") {
      const recipe = this.workbench.store.getState().recipe;
      if (hit && !hit.cut && hit.feature && recipe) {
        const part = partFrame(recipe, hit.feature, (p, into) => this.stage.tools.featureBounds(p, into));
        const axes = part ? [0, 1, 2].map((c) => [part.frame[c]!, part.frame[4 + c]!, part.frame[8 + c]!] as Vec3) : [];
        this.setWorkplane(workplaneAt(hit.point, hit.normal, axes));
      } else this.setWorkplane(null);
      this.tools.setMode(null);
      return;
    }
    const model = this.stage.model();
    let point: MeasurePoint | null = null;
    if (hit && model) {
      point = snapMeasure(
        { point: hit.point, normal: hit.normal, region: hit.region, triangle: hit.triangle, feature: hit.feature },
        model,
        (p) => this.stage.tools.project(p),
        [x, y],
        alt,
      );
    } else {
      const f = this.frame();
      const at = rayPlane(this.stage.tools.ray(x, y), f.origin, f.z);
      if (at) point = { at, normal: null, snap: "point", feature: null };
    }
    if (!point) return;
    const now = this.measure.points;
    this.setMeasure(now.length >= 2 ? [point] : [...now, point]);
  }

  private setMeasure(points: MeasurePoint[]) {
    const frame = this.frame();
    const readout = points.length === 2 ? measureReadout(points[0]!, points[1]!, frame) : null;
    this.measure = { points, readout };
    this.tools.setMeasure(points.map((p) => p.at));
    const marks: MarkSet = { dots: points.map((p) => ({ at: p.at, color: "#1F3532", size: 10 })), lines: [] };
    if (points.length === 2) {
      const [a, b] = [points[0]!.at, points[1]!.at];
      marks.lines!.push({ from: a, to: b, color: "#1F3532", width: 2.4 });
      let at = a;
      [frame.x, frame.y, frame.z].forEach((axis, i) => {
        const leg = dot(add(b, mul(a, -1)), axis);
        if (Math.abs(leg) < 0.005) return;
        const next = add(at, mul(axis, leg));
        marks.lines!.push({ from: at, to: next, color: AXIS_COLOURS[i]!, width: 1.6, dashed: true });
        at = next;
      });
    }
    this.stage.tools.marks("precision", points.length ? marks : null);
    for (const l of this.listeners) l();
  }
}
