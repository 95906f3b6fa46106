// Recipe tree edits: the parts list, the inspector and the viewport change a design by editing
// its feature tree. Each edit is a pure function from recipe to recipe that answers the new
// recipe (with the paths to select) or throws one sentence for the user; the recipe handed in
// is never changed, so a refused edit loses nothing.
import { codePoints } from "./check";
import { addScalars, scalarValue, type Scalar } from "./expression";
import { effectivePalette, type Feature, type Recipe } from "./types";

/** Every sentence of the tree edits. */
export const TREE_TEXTS = {
  noPart: (id: string) => `There is no part \`${id}\`.`,
  notGroup: (name: string) => `“${name}” is not a group.`,
  tooManyInGroups: "A model can have at most 300 parts, counting those inside groups.",
  tooMany: "A model can have at most 300 parts.",
  nesting: "Groups can nest at most 2 deep.",
  groupEmpty: (name: string) => `The group “${name}” has no parts.`,
  groupHidden: (name: string) => `Every part in “${name}” is hidden; hide the group instead.`,
  firstInGroup: (group: string) => `The first part in “${group}” must be a solid.`,
  firstAtTop: (name: string) => `The first part must be a solid: “${name}” needs material before it to work on.`,
  nameLength: "Names can have at most 60 characters.",
  selectPart: "Select a part.",
  objectTop: "Only parts at the top level, outside groups, can be separate print objects.",
  objectSolid: "Only solids can be separate print objects.",
  colorMissing: "That color is not in the palette.",
  selectToGroup: "Select the parts to group.",
  sameGroup: "Select parts in the same group to group them.",
  objectInGroup: "Separate print objects can’t go into a group.",
  groupNeedsSolid: "A group needs at least one solid.",
  selectGroup: "Select a group to ungroup.",
  groupWorksAs: (name: string, what: string) => `“${name}” works as one ${what}; make it a solid to ungroup it.`,
  groupIsObject: (name: string) => `“${name}” is a separate print object; turn that off to ungroup it.`,
  groupTransformed: (name: string) =>
    `“${name}” is rotated or scaled as a whole, so its parts can’t keep their places on their own.`,
  groupRepeated: (name: string) => `“${name}” is mirrored or repeated as a whole; remove that to ungroup it.`,
  groupBlends: (name: string) =>
    `“${name}” blends its parts together; ungrouping would blend everything before it too.`,
  groupIntersects: (name: string) =>
    `“${name}” intersects inside itself; ungrouping would trim everything before it too.`,
  partMirrored: (part: string, name: string) => `“${part}” is mirrored inside the moved group “${name}”.`,
  title: "The title needs 1 to 90 characters.",
} as const;

/** Names shown for parts without one, by operation and then by shape kind. */
const OP_NAMES: Readonly<Record<string, string>> = {
  cut: "Hole",
  intersect: "Intersect",
  paint: "Paint",
  blend: "Blend",
};
const KIND_NAMES: Readonly<Record<string, string>> = {
  box: "Box",
  cylinder: "Cylinder",
  cone: "Cone",
  sphere: "Sphere",
  ellipsoid: "Ellipsoid",
  torus: "Torus",
  capsule: "Capsule",
  extrude: "Sketch",
  loft: "Loft",
  revolve: "Revolved sketch",
  sweep: "Sweep",
  text: "Text",
  wedge: "Wedge",
  roof: "Roof",
  roundroof: "Round roof",
  halfsphere: "Half sphere",
  polygon: "Polygon",
  star: "Star",
  tube: "Tube",
  pyramid: "Pyramid",
  paraboloid: "Paraboloid",
  gear: "Gear",
  thread: "Threaded rod",
  spring: "Spring",
  group: "Group",
  mesh: "Imported model",
  profile: "SVG drawing",
};
const POLYGON_NAMES: Readonly<Record<number, string>> = {
  3: "Triangle",
  4: "Square",
  5: "Pentagon",
  6: "Hexagon",
  8: "Octagon",
};
const PLACEHOLDER_WORDS = new Set([
  "part",
  "feature",
  "shape",
  "item",
  "object",
  "obj",
  "new",
  "copy",
  "step",
  "imported",
]);

/** The operations as the inspector shows them. */
export const OPERATION_NAMES: Readonly<Record<string, { name: string; detail: string }>> = {
  add: { name: "Solid", detail: "Adds material" },
  cut: { name: "Hole", detail: "Removes material from the parts before it" },
  intersect: { name: "Intersect", detail: "Keeps only what overlaps the parts before it" },
  paint: { name: "Paint", detail: "Recolors the material inside it; the shape stays the same" },
};

