// The edit queue and the live edit: each intent shown at once over the stored recipe, then
// committed in turn against the recipe the previous one stored; the live edit previewed while it
// lasts, at most one preview every 50 ms and never two at once.
import type { ProjectRef } from "../api/client";
import { PREVIEW_CANCELLED, STALE_EPOCH, SUPERSEDED, errorText } from "../api/errors";
import { linkCommittedPreview } from "../api/preview";
import type { ProjectView } from "../api/types";
import { changesBetween } from "../recipe/changes";
import { featurePaths } from "../recipe/paths";
import { effectivePalette, type Edit, type Recipe } from "../recipe/types";
import {
  defaultPaint,
  editBlocker,
  resultOf,
  sameList,
  unique,
  type EditCommands,
  type EditIntent,
  type SelectMode,
  type WorkbenchCore,
} from "./edit-intent";
import { IDLE_PREVIEW } from "./state";

/** What the queue hands on: the selection an edit asks for, and the designs it saves or reads again. */
export interface QueueOutlets {
  select(paths: string[], mode: SelectMode): void;
  applyProjectView(view: ProjectView): void;
  reopenProject(id: string): Promise<void>;
}

export function createEditQueue(
  { get, set, showNotice }: WorkbenchCore,
  client: Pick<EditCommands, "previewEdit" | "commitEdit">,
  { select, applyProjectView, reopenProject }: QueueOutlets,
) {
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

  // ---- queued edits --------------------------------------------------------------------------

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
      // Only a preview shown as updating changes: a new preview object would render every
      // panel that reads the preview again for nothing.
      if (generation === previewCounter && get().preview.updating)
        set({ preview: { ...get().preview, updating: false } });
      schedulePreview();
    });
  }

  /** Drops the live edit and its preview, if there is one. */
  function cancelLive() {
    if (!live) return;
    live = null;
    lastPreviewKey = null;
    clearPreviewTimer();
    set({ preview: IDLE_PREVIEW });
  }

  /** Forgets the queued and live edits of a design no longer open. */
  function forget() {
    queue.length = 0;
    live = null;
    lastPreviewKey = null;
    clearPreviewTimer();
  }

  return {
    applyEdit,
    startLiveEdit,
    endLiveEdit,
    isLiveEditing,
    whenEditsSaved,
    refresh,
    cancelLive,
    forget,
  };
}
