// The update offer: what the back end offers, the download's progress, and the notice's text.
import { createStore, type StoreApi } from "zustand/vanilla";
import type { ShellBridge } from "../api/bridge";
import type { CommandClient } from "../api/client";
import { errorText } from "../api/errors";
import { subscribe } from "../api/events";
import type { UpdateInfo } from "../api/types";
import { megabytes } from "./screens";

export interface UpdateState {
  phase: "idle" | "checking" | "downloading";
  update: UpdateInfo | null;
  progress: { downloaded: number; total: number | null } | null;
  failed: string | null;
  /** The user asked to update while work was running. */
  waiting: boolean;
  checked: null | "current" | { problem: string };
  /** The version the user put off. */
  later: string | null;
  notes: boolean;
}

export type UpdateStore = StoreApi<UpdateState>;

export interface UpdatesOptions {
  client: Pick<CommandClient, "pendingUpdate" | "checkForUpdate" | "installUpdate">;
  bridge: ShellBridge | null;
  /** Why an update cannot be installed now, or null. */
  blocker: () => string | null;
  /** Calls back whenever what the blocker depends on may have changed; answers the stop function. */
  watchBlocker?: (changed: () => void) => () => void;
}

export function createUpdates({ client, bridge, blocker, watchBlocker }: UpdatesOptions) {
  const store: UpdateStore = createStore<UpdateState>()(() => ({
    phase: "idle",
    update: null,
    progress: null,
    failed: null,
    waiting: false,
    checked: null,
    later: null,
    notes: false,
  }));
  const get = store.getState;
  const set = (patch: Partial<UpdateState>) => store.setState(patch);

  function offer(info: UpdateInfo | null, fromPending: boolean) {
    if (!info || get().phase === "downloading") return;
    const later = fromPending && get().later === info.version ? get().later : null;
    set({ update: info, failed: null, waiting: false, later });
  }

  function watchUpdates(): () => void {
    const stops: (() => void)[] = [];
    if (bridge) {
      stops.push(subscribe(bridge, "update-available", (info) => offer(info, false)));
      stops.push(subscribe(bridge, "update-progress", (p) => set({ progress: p })));
    }
    let stopped = false;
    client.pendingUpdate().then(
      (info) => !stopped && offer(info as UpdateInfo | null, true),
      () => {},
    );
    if (watchBlocker)
      stops.push(
        watchBlocker(() => {
          if (get().waiting && blocker() === null) set({ waiting: false });
        }),
      );
    return () => {
      stopped = true;
      for (const stop of stops) stop();
    };
  }

  async function checkNow() {
    if (get().phase !== "idle") return;
    set({ phase: "checking", checked: null });
    try {
      const info = (await client.checkForUpdate()) as UpdateInfo | null;
      set({ phase: "idle" });
      if (info) offer(info, false);
      else set({ checked: "current" });
    } catch (error) {
      set({ phase: "idle", checked: { problem: errorText(error) } });
    }
  }

  async function installNow() {
    if (!get().update || get().phase !== "idle") return;
    if (blocker() !== null) return set({ waiting: true, later: null });
    set({ phase: "downloading", progress: null, failed: null, notes: false, later: null });
    try {
      await client.installUpdate();
    } catch (error) {
      set({ phase: "idle", failed: errorText(error) });
    }
  }

  function putOff() {
    set({ later: get().update?.version ?? null, notes: false, waiting: false });
  }

  return { store, watchUpdates, checkNow, installNow, putOff, showNotes: (open: boolean) => set({ notes: open }) };
}

export type Updates = ReturnType<typeof createUpdates>;

/** The update notice's sentence, or null while there is nothing to offer. */
export function updateNoticeText(s: UpdateState, blocker: string | null): string | null {
  const u = s.update;
  if (!u || s.later === u.version) return null;
  if (s.phase === "downloading") {
    const p = s.progress;
    if (p && p.total && p.downloaded >= p.total) return `Installing Quillmere ${u.version}: it restarts in a moment.`;
    const base = `Downloading Quillmere ${u.version}…`;
    if (p && p.total) return `${base} ${Math.floor((p.downloaded / p.total) * 100)}%`;
    if (p) return `${base} ${megabytes(p.downloaded)}`;
    return base;
  }
  if (s.waiting && blocker) return blocker;
  if (s.failed) return s.failed;
  return `Quillmere ${u.version} is available.`;
}
