// The workbench store and its edit pipeline.
//
// Every change to a design is an EditIntent: a labelled, pure function from one recipe to the
// next. The pipeline shows its result at once, queues it, commits it as a change set against
// the stored recipe and replaces the shown design with the back end's answer. A live edit (a
// drag) previews while it lasts, at most one preview every 50 ms and never two at once, and
// becomes one commit when it ends. The page is single-threaded; stale answers are recognised by
// their preview generation and dropped, so nothing here needs a lock.
import { createStore, type StoreApi } from "zustand/vanilla";
import type { CommandClient, ProjectRef } from "../api/client";
import { PREVIEW_CANCELLED, STALE_EPOCH, SUPERSEDED, errorText } from "../api/errors";
import { linkCommittedPreview, previewRevision } from "../api/preview";
import type { ProjectView } from "../api/types";
import { changesBetween } from "../recipe/changes";
import { featurePaths, parentPath } from "../recipe/paths";
import { effectivePalette, type Edit, type Recipe } from "../recipe/types";
import { createBusyWork, updateBlocker } from "./busy";
import {
  IDLE_PREVIEW,
  initialState,
  readPanels,
  writePanels,
  type PageNotice,
  type PreferenceStorage,
  type WorkbenchJob,
  type WorkbenchState,
} from "./state";

/** The store of the open design: a state object with get, set and subscribe. */
export type WorkbenchStore = StoreApi<WorkbenchState>;

export type EditResult = Recipe | { recipe: Recipe; select?: string[] } | null;

export interface EditIntent {
  /** The revision label shown in the history. */
  label: string;
  /** The next recipe, or null when nothing changes; may throw a sentence for the user. */
  apply: (recipe: Recipe) => EditResult;
  /** Shared by successive commits of one field, dimension or palette colour. */
  coalesce?: string;
  /** Set by the pipeline on the live edit. */
  live?: boolean;
  onSaved?: (view: ProjectView) => void;
}

export type SelectMode = "replace" | "add" | "toggle";

/** The commands the pipeline sends. */
export type EditCommands = Pick<CommandClient, "previewEdit" | "commitEdit" | "open">;

export interface WorkbenchOptions {
  client: EditCommands;
  /** The page's local storage; null where there is none. */
  storage?: PreferenceStorage | null;
}

/** Why no edit can be made now, or null. */
export function editBlocker(state: WorkbenchState): string | null {
  if (!state.project || !state.recipe) return "Open a model first.";
  if (state.settings === null) return "Starting…";
  if (state.job && state.job.kind !== "edit") {
    return state.job.kind === "chat" ? "The AI is changing this model." : "Wait for the current task to finish.";
  }
  return null;
}

/** True when the viewport shows exactly the stored revision, with nothing pending over it. */
export function savedModelShowing(state: WorkbenchState): boolean {
  const project = state.project;
  return (
    !!project?.revision &&
    state.shown?.key === `${project.id}:${project.revision}` &&
    !state.shown.draft &&
    !state.shown.preview &&
    state.job === null &&
    state.queued === 0 &&
    state.preview.generation === null
  );
}

/** The revision text the viewport shows: the live preview's while there is one, else the design's. */
export function shownRevision(state: WorkbenchState): string | null {
  return state.preview.generation !== null
    ? previewRevision(state.preview.generation)
    : (state.project?.revision ?? null);
}

export function resultOf(value: EditResult): { recipe: Recipe; select?: string[] } | null {
  if (value === null || value === undefined) return null;
  // A recipe never has a `recipe` key (the back end refuses unknown keys), so this tells the two apart.
  return "recipe" in value ? (value as { recipe: Recipe; select?: string[] }) : { recipe: value as Recipe };
}

/** The paint colour used when none is chosen: the second palette colour, else the first. */
export function defaultPaint(recipe: Recipe): string {
  const palette = effectivePalette(recipe);
  return (palette.length >= 2 ? palette[1]! : palette[0]!).id;
}

