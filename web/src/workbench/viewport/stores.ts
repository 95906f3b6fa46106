// One set of the viewport tools' stores belongs to each workbench, which makes it with itself:
// the top bar's buttons, the panels and the tools over the view share it.
import type { PreferenceStorage } from "../state";
import type { SketchTool } from "../../viewport/sketch/sketch-tool";
import { createCanvasMenuLending, type CanvasMenuLending } from "./canvas-seams";
import type { Framing } from "../../viewport/tools/framing";
import { createGizmoState, type GizmoStore } from "./gizmo-state";
import type { LibraryDrop } from "../../viewport/tools/library-drop";
import { createPaintState, createPaintStatus, type PaintStatusStore, type PaintStore } from "./paint-state";
import { createPhotoOpen, type PhotoOpen } from "./photo-state";
import { createToolsState, type ToolMode, type ToolsStore } from "./tools-state";

/** What the tools over the view answer for the top bar's buttons, while they are mounted. */
export interface ToolControl {
  toggle(mode: ToolMode): string | null;
}

export interface ViewportStores {
  tools: ToolsStore;
  gizmo: GizmoStore;
  /** The paint tool's last result. */
  paint: PaintStore;
  /** The paint bar's plan under the pointer and last result, from the view and the parts list. */
  paintStatus: PaintStatusStore;
  /** Whether photo mode is open, and whether it can be. */
  photo: PhotoOpen;
  /** Frames parts (and pulses them) while the view is mounted. */
  framing: { current: Framing | null };
  /** The Sketch tool while the view is mounted. */
  sketch: { current: SketchTool | null };
  control: { current: ToolControl | null };
  /** The shape library's pointing and dragging over the view while the view is mounted. */
  library: { current: LibraryDrop | null };
  /** What other panels lend the canvas context menu. */
  menu: CanvasMenuLending;
}

export function createViewportStores(storage: PreferenceStorage | null): ViewportStores {
  return {
    tools: createToolsState(),
    gizmo: createGizmoState(storage),
    paint: createPaintState(),
    paintStatus: createPaintStatus(),
    photo: createPhotoOpen(),
    framing: { current: null },
    sketch: { current: null },
    control: { current: null },
    library: { current: null },
    menu: createCanvasMenuLending(),
  };
}