export const MAX_PARTS = 300;
const MAX_NAME = 60;

// ---------------------------------------------------------------------------------------------
// Paths

export const leafId = (path: string) => path.slice(path.lastIndexOf("/") + 1);
export const pathDepth = (path: string) => path.split("/").length - 1;
export const liesInside = (p: string, q: string) => p === q || p.startsWith(`${q}/`);
export function parentOf(path: string): string | null {
  const at = path.lastIndexOf("/");
  return at < 0 ? null : path.slice(0, at);
}

export interface ListedFeature {
  path: string;
  feature: Feature;
  parent: string | null;
  depth: number;
  index: number;
}

const partsOf = (f: Feature | undefined): Feature[] | null =>
  f?.shape?.kind === "group" ? (Array.isArray(f.shape.features) ? f.shape.features : []) : null;

/** Every feature in depth-first order, a group before its parts. */
export function listFeatures(recipe: Recipe): ListedFeature[] {
  const out: ListedFeature[] = [];
  const walk = (list: Feature[], parent: string | null, depth: number) =>
    list.forEach((feature, index) => {
      const path = parent === null ? feature.id : `${parent}/${feature.id}`;
      out.push({ path, feature, parent, depth, index });
      const parts = partsOf(feature);
      if (parts) walk(parts, path, depth + 1);
    });
  walk(recipe.features ?? [], null, 0);
  return out;
}

/** The selected paths in tree order, without those inside another selected path. */
export function topmostPaths(recipe: Recipe, paths: readonly string[]): string[] {
  // One part, the usual selection, is looked up along its path instead of listing the recipe.
  if (paths.length === 1) return findFeature(recipe, paths[0]!) ? [paths[0]!] : [];
  const chosen = new Set(paths);
  const order = listFeatures(recipe)
    .map((l) => l.path)
    .filter((p) => chosen.has(p));
  return order.filter((p) => !order.some((q) => q !== p && liesInside(p, q)));
}

export function findFeature(recipe: Recipe, path: string): Feature | undefined {
  let list: Feature[] | null = recipe.features ?? [];
  let found: Feature | undefined;
  for (const id of path.split("/")) {
    if (!list) return undefined;
    found = list.find((f) => f.id === id);
    if (!found) return undefined;
    list = partsOf(found);
  }
  return found;
}

/** The top list (null path) or a group's parts. */
export function groupList(recipe: Recipe, path: string | null): Feature[] | undefined {
  if (path === null) return recipe.features ?? [];
  return partsOf(findFeature(recipe, path)) ?? undefined;
}

function fail(sentence: string): never {
  throw new Error(sentence);
}

/** The recipe with one list (the top list or a group's parts) replaced, copying on the way. */
export function updateList(recipe: Recipe, groupPath: string | null, f: (list: Feature[]) => Feature[]): Recipe {
  if (groupPath === null) return { ...recipe, features: f(recipe.features ?? []) };
  const group = findFeature(recipe, groupPath);
  if (!group) fail(TREE_TEXTS.noPart(groupPath));
  if (!partsOf(group)) fail(TREE_TEXTS.notGroup(featureName(group)));
  return updateFeature(recipe, groupPath, (g) => ({ ...g, shape: { ...g.shape!, features: f(partsOf(g)!) } }));
}

/** The recipe with one feature replaced, copying every list and group on its path. */
export function updateFeature(recipe: Recipe, path: string, f: (feature: Feature) => Feature): Recipe {
  if (!findFeature(recipe, path)) fail(TREE_TEXTS.noPart(path));
  const parent = parentOf(path);
  const id = leafId(path);
  return updateList(recipe, parent, (list) => list.map((x) => (x.id === id ? f(x) : x)));
}

/** A nested field set by keys and indices, copying every object and list on the way; undefined removes it. */
export function setAt(value: unknown, keyPath: readonly (string | number)[], newValue: unknown): unknown {
  if (keyPath.length === 0) return newValue;
  const [key, ...rest] = keyPath;
  if (typeof key === "number") {
    const list = Array.isArray(value) ? [...value] : [];
    list[key] = setAt(list[key], rest, newValue);
    return list;
  }
  const obj: Record<string, unknown> =
    value !== null && typeof value === "object" && !Array.isArray(value)
      ? { ...(value as Record<string, unknown>) }
      : {};
  const next = setAt(obj[key!], rest, newValue);
  if (next === undefined && rest.length === 0) delete obj[key!];
  else obj[key!] = next;
  return obj;
}

