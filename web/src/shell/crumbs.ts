// The status bar's way back out of the group the user is working inside.
import { featurePaths } from "../recipe/paths";
import type { WorkbenchState } from "../workbench/state";

export interface Crumb {
  /** The group this crumb stands for; null for the whole model. */
  path: string | null;
  label: string;
  /** The group being worked in, the last crumb. */
  focused: boolean;
}

/** The model's title, then each enclosing group down to the focused one; none outside a group. */
export function breadcrumbs(s: Pick<WorkbenchState, "recipe" | "focus">): Crumb[] {
  if (!s.recipe || s.focus === null) return [];
  const paths = featurePaths(s.recipe);
  const ids = s.focus.split("/");
  const crumbs: Crumb[] = [{ path: null, label: s.recipe.title, focused: false }];
  ids.forEach((id, i) => {
    const path = ids.slice(0, i + 1).join("/");
    const group = paths.get(path);
    crumbs.push({ path, label: group?.name || id, focused: i === ids.length - 1 });
  });
  return crumbs;
}
