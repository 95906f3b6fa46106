// The tree edits as the edit pipeline takes them: each with the history label the user reads
// and, for deletes and ungroups, the undo toast shown once it is saved.
import type { ProjectView } from "../api/types";
import { codePoints } from "../recipe/check";
import {
  addFeature,
  deleteParts,
  duplicateParts,
  featureName,
  findFeature,
  groupSelection,
  leafId,
  nameFromId,
  reorderPart,
  renameDesign,
  renamePart,
  setAt,
  setColor,
  setHidden,
  setLocked,
  setOperation,
  setSeparateObject,
  topmostPaths,
  ungroup,
  updateFeature,
  type Operation,
} from "../recipe/tree";
import { effectivePalette, type Feature, type Recipe } from "../recipe/types";
import type { EditIntent } from "./pipeline";

/** Makes the `onSaved` handler that offers to undo a saved edit. */
export type UndoToast = (text: string) => (view: ProjectView) => void;

const OPERATION_WORDS: Record<Operation, string> = {
  add: "solid",
  cut: "a hole",
  intersect: "an intersection",
  paint: "paint",
};

/** The texts of the tree edits' labels and toasts. */
export const INTENT_TEXTS = {
  parts: (n: number) => `${n} parts`,
  rename: (part: string, name: string) => `Rename "${part}" to "${name}"`,
  hide: (parts: string) => `Hide ${parts}`,
  show: (parts: string) => `Show ${parts}`,
  lock: (parts: string) => `Lock ${parts}`,
  unlock: (parts: string) => `Unlock ${parts}`,
  delete: (parts: string) => `Delete ${parts}`,
  deleted: (part: string) => `Deleted “${part}”`,
  deletedMany: (n: number) => `Deleted ${n} parts`,
  duplicate: (parts: string) => `Duplicate ${parts}`,
  group: (parts: string) => `Group ${parts}`,
  ungroup: (group: string) => `Ungroup "${group}"`,
  ungrouped: (group: string) => `Ungrouped “${group}”`,
  operation: (parts: string, op: Operation) => `Make ${parts} ${OPERATION_WORDS[op]}`,
  color: (parts: string, color: string) => `Set color of ${parts} to ${color}`,
  defaultColor: "the default color",
  object: (part: string) => `Print "${part}" as a separate object`,
  withModel: (part: string) => `Print "${part}" with the model`,
  reorder: (part: string) => `Reorder "${part}"`,
  field: (verb: string, part: string) => `${verb} "${part}"`,
  title: (title: string) => `Rename the model to "${title}"`,
} as const;

/** One part's name for labels: its display name, or a name made from the path's last id when it is gone. */
export function partLabel(recipe: Recipe, path: string): string {
  const feature = findFeature(recipe, path);
  return feature ? featureName(feature) : nameFromId(leafId(path), "Part");
}

/** Parts in labels: one in straight double quotes, several as a count. */
export function partsLabel(recipe: Recipe, paths: readonly string[]): string {
  return paths.length === 1 ? `"${partLabel(recipe, paths[0]!)}"` : INTENT_TEXTS.parts(paths.length);
}

export function renamePartIntent(recipe: Recipe, path: string, name: string): EditIntent {
  const clean = name.trim().replace(/\s+/g, " ");
  const feature = findFeature(recipe, path);
  const shown = feature ? featureName({ ...feature, name: clean && clean !== feature.id ? clean : undefined }) : clean;
  return {
    label: INTENT_TEXTS.rename(partLabel(recipe, path), shown),
    apply: (r) => renamePart(r, path, name),
  };
}

export function hideIntent(recipe: Recipe, paths: readonly string[], hidden: boolean): EditIntent {
  const parts = partsLabel(recipe, paths);
  return {
    label: hidden ? INTENT_TEXTS.hide(parts) : INTENT_TEXTS.show(parts),
    apply: (r) => setHidden(r, paths, hidden),
  };
}

export function lockIntent(recipe: Recipe, paths: readonly string[], locked: boolean): EditIntent {
  const parts = partsLabel(recipe, paths);
  return {
    label: locked ? INTENT_TEXTS.lock(parts) : INTENT_TEXTS.unlock(parts),
    apply: (r) => setLocked(r, paths, locked),
  };
}

