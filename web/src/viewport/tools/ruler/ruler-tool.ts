// The ruler in the viewport: a click in ruler mode puts its origin on the face or the workplane
// under the pointer; each frame draws its axes and the lines to the selection under the marks key
// "precision-ruler", and publishes its labels and chip only when what they say changed.
import { createStore, type StoreApi } from "zustand/vanilla";
import type { Workbench } from "../../../workbench/pipeline";
import type { ViewportStage } from "../../stage/stage";
import type { Vec3 } from "../../stage/camera";
import { rayPlane } from "../select/drag";
import { boxCorners } from "../select/gizmo";
import { gizmoBox, type SelectionFrame } from "../select/selection-frame";
import { placeElements, samePlaced } from "../../../workbench/viewport/gizmo-state";
import { CLICK_PIXELS_PRECISION } from "../precision/precision-tool";
import {
  chipPlace,
  readingLabel,
  rulerAt,
  rulerBox,
  rulerDrawing,
  type ChipPlace,
  type Ruler,
  type RulerReading,
  type RulerTo,
} from "./ruler";
import type { ToolsStore } from "../../../workbench/viewport/tools-state";
import { DEFAULT_FRAME } from "../../../model/frame";

export interface RulerLabel {
  id: string;
  kind: RulerReading["kind"];
  axis: number;
  value: number;
  x: number;
  y: number;
  text: string;
  title: string;
  label: string;
}

export interface RulerOverlay {
  labels: RulerLabel[];
  chip: ChipPlace | null;
  to: RulerTo;
  editing: string | null;
}

export interface RulerSelection {
  /** The selection's frame, or null with nothing selected. */
  current(): SelectionFrame | null;
}

export class RulerTool {
  readonly overlay: StoreApi<RulerOverlay> = createStore<RulerOverlay>(() => ({
    labels: [],
    chip: null,
    to: "near",
    editing: null,
  }));
  private press: [number, number] | null = null;
  private marksKey = "";
  private readonly cleanups: (() => void)[] = [];

  constructor(
    private readonly stage: ViewportStage,
    private readonly workbench: Workbench,
    private readonly tools: ToolsStore,
    private readonly selection: RulerSelection,
  ) {
    const canvas = stage.canvas;
    const down = (e: PointerEvent) => {
      if (e.button !== 0 || tools.getState().mode !== "ruler") return;
      this.press = stage.tools.local(e.clientX, e.clientY);
    };
    const up = (e: PointerEvent) => {
      const press = this.press;
      this.press = null;
      if (!press || e.button !== 0 || tools.getState().mode !== "ruler") return;
      const [x, y] = stage.tools.local(e.clientX, e.clientY);
      if (Math.hypot(x - press[0], y - press[1]) > CLICK_PIXELS_PRECISION) return;
      this.click(x, y);
    };
    canvas.addEventListener("pointerdown", down, true);
    canvas.addEventListener("pointerup", up, true);
    this.cleanups.push(
      () => canvas.removeEventListener("pointerdown", down, true),
      () => canvas.removeEventListener("pointerup", up, true),
      stage.tools.onFrame(() => this.place()),
      tools.subscribe(() => this.place()),
      workbench.store.subscribe(() => this.place()),
    );
  }

  dispose() {
    for (const c of this.cleanups) c();
    this.stage.tools.marks("precision-ruler", null);
  }

  /** The open design's ruler, or null. */
  ruler(): Ruler | null {
    const id = this.workbench.store.getState().project?.id;
    return (id && this.tools.getState().rulers[id]) || null;
  }

  private setRuler(ruler: Ruler | null) {
    const id = this.workbench.store.getState().project?.id;
    if (!id) return;
    this.tools.setRuler(id, ruler);
  }

  remove() {
    this.setRuler(null);
  }

  /** The ruler label whose length is being typed, or null. */
  editLabel(id: string | null) {
    this.overlay.setState({ editing: id });
  }

  measureTo(to: RulerTo) {
    const r = this.ruler();
    if (r) this.setRuler({ ...r, to });
  }

  private workplane() {
    const id = this.workbench.store.getState().project?.id;
    return (id && this.tools.getState().workplanes[id]) || DEFAULT_FRAME;
  }

  private click(x: number, y: number) {
    const frame = this.workplane();
    const hit = this.stage.tools.pickLocal(x, y);
    const at: Vec3 | null = hit && !hit.cut ? hit.point : rayPlane(this.stage.tools.ray(x, y), frame.origin, frame.z);
    if (at) this.setRuler(rulerAt(at, frame, this.ruler()?.to ?? "near"));
    this.tools.setMode(null);
  }

  /** Redraws the ruler's marks when they changed and places its labels and chip for this view. */
  private place() {
    const ruler = this.ruler();
    const overlay = this.overlay.getState();
    if (!ruler) {
      if (this.marksKey) {
        this.marksKey = "";
        this.stage.tools.marks("precision-ruler", null);
      }
      if (overlay.labels.length || overlay.chip) this.overlay.setState({ labels: [], chip: null, editing: null });
      return;
    }
    const frame = this.selection.current();
    const box = frame ? rulerBox(ruler, boxCorners(gizmoBox(frame))) : null;
    const c = frame ? 7 * this.stage.tools.scaleAt(frame.pivot) : 0;
    const drawing = rulerDrawing(ruler, box, c);
    const key = JSON.stringify([ruler, box, Math.round(c * 1e4)]);
    if (key !== this.marksKey) {
      this.marksKey = key;
      this.stage.tools.marks("precision-ruler", { lines: drawing.lines, dots: drawing.dots });
    }
    const project = (p: Vec3) => this.stage.tools.project(p);
    const labels: RulerLabel[] = [];
    for (const r of drawing.readings) {
      const p = project(r.at);
      if (!p) continue;
      labels.push({
        id: `ruler-${r.key}`,
        kind: r.kind,
        axis: r.axis,
        value: r.value,
        x: p[0],
        y: p[1],
        text: r.text,
        title: r.title,
        label: readingLabel(r),
      });
    }
    const origin = project(ruler.origin);
    const size = this.stage.tools.size();
    const chip = origin
      ? chipPlace(origin, size, {
          labels: labels.map((l) => ({
            x: l.x - (l.text.length * 6.8 + 18) / 2,
            y: l.y - 11,
            width: l.text.length * 6.8 + 18,
            height: 22,
          })),
          handles: this.stage.tools.handleObstacles(),
          ticks: drawing.ticks.map(project).filter((p): p is [number, number] => p !== null),
        })
      : null;
    if (!samePlaced(labels, overlay.labels) || ruler.to !== overlay.to || (chip === null) !== (overlay.chip === null))
      this.overlay.setState({ labels, chip, to: ruler.to });
    else
      placeElements(this.stage.canvas.closest(".viewport"), chip ? [...labels, { id: "ruler-chip", ...chip }] : labels);
  }
}
