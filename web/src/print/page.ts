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

/** What suspends the viewport's other tools while lay flat is on. */
export const LAY_FLAT_SUSPENDS = "Lay flat";

/**
 * Lay flat is a tool of its own over the select tool: it starts on the select tool with no
 * precision mode, holds the other viewport tools (drags, the arrange keys) while it is on, and
 * ends when the tool changes or a precision mode starts.
 */
export function watchLayFlat(workbench: Workbench, print: PrintCheckStore): () => void {
  const { tools, gizmo } = workbench.viewport;
  const stopPrint = print.subscribe((now, before) => {
    if (now.layFlat === before.layFlat) return;
    if (now.layFlat) {
      if (workbench.store.getState().tool !== "select") workbench.setTool("select");
      if (tools.getState().mode !== null) tools.leaveMode();
      // Checked again: leaving the other tool may have ended lay flat.
      if (print.getState().layFlat) gizmo.setSuspended(LAY_FLAT_SUSPENDS);
    } else if (gizmo.getState().suspended === LAY_FLAT_SUSPENDS) gizmo.setSuspended(null);
  });
  const stopTool = workbench.store.subscribe((now, before) => {
    if (print.getState().layFlat && now.tool !== before.tool && now.tool !== "select") print.setLayFlat(false);
  });
  const stopMode = tools.subscribe((now, before) => {
    if (print.getState().layFlat && now.mode !== before.mode && now.mode !== null) print.setLayFlat(false);
  });
  return () => {
    stopPrint();
    stopTool();
    stopMode();
  };
}

/** Checks when the shown model changes, and fetches the bytes when the print tab opens. */
export function watchPrintCheck(workbench: Workbench, print: PrintCheckStore): () => void {
  const stop = workbench.store.subscribe((now, before) => {
    const shownKey = (s: typeof now) => (s.shown ? `${s.shown.key}:${s.shown.draft}:${s.shown.preview}` : null);
    if (shownKey(now) !== shownKey(before) || now.project?.id !== before.project?.id) print.shownChanged();
    const tab = (s: typeof now) => s.right.open && s.right.tab === "print";
    if (tab(now) && !tab(before)) print.printTabOpened();
  });
  const layFlat = watchLayFlat(workbench, print);
  return () => {
    stop();
    layFlat();
  };
}