export function deleteIntent(recipe: Recipe, paths: readonly string[], undoToast?: UndoToast): EditIntent {
  const top = topmostPaths(recipe, paths);
  const chosen = top.length ? top : [...paths];
  const toast =
    chosen.length === 1 ? INTENT_TEXTS.deleted(partLabel(recipe, chosen[0]!)) : INTENT_TEXTS.deletedMany(chosen.length);
  return {
    label: INTENT_TEXTS.delete(partsLabel(recipe, chosen)),
    apply: (r) => deleteParts(r, paths),
    ...(undoToast ? { onSaved: undoToast(toast) } : {}),
  };
}

export function duplicateIntent(recipe: Recipe, paths: readonly string[]): EditIntent {
  const top = topmostPaths(recipe, paths);
  return {
    label: INTENT_TEXTS.duplicate(partsLabel(recipe, top.length ? top : paths)),
    apply: (r) => duplicateParts(r, paths),
  };
}

export function groupIntent(recipe: Recipe, paths: readonly string[]): EditIntent {
  const top = topmostPaths(recipe, paths);
  return {
    label: INTENT_TEXTS.group(partsLabel(recipe, top.length ? top : paths)),
    apply: (r) => groupSelection(r, paths),
  };
}

export function ungroupIntent(recipe: Recipe, path: string, undoToast?: UndoToast): EditIntent {
  const name = partLabel(recipe, path);
  return {
    label: INTENT_TEXTS.ungroup(name),
    apply: (r) => ungroup(r, path),
    ...(undoToast ? { onSaved: undoToast(INTENT_TEXTS.ungrouped(name)) } : {}),
  };
}

export function operationIntent(recipe: Recipe, paths: readonly string[], op: Operation): EditIntent {
  return { label: INTENT_TEXTS.operation(partsLabel(recipe, paths), op), apply: (r) => setOperation(r, paths, op) };
}

export function colorIntent(recipe: Recipe, paths: readonly string[], color: string | null): EditIntent {
  const entry = color === null ? undefined : effectivePalette(recipe).find((f) => f.id === color);
  const name = entry ? entry.name.trim() : color === null ? INTENT_TEXTS.defaultColor : color;
  return { label: INTENT_TEXTS.color(partsLabel(recipe, paths), name), apply: (r) => setColor(r, paths, color) };
}

export function separateObjectIntent(recipe: Recipe, path: string | null, on: boolean): EditIntent {
  const part = path === null ? "" : partLabel(recipe, path);
  return {
    label: on ? INTENT_TEXTS.object(part) : INTENT_TEXTS.withModel(part),
    apply: (r) => setSeparateObject(r, path, on),
  };
}

export function reorderIntent(recipe: Recipe, path: string, position: number): EditIntent {
  return { label: INTENT_TEXTS.reorder(partLabel(recipe, path)), apply: (r) => reorderPart(r, path, position) };
}

/**
 * One field of a part. While dragging it is a live edit; every commit of the same field shares
 * the coalescing key, so the history keeps one revision for it.
 */
export function fieldIntent(
  recipe: Recipe,
  path: string,
  keys: readonly (string | number)[],
  value: unknown,
  verb: string,
): EditIntent {
  return {
    label: INTENT_TEXTS.field(verb, partLabel(recipe, path)),
    coalesce: `field:${path}:${keys.join(".")}`,
    apply: (r) => updateFeature(r, path, (f) => setAt(f, keys, value) as Feature),
  };
}

/** Any other edit of one part. */
export function partIntent(recipe: Recipe, path: string, verb: string, f: (feature: Feature) => Feature): EditIntent {
  return { label: INTENT_TEXTS.field(verb, partLabel(recipe, path)), apply: (r) => updateFeature(r, path, f) };
}

export function addFeatureIntent(label: string, feature: Feature): EditIntent {
  return { label, apply: (r) => addFeature(r, feature) };
}

export function renameDesignIntent(title: string): EditIntent {
  const clean = title.trim().replace(/\s+/g, " ");
  const n = codePoints(clean);
  return { label: INTENT_TEXTS.title(n >= 1 && n <= 90 ? clean : title), apply: (r) => renameDesign(r, title) };
}
