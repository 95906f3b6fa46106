// The toast stack: at most three at a time, keyed replacement, timers that pause under the
// pointer or focus, and the notice of the workbench shown as a toast.
import { createStore, type StoreApi } from "zustand/vanilla";
import type { PageNotice } from "./state";

export type ToastKind = "success" | "info" | "warning" | "error";

export interface ToastAction {
  label: string;
  run: () => void;
  /** Leaves the toast open after the action ran. */
  keep?: boolean;
}

export interface Toast {
  id: number;
  kind: ToastKind;
  text: string;
  actions: ToastAction[];
  /** Milliseconds; 0 stays until dismissed. */
  duration: number;
  key: string | null;
  art: string | null;
  notice: PageNotice | null;
  leaving: boolean;
}

export interface ToastOptions {
  kind?: ToastKind;
  text: string;
  action?: ToastAction;
  actions?: ToastAction[];
  duration?: number;
  key?: string;
  art?: string;
}

const DURATIONS: Record<ToastKind, number> = { success: 7000, info: 7000, warning: 12000, error: 0 };
const MAX_SHOWN = 3;
const LEAVE_MS = 180;
const ACTION_BONUS = 4000;

export interface ToastState {
  list: Toast[];
}

export function createToasts() {
  const store: StoreApi<ToastState> = createStore<ToastState>()(() => ({ list: [] }));
  let next = 1;
  const timers = new Map<number, { handle: ReturnType<typeof setTimeout> | null; left: number; since: number }>();
  const held = new Map<number, Set<string>>();

  const shown = () => store.getState().list.filter((t) => !t.leaving);

  function remove(id: number) {
    const timer = timers.get(id);
    if (timer?.handle) clearTimeout(timer.handle);
    timers.delete(id);
    held.delete(id);
    store.setState((s) => ({ list: s.list.filter((t) => t.id !== id) }));
  }

  function arm(id: number, ms: number) {
    const handle = setTimeout(() => dismissToast(id), ms);
    timers.set(id, { handle, left: ms, since: Date.now() });
  }

  function toast(options: ToastOptions, notice: PageNotice | null = null): number {
    const kind = options.kind ?? "info";
    const actions = [...(options.action ? [options.action] : []), ...(options.actions ?? [])].slice(0, 2);
    const base = options.duration ?? DURATIONS[kind];
    const duration = base === 0 ? 0 : base + (actions.length > 0 ? ACTION_BONUS : 0);
    const key = options.key ?? null;
    if (key !== null) for (const t of store.getState().list) if (t.key === key) remove(t.id);
    const id = next++;
    const entry: Toast = {
      id,
      kind,
      text: options.text,
      actions,
      duration,
      key,
      art: options.art ?? null,
      notice,
      leaving: false,
    };
    store.setState((s) => ({ list: [...s.list, entry] }));
    const over = shown().length - MAX_SHOWN;
    for (const old of shown().slice(0, Math.max(0, over))) dismissToast(old.id);
    if (duration > 0) arm(id, duration);
    return id;
  }

  /** Marks the toast leaving and removes it shortly after, or at once. */
  function dismissToast(id: number, immediately = false) {
    const toastNow = store.getState().list.find((t) => t.id === id);
    if (!toastNow) return;
    const timer = timers.get(id);
    if (timer?.handle) clearTimeout(timer.handle);
    timers.delete(id);
    if (immediately) return remove(id);
    if (toastNow.leaving) return;
    store.setState((s) => ({ list: s.list.map((t) => (t.id === id ? { ...t, leaving: true } : t)) }));
    setTimeout(() => remove(id), LEAVE_MS);
  }

  /** Pauses the toast's timer while the pointer is over it or it holds the focus. */
  function hold(id: number, reason: "pointer" | "focus", on: boolean) {
    const reasons = held.get(id) ?? new Set<string>();
    const wasHeld = reasons.size > 0;
    if (on) reasons.add(reason);
    else reasons.delete(reason);
    held.set(id, reasons);
    const timer = timers.get(id);
    if (!timer) return;
    if (!wasHeld && reasons.size > 0 && timer.handle) {
      clearTimeout(timer.handle);
      timers.set(id, { handle: null, left: Math.max(0, timer.left - (Date.now() - timer.since)), since: Date.now() });
    } else if (wasHeld && reasons.size === 0 && !timer.handle) {
      arm(id, timer.left);
    }
  }

  return { store, toast, dismissToast, hold, remove };
}

export type Toasts = ReturnType<typeof createToasts>;