// ---------------------------------------------------------------------------------------------
// Names and ids

/** The first free id made from `base`, which is added to `taken`. */
export function newId(taken: Set<string>, base: string, start = 1): string {
  let stem = base
    .toLowerCase()
    .replace(/[^a-z0-9_]+/g, "_")
    .replace(/\d+$/, "")
    .replace(/^_+|_+$/g, "");
  if (!/^[a-z]/.test(stem)) stem = stem ? `part_${stem}` : "part";
  stem = stem.slice(0, 34);
  for (let n = start; ; n++) {
    const id = `${stem}${n}`;
    if (!taken.has(id)) {
      taken.add(id);
      return id;
    }
  }
}

/** Every feature id at any depth. */
export function allIds(recipe: Recipe): Set<string> {
  return new Set(listFeatures(recipe).map((l) => l.feature.id));
}

/** Every display name in the recipe. */
export function allNames(recipe: Recipe): Set<string> {
  return new Set(listFeatures(recipe).map((l) => featureName(l.feature)));
}

function firstCodePoints(text: string, n: number): string {
  return [...text].slice(0, n).join("");
}

/** The first free name made from `name`, which is added to `taken`. */
export function newName(recipe: Recipe, name: string, taken: Set<string> = allNames(recipe)): string {
  let stem = firstCodePoints(name.replace(/\s+\d+$/, "").trim(), 56).trim();
  if (!stem) stem = "Part";
  for (let n = 1; ; n++) {
    const candidate = n === 1 ? stem : `${stem} ${n}`;
    if (!taken.has(candidate)) {
      taken.add(candidate);
      return candidate;
    }
  }
}

/** The shape fields a default name reads (beside the op and the kind): whoever compares names
 * without making them (the parts list's rows) compares these. */
export const NAME_SHAPE_FIELDS = ["sides", "helix", "internal"] as const;

function fallbackName(feature: Feature): string {
  if (OP_NAMES[feature.op]) return OP_NAMES[feature.op]!;
  const shape = feature.shape;
  if (!shape) return "Part";
  if (shape.kind === "polygon" && typeof shape.sides === "number" && POLYGON_NAMES[shape.sides])
    return POLYGON_NAMES[shape.sides]!;
  if (shape.kind === "gear" && shape.helix !== undefined && shape.helix !== 0) {
    const helix = scalarValue(shape.helix, {});
    if (helix === null || helix !== 0) return "Helical gear";
  }
  if (shape.kind === "thread" && shape.internal === true) return "Thread hole";
  return KIND_NAMES[shape.kind] ?? "Shape";
}

/** The shape kind as the parts list and the inspector name it. */
export function kindName(kind: string | undefined): string {
  return (kind && KIND_NAMES[kind]) || "Shape";
}

/** A name made from an id ("roundBox02" is "Round box 2"), or the fallback. */
export function nameFromId(id: string, fallback: string): string {
  const digits = /\d+$/.exec(id)?.[0] ?? "";
  const words = id
    .slice(0, id.length - digits.length)
    .replace(/_/g, " ")
    .replace(/([a-z0-9])([A-Z])/g, "$1 $2")
    .replace(/\s+/g, " ")
    .trim()
    .toLowerCase();
  const letters = words.replace(/[^a-z]/g, "").length;
  const stem = letters < 3 || PLACEHOLDER_WORDS.has(words) ? fallback : words[0]!.toUpperCase() + words.slice(1);
  if (!digits) return stem;
  const number = digits.replace(/^0+(?=\d)/, "");
  return `${stem} ${number}`;
}

/** The name a part is shown by. */
export function featureName(feature: Feature): string {
  const name = typeof feature.name === "string" ? feature.name.trim() : "";
  return name || nameFromId(feature.id, fallbackName(feature));
}

// ---------------------------------------------------------------------------------------------
// Structure rules

/** Features in the list, counting those inside groups. */
export function countAll(list: readonly Feature[]): number {
  let n = 0;
  for (const f of list) n += 1 + countAll(partsOf(f) ?? []);
  return n;
}