const sameList = (a: readonly string[], b: readonly string[]) => a.length === b.length && a.every((v, i) => v === b[i]);
const unique = (list: string[]) => [...new Set(list)];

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
  const get = store.getState;
  const set = (patch: Partial<WorkbenchState>) => store.setState(patch);

  store.subscribe((now, before) => {
    if (now.left !== before.left || now.right !== before.right) writePanels(storage, now.left, now.right);
  });

  // ---- pipeline state ------------------------------------------------------------------------

  const queue: EditIntent[] = [];
  let live: EditIntent | null = null;
  let running = false;
  let idleWaiters: (() => void)[] = [];
  let previewCounter = 0;
  let lastPreviewStart = -Infinity;
  let lastPreviewKey: string | null = null;
  let lastShown: { key: string; generation: number } | null = null;
  let previewTimer: ReturnType<typeof setTimeout> | null = null;
  let previewInFlight: Promise<void> | null = null;
  let hoverFrom = "list";
  let turnTarget: { id: string; turn: string } | null = null;

  const previewKey = (project: ProjectRef, edit: Edit) => `${project.id}:${project.epoch}:${JSON.stringify(edit)}`;

  function clearPreviewTimer() {
    if (previewTimer !== null) clearTimeout(previewTimer);
    previewTimer = null;
  }

  /** The change an intent makes to a recipe; a throw propagates. */
  function changeOf(intent: EditIntent, recipe: Recipe): Edit | null {
    const result = resultOf(intent.apply(recipe));
    return result ? changesBetween(recipe, result.recipe) : null;
  }

  function applyQuietly(intent: EditIntent, recipe: Recipe): Recipe {
    try {
      return resultOf(intent.apply(recipe))?.recipe ?? recipe;
    } catch {
      return recipe;
    }
  }

  function shownRecipe(): Recipe | null {
    const committed = get().project?.recipe ?? null;
    if (!committed) return null;
    let recipe = committed;
    for (const intent of queue) recipe = applyQuietly(intent, recipe);
    if (live) recipe = applyQuietly(live, recipe);
    return recipe;
  }

  /** Brings the derived fields up to date after a change of queue, live edit or design. */
  function refresh() {
    const s = get();
    const recipe = shownRecipe();
    const paths = recipe ? featurePaths(recipe) : new Map();
    let selection = unique(s.selection.filter((p) => paths.has(p)));
    if (sameList(selection, s.selection)) selection = s.selection;
    const focus = s.focus !== null && paths.get(s.focus)?.shape?.kind === "group" ? s.focus : null;
    let brush = s.brush;
    if (brush !== null && recipe && !effectivePalette(recipe).some((f) => f.id === brush)) brush = defaultPaint(recipe);
    set({ recipe, selection, focus, brush, queued: queue.length });
  }

  // ---- notices -------------------------------------------------------------------------------

  function showNotice(text: string, kind: PageNotice["kind"] = "error", reveal = false) {
    set({ notice: { kind, text, reveal } });
  }

  function clearNotice() {
    set({ notice: null });
  }

  // ---- edits ---------------------------------------------------------------------------------

  /** Queues the edit; false when it is refused (with a notice) or changes nothing (silently). */
  function applyEdit(intent: EditIntent): boolean {
    const blocker = editBlocker(get());
    if (blocker) {
      showNotice(blocker);
      return false;
    }
    const shown = shownRecipe()!;
    let result: { recipe: Recipe; select?: string[] } | null;
    try {
      result = resultOf(intent.apply(shown));
    } catch (error) {
      showNotice(errorText(error));
      return false;
    }
    if (!result || !changesBetween(shown, result.recipe)) return false;
    queue.push(intent);
    refresh();
    if (result.select) select(result.select, "replace");
    void runQueue();
    return true;
  }

  function dropIntent(intent: EditIntent) {
    const at = queue.indexOf(intent);
    if (at >= 0) queue.splice(at, 1);
  }

  /** Commits the queued edits one by one, each against the recipe the previous one stored. */
  async function runQueue(): Promise<void> {
    if (running) return;
    running = true;
    try {
      while (queue.length) {
        const intent = queue[0]!;
        const project = get().project;
        if (!project) {
          queue.length = 0;
          break;
        }
        set({ job: { kind: "edit", status: "Saving…" } });
        let edit: Edit | null;
        try {
          edit = changeOf(intent, project.recipe);
        } catch (error) {
          dropIntent(intent);
          showNotice(errorText(error));
          refresh();
          continue;
        }
        if (!edit) {
          dropIntent(intent);
          refresh();
          continue;
        }
        let link: number | null = null;
        if (intent.live) {
          clearPreviewTimer();
          if (previewInFlight) {
            await previewInFlight;
            // The design may have been replaced or switched meanwhile: start over from what is open now.
            if (queue[0] !== intent || get().project !== project) continue;
          }
          if (lastShown && lastShown.key === previewKey(project, edit)) link = lastShown.generation;
        }
        let saved: ProjectView | null = null;
        try {
          saved = await client.commitEdit(project, edit, intent.label, intent.coalesce ?? null);
        } catch (error) {
          dropIntent(intent);
          const text = errorText(error);
          showNotice(text);
          if (text === STALE_EPOCH) await reopenProject(project.id);
          refresh();
          continue;
        }
        dropIntent(intent);
        if (link !== null && saved.revision) linkCommittedPreview(saved.id, saved.revision, link);
        applyProjectView(saved);
        try {
          intent.onSaved?.(saved);
        } catch (error) {
          showNotice(errorText(error));
        }
      }
      if (get().job?.kind === "edit") set({ job: null });
      if (!live) set({ preview: IDLE_PREVIEW });
      refresh();
      schedulePreview();
    } finally {
      running = false;
      const waiters = idleWaiters;
      idleWaiters = [];
      for (const resolve of waiters) resolve();
    }
  }

  /** Settles when no edit is waiting to be saved. */
  function whenEditsSaved(): Promise<void> {
    return running ? new Promise((resolve) => idleWaiters.push(resolve)) : Promise.resolve();
  }

  // ---- live edits and previews ---------------------------------------------------------------

  /** Starts or replaces the live edit; false, without a notice, when edits are blocked. */
  function startLiveEdit(intent: EditIntent): boolean {
    if (editBlocker(get())) return false;
    live = { ...intent, live: true };
    refresh();
    schedulePreview();
    return true;
  }

  /** Ends the live edit: commits it (queued last), or drops it and the preview. */
  function endLiveEdit(commit = true): void {
    clearPreviewTimer();
    if (!live) return;
    const intent = live;
    live = null;
    if (commit) {
      queue.push(intent);
      refresh();
      void runQueue();
    } else {
      lastPreviewKey = null;
      set({ preview: IDLE_PREVIEW });
      refresh();
    }
  }

  const isLiveEditing = () => live !== null;

  function schedulePreview() {
    if (previewTimer !== null || previewInFlight || !live) return;
    previewTimer = setTimeout(
      () => {
        previewTimer = null;
        runPreview();
      },
      Math.max(0, lastPreviewStart + 50 - Date.now()),
    );
  }

  /** An answer counts only while it is the newest preview of the open design's live edit. */
  function previewCounts(generation: number, projectId: string): boolean {
    return (
      generation === previewCounter && (live !== null || queue.some((i) => i.live)) && get().project?.id === projectId
    );
  }

  function runPreview() {
    const s = get();
    const intent = live;
    if (!intent || !s.project || s.job || queue.length) return;
    const project = s.project;
    let edit: Edit | null;
    try {
      edit = changeOf(intent, project.recipe);
    } catch (error) {
      lastPreviewKey = null;
      set({ preview: { ...IDLE_PREVIEW, error: errorText(error) } });
      return;
    }
    if (!edit) {
      lastPreviewKey = null;
      set({ preview: IDLE_PREVIEW });
      return;
    }
    const key = previewKey(project, edit);
    if (key === lastPreviewKey) return;
    lastPreviewKey = key;
    const generation = ++previewCounter;
    lastPreviewStart = Date.now();
    // A preview that answers within 150 ms never shows as updating.
    const slow = setTimeout(() => {
      if (generation === previewCounter) set({ preview: { ...get().preview, updating: true } });
    }, 150);
    previewInFlight = client.previewEdit(project, edit, generation).then(
      (answer) => {
        if (!previewCounts(generation, project.id)) return;
        lastShown = { key, generation };
        set({ preview: { ...get().preview, generation, report: answer.report, error: null } });
      },
      (error) => {
        if (!previewCounts(generation, project.id) || get().job) return;
        const text = errorText(error);
        if (text === SUPERSEDED || text === PREVIEW_CANCELLED) return;
        set({ preview: { ...get().preview, generation: null, report: null, error: text } });
      },
    );
    void previewInFlight.finally(() => {
      clearTimeout(slow);
      previewInFlight = null;
      if (generation === previewCounter) set({ preview: { ...get().preview, updating: false } });
      schedulePreview();
    });
  }

  // ---- selection, focus, hover, tools --------------------------------------------------------

  function select(paths: string[], mode: SelectMode = "replace") {
    const s = get();
    if (!s.recipe) return;
    const existing = featurePaths(s.recipe);
    let next: string[];
    if (mode === "replace") next = paths;
    else if (mode === "add") next = [...s.selection.filter((p) => !paths.includes(p)), ...paths];
    else next = [...s.selection.filter((p) => !paths.includes(p)), ...paths.filter((p) => !s.selection.includes(p))];
    next = unique(next.filter((p) => existing.has(p)));
    if (sameList(next, s.selection)) return;
    const patch: Partial<WorkbenchState> = { selection: next };
    if (next.length) {
      if (s.right.tab !== "inspector") patch.right = { ...s.right, tab: "inspector" };
      const focus = s.focus;
      if (focus !== null && !next.every((p) => p.startsWith(`${focus}/`))) patch.focus = null;
    }
    set(patch);
  }

  function setFocus(path: string | null) {
    const recipe = get().recipe;
    if (path === null) set({ focus: null });
    else if (recipe && featurePaths(recipe).get(path)?.shape?.kind === "group") set({ focus: path });
  }

  function escape() {
    const s = get();
    if (s.selection.length) set({ selection: [] });
    else if (s.focus !== null) set({ focus: parentPath(s.focus) });
  }

  function hover(path: string | null, source = "list") {
    hoverFrom = source;
    set({ hover: path });
  }

  const hoverSource = () => hoverFrom;

  function setTool(tool: string) {
    const s = get();
    const patch: Partial<WorkbenchState> = { tool };
    if (tool === "paint" && s.recipe && !effectivePalette(s.recipe).some((f) => f.id === s.brush)) {
      patch.brush = defaultPaint(s.recipe);
    }
    set(patch);
  }

  function setBrush(id: string | null) {
    set({ brush: id });
  }

  // ---- jobs and designs ----------------------------------------------------------------------

  /** Runs the longer action as the one exclusive job; true when the work ran to its end. */
  async function runJob(job: WorkbenchJob, work: () => Promise<unknown>): Promise<boolean> {
    await whenEditsSaved();
    if (get().job) return false;
    if (live) {
      live = null;
      lastPreviewKey = null;
      clearPreviewTimer();
      set({ preview: IDLE_PREVIEW });
    }
    set({ job, notice: null });
    try {
      await work();
      return true;
    } catch (error) {
      showNotice(errorText(error));
      return false;
    } finally {
      turnTarget = null;
      set({ job: null, turn: null, draft: null });
      refresh();
    }
  }

  /** Shows the back end's view of a design; `touched` when the design was changed just now. */
  function applyProjectView(view: ProjectView, touched = true) {
    const s = get();
    const other = s.project?.id !== view.id;
    if (other) {
      queue.length = 0;
      live = null;
      lastPreviewKey = null;
      clearPreviewTimer();
    }
    const listed = s.projects.find((p) => p.id === view.id);
    const fresh = touched || !listed;
    const entry = { id: view.id, name: view.name, updated: fresh ? Math.floor(Date.now() / 1000) : listed.updated };
    const projects = fresh
      ? [entry, ...s.projects.filter((p) => p.id !== view.id)]
      : s.projects.map((p) => (p.id === view.id ? entry : p));
    const patch: Partial<WorkbenchState> = { projects, project: view };
    if (other) {
      Object.assign(patch, {
        selection: [],
        focus: null,
        hover: null,
        clicked: null,
        preview: IDLE_PREVIEW,
        unread: false,
        chatProblem: null,
      });
    }
    set(patch);
    try {
      storage?.setItem("active-project", view.id);
    } catch {
      // Only a preference.
    }
    refresh();
  }

  async function reopenProject(id = get().project?.id): Promise<void> {
    if (!id) return;
    try {
      applyProjectView(await client.open(id));
    } catch {
      // The design stays as shown; the failure that led here has already been reported.
    }
  }

  return {
    store,
    busy: busy.store,
    registerBusy: busy.registerBusy,
    withBusy: busy.withBusy,
    updateBlocker: () => updateBlocker(store, busy.store),
    showNotice,
    clearNotice,
    applyEdit,
    startLiveEdit,
    endLiveEdit,
    isLiveEditing,
    whenEditsSaved,
    select,
    setFocus,
    escape,
    hover,
    hoverSource,
    setTool,
    setBrush,
    runJob,
    applyProjectView,
    reopenProject,
    setTurnTarget: (target: { id: string; turn: string } | null) => {
      turnTarget = target;
    },
    turnTarget: () => turnTarget,
  };
}

export type Workbench = ReturnType<typeof createWorkbench>;
