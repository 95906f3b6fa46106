// My shapes: groups the user saved, kept in local storage under `my-shapes` and shared by every
// open view; saving a group (patterns wrapped, expressions made values), and adding one to a
// design with its colours mapped into the palette.
import { useEffect, useState } from "react";
import { checkRecipe, dimensionValues } from "../recipe/check";
import { scalarValue, type DimensionValues } from "../recipe/expression";
import { featureMeshes, meshBounds } from "../recipe/mesh";
import { addLabel, type LibraryItem } from "../recipe/library-items";
import { allIds, featureName, findFeature, newId } from "../recipe/tree";
import { effectivePalette, TEXT_KEYS, type Feature, type Filament, type Recipe } from "../recipe/types";

export const MY_SHAPES_KEY = "my-shapes";
export const MAX_MY_SHAPES = 60;

export const MY_SHAPES_TEXTS = {
  save: "Save as my shape",
  saveTip: "keep this group in the Shapes panel, under My shapes, to add it to any model",
  gone: "That part is no longer in the model.",
  notGroup: "Only groups can be saved as shapes: select parts and group them first (Ctrl+G).",
  paints: (name: string) => `“${name}” paints other parts: save groups that are solids or holes.`,
  trims: (name: string) => `“${name}” trims other parts: save groups that are solids or holes.`,
  mesh: (part: string) =>
    `“${part}” is an imported model, which stays with this model: groups with one can't be saved as shapes yet.`,
  svg: (part: string) =>
    `“${part}” is an SVG drawing, which stays with this model: groups with one can't be saved as shapes yet.`,
  invisible: (name: string) => `“${name}” has no visible parts to save.`,
  full: "You have 60 saved shapes: remove one in the Shapes panel to save another.",
  storeFailed: "Your shapes couldn’t be stored on this computer: remove a few and try again.",
  saved: (name: string) => `Saved “${name}” to My shapes.`,
  removed: (name: string) => `Removed “${name}” from My shapes.`,
  remove: (name: string) => `Remove “${name}” from My shapes`,
  hint: (n: number) => `Your shape: ${n} part${n === 1 ? "" : "s"}`,
} as const;

export interface MyShape {
  id: string;
  name: string;
  feature: Feature;
  palette: Filament[];
  size: [number, number, number];
  saved: number;
}

type Storage2 = Pick<Storage, "getItem" | "setItem">;

const isObject = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === "object" && !Array.isArray(v);

/** The stored shapes; unreadable entries are skipped, an unreadable list reads as none. */
export function readMyShapes(storage: Pick<Storage, "getItem"> | null): MyShape[] {
  let list: unknown;
  try {
    list = JSON.parse(storage?.getItem(MY_SHAPES_KEY) ?? "[]");
  } catch {
    return [];
  }
  if (!Array.isArray(list)) return [];
  return list
    .filter(
      (e): e is MyShape =>
        isObject(e) &&
        typeof e.id === "string" &&
        typeof e.name === "string" &&
        isObject(e.feature) &&
        isObject(e.feature.shape) &&
        e.feature.shape.kind === "group" &&
        Array.isArray(e.palette) &&
        Array.isArray(e.size),
    )
    .slice(0, MAX_MY_SHAPES);
}

// One copy for every view of the page, kept in step with other windows through storage events.
const listeners = new Set<() => void>();
let shared: MyShape[] | null = null;

function load(storage: Pick<Storage, "getItem"> | null): MyShape[] {
  shared ??= readMyShapes(storage);
  return shared;
}

function store(storage: Storage2 | null, list: MyShape[]): boolean {
  try {
    storage?.setItem(MY_SHAPES_KEY, JSON.stringify(list));
  } catch {
    return false;
  }
  shared = list;
  for (const l of listeners) l();
  return true;
}

const countParts = (f: Feature): number =>
  f.shape?.kind === "group" ? (f.shape.features ?? []).reduce((n, c) => n + countParts(c), 0) : 1;

/** The saved shape as a library item (id `mine-{id}`, category `mine`). */
export function myShapeItem(shape: MyShape): LibraryItem {
  return {
    id: `mine-${shape.id}`,
    name: shape.name,
    category: "mine",
    hint: MY_SHAPES_TEXTS.hint(countParts(shape.feature)),
    keywords: "my mine saved own custom group",
    base:
      shape.name
        .toLowerCase()
        .replace(/[^a-z0-9]+/g, "_")
        .replace(/^_+|_+$/g, "") || "shape",
    hole: shape.feature.op === "cut",
    bed: false,
    sink: 0,
    dimensions: [],
    variants: [],
    variant: null,
    label: () => addLabel(shape.name),
    make: ({ recipe, name }) => {
      const { feature, palette } = mapShapeColors(shape, recipe);
      return { features: [{ ...feature, name }], ...(palette.length ? { palette } : {}) };
    },
  };
}

