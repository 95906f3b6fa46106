// Recipe paths: a part is addressed by the ids from the top level down through its groups,
// joined by "/" ("lid/knob").
import type { Feature, Recipe } from "./types";

/** Every feature of the recipe by its path, in depth-first order: a group before its parts. */
export function featurePaths(recipe: Recipe): Map<string, Feature> {
  const out = new Map<string, Feature>();
  // An explicit stack: the nesting depth is the user's, so no recursion over it.
  const stack: { path: string; feature: Feature }[] = [];
  const push = (prefix: string, list: Feature[]) => {
    for (let i = list.length - 1; i >= 0; i--) stack.push({ path: prefix + list[i]!.id, feature: list[i]! });
  };
  push("", recipe.features ?? []);
  while (stack.length) {
    const { path, feature } = stack.pop()!;
    out.set(path, feature);
    if (feature.shape?.kind === "group") push(`${path}/`, feature.shape.features ?? []);
  }
  return out;
}

export function parentPath(path: string): string | null {
  const at = path.lastIndexOf("/");
  return at < 0 ? null : path.slice(0, at);
}
