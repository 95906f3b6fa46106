// The workbench's vocabulary of edits: the intent an edit is, the state tests that say whether
// one can be made and what the viewport shows, and the store and core the pieces share.
import type { StoreApi } from "zustand/vanilla";
import type { CommandClient } from "../api/client";
import { previewRevision } from "../api/preview";
import type { ProjectView } from "../api/types";
import { effectivePalette, type Recipe } from "../recipe/types";
import type { PageNotice, WorkbenchState } from "./state";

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

/** What every piece of the workbench works through: the store, and the page notice. */
export interface WorkbenchCore {
  store: WorkbenchStore;
  get: () => WorkbenchState;
  set: (patch: Partial<WorkbenchState>) => void;
  showNotice: (text: string, kind?: PageNotice["kind"], reveal?: boolean) => void;
}

export const sameList = (a: readonly string[], b: readonly string[]) =>
  a.length === b.length && a.every((v, i) => v === b[i]);
export const unique = (list: string[]) => [...new Set(list)];
