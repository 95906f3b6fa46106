// The paint tool's last result, which the workbench keeps with its other viewport stores so the
// paint bar can show it while the tool comes and goes.
import { createStore, type StoreApi } from "zustand/vanilla";

/** The paint tool's last result, as the paint bar shows it. */
export interface PaintResult {
  text: string;
  error: boolean;
}

export interface PaintState {
  result: PaintResult | null;
}

export type PaintStore = StoreApi<PaintState>;

export function createPaintState(): PaintStore {
  return createStore<PaintState>(() => ({ result: null }));
}