function listProblem(list: Feature[], depth: number, group: Feature | null): string | null {
  if (depth >= 3) return TREE_TEXTS.nesting;
  for (const f of list) {
    const parts = partsOf(f);
    if (!parts) continue;
    if (parts.length === 0) return TREE_TEXTS.groupEmpty(featureName(f));
    if (parts.every((p) => p.hidden === true)) return TREE_TEXTS.groupHidden(featureName(f));
    const problem = listProblem(parts, depth + 1, f);
    if (problem) return problem;
  }
  const first = list.find((f) => f.hidden !== true && f.object !== true);
  if (first && first.op !== "add")
    return group ? TREE_TEXTS.firstInGroup(featureName(group)) : TREE_TEXTS.firstAtTop(featureName(first));
  return null;
}

/** The first structure rule the recipe breaks, or null. */
export function structureProblem(recipe: Recipe): string | null {
  const features = recipe.features ?? [];
  if (countAll(features) > MAX_PARTS) return TREE_TEXTS.tooManyInGroups;
  return listProblem(features, 0, null);
}

export function requireStructure(recipe: Recipe): Recipe {
  const problem = structureProblem(recipe);
  if (problem) fail(problem);
  return recipe;
}

// ---------------------------------------------------------------------------------------------
// Operations

export interface TreeResult {
  recipe: Recipe;
  select?: string[];
}

function without<T extends object>(value: T, ...keys: string[]): T {
  const out = { ...value } as Record<string, unknown>;
  for (const key of keys) delete out[key];
  return out as T;
}

export function renamePart(recipe: Recipe, path: string, name: string): Recipe {
  const clean = name.trim().replace(/\s+/g, " ");
  if (codePoints(clean) > MAX_NAME) fail(TREE_TEXTS.nameLength);
  return updateFeature(recipe, path, (f) => (!clean || clean === f.id ? without(f, "name") : { ...f, name: clean }));
}

function setFlag(recipe: Recipe, paths: readonly string[], key: "hidden" | "locked", on: boolean): Recipe {
  let next = recipe;
  for (const path of paths) next = updateFeature(next, path, (f) => (on ? { ...f, [key]: true } : without(f, key)));
  return key === "hidden" ? requireStructure(next) : next;
}

export const setHidden = (recipe: Recipe, paths: readonly string[], hidden: boolean) =>
  setFlag(recipe, paths, "hidden", hidden);
export const setLocked = (recipe: Recipe, paths: readonly string[], locked: boolean) =>
  setFlag(recipe, paths, "locked", locked);

export function setSeparateObject(recipe: Recipe, path: string | null, on: boolean): Recipe {
  const feature = path === null ? undefined : findFeature(recipe, path);
  if (on) {
    if (!feature || path === null) fail(TREE_TEXTS.selectPart);
    if (parentOf(path) !== null) fail(TREE_TEXTS.objectTop);
    if (feature.op !== "add") fail(TREE_TEXTS.objectSolid);
  }
  if (path === null || !feature) fail(TREE_TEXTS.selectPart);
  return requireStructure(updateFeature(recipe, path, (f) => (on ? { ...f, object: true } : without(f, "object"))));
}

/** The paint colour used when none is chosen: the second palette colour, else the first. */
export function defaultPaintColor(recipe: Recipe): string {
  const palette = effectivePalette(recipe);
  return (palette[1] ?? palette[0]!).id;
}

export type Operation = "add" | "cut" | "intersect" | "paint";

export function setOperation(recipe: Recipe, paths: readonly string[], op: Operation): Recipe {
  let next = recipe;
  for (const path of paths) {
    next = updateFeature(next, path, (f) => {
      if (f.op === "blend" || f.op === op) return f;
      let out: Feature = { ...f, op };
      if (op === "cut" || op === "intersect") out = without(out, "color");
      if (op === "paint" && out.color === undefined) out.color = defaultPaintColor(recipe);
      if (op !== "add") out = without(out, "object");
      return out;
    });
  }
  return requireStructure(next);
}

export function setColor(recipe: Recipe, paths: readonly string[], color: string | null): Recipe {
  if (color !== null && !effectivePalette(recipe).some((f) => f.id === color)) fail(TREE_TEXTS.colorMissing);
  let next = recipe;
  for (const path of paths) {
    next = updateFeature(next, path, (f) => {
      if (f.op !== "add" && f.op !== "paint" && f.op !== "blend") return f;
      if (color === null) return f.op === "paint" ? f : without(f, "color");
      return { ...f, color };
    });
  }
  return next;
}

export function deleteParts(recipe: Recipe, paths: readonly string[]): TreeResult {
  let next = recipe;
  for (const chosen of topmostPaths(recipe, paths).reverse()) {
    let path = chosen;
    for (let parent = parentOf(path); parent !== null; parent = parentOf(path)) {
      if ((groupList(next, parent) ?? []).length !== 1) break;
      path = parent;
    }
    const id = leafId(path);
    next = updateList(next, parentOf(path), (list) => list.filter((f) => f.id !== id));
  }
  return { recipe: requireStructure(next), select: [] };
}

