// One set of the viewport tools' stores belongs to each workbench, which makes it with itself:
// the top bar's buttons, the panels and the tools over the view share it.
import type { LibraryItem, Placement } from "../../recipe/library";
import type { PreferenceStorage } from "../state";
import { createCanvasMenuLending, type CanvasMenuLending } from "./canvas-seams";
import { createGizmoState, type GizmoStore } from "./gizmo-state";
import { createPaintState, createPaintStatus, type PaintStatusStore, type PaintStore } from "./paint-state";
import { createPhotoOpen, type PhotoOpen } from "./photo-state";
import { createToolsState, type ToolMode, type ToolsStore } from "./tools-state";

/** What the tools over the view answer for the top bar's buttons, while they are mounted. */
export interface ToolControl {
  toggle(mode: ToolMode): string | null;
}

/** What the view's framing offers the page while the view is mounted. */
export interface PartFraming {
  /** Frames parts, and pulses them when asked, waiting for them when they are not shown yet. */
  frameParts(paths: readonly string[], pulse?: boolean): void;
}

/** What the parts list and the inspector ask of the Sketch tool. */
export interface SketchControl {
  /** Starts or leaves sketching; the sentence that refuses it, or null. */
  toggle(): string | null;
  /** Edits the part's outline on its own plane; the sentence that refuses it, or null. */
  editOutline(path: string): string | null;
  /** The outline being edited, if any. */
  readonly state: { getState(): { edit: { path: string } | null } };
}

export interface DragOptions {
  /** Told where the pointer is on each frame, so that a narrow drawer can close once it is left. */
  moved?: (x: number, y: number) => void;
  /** Told the drop's edit was made. */
  dropped?: () => void;
}

/** What the shape library's tiles ask of the view: the ghost of a click and the drag of a tile. */
export interface LibraryPointing {
  /** Shows where a click would add the item (null: the pointer left the tile). */
  point(item: LibraryItem | null, variant: string | null): void;
  /** Where a click puts the item on the open design's workplane, or null without one. */
  workplaneSpot(item: LibraryItem): Placement | null;
  /** Starts dragging an item from a press that has moved far enough. */
  start(
    item: LibraryItem,
    variant: string | null,
    at: { clientX: number; clientY: number; ctrlKey: boolean; altKey: boolean },
    options?: DragOptions,
  ): void;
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
  framing: { current: PartFraming | null };
  /** The Sketch tool while the view is mounted. */
  sketch: { current: SketchControl | null };
  control: { current: ToolControl | null };
  /** The shape library's pointing and dragging over the view while the view is mounted. */
  library: { current: LibraryPointing | null };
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
