// The precision tools' store (`ToolsState`): the align and mirror modes, with the workplane,
// ruler and measure modes beside them, their per-design frames, and the align choices. One set
// of the viewport tools' stores belongs to each workbench: the top bar's buttons and the tools
// over the view share it.
import { createStore, type StoreApi } from "zustand/vanilla";
import type { Vec3 } from "./camera";
import type { Workbench } from "../workbench/pipeline";
import type { PreferenceStorage } from "../workbench/state";
import { createGizmoState, type GizmoStore } from "./gizmo-state";
import type { Ruler } from "./ruler";
import { createPaintState, type PaintStore } from "./paint-tool";
import type { Framing } from "./framing";
import type { SketchTool } from "../sketch/sketch-tool";
import type { LibraryDrop } from "./library-drop";

export type ToolMode = "align" | "mirror" | "workplane" | "ruler" | "measure";

export interface Frame {
  origin: Vec3;
  x: Vec3;
  y: Vec3;
  z: Vec3;
}

export interface ToolsState {
  mode: ToolMode | null;
  workplanes: Record<string, Frame>;
  rulers: Record<string, Ruler>;
  measure: Vec3[];
  alignTo: "selection" | "bed";
  spacing: "gaps" | "centers";
  aligning: { axis: number; side: "min" | "center" | "max" } | null;
  gridPlane: Frame | null;
}

export type ToolsStore = StoreApi<ToolsState>;

export const DEFAULT_FRAME: Frame = { origin: [0, 0, 0], x: [1, 0, 0], y: [0, 1, 0], z: [0, 0, 1] };

/** Whether a frame is the default one (within 1e-9), which counts as no workplane. */
export function isDefaultFrame(f: Frame | null | undefined): boolean {
  if (!f) return true;
  const close = (a: Vec3, b: Vec3) => a.every((v, i) => Math.abs(v - b[i]!) <= 1e-9);
  return close(f.origin, [0, 0, 0]) && close(f.x, [1, 0, 0]) && close(f.y, [0, 1, 0]) && close(f.z, [0, 0, 1]);
}

/** The frame as a 4 × 4 matrix (row-major): its columns are x, y, z and the origin. */
export function frameMatrix(f: Frame): number[] {
  const { origin: o, x, y, z } = f;
  return [x[0], y[0], z[0], o[0], x[1], y[1], z[1], o[1], x[2], y[2], z[2], o[2], 0, 0, 0, 1];
}

/** The open design's workplane, or null on the bed. */
export function workplaneOf(tools: ToolsState, project: string | null | undefined): Frame | null {
  const f = project ? tools.workplanes[project] : undefined;
  return f && !isDefaultFrame(f) ? f : null;
}

export function createToolsState(): ToolsStore {
  return createStore<ToolsState>(() => ({
    mode: null,
    workplanes: {},
    rulers: {},
    measure: [],
    alignTo: "selection",
    spacing: "gaps",
    aligning: null,
    gridPlane: null,
  }));
}

/** What the tools over the view answer for the top bar's buttons, while they are mounted. */
export interface ToolControl {
  toggle(mode: ToolMode): string | null;
}

interface ViewportStores {
  tools: ToolsStore;
  gizmo: GizmoStore;
  /** The paint tool's last result. */
  paint: PaintStore;
  /** Frames parts (and pulses them) while the view is mounted. */
  framing: { current: Framing | null };
  /** The Sketch tool while the view is mounted. */
  sketch: { current: SketchTool | null };
  control: { current: ToolControl | null };
  /** The shape library's pointing and dragging over the view while the view is mounted. */
  library: { current: LibraryDrop | null };
}

const stores = new WeakMap<Workbench, ViewportStores>();

/** The viewport tools' stores of a workbench, made on first use. */
export function viewportStores(workbench: Workbench, storage: PreferenceStorage | null): ViewportStores {
  let found = stores.get(workbench);
  if (!found) {
    found = {
      tools: createToolsState(),
      gizmo: createGizmoState(storage),
      paint: createPaintState(),
      framing: { current: null },
      sketch: { current: null },
      control: { current: null },
      library: { current: null },
    };
    stores.set(workbench, found);
  }
  return found;
}
