// Turning a print object in the recipe: the object's top-level parts take the turn R and the
// move t (each point p goes to R p + t), as one edit.
import type { Recipe } from "../recipe/types";
import { axisAngle, moveParts, rotateParts } from "../recipe/transform";
import type { EditIntent } from "../workbench/pipeline";
import { type Transform } from "./placement";

export const NOTHING_TO_TURN = "There is nothing to turn.";
export const OBJECT_GONE = "That print object is no longer in the model.";
export const MAX_PARTS = 300;
export const TOO_MANY_PARTS = "A model can have at most 300 parts, counting those inside groups.";

/** The print objects of a recipe in model object order: the loose parts first (ref null). */
export function printObjects(recipe: Recipe): { ref: string | null; name: string }[] {
  const visible = (recipe.features ?? []).filter((f) => f.hidden !== true);
  const out: { ref: string | null; name: string }[] = [];
  if (visible.some((f) => f.object !== true)) out.push({ ref: null, name: recipe.title.trim() });
  for (const f of visible) if (f.object === true) out.push({ ref: f.id, name: f.name ?? f.id });
  return out;
}

function countParts(features: Recipe["features"]): number {
  let n = 0;
  const stack = [...(features ?? [])];
  while (stack.length) {
    const f = stack.pop()!;
    n++;
    const inner =
      (f.shape as { features?: Recipe["features"] } | undefined)?.features ?? (f.features as Recipe["features"]);
    if (Array.isArray(inner)) stack.push(...inner);
  }
  return n;
}

/** The recipe with a print object turned, or a sentence. `ref` null: the loose parts. */
export function turnPrintObject(recipe: Recipe, ref: string | null, move: Transform): Recipe {
  const features = recipe.features ?? [];
  if (ref !== null && !features.some((f) => f.id === ref && f.object === true)) throw new Error(OBJECT_GONE);
  const targets = features.filter((f) => f.hidden !== true && (ref === null ? f.object !== true : f.id === ref));
  if (!targets.length) throw new Error(NOTHING_TO_TURN);
  if (countParts(features) > MAX_PARTS) throw new Error(TOO_MANY_PARTS);
  const paths = targets.map((f) => f.id);
  const m = [...move.r.slice(0, 3), 0, ...move.r.slice(3, 6), 0, ...move.r.slice(6, 9), 0, 0, 0, 0, 1];
  const turn = axisAngle(m);
  let next = recipe;
  if (turn) next = rotateParts(next, paths, turn.axis, turn.angle, [0, 0, 0], "adjust").recipe;
  return moveParts(
    next,
    paths,
    move.t.map((v) => Math.round(v * 10000) / 10000),
  );
}

/** The lay-flat edit of a print object. */
export function layFlatIntent(ref: string | null, name: string, move: Transform): EditIntent {
  return { label: `Lay “${name}” flat on a face`, apply: (recipe) => turnPrintObject(recipe, ref, move) };
}
