// What a paint click does, from the brush's plan, in the view and in the parts list alike: a pick
// changes the brush, a refusal or the same colour only say so, the others make their edit.
import { brushHint, brushLabel, colorName, type BrushDecision } from "../recipe/brush";
import { colorPart, repaintMesh, replaceColor } from "../recipe/palette";
import type { Recipe } from "../recipe/types";
import type { Workbench } from "../workbench/pipeline";

export const PAINT_RESULTS = {
  painting: (name: string) => `Painting with ${name}`,
  replaced: (from: string, to: string) => `Replaced ${from} with ${to}`,
} as const;

/** The edit a plan makes, or null for plans that make none. */
export function planRecipe(recipe: Recipe, d: BrushDecision): Recipe | null {
  if (d.kind === "paint") return colorPart(recipe, d.path, d.color);
  if (d.kind === "mesh") return repaintMesh(recipe, d.path, d.from, d.color);
  if (d.kind === "replace") return replaceColor(recipe, d.from, d.color);
  return null;
}

/**
 * Carries out a click's plan, made from `recipe`, and says its result: the plan's own sentence,
 * worded before the edit changes what the pointer is over. Nothing is said when the pipeline
 * refuses the edit (it shows its own notice).
 */
export function applyPaintPlan(
  workbench: Pick<Workbench, "applyEdit" | "setBrush" | "whenEditsSaved">,
  recipe: Recipe,
  plan: BrushDecision,
  say: (text: string, error?: boolean) => void,
) {
  if (plan.kind === "pick") {
    workbench.setBrush(plan.color);
    say(PAINT_RESULTS.painting(colorName(recipe, plan.color)));
    return;
  }
  if (plan.kind === "refuse") {
    say(plan.text, true);
    return;
  }
  const sentence = brushHint(recipe, plan);
  const label = brushLabel(recipe, plan);
  if (!label) {
    say(sentence);
    return;
  }
  if (!workbench.applyEdit({ label, apply: (r) => planRecipe(r, plan) ?? r })) return;
  say(sentence);
  if (plan.kind === "replace") {
    const text = PAINT_RESULTS.replaced(colorName(recipe, plan.from), colorName(recipe, plan.color));
    void workbench.whenEditsSaved().then(() => say(text));
  }
}