function reIdDeep(feature: Feature, taken: Set<string>, names: Set<string>, recipe: Recipe): Feature {
  const copy: Feature = { ...feature, id: newId(taken, feature.id, 2) };
  if (typeof feature.name === "string" && feature.name.trim()) copy.name = newName(recipe, feature.name, names);
  return copy;
}

export function duplicateParts(recipe: Recipe, paths: readonly string[]): TreeResult {
  const taken = allIds(recipe);
  const names = allNames(recipe);
  const chosen = topmostPaths(recipe, paths);
  if (countAll(recipe.features ?? []) + chosen.reduce((n, p) => n + countAll([findFeature(recipe, p)!]), 0) > MAX_PARTS)
    fail(TREE_TEXTS.tooMany);
  let next = recipe;
  const select: string[] = [];
  for (const path of chosen) {
    const original = findFeature(recipe, path)!;
    const copy = reIdDeep(structuredClone(original), taken, names, recipe);
    const parent = parentOf(path);
    next = updateList(next, parent, (list) => {
      const at = list.findIndex((f) => f.id === original.id);
      return [...list.slice(0, at + 1), copy, ...list.slice(at + 1)];
    });
    select.push(parent === null ? copy.id : `${parent}/${copy.id}`);
  }
  return { recipe: requireStructure(next), select };
}

export function reorderPart(recipe: Recipe, path: string, position: number): TreeResult {
  const feature = findFeature(recipe, path);
  if (!feature) fail(TREE_TEXTS.noPart(path));
  const next = updateList(recipe, parentOf(path), (list) => {
    const rest = list.filter((f) => f.id !== feature.id);
    const at = Math.max(0, Math.min(rest.length, Math.round(position)));
    return [...rest.slice(0, at), feature, ...rest.slice(at)];
  });
  return { recipe: requireStructure(next), select: [path] };
}

/** How many groups deep a feature reaches: 0 for a part, 1 for a group of parts, and so on. */
export function nestingOf(feature: Feature): number {
  const parts = partsOf(feature);
  return parts ? 1 + Math.max(0, ...parts.map(nestingOf)) : 0;
}

export function groupSelection(recipe: Recipe, paths: readonly string[]): TreeResult {
  const chosen = topmostPaths(recipe, paths);
  if (chosen.length === 0) fail(TREE_TEXTS.selectToGroup);
  const parent = parentOf(chosen[0]!);
  if (chosen.some((p) => parentOf(p) !== parent)) fail(TREE_TEXTS.sameGroup);
  const list = groupList(recipe, parent)!;
  const ids = new Set(chosen.map(leafId));
  const members = list.filter((f) => ids.has(f.id));
  if (members.some((f) => f.object === true)) fail(TREE_TEXTS.objectInGroup);
  if (!members.some((f) => f.op === "add")) fail(TREE_TEXTS.groupNeedsSolid);
  const depth = parent === null ? 0 : pathDepth(parent) + 1;
  if (depth + 1 + Math.max(0, ...members.map(nestingOf)) >= 3) fail(TREE_TEXTS.nesting);

  const lead = members.find((f) => f.op === "add" && f.hidden !== true) ?? members.find((f) => f.op === "add")!;
  let parts = [lead, ...members.filter((f) => f !== lead)];
  const allHidden = parts.every((f) => f.hidden === true);
  if (allHidden) parts = parts.map((f) => without(f, "hidden"));
  const group: Feature = {
    id: newId(allIds(recipe), "group"),
    name: newName(recipe, "Group"),
    op: "add",
    ...(allHidden ? { hidden: true } : {}),
    shape: { kind: "group", features: parts },
  };
  const next = updateList(recipe, parent, (items) => {
    const out: Feature[] = [];
    for (const f of items) {
      if (f === members[0]) out.push(group);
      else if (!ids.has(f.id)) out.push(f);
    }
    return out;
  });
  return { recipe: requireStructure(next), select: [parent === null ? group.id : `${parent}/${group.id}`] };
}

function nonZero(value: unknown): boolean {
  if (value === undefined) return false;
  if (Array.isArray(value)) return value.some(nonZero);
  return !(value === 0 || (typeof value === "string" && value.trim() === "0"));
}