/** The shape's colours mapped into the design's palette, and the colours to add. */
export function mapShapeColors(shape: MyShape, recipe: Recipe): { feature: Feature; palette: Filament[] } {
  const current = effectivePalette(recipe);
  const added: Filament[] = [];
  const map = new Map<string, string | null>();
  const same = (a: string, b: string) => a.toUpperCase() === b.toUpperCase();
  for (const f of shape.palette) {
    const own = current.find((c) => c.id === f.id && same(c.color, f.color));
    const hex = own ?? current.find((c) => same(c.color, f.color)) ?? added.find((c) => same(c.color, f.color));
    if (hex) map.set(f.id, hex.id);
    else if (current.length + added.length < 32) {
      const taken = new Set([...current, ...added].map((c) => c.id));
      const id = taken.has(f.id) ? newId(taken, f.name || f.id, 2) : f.id;
      added.push({ ...f, id });
      map.set(f.id, id);
    } else map.set(f.id, null);
  }
  const first = current[0]!.id;
  const rewrite = (f: Feature): Feature => {
    const out: Feature = { ...f };
    if (typeof f.color === "string") {
      const to = map.get(f.color);
      if (to) out.color = to;
      else if (f.op === "paint") out.color = first;
      else delete out.color;
    }
    if (f.shape?.kind === "group") out.shape = { ...f.shape, features: (f.shape.features ?? []).map(rewrite) };
    return out;
  };
  return { feature: rewrite(structuredClone(shape.feature)), palette: added };
}

// ---- saving a group ---------------------------------------------------------------------------

function valuesOnly(value: unknown, key: string | null, values: DimensionValues): unknown {
  if (typeof value === "string" && (key === null || !TEXT_KEYS.has(key))) return scalarValue(value, values) ?? value;
  if (Array.isArray(value))
    return key === "mirror" || key === "paint" ? value : value.map((v) => valuesOnly(v, key, values));
  if (isObject(value)) {
    if (typeof value.param === "string") return scalarValue(value, values) ?? value;
    return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, valuesOnly(v, k, values)]));
  }
  return value;
}

function plain(feature: Feature): Feature {
  const out = { ...feature };
  delete out.hidden;
  delete out.locked;
  delete out.object;
  if (out.shape?.kind === "group") out.shape = { ...out.shape, features: (out.shape.features ?? []).map(plain) };
  return out;
}

/** Why the part cannot be saved, or null. */
export function saveProblem(recipe: Recipe, path: string, count: number): string | null {
  const f = findFeature(recipe, path);
  if (!f) return MY_SHAPES_TEXTS.gone;
  if (f.shape?.kind !== "group") return MY_SHAPES_TEXTS.notGroup;
  if (f.op === "paint") return MY_SHAPES_TEXTS.paints(featureName(f));
  if (f.op === "intersect") return MY_SHAPES_TEXTS.trims(featureName(f));
  const stack = [...(f.shape.features ?? [])];
  while (stack.length) {
    const c = stack.pop()!;
    if (c.shape?.kind === "mesh") return MY_SHAPES_TEXTS.mesh(featureName(c));
    if (c.shape?.kind === "profile") return MY_SHAPES_TEXTS.svg(featureName(c));
    if (c.shape?.kind === "group") stack.push(...(c.shape.features ?? []));
  }
  if ((f.shape.features ?? []).every((c) => c.hidden === true)) return MY_SHAPES_TEXTS.invisible(featureName(f));
  if (count >= MAX_MY_SHAPES) return MY_SHAPES_TEXTS.full;
  return null;
}

const r3 = (n: number) => {
  const v = Math.round(n * 1000) / 1000;
  return v === 0 ? 0 : v;
};
const base36 = (n: number) => n.toString(36);

function randomId(): string {
  const bytes = new Uint8Array(4);
  crypto.getRandomValues(bytes);
  return base36(Date.now()) + [...bytes].map((b) => base36(b % 36)).join("");
}

