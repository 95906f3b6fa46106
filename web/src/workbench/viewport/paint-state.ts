// The paint tool's last result, which the workbench keeps with its other viewport stores so the
// paint bar can show it while the tool comes and goes.
import { createStore, type StoreApi } from "zustand/vanilla";
import type { BrushDecision } from "../../recipe/brush";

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

export interface PaintStatus {
  /** What a click would do under the pointer, or null off the model. */
  plan: BrushDecision | null;
  /** Where the pointer is, for the tip. */
  pointer: { x: number; y: number } | null;
  result: { text: string; error: boolean; at: number } | null;
}

/** The paint bar's status: the view and the parts list tell it the plan under the pointer. */
export function createPaintStatus() {
  const store: StoreApi<PaintStatus> = createStore<PaintStatus>()(() => ({ plan: null, pointer: null, result: null }));
  return {
    store,
    setPlan(plan: BrushDecision | null, pointer: { x: number; y: number } | null = null) {
      store.setState({ plan, pointer });
    },
    setResult(text: string, error = false) {
      store.setState({ result: { text, error, at: Date.now() } });
    },
  };
}

export type PaintStatusStore = ReturnType<typeof createPaintStatus>;
