// The precision tools' store (`ToolsState`): the align and mirror modes, with the workplane,
// ruler and measure modes beside them, their per-design frames, and the align choices.
import { createStore, type StoreApi } from "zustand/vanilla";
import type { Vec3 } from "../../recipe/vector";
import { isDefaultFrame, type Frame } from "../../model/frame";

export type ToolMode = "align" | "mirror" | "workplane" | "ruler" | "measure";

/** What the ruler measures the selection to: its near side or its middle. */
export type RulerTo = "near" | "center";

/** A design's ruler: where it stands and its axes, in world millimetres. */
export interface Ruler {
  origin: Vec3;
  x: Vec3;
  y: Vec3;
  z: Vec3;
  to: RulerTo;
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

export type ToolsStore = StoreApi<ToolsState> & {
  setMode(mode: ToolMode | null): void;
  /** Leaves the mode and drops an align preview. */
  leaveMode(): void;
  /** Another design opened: no mode, no measured points. */
  leaveForOtherDesign(): void;
  setAligning(aligning: ToolsState["aligning"]): void;
  setMeasure(points: Vec3[]): void;
  /** A design's workplane, or back on the bed when null or the bed itself; its grid shows. */
  setWorkplane(project: string, frame: Frame | null): void;
  setRuler(project: string, ruler: Ruler | null): void;
  /** The grid of the design's workplane, or none on the bed. */
  showDesignGrid(project: string | null | undefined): void;
  /** A sketch draws on the plane (null on the bed), its grid shown, out of any mode. */
  sketchOn(plane: Frame | null): void;
  setAlignTo(alignTo: ToolsState["alignTo"]): void;
  setSpacing(spacing: ToolsState["spacing"]): void;
};

/** The open design's workplane, or null on the bed. */
export function workplaneOf(tools: ToolsState, project: string | null | undefined): Frame | null {
  const f = project ? tools.workplanes[project] : undefined;
  return f && !isDefaultFrame(f) ? f : null;
}

export function createToolsState(): ToolsStore {
  const store = createStore<ToolsState>(() => ({
    mode: null,
    workplanes: {},
    rulers: {},
    measure: [],
    alignTo: "selection",
    spacing: "gaps",
    aligning: null,
    gridPlane: null,
  }));
  const set = (patch: Partial<ToolsState>) => store.setState(patch);
  return Object.assign(store, {
    setMode: (mode: ToolMode | null) => set({ mode }),
    leaveMode: () => set({ mode: null, aligning: null }),
    leaveForOtherDesign: () => set({ mode: null, measure: [] }),
    setAligning: (aligning: ToolsState["aligning"]) => set({ aligning }),
    setMeasure: (measure: Vec3[]) => set({ measure }),
    setWorkplane(project: string, frame: Frame | null) {
      const workplanes = { ...store.getState().workplanes };
      if (!frame || isDefaultFrame(frame)) delete workplanes[project];
      else workplanes[project] = frame;
      set({ workplanes, gridPlane: workplanes[project] ?? null });
    },
    setRuler(project: string, ruler: Ruler | null) {
      const rulers = { ...store.getState().rulers };
      if (ruler) rulers[project] = ruler;
      else delete rulers[project];
      set({ rulers });
    },
    showDesignGrid: (project: string | null | undefined) =>
      set({ gridPlane: (project && store.getState().workplanes[project]) || null }),
    sketchOn: (plane: Frame | null) => set({ gridPlane: plane, mode: null }),
    setAlignTo: (alignTo: ToolsState["alignTo"]) => set({ alignTo }),
    setSpacing: (spacing: ToolsState["spacing"]) => set({ spacing }),
  });
}
