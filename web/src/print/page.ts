// The print check as the page runs it: over the workbench's open design and shown model, the
// right panel's tab and the linked viewport.
import type { CommandClient } from "../api/client";
import type { Workbench } from "../workbench/pipeline";
import type { PreferenceStorage } from "../workbench/state";
import { createPrintCheck, type PrintCheckStore } from "./check";
import { paintOverlay } from "./link";

export function createPagePrintCheck(
  client: CommandClient,
  workbench: Workbench,
  storage: PreferenceStorage | null,
): PrintCheckStore {
  const get = workbench.store.getState;
  return createPrintCheck({
    analyze: (id, revision, settings) => client.analyze(id, revision, settings),
    readAnalysis: (id, revision) => client.readAnalysis(id, revision),
    shown: () => ({ project: get().project?.id ?? null, model: get().shown }),
    printTabOpen: () => get().right.open && get().right.tab === "print",
    paint: paintOverlay,
    storage,
  });
}

/** Checks when the shown model changes, and fetches the bytes when the print tab opens. */
export function watchPrintCheck(workbench: Workbench, print: PrintCheckStore): () => void {
  const stop = workbench.store.subscribe((now, before) => {
    const shownKey = (s: typeof now) => (s.shown ? `${s.shown.key}:${s.shown.draft}:${s.shown.preview}` : null);
    if (shownKey(now) !== shownKey(before) || now.project?.id !== before.project?.id) print.shownChanged();
    const tab = (s: typeof now) => s.right.open && s.right.tab === "print";
    if (tab(now) && !tab(before)) print.printTabOpened();
  });
  return () => {
    stop();
  };
}
