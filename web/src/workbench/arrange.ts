// The Arrange tools of the tool strip and the workbench's keyboard shortcuts: what each one
// does with the selection, and why it is unavailable. The reasons come first from the edit
// pipeline, then from the selection, then from the structure rules the edit itself applies.
import { errorText } from "../api/errors";
import { findFeature, listFeatures, topmostPaths } from "../recipe/tree";
import type { Recipe } from "../recipe/types";
import type { Actions } from "./actions";
import { editBlocker, type EditIntent, type Workbench } from "./pipeline";
import type { WorkbenchState } from "./state";
import { createDuplicateRepeat } from "./repeat";
import { deleteIntent, groupIntent, hideIntent, ungroupIntent, type UndoToast } from "./tree-intents";

export const ARRANGE_TEXTS = {
  groupMore: "select two or more parts",
  selectOneGroup: "select one group",
  selectFirst: "select parts first",
  ungroupOne: "Select one group to ungroup.",
  nothingHidden: "No parts are hidden.",
} as const;

export type ArrangeTool = "group" | "ungroup" | "duplicate" | "hide" | "delete";

/** The shortcut texts shown in menus and tooltips. */
export const SHORTCUT_TEXTS = {
  undo: "Ctrl+Z",
  redo: "Ctrl+Y",
  duplicate: "Ctrl+D",
  group: "Ctrl+G",
  ungroup: "Ctrl+Shift+G",
  hide: "Ctrl+H",
  showAll: "Ctrl+Shift+H",
  delete: "Delete",
  selectAll: "Ctrl+A",
  select: "V",
  paint: "P",
  newDesign: "Ctrl+N",
  palette: "Ctrl+K",
} as const;

// The page's one duplicate-and-repeat memory, shared by the tool and Ctrl+D.
const repeat = createDuplicateRepeat();

const isGroupPath = (recipe: Recipe, path: string) => findFeature(recipe, path)?.shape?.kind === "group";

/** True when every selected part is hidden, so the tool shows them. */
export function selectionHidden(state: WorkbenchState): boolean {
  const recipe = state.recipe;
  return (
    !!recipe && state.selection.length > 0 && state.selection.every((p) => findFeature(recipe, p)?.hidden === true)
  );
}

function refusal(intent: EditIntent, recipe: Recipe): string | null {
  try {
    intent.apply(recipe);
    return null;
  } catch (error) {
    return errorText(error);
  }
}

/** The edit a tool makes of the current selection (without checking it). */
export function arrangeIntent(state: WorkbenchState, tool: ArrangeTool, undoToast?: UndoToast): EditIntent | null {
  const recipe = state.recipe;
  if (!recipe) return null;
  const paths = state.selection;
  switch (tool) {
    case "group":
      return groupIntent(recipe, paths);
    case "ungroup":
      return paths.length === 1 ? ungroupIntent(recipe, paths[0]!, undoToast) : null;
    case "duplicate":
      return repeat.intent(recipe, paths);
    case "hide":
      return hideIntent(recipe, paths, !selectionHidden(state));
    case "delete":
      return deleteIntent(recipe, paths, undoToast);
  }
}

/** Why the tool cannot run now, as a sentence; null when it can. */
export function arrangeReason(state: WorkbenchState, tool: ArrangeTool): string | null {
  const blocker = editBlocker(state);
  if (blocker) return blocker;
  const recipe = state.recipe!;
  const paths = state.selection;
  if (tool === "group") {
    if (topmostPaths(recipe, paths).length < 2) return ARRANGE_TEXTS.groupMore;
    return refusal(groupIntent(recipe, paths), recipe);
  }
  if (tool === "ungroup") {
    if (paths.length !== 1 || !isGroupPath(recipe, paths[0]!)) return ARRANGE_TEXTS.selectOneGroup;
    return refusal(ungroupIntent(recipe, paths[0]!), recipe);
  }
  return paths.length ? null : ARRANGE_TEXTS.selectFirst;
}

export type Shortcut =
  "undo" | "redo" | "duplicate" | "group" | "ungroup" | "hide" | "showAll" | "selectAll" | "delete" | "escape";

export interface KeyLike {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
}

/** The shortcut a key press means; the Meta key counts as Ctrl. */
export function shortcutOf(e: KeyLike): Shortcut | null {
  if (e.altKey) return null;
  const ctrl = e.ctrlKey || e.metaKey;
  const k = e.key.toLowerCase();
  if (!ctrl) {
    if (e.key === "Delete" || e.key === "Backspace") return "delete";
    if (e.key === "Escape") return "escape";
    return null;
  }
  if (k === "z") return e.shiftKey ? "redo" : "undo";
  if (k === "y" && !e.shiftKey) return "redo";
  if (k === "d" && !e.shiftKey) return "duplicate";
  if (k === "g") return e.shiftKey ? "ungroup" : "group";
  if (k === "h") return e.shiftKey ? "showAll" : "hide";
  if (k === "a" && !e.shiftKey) return "selectAll";
  return null;
}

/** Every part of the entered group, or every top-level part. */
export function selectAllPaths(state: WorkbenchState): string[] {
  if (!state.recipe) return [];
  return listFeatures(state.recipe)
    .filter((l) => l.parent === state.focus)
    .map((l) => l.path);
}

/** Every hidden part, for "show all". */
export function hiddenPaths(recipe: Recipe): string[] {
  return listFeatures(recipe)
    .filter((l) => l.feature.hidden === true)
    .map((l) => l.path);
}

export interface ShortcutDeps {
  workbench: Pick<Workbench, "store" | "applyEdit" | "showNotice" | "select" | "escape" | "setTool">;
  actions: Pick<Actions, "undoRedo" | "undoToast">;
}

/** Runs a shortcut; false when it does not apply now (the key is left to others). */
export function runShortcut({ workbench, actions }: ShortcutDeps, shortcut: Shortcut): boolean {
  const state = workbench.store.getState();
  const apply = (intent: EditIntent | null) => {
    if (intent) workbench.applyEdit(intent);
  };
  switch (shortcut) {
    case "undo":
      if (state.project?.canUndo || state.queued > 0) void actions.undoRedo(-1);
      return true;
    case "redo":
      if (state.project?.canRedo) void actions.undoRedo(1);
      return true;
    case "escape":
      if (state.tool !== "select") workbench.setTool("select");
      else if (state.selection.length || state.focus !== null) workbench.escape();
      else return false;
      return true;
    case "selectAll":
      if (!state.recipe) return false;
      workbench.select(selectAllPaths(state));
      return true;
    case "showAll": {
      const blocker = editBlocker(state);
      if (blocker) {
        workbench.showNotice(blocker);
        return true;
      }
      const hidden = hiddenPaths(state.recipe!);
      if (!hidden.length) workbench.showNotice(ARRANGE_TEXTS.nothingHidden, "ok");
      else apply(hideIntent(state.recipe!, hidden, false));
      return true;
    }
    default: {
      if (!state.selection.length) return false;
      const blocker = editBlocker(state);
      if (blocker) {
        workbench.showNotice(blocker);
        return true;
      }
      if (
        shortcut === "ungroup" &&
        (state.selection.length !== 1 || !isGroupPath(state.recipe!, state.selection[0]!))
      ) {
        workbench.showNotice(ARRANGE_TEXTS.ungroupOne);
        return true;
      }
      // The pipeline shows a refused edit's sentence as a notice.
      apply(arrangeIntent(state, shortcut, actions.undoToast));
      return true;
    }
  }
}
