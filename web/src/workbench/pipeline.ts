// The workbench store and its edit pipeline.
//
// Every change to a design is an EditIntent: a labelled, pure function from one recipe to the
// next. The pipeline shows its result at once, queues it, commits it as a change set against
// the stored recipe and replaces the shown design with the back end's answer. A live edit (a
// drag) previews while it lasts, at most one preview every 50 ms and never two at once, and
// becomes one commit when it ends. The page is single-threaded; stale answers are recognised by
// their preview generation and dropped, so nothing here needs a lock.
//
// The pieces live beside this file: the edit queue and its previews, the selection, and the
// open design with its jobs. This file makes the store and hands each piece what it needs.
import { createStore } from "zustand/vanilla";
import { createChatFields } from "./chat-fields";
import { createViewportStores } from "./viewport/stores";
import { createBusyWork, updateBlocker } from "./busy";
import { createDesigns } from "./designs";
import type { EditCommands, WorkbenchCore, WorkbenchStore } from "./edit-intent";
import { createEditQueue } from "./edit-queue";
import { createPanels } from "./panels";
import { createSelection } from "./selection";
import type { SettingsView } from "../api/types";
import {
  initialState,
  readPanels,
  writePanels,
  type PageNotice,
  type PreferenceStorage,
  type WorkbenchState,
} from "./state";

export {
  defaultPaint,
  editBlocker,
  resultOf,
  savedModelShowing,
  shownRevision,
  type EditCommands,
  type EditIntent,
  type EditResult,
  type SelectMode,
  type WorkbenchStore,
} from "./edit-intent";

export interface WorkbenchOptions {
  client: EditCommands;
  /** The page's local storage; null where there is none. */
  storage?: PreferenceStorage | null;
}

function defaultStorage(): PreferenceStorage | null {
  try {
    return typeof localStorage !== "undefined" ? localStorage : null;
  } catch {
    return null;
  }
}

export function createWorkbench({ client, storage = defaultStorage() }: WorkbenchOptions) {
  const store: WorkbenchStore = createStore<WorkbenchState>()(() => initialState(readPanels(storage)));
  const busy = createBusyWork();
  const set = (patch: Partial<WorkbenchState>) => store.setState(patch);

  store.subscribe((now, before) => {
    if (now.left !== before.left || now.right !== before.right) writePanels(storage, now.left, now.right);
  });

  function showNotice(text: string, kind: PageNotice["kind"] = "error", reveal = false) {
    set({ notice: { kind, text, reveal } });
  }

  function clearNotice() {
    set({ notice: null });
  }

  /** The page's one writer of the settings: every answer that carries them comes through here. */
  function setSettings(settings: SettingsView) {
    set({ settings });
  }

  /** What the viewport reports it shows. */
  function setShown(shown: WorkbenchState["shown"]) {
    set({ shown });
  }

  const core: WorkbenchCore = { store, get: store.getState, set, showNotice };
  const selection = createSelection(core);
  const panels = createPanels(core);
  // The queue saves into the designs and the designs cancel the queue's edits: each reaches the
  // other only once both exist.
  const edits = createEditQueue(core, client, {
    select: (paths, mode) => selection.select(paths, mode),
    applyProjectView: (view) => designs.applyProjectView(view),
    reopenProject: (id) => designs.reopenProject(id),
  });
  const designs = createDesigns(core, client, storage, edits);
  const chat = createChatFields(core, designs.setTurnTarget);

  return {
    store,
    busy: busy.store,
    registerBusy: busy.registerBusy,
    withBusy: busy.withBusy,
    updateBlocker: () => updateBlocker(store, busy.store),
    showNotice,
    clearNotice,
    setSettings,
    setShown,
    ...panels,
    applyEdit: edits.applyEdit,
    startLiveEdit: edits.startLiveEdit,
    endLiveEdit: edits.endLiveEdit,
    isLiveEditing: edits.isLiveEditing,
    whenEditsSaved: edits.whenEditsSaved,
    select: selection.select,
    setFocus: selection.setFocus,
    setClicked: selection.setClicked,
    escape: selection.escape,
    hover: selection.hover,
    hoverSource: selection.hoverSource,
    setTool: selection.setTool,
    setBrush: selection.setBrush,
    runJob: designs.runJob,
    setJobStatus: designs.setJobStatus,
    applyProjectView: designs.applyProjectView,
    reopenProject: designs.reopenProject,
    setTurnTarget: designs.setTurnTarget,
    turnTarget: designs.turnTarget,
    listDesigns: designs.listDesigns,
    closeDesign: designs.closeDesign,
    listFirst: designs.listFirst,
    updateSummary: designs.updateSummary,
    ...chat,
    /** The viewport tools' stores: the view's tools, the top bar's buttons and the panels share them. */
    viewport: createViewportStores(storage),
  };
}

export type Workbench = ReturnType<typeof createWorkbench>;
