// The select tool's store: the snap steps and the show-all-holes switch (kept in local
// storage), and what the view shows over the canvas as React elements: labels, the rubber band,
// the binding question, the hint at the pointer and the context menu. The tool publishes a
// field only when it changed, never once per frame.
import { createStore, type StoreApi } from "zustand/vanilla";
import { ANGLE_STEPS, GRID_STEPS } from "../../recipe/transform";
import type { PreferenceStorage } from "../state";

export interface ToolLabel {
  id: string;
  x: number;
  y: number;
  text: string;
  editable: boolean;
  active: boolean;
  typing: boolean;
  title: string;
  equal: boolean;
}

export interface ToolQuestion {
  text: string;
  x: number;
  y: number;
  replace: { label: string; run: () => void };
  adjust: { label: string; run: () => void } | null;
  cancel: () => void;
}

export interface GizmoState {
  grid: number;
  angle: number;
  holes: boolean;
  suspended: string | null;
  labels: ToolLabel[];
  rect: { x: number; y: number; width: number; height: number } | null;
  question: ToolQuestion | null;
  hint: { text: string; x: number; y: number } | null;
  editing: string | null;
  menu: { path: string | null; x: number; y: number } | null;
}

export const SNAP_KEY = "gizmo-snap";
export const HOLES_KEY = "show-all-holes";

export function readSnap(storage: PreferenceStorage | null): { grid: number; angle: number } {
  const out = { grid: 1, angle: 15 };
  try {
    const raw = JSON.parse(storage?.getItem(SNAP_KEY) ?? "null") as { grid?: unknown; angle?: unknown } | null;
    if (raw && GRID_STEPS.includes(raw.grid as number)) out.grid = raw.grid as number;
    if (raw && ANGLE_STEPS.includes(raw.angle as number)) out.angle = raw.angle as number;
  } catch {
    // A damaged preference falls back to the defaults.
  }
  return out;
}

function readHoles(storage: PreferenceStorage | null): boolean {
  try {
    return storage?.getItem(HOLES_KEY) === "1";
  } catch {
    return false;
  }
}

export type GizmoStore = StoreApi<GizmoState> & {
  setSnap(grid: number, angle: number): void;
  setHoles(on: boolean): void;
  /** Why the tool takes no pointer now (another drag owns the view), or null. */
  setSuspended(reason: string | null): void;
  setLabels(labels: ToolLabel[]): void;
  /** The label whose number is being typed, or null. */
  editLabel(id: string | null): void;
  setRect(rect: GizmoState["rect"]): void;
  ask(question: ToolQuestion | null): void;
  setHint(hint: GizmoState["hint"]): void;
  openMenu(menu: NonNullable<GizmoState["menu"]>): void;
  closeMenu(): void;
};

export function createGizmoState(storage: PreferenceStorage | null): GizmoStore {
  const snap = readSnap(storage);
  const store = createStore<GizmoState>(() => ({
    ...snap,
    holes: readHoles(storage),
    suspended: null,
    labels: [],
    rect: null,
    question: null,
    hint: null,
    editing: null,
    menu: null,
  }));
  const write = (key: string, value: string) => {
    try {
      storage?.setItem(key, value);
    } catch {
      // Only a preference.
    }
  };
  return Object.assign(store, {
    setSnap(grid: number, angle: number) {
      store.setState({ grid, angle });
      write(SNAP_KEY, JSON.stringify({ grid, angle }));
    },
    setHoles(on: boolean) {
      store.setState({ holes: on });
      write(HOLES_KEY, on ? "1" : "0");
    },
    setSuspended: (suspended: string | null) => store.setState({ suspended }),
    setLabels: (labels: ToolLabel[]) => store.setState({ labels }),
    editLabel: (editing: string | null) => store.setState({ editing }),
    setRect: (rect: GizmoState["rect"]) => store.setState({ rect }),
    ask: (question: ToolQuestion | null) => store.setState({ question }),
    setHint: (hint: GizmoState["hint"]) => store.setState({ hint }),
    openMenu: (menu: NonNullable<GizmoState["menu"]>) => store.setState({ menu }),
    closeMenu: () => store.setState({ menu: null }),
  });
}

/** Two lists of placed things say the same, their places aside (which their owner writes to the shown elements itself). */
export function samePlaced<T extends { x: number; y: number }>(a: readonly T[], b: readonly T[]): boolean {
  if (a.length !== b.length) return false;
  const strip = ({ x: _x, y: _y, ...rest }: T) => JSON.stringify(rest);
  return a.every((l, i) => strip(l) === strip(b[i]!));
}

export const sameLabels = samePlaced<ToolLabel>;

/** Moves the shown elements of placed things (marked `data-place="{id}"`) to their places, without React. */
export function placeElements(host: Element | null, items: readonly { id: string; x: number; y: number }[]) {
  if (!host) return;
  for (const item of items) {
    const el = host.querySelector<HTMLElement>(`[data-place="${item.id}"]`);
    if (!el) continue;
    el.style.left = `${Math.round(item.x)}px`;
    el.style.top = `${Math.round(item.y)}px`;
  }
}
