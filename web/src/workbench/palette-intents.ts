// The palette and dimension edits as the edit pipeline takes them, with their history labels.
// Colours are named in labels by their palette names.
import { formatNumber } from "../recipe/expression";
import {
  addColor,
  deleteColor,
  deleteDimension,
  mergeColors,
  removeColors,
  reorderPalette,
  replaceColor,
  saveDimension,
  setDimension,
  updateColor,
  type ColorFields,
  type DimensionFields,
} from "../recipe/palette";
import { setColor } from "../recipe/tree";
import { effectivePalette, type Recipe } from "../recipe/types";
import type { EditIntent } from "./pipeline";
import { partsLabel, type UndoToast } from "./tree-intents";

export const PALETTE_INTENT_TEXTS = {
  setDimension: (label: string, value: number) => `Set ${label} = ${formatNumber(value, 6)}`,
  addDimension: (label: string) => `Add dimension "${label}"`,
  editDimension: (label: string) => `Edit dimension "${label}"`,
  deleteDimension: (label: string) => `Delete dimension "${label}"`,
  addColor: (name: string) => `Add color "${name}"`,
  colorNew: (parts: string, name: string) => `Set color of ${parts} to ${name} (new)`,
  renameColor: (color: string, name: string) => `Rename color "${color}" to "${name}"`,
  recolor: (color: string) => `Recolor "${color}"`,
  material: (color: string, material: string) => `Set material of "${color}" to ${material}`,
  noMaterial: "none",
  deleteColorInto: (color: string, replacement: string) => `Delete color "${color}" (its parts become ${replacement})`,
  deleteColor: (color: string) => `Delete color "${color}"`,
  replace: (from: string, to: string) => `Replace ${from} with ${to}`,
  replaced: (from: string, to: string) => `Replaced ${from} with ${to}`,
  move: (color: string, slot: number) => `Move "${color}" to slot ${slot}`,
  merge: (n: number, color: string) => `Merge ${n} colors into "${color}"`,
  mergeSets: (n: number) => `Merge ${n} sets of duplicate colors`,
  deleteUnused: (color: string) => `Delete unused color "${color}"`,
  deleteUnusedMany: (n: number) => `Delete ${n} unused colors`,
  removedUnused: (color: string) => `Removed the unused color "${color}"`,
  removedUnusedMany: (n: number) => `Removed ${n} unused colors`,
} as const;

const colorName = (recipe: Recipe, id: string) =>
  effectivePalette(recipe)
    .find((f) => f.id === id)
    ?.name.trim() ?? id;
const dimensionLabel = (recipe: Recipe, id: string) =>
  (recipe.parameters ?? []).find((p) => p.id === id)?.label.trim() ?? id;

export function setDimensionIntent(recipe: Recipe, id: string, value: number): EditIntent {
  return {
    label: PALETTE_INTENT_TEXTS.setDimension(dimensionLabel(recipe, id), value),
    coalesce: `dimension:${id}`,
    apply: (r) => setDimension(r, id, value),
  };
}

export function saveDimensionIntent(recipe: Recipe, fields: DimensionFields): EditIntent {
  const editing = fields.id !== undefined && (recipe.parameters ?? []).some((p) => p.id === fields.id);
  const label = fields.label.trim();
  return {
    label: editing ? PALETTE_INTENT_TEXTS.editDimension(label) : PALETTE_INTENT_TEXTS.addDimension(label),
    apply: (r) => saveDimension(r, fields).recipe,
  };
}

export function deleteDimensionIntent(recipe: Recipe, id: string): EditIntent {
  return {
    label: PALETTE_INTENT_TEXTS.deleteDimension(dimensionLabel(recipe, id)),
    apply: (r) => deleteDimension(r, id),
  };
}

/** Adds a colour; `added` hears the new id once the edit is queued. */
export function addColorIntent(fields: ColorFields, added?: (id: string) => void): EditIntent {
  return {
    label: PALETTE_INTENT_TEXTS.addColor((fields.name ?? "").trim()),
    apply: (r) => {
      const out = addColor(r, fields);
      added?.(out.id);
      return out.recipe;
    },
  };
}