function notOne(value: unknown): boolean {
  if (value === undefined) return false;
  if (Array.isArray(value)) return value.some(notOne);
  return value !== 1;
}

function moveScalar(part: Scalar | undefined, by: Scalar | undefined): Scalar {
  return addScalars(part ?? 0, by ?? 0);
}

export function ungroup(recipe: Recipe, path: string): TreeResult {
  const group = findFeature(recipe, path);
  const parts = partsOf(group);
  if (!group || !parts) fail(TREE_TEXTS.selectGroup);
  const name = featureName(group);
  if (group.op !== "add") {
    const what = group.op === "paint" ? "paint shape" : group.op === "intersect" ? "intersecting shape" : "hole";
    fail(TREE_TEXTS.groupWorksAs(name, what));
  }
  if (group.object === true) fail(TREE_TEXTS.groupIsObject(name));
  if (nonZero(group.rotate) || notOne(group.scale)) fail(TREE_TEXTS.groupTransformed(name));
  if ((Array.isArray(group.mirror) && group.mirror.length > 0) || group.mirrorX === true || group.pattern !== undefined)
    fail(TREE_TEXTS.groupRepeated(name));
  if (parts.some((p) => p.op === "blend")) fail(TREE_TEXTS.groupBlends(name));
  if (parts.some((p) => p.op === "intersect")) fail(TREE_TEXTS.groupIntersects(name));
  const at = (Array.isArray(group.at) ? group.at : [0, 0, 0]) as Scalar[];
  const movedX = nonZero(at[0]);
  const movedY = nonZero(at[1]);
  for (const p of parts) {
    const mirror: unknown[] = Array.isArray(p.mirror) ? p.mirror : [];
    const mx = mirror.includes("x") || p.mirrorX === true;
    if ((mx && movedX) || (mirror.includes("y") && movedY)) fail(TREE_TEXTS.partMirrored(featureName(p), name));
  }

  const parent = parentOf(path);
  const siblings = groupList(recipe, parent)!;
  const taken = allIds(recipe);
  const siblingIds = new Set(siblings.filter((f) => f.id !== group.id).map((f) => f.id));
  const moved = nonZero(at);
  const released = parts.map((p) => {
    let out: Feature = { ...p };
    if (siblingIds.has(out.id)) out.id = newId(taken, out.id, 2);
    siblingIds.add(out.id);
    if (moved) {
      const own = (Array.isArray(p.at) ? p.at : [0, 0, 0]) as Scalar[];
      out.at = [0, 1, 2].map((i) => moveScalar(own[i], at[i]));
      const pattern = p.pattern as Record<string, unknown> | undefined;
      if (pattern && pattern.kind === "polar") {
        const center = (Array.isArray(pattern.center) ? pattern.center : [0, 0]) as Scalar[];
        out.pattern = { ...pattern, center: [moveScalar(center[0], at[0]), moveScalar(center[1], at[1])] };
      }
    }
    if (group.color !== undefined && (out.op === "add" || out.op === "paint" || out.op === "blend"))
      out.color = group.color;
    if (group.hidden === true) out.hidden = true;
    if (group.locked === true) out.locked = true;
    if (Array.isArray(out.at) && !nonZero(out.at)) out = without(out, "at");
    return out;
  });
  const next = updateList(recipe, parent, (list) => list.flatMap((f) => (f.id === group.id ? released : [f])));
  const prefix = parent === null ? "" : `${parent}/`;
  return { recipe: requireStructure(next), select: released.map((p) => prefix + p.id) };
}

export function addFeature(recipe: Recipe, feature: Feature): TreeResult {
  const taken = allIds(recipe);
  const added: Feature = { ...feature, id: newId(taken, feature.id || featureName(feature)) };
  if (typeof feature.name === "string" && feature.name.trim()) added.name = newName(recipe, feature.name);
  if (countAll(recipe.features ?? []) + countAll([added]) > MAX_PARTS) fail(TREE_TEXTS.tooMany);
  const next = { ...recipe, features: [...(recipe.features ?? []), added] };
  return { recipe: requireStructure(next), select: [added.id] };
}

/** The design's title as the rename writes it; throws the title sentence. */
export function designTitle(title: string): string {
  const clean = title.trim().replace(/\s+/g, " ");
  const n = codePoints(clean);
  if (n < 1 || n > 90) fail(TREE_TEXTS.title);
  return clean;
}

export function renameDesign(recipe: Recipe, title: string): Recipe {
  return { ...recipe, title: designTitle(title) };
}
