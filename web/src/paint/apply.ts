// What a paint click does to the recipe, from the brush's plan.
import { brushLabel, type BrushDecision } from "../recipe/brush";
import { colorPart, repaintMesh, replaceColor } from "../recipe/palette";
import type { Recipe } from "../recipe/types";
import type { EditIntent } from "../workbench/pipeline";

/** The edit a plan makes, or null when it makes none (a pick, the same colour, a refusal). */
export function paintIntent(recipe: Recipe, plan: BrushDecision): EditIntent | null {
  const label = brushLabel(recipe, plan);
  if (!label) return null;
  switch (plan.kind) {
    case "paint":
      return { label, apply: (r) => colorPart(r, plan.path, plan.color) };
    case "mesh":
      return { label, apply: (r) => repaintMesh(r, plan.path, plan.from, plan.color) };
    case "replace":
      return { label, apply: (r) => replaceColor(r, plan.from, plan.color) };
    default:
      return null;
  }
}
