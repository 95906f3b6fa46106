// Change sets from recipe differences. The page edits whole recipes, but sends as little as it
// can: a change set addressed by ids, the whole new recipe when the difference cannot be said as
// one, or nothing when the two are equal. Parts inside groups are addressed by their path
// ("group/part"), so a change deep in a group need not resend the group.
import { jsonEqual } from "./json";
import { effectivePalette, type Changes, type Edit, type Feature, type Recipe } from "./types";

interface Keyed {
  id: string;
}

interface ListDiff<T> {
  upserts: T[];
  removed: string[];
}

/** Null when an id repeats: such a list cannot be addressed by ids. */
function byId<T extends Keyed>(list: readonly T[]): Map<string, T> | null {
  const map = new Map<string, T>();
  for (const entry of list) {
    if (map.has(entry.id)) return null;
    map.set(entry.id, entry);
  }
  return map;
}

/**
 * The difference of two lists by id, or null when it cannot be said as upserts and removals:
 * the entries that stay must keep their order and every added entry must come after them.
 */
export function listDifference<T extends Keyed>(before: readonly T[], after: readonly T[]): ListDiff<T> | null {
  const old = byId(before);
  const now = byId(after);
  if (!old || !now) return null;
  const order = [...before.filter((e) => now.has(e.id)), ...after.filter((e) => !old.has(e.id))].map((e) => e.id);
  if (order.length !== after.length || order.some((id, i) => id !== after[i]!.id)) return null;
  return {
    upserts: after.filter((e) => !old.has(e.id) || !jsonEqual(old.get(e.id), e)),
    removed: before.filter((e) => !now.has(e.id)).map((e) => e.id),
  };
}

const parts = (f: Feature): Feature[] => (f.shape?.kind === "group" ? (f.shape.features ?? []) : []);
const isGroup = (f: Feature): boolean => f.shape?.kind === "group";
const withoutParts = (f: Feature): Feature => ({ ...f, shape: { ...f.shape!, features: [] } });

/**
 * The difference of two versions of a group at `path`, as entries addressed by path, or null
 * when the whole group must be sent: when the group itself changed, parts were added or moved,
 * or the entries would not be shorter than the group. `sent` is the form in which the whole
 * group would go instead.
 */
function groupDifference(path: string, before: Feature, after: Feature, sent: Feature): ListDiff<Feature> | null {
  if (!isGroup(before) || !isGroup(after) || parts(after).length === 0) return null;
  if (!jsonEqual(withoutParts(before), withoutParts(after))) return null;
  const oldParts = byId(parts(before));
  const newParts = byId(parts(after));
  if (!oldParts || !newParts) return null;
  const kept = parts(before).filter((p) => newParts.has(p.id));
  if (kept.length !== parts(after).length || kept.some((p, i) => p.id !== parts(after)[i]!.id)) return null;

  const upserts: Feature[] = [];
  const removed = parts(before)
    .filter((p) => !newParts.has(p.id))
    .map((p) => `${path}/${p.id}`);
  for (const part of parts(after)) {
    const old = oldParts.get(part.id)!;
    if (jsonEqual(old, part)) continue;
    const partPath = `${path}/${part.id}`;
    const whole = { ...part, id: partPath };
    const inner = groupDifference(partPath, old, part, whole);
    if (inner) {
      upserts.push(...inner.upserts);
      removed.push(...inner.removed);
    } else {
      upserts.push(whole);
    }
  }
  if (JSON.stringify(upserts).length + JSON.stringify(removed).length >= JSON.stringify(sent).length) return null;
  return { upserts, removed };
}

const OWN_KEYS = new Set(["title", "palette", "parameters", "features"]);

function otherKeys(recipe: Recipe): Record<string, unknown> {
  return Object.fromEntries(Object.entries(recipe).filter(([key]) => !OWN_KEYS.has(key)));
}

/**
 * What to send for the edit from `before` to `after`: {changes}, {recipe} (the whole of
 * `after`) when no change set can say it, or null when the recipes are equal. Linear in the
 * recipes' size apart from the JSON texts it compares.
 */
export function changesBetween(before: Recipe, after: Recipe): Edit | null {
  const whole: Edit = { recipe: after };
  // Keys that a change set has no word for (the version) must travel in the whole recipe.
  if (!jsonEqual(otherKeys(before), otherKeys(after))) return whole;

  const changes: Changes = {};
  if (!jsonEqual(before.title, after.title)) {
    if (typeof after.title !== "string") return whole;
    changes.title = after.title;
  }

  if (!jsonEqual(before.palette ?? null, after.palette ?? null)) {
    if (!after.palette || after.palette.length === 0) return whole;
    const palette = listDifference(effectivePalette(before), after.palette);
    if (!palette) return whole;
    if (palette.upserts.length) changes.palette = palette.upserts;
    if (palette.removed.length) changes.removePalette = palette.removed;
  }

  const parameters = listDifference(before.parameters ?? [], after.parameters ?? []);
  if (!parameters) return whole;
  if (parameters.upserts.length) changes.parameters = parameters.upserts;
  if (parameters.removed.length) changes.removeParameters = parameters.removed;

  const oldFeatures = before.features ?? [];
  const newFeatures = after.features ?? [];
  const old = byId(oldFeatures);
  const now = byId(newFeatures);
  if (!old || !now) return whole;
  const features: Feature[] = [];
  const removeFeatures = oldFeatures.filter((f) => !now.has(f.id)).map((f) => f.id);
  for (const feature of newFeatures) {
    const previous = old.get(feature.id);
    if (previous && jsonEqual(previous, feature)) continue;
    const inner = previous ? groupDifference(feature.id, previous, feature, feature) : null;
    if (inner) {
      features.push(...inner.upserts);
      removeFeatures.push(...inner.removed);
    } else {
      features.push(feature);
    }
  }
  if (features.length) changes.features = features;
  if (removeFeatures.length) changes.removeFeatures = removeFeatures;

  const order = featureOrder(
    oldFeatures.map((f) => f.id),
    newFeatures.map((f) => f.id),
  );
  if (order) Object.assign(changes, order);

  return Object.keys(changes).length ? { changes } : null;
}

/** How the new top-level order is said: nothing, `insertBefore` or the whole `featureOrder`. */
function featureOrder(oldIds: string[], newIds: string[]): Pick<Changes, "insertBefore" | "featureOrder"> | null {
  const oldSet = new Set(oldIds);
  const newSet = new Set(newIds);
  const kept = oldIds.filter((id) => newSet.has(id));
  const added = newIds.filter((id) => !oldSet.has(id));
  const natural = [...kept, ...added];
  if (natural.every((id, i) => id === newIds[i])) return null;
  if (added.length) {
    const start = newIds.indexOf(added[0]!);
    const block = newIds.slice(start, start + added.length);
    const rest = newIds.filter((id) => oldSet.has(id));
    const end = start + added.length;
    if (block.every((id, i) => id === added[i]) && rest.every((id, i) => id === kept[i]) && end < newIds.length) {
      return { insertBefore: newIds[end]! };
    }
  }
  return { featureOrder: newIds };
}
