// Duplicate and repeat (Ctrl+D): the first press duplicates; when the copies it made are still
// the selection and one of them has since been moved or turned, the next press duplicates them
// and applies the same move to the new copies, so repeated presses step a pattern out.
import { dimensionValues, type Matrix } from "../recipe/check";
import { duplicateParts, findFeature, topmostPaths } from "../recipe/tree";
import { placementOf, relativeTransform, transformParts, type Placement } from "../recipe/transform";
import type { Recipe } from "../recipe/types";
import type { EditIntent } from "./pipeline";
import { duplicateIntent, partsLabel } from "./tree-intents";

export const REPEAT_TEXTS = {
  label: (parts: string) => `Duplicate ${parts} and repeat`,
} as const;

interface Memory {
  copies: string[];
  sources: Placement[];
}

export function createDuplicateRepeat() {
  let memory: Memory | null = null;

  /** Remembers what a duplicate made, once the pipeline shows its selection. */
  function remember(recipe: Recipe, duplicated: readonly string[], selection: readonly string[]) {
    const values = dimensionValues(recipe);
    memory =
      selection.length === duplicated.length
        ? { copies: [...selection], sources: duplicated.map((p) => placementOf(findFeature(recipe, p)!, values)) }
        : null;
  }

  /** The edit for the selected parts: duplicate and repeat, or the plain duplicate. */
  function intent(recipe: Recipe, paths: readonly string[]): EditIntent {
    const top = topmostPaths(recipe, paths);
    let step: Matrix | null = null;
    if (memory && memory.copies.length === top.length && memory.copies.every((p, i) => p === top[i])) {
      const now = findFeature(recipe, top[0]!);
      if (now) step = relativeTransform(memory.sources[0]!, placementOf(now, dimensionValues(recipe)));
    }
    if (!step) {
      const plain = duplicateIntent(recipe, top);
      return {
        ...plain,
        apply: (r) => {
          const out = duplicateParts(r, top);
          remember(r, top, out.select ?? []);
          return out;
        },
      };
    }
    const move = step;
    return {
      label: REPEAT_TEXTS.label(partsLabel(recipe, top)),
      apply: (r) => {
        const out = duplicateParts(r, top);
        const copies = out.select ?? [];
        const moved = transformParts(out.recipe, copies, move, "replace").recipe;
        remember(r, top, copies);
        return { recipe: moved, select: copies };
      },
    };
  }

  return { intent, forget: () => (memory = null) };
}

export type DuplicateRepeat = ReturnType<typeof createDuplicateRepeat>;
