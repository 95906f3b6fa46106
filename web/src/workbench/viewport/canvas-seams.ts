// What other panels lend the canvas context menu: the parts list's menu entries for a part,
// copying, cutting and pasting the clipboard's parts, and saving a group to My shapes. Each
// workbench has one set (among its viewport stores); a panel that provides an entry takes it
// back when it goes.
import type { MenuEntry } from "../../controls/Menu";
import type { Vec3 } from "../../recipe/vector";

export interface CanvasMenuSeams {
  /** The parts context menu's entries for a part, shown after "Fit in view". */
  partEntries?: (path: string) => MenuEntry[];
  /** Pastes the clipboard's parts with their middle at a world point. */
  paste?: (at: Vec3) => void;
  /** Copies (or cuts) the selected parts to the clipboard. */
  copy?: (cut: boolean) => void;
  /** Saves a group to My shapes: the sentence refusing it, or null once saved. */
  saveShape?: { problem: (path: string) => string | null; save: (path: string) => void };
}

export interface CanvasMenuLending {
  /** What is lent now. */
  seams(): CanvasMenuSeams;
  /** Lends entries to the canvas menu; answers how to take them back. */
  provide(provided: CanvasMenuSeams): () => void;
}

export function createCanvasMenuLending(): CanvasMenuLending {
  let seams: CanvasMenuSeams = {};
  return {
    seams: () => seams,
    provide(provided) {
      seams = { ...seams, ...provided };
      return () => {
        const now = { ...seams };
        for (const key of Object.keys(provided) as (keyof CanvasMenuSeams)[])
          if (now[key] === provided[key]) delete now[key];
        seams = now;
      };
    },
  };
}
