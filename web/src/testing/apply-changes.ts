// The tests' model of how the back end applies a change set to a recipe, used to check that a
// change set says exactly the difference it was made from. Upserts replace the entry with the
// same id in place or are appended; an entry whose id is a path replaces that part inside its
// group; new top-level features go before `insertBefore` when it is given; `featureOrder`
// gives the whole top-level order at the end.
import type { Changes, Edit, Feature, Recipe } from "../recipe/types";
import { effectivePalette } from "../recipe/types";

function upsert<T extends { id: string }>(list: T[], entries: readonly T[]): T[] {
  const out = [...list];
  for (const entry of entries) {
    const at = out.findIndex((e) => e.id === entry.id);
    if (at >= 0) out[at] = entry;
    else out.push(entry);
  }
  return out;
}

function partsOf(feature: Feature): Feature[] {
  if (feature.shape?.kind !== "group") throw new Error(`${feature.id} is not a group`);
  return feature.shape.features ?? [];
}

function atPath(features: Feature[], path: string[], change: (list: Feature[], id: string) => Feature[]): Feature[] {
  const [head, ...rest] = path;
  if (rest.length === 0) return change(features, head!);
  return features.map((f) =>
    f.id === head ? { ...f, shape: { ...f.shape!, features: atPath(partsOf(f), rest, change) } } : f,
  );
}

export function applyChanges(recipe: Recipe, edit: Edit | null): Recipe {
  if (edit === null) return recipe;
  if ("recipe" in edit) return edit.recipe;
  const c: Changes = edit.changes;
  const out: Recipe = { ...recipe };
  if (c.title !== undefined) out.title = c.title;
  if (c.palette || c.removePalette) {
    const palette = upsert(effectivePalette(recipe), c.palette ?? []);
    out.palette = palette.filter((p) => !(c.removePalette ?? []).includes(p.id));
  }
  if (c.parameters || c.removeParameters) {
    const parameters = upsert(recipe.parameters ?? [], c.parameters ?? []);
    out.parameters = parameters.filter((p) => !(c.removeParameters ?? []).includes(p.id));
  }
  let features = [...(recipe.features ?? [])];
  for (const path of c.removeFeatures ?? []) {
    features = atPath(features, path.split("/"), (list, id) => list.filter((f) => f.id !== id));
  }
  const fresh: Feature[] = [];
  for (const entry of c.features ?? []) {
    const path = entry.id.split("/");
    if (path.length > 1) {
      const part = { ...entry, id: path[path.length - 1]! };
      features = atPath(features, path, (list, id) => list.map((f) => (f.id === id ? part : f)));
    } else if (features.some((f) => f.id === entry.id)) {
      features = features.map((f) => (f.id === entry.id ? entry : f));
    } else {
      fresh.push(entry);
    }
  }
  const before = c.insertBefore === undefined ? -1 : features.findIndex((f) => f.id === c.insertBefore);
  if (c.insertBefore !== undefined && before < 0) throw new Error(`insertBefore names no feature: ${c.insertBefore}`);
  features =
    before >= 0 ? [...features.slice(0, before), ...fresh, ...features.slice(before)] : [...features, ...fresh];
  if (c.featureOrder) {
    const byId = new Map(features.map((f) => [f.id, f]));
    if (c.featureOrder.length !== features.length || c.featureOrder.some((id) => !byId.has(id))) {
      throw new Error("featureOrder does not name every feature once");
    }
    features = c.featureOrder.map((id) => byId.get(id)!);
  }
  if (recipe.features !== undefined || features.length) out.features = features;
  return out;
}
