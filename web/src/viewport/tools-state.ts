// The precision tools' store (`ToolsState`): the align and mirror modes, with the workplane,
// ruler and measure modes beside them, their per-design frames, and the align choices.
import { createStore, type StoreApi } from "zustand/vanilla";
import type { Vec3 } from "./camera";
import type { Ruler } from "./ruler";
import { isDefaultFrame, type Frame } from "./frame";

export type ToolMode = "align" | "mirror" | "workplane" | "ruler" | "measure";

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