/** Adds a colour and gives it to parts in one edit. */
export function colorPartsWithNewIntent(recipe: Recipe, paths: readonly string[], fields: ColorFields): EditIntent {
  return {
    label: PALETTE_INTENT_TEXTS.colorNew(partsLabel(recipe, paths), (fields.name ?? "").trim()),
    apply: (r) => {
      const out = addColor(r, fields);
      return { recipe: setColor(out.recipe, paths, out.id), select: [...paths] };
    },
  };
}

export function updateColorIntent(recipe: Recipe, id: string, fields: ColorFields): EditIntent {
  const name = colorName(recipe, id);
  const changed = (["name", "color", "material"] as const).filter((k) => fields[k] !== undefined);
  let label: string;
  if (fields.name !== undefined) label = PALETTE_INTENT_TEXTS.renameColor(name, fields.name.trim());
  else if (fields.color !== undefined) label = PALETTE_INTENT_TEXTS.recolor(name);
  else label = PALETTE_INTENT_TEXTS.material(name, fields.material?.trim() || PALETTE_INTENT_TEXTS.noMaterial);
  return { label, coalesce: `color:${id}:${changed.join(",")}`, apply: (r) => updateColor(r, id, fields) };
}

export function deleteColorIntent(recipe: Recipe, id: string, replacement: string | null): EditIntent {
  const name = colorName(recipe, id);
  return {
    label:
      replacement === null
        ? PALETTE_INTENT_TEXTS.deleteColor(name)
        : PALETTE_INTENT_TEXTS.deleteColorInto(name, colorName(recipe, replacement)),
    apply: (r) => deleteColor(r, id, replacement),
  };
}

export function replaceColorIntent(recipe: Recipe, from: string, to: string, undoToast?: UndoToast): EditIntent {
  const [a, b] = [colorName(recipe, from), colorName(recipe, to)];
  return {
    label: PALETTE_INTENT_TEXTS.replace(a, b),
    apply: (r) => replaceColor(r, from, to),
    ...(undoToast ? { onSaved: undoToast(PALETTE_INTENT_TEXTS.replaced(a, b)) } : {}),
  };
}

/** Moves a colour to a slot (from 0); null when nothing would change. */
export function moveColorIntent(recipe: Recipe, id: string, position: number): EditIntent | null {
  const ids = effectivePalette(recipe).map((f) => f.id);
  const from = ids.indexOf(id);
  if (from < 0) return null;
  const to = Math.max(0, Math.min(ids.length - 1, Math.round(position)));
  if (to === from) return null;
  const order = ids.filter((x) => x !== id);
  order.splice(to, 0, id);
  return { label: PALETTE_INTENT_TEXTS.move(colorName(recipe, id), to + 1), apply: (r) => reorderPalette(r, order) };
}

/** Merges sets of duplicate colours, each into its first. */
export function mergeColorsIntent(recipe: Recipe, sets: readonly (readonly string[])[]): EditIntent {
  const label =
    sets.length === 1
      ? PALETTE_INTENT_TEXTS.merge(sets[0]!.length, colorName(recipe, sets[0]![0]!))
      : PALETTE_INTENT_TEXTS.mergeSets(sets.length);
  return {
    label,
    apply: (r) => sets.reduce((next, ids) => mergeColors(next, ids), r),
  };
}

export function deleteUnusedIntent(recipe: Recipe, ids: readonly string[], undoToast?: UndoToast): EditIntent {
  const one = ids.length === 1 ? colorName(recipe, ids[0]!) : null;
  return {
    label: one !== null ? PALETTE_INTENT_TEXTS.deleteUnused(one) : PALETTE_INTENT_TEXTS.deleteUnusedMany(ids.length),
    apply: (r) => removeColors(r, ids),
    ...(undoToast
      ? {
          onSaved: undoToast(
            one !== null ? PALETTE_INTENT_TEXTS.removedUnused(one) : PALETTE_INTENT_TEXTS.removedUnusedMany(ids.length),
          ),
        }
      : {}),
  };
}