/** The group as a saved shape, or the sentence refusing it. */
export function shapeFromGroup(
  recipe: Recipe,
  path: string,
  existing: readonly MyShape[],
  now = Date.now(),
  id = randomId(),
): MyShape | string {
  const problem = saveProblem(recipe, path, existing.length);
  if (problem) return problem;
  const values = dimensionValues(recipe);
  const group = findFeature(recipe, path)!;
  let feature = plain(valuesOnly(structuredClone(group), null, values) as Feature);
  feature = { ...feature, name: featureName(group) };
  const b = meshBounds(featureMeshes([{ ...feature, at: [0, 0, 0] }], {}, effectivePalette(recipe)[0]!.id));
  const min = b?.min ?? [0, 0, 0];
  const max = b?.max ?? [0, 0, 0];
  const origin = [(min[0]! + max[0]!) / 2, (min[1]! + max[1]!) / 2, feature.op === "cut" ? max[2]! - 1 : min[2]!];
  // The saved group sits with its middle at the origin and its bottom on it (a hole's top 1 mm above).
  const own = origin.map((v) => r3(-v));
  if (feature.pattern !== undefined || feature.mirror !== undefined || feature.mirrorX === true) {
    const taken = allIds(recipe);
    const inner: Feature = { ...feature, id: newId(taken, feature.id, 2), op: "add", at: own };
    delete inner.color;
    delete inner.name;
    feature = {
      id: feature.id,
      name: feature.name,
      op: feature.op,
      ...(feature.color !== undefined ? { color: feature.color } : {}),
      at: [0, 0, 0],
      shape: { kind: "group", features: [inner] },
    };
  } else feature = { ...feature, at: own };
  const used = new Set<string>();
  const collect = (f: Feature) => {
    if (typeof f.color === "string") used.add(f.color);
    if (f.shape?.kind === "group") (f.shape.features ?? []).forEach(collect);
  };
  collect(feature);
  const palette = effectivePalette(recipe).filter((f) => used.has(f.id));
  const problem2 = checkRecipe({
    version: 3,
    title: "My shape",
    palette: palette.length ? palette : [effectivePalette(recipe)[0]!],
    features: [{ ...feature, op: "add" }],
  });
  if (problem2) return problem2;
  const stem =
    featureName(group)
      .replace(/\s*\d+$/, "")
      .trim() || "Shape";
  const taken = new Set(existing.map((s) => s.name.toLowerCase()));
  let name = stem.slice(0, 60);
  for (let n = 2; taken.has(name.toLowerCase()); n++) name = `${stem.slice(0, 56)} ${n}`;
  const size = [0, 1, 2].map((k) => Math.round((max[k]! - min[k]!) * 100) / 100) as [number, number, number];
  return { id, name, feature, palette, size, saved: now };
}

// ---- the shared list ---------------------------------------------------------------------------

export function useMyShapes(storage: Storage2 | null) {
  const [list, setList] = useState(() => load(storage));
  useEffect(() => {
    const update = () => setList(load(storage));
    listeners.add(update);
    const other = (e: StorageEvent) => {
      if (e.key !== MY_SHAPES_KEY) return;
      shared = readMyShapes(storage);
      for (const l of listeners) l();
    };
    window.addEventListener("storage", other);
    return () => {
      listeners.delete(update);
      window.removeEventListener("storage", other);
    };
  }, [storage]);
  return {
    list,
    items: list.map(myShapeItem),
    remove: (itemId: string) => removeMyShape(storage, itemId.replace(/^mine-/, "")),
  };
}

export function addMyShape(storage: Storage2 | null, shape: MyShape): boolean {
  return store(storage, [...load(storage), shape]);
}

/** Removes a shape; the answer puts it back at its former place. */
export function removeMyShape(storage: Storage2 | null, id: string): (() => void) | null {
  const list = load(storage);
  const at = list.findIndex((s) => s.id === id);
  if (at < 0) return null;
  const gone = list[at]!;
  if (
    !store(
      storage,
      list.filter((s) => s.id !== id),
    )
  )
    return null;
  return () => {
    const now = load(storage);
    store(storage, [...now.slice(0, at), gone, ...now.slice(at)]);
  };
}

/** Forgets the shared copy (tests start from storage again). */
export function resetMyShapes() {
  shared = null;
}

export interface SaveDeps {
  storage: Storage2 | null;
  toasts: {
    toast(options: { kind?: "success" | "error"; text: string; action?: { label: string; run: () => void } }): unknown;
  };
  /** Opens the Shapes tab on My shapes, with the search cleared. */
  show: () => void;
}

/** Saves the group as a shape, with the toast that says so; the refusal otherwise. */
export function saveGroupAsMyShape(recipe: Recipe, path: string, deps: SaveDeps): string | null {
  const shape = shapeFromGroup(recipe, path, load(deps.storage));
  if (typeof shape === "string") return shape;
  if (!addMyShape(deps.storage, shape)) return MY_SHAPES_TEXTS.storeFailed;
  deps.toasts.toast({
    kind: "success",
    text: MY_SHAPES_TEXTS.saved(shape.name),
    action: { label: "Show", run: deps.show },
  });
  return null;
}
