// Palette and dimension edits: pure recipe functions with user sentences, like the tree edits.
// The palette is edited as the effective palette (a recipe without one has the default
// filament), so the first edit of a fresh design writes that entry out.
import { codePoints } from "./check";
import { expressionNames, formatNumber, isParamRef } from "./expression";
import { featureName, listFeatures, newId, findFeature, setColor, type ListedFeature } from "./tree";
import {
  effectivePalette,
  isLiteralList,
  TEXT_KEYS,
  type Feature,
  type Filament,
  type Parameter,
  type Recipe,
} from "./types";

/** Every sentence of the palette and dimension edits. */
export const PALETTE_TEXTS = {
  paletteFull: "A palette holds at most 32 colors.",
  colorName: "A color needs a name of 1 to 40 characters.",
  colorHex: "Colors are written #RRGGBB.",
  colorGone: "That color is no longer in the palette.",
  lastColor: "A model needs at least one color.",
  usedBy: (names: string, many: boolean) => `Used by ${names}. Recolor ${many ? "them" : "it"} first.`,
  notInPalette: "That color is not in the palette.",
  order: "The new order must list every color once.",
  partGone: "That part is no longer in the model.",
  holeColor: (name: string) => `“${name}” is a hole: holes take no color, they remove material of every color.`,
  intersectColor: (name: string) =>
    `“${name}” is an intersection: it takes no color, it trims material of every color.`,
  groupColors: (group: string) => `The group “${group}” colors everything inside it.`,
  dimensionGone: "That dimension no longer exists.",
  dimensionRange: (label: string, min: number, max: number) =>
    `${label} must be between ${formatNumber(min, 6)} and ${formatNumber(max, 6)}.`,
  dimensionLabel: "A dimension needs a name of 1 to 60 characters.",
  dimensionNumbers: "Use numbers between −10,000 and 10,000.",
  dimensionMinMax: "The minimum must be less than the maximum.",
  dimensionValue: "The value must be between the minimum and the maximum.",
  dimensionStep: "The step must be more than 0.",
  tooManyDimensions: "A model can have at most 60 dimensions.",
  dimensionUsed: (names: string) => `Used by ${names}. Replace it there first.`,
} as const;

function fail(sentence: string): never {
  throw new Error(sentence);
}

/** Names in a sentence: “a”; “a” and “b”; “a”, “b” and “c”; “a”, “b” and 3 more. */
export function nameList(names: readonly string[]): string {
  const q = (n: string) => `“${n}”`;
  if (names.length <= 1) return names.map(q).join("");
  if (names.length === 2) return `${q(names[0]!)} and ${q(names[1]!)}`;
  if (names.length === 3) return `${q(names[0]!)}, ${q(names[1]!)} and ${q(names[2]!)}`;
  return `${q(names[0]!)}, ${q(names[1]!)} and ${names.length - 2} more`;
}

// ---------------------------------------------------------------------------------------------
// Colour uses

export interface ColorUse {
  path: string;
  feature: Feature;
  how: "own" | "paint" | "default";
}

const isGroupFeature = (f: Feature) => f.shape?.kind === "group";

/** True for a path inside a group that has a colour of its own. */
function insideColoredGroup(recipe: Recipe, listed: ListedFeature): boolean {
  return coloringGroup(recipe, listed.path) !== null;
}

/** The nearest enclosing group of a path that has a colour. */
export function coloringGroup(recipe: Recipe, path: string): string | null {
  const ids = path.split("/");
  for (let n = ids.length - 1; n >= 1; n--) {
    const groupPath = ids.slice(0, n).join("/");
    if (findFeature(recipe, groupPath)?.color !== undefined) return groupPath;
  }
  return null;
}

function isDefaultUser(recipe: Recipe, listed: ListedFeature): boolean {
  const f = listed.feature;
  return f.op === "add" && f.color === undefined && !isGroupFeature(f) && !insideColoredGroup(recipe, listed);
}

export function colorUses(recipe: Recipe, id: string): ColorUse[] {
  const first = effectivePalette(recipe)[0]!.id;
  const out: ColorUse[] = [];
  for (const listed of listFeatures(recipe)) {
    const f = listed.feature;
    if (f.color === id) out.push({ path: listed.path, feature: f, how: "own" });
    else if (f.shape?.kind === "mesh" && Array.isArray(f.shape.paint) && f.shape.paint.includes(id))
      out.push({ path: listed.path, feature: f, how: "paint" });
    else if (id === first && isDefaultUser(recipe, listed)) out.push({ path: listed.path, feature: f, how: "default" });
  }
  return out;
}

export function colorUserNames(recipe: Recipe, id: string): string[] {
  return [...new Set(colorUses(recipe, id).map((u) => featureName(u.feature)))];
}

/** The colours a part shows. */
export function shownColors(recipe: Recipe, path: string): string[] {
  const feature = findFeature(recipe, path);
  if (!feature) return [];
  const group = coloringGroup(recipe, path);
  const out: string[] = [];
  if (group !== null && feature.op !== "cut" && feature.op !== "intersect")
    out.push(findFeature(recipe, group)!.color!);
  else if (feature.op === "cut" || feature.op === "intersect") return [];
  else if (isGroupFeature(feature)) {
    if (feature.color !== undefined) out.push(feature.color);
    else for (const part of feature.shape!.features ?? []) out.push(...shownColors(recipe, `${path}/${part.id}`));
  } else {
    if (feature.color !== undefined) out.push(feature.color);
    else if (feature.op === "add") out.push(effectivePalette(recipe)[0]!.id);
    if (feature.shape?.kind === "mesh" && Array.isArray(feature.shape.paint))
      out.push(...(feature.shape.paint as string[]));
  }
  return [...new Set(out)];
}

// ---------------------------------------------------------------------------------------------
// Palette entries

export interface ColorFields {
  name?: string;
  color?: string;
  material?: string;
}

function normalizeEntry(id: string, fields: ColorFields): Filament {
  const name = (fields.name ?? "").trim();
  const n = codePoints(name);
  if (n < 1 || n > 40) fail(PALETTE_TEXTS.colorName);
  if (typeof fields.color !== "string" || !/^#[0-9A-Fa-f]{6}$/.test(fields.color)) fail(PALETTE_TEXTS.colorHex);
  const entry: Filament = { id, name, color: fields.color.toUpperCase() };
  const material = [...(fields.material ?? "").trim()].slice(0, 20).join("").trim();
  if (material) entry.material = material;
  return entry;
}

const withPalette = (recipe: Recipe, palette: Filament[]): Recipe => ({ ...recipe, palette });

export function addColor(recipe: Recipe, fields: ColorFields): { recipe: Recipe; id: string } {
  const palette = effectivePalette(recipe);
  if (palette.length >= 32) fail(PALETTE_TEXTS.paletteFull);
  const id = newId(new Set(palette.map((f) => f.id)), fields.name?.trim() || "color");
  return { recipe: withPalette(recipe, [...palette, normalizeEntry(id, fields)]), id };
}

export function updateColor(recipe: Recipe, id: string, fields: ColorFields): Recipe {
  const palette = effectivePalette(recipe);
  const old = palette.find((f) => f.id === id);
  if (!old) fail(PALETTE_TEXTS.colorGone);
  const merged = { ...old, ...fields };
  const entry = normalizeEntry(id, merged);
  return withPalette(
    recipe,
    palette.map((f) => (f.id === id ? entry : f)),
  );
}

export function removeColorProblem(recipe: Recipe, id: string): string | null {
  const palette = effectivePalette(recipe);
  if (palette.length <= 1) return PALETTE_TEXTS.lastColor;
  const names = colorUserNames(recipe, id);
  if (names.length) return PALETTE_TEXTS.usedBy(nameList(names), names.length > 1);
  return null;
}

export function removeColor(recipe: Recipe, id: string): Recipe {
  const problem = removeColorProblem(recipe, id);
  if (problem) fail(problem);
  return withPalette(
    recipe,
    effectivePalette(recipe).filter((f) => f.id !== id),
  );
}

/** Gives `to` to the users of `from` (only its default users with `defaultOnly`). */
export function recolorUses(recipe: Recipe, from: string, to: string, defaultOnly: boolean): Recipe {
  const isDefault = effectivePalette(recipe)[0]!.id === from;
  const walk = (list: Feature[], colored: boolean): Feature[] =>
    list.map((f) => {
      let out = f;
      if (!defaultOnly && f.color === from) out = { ...out, color: to };
      else if (isDefault && !colored && f.op === "add" && f.color === undefined && !isGroupFeature(f))
        out = { ...out, color: to };
      if (
        !defaultOnly &&
        out.shape?.kind === "mesh" &&
        Array.isArray(out.shape.paint) &&
        out.shape.paint.includes(from)
      )
        out = {
          ...out,
          shape: { ...out.shape, paint: (out.shape.paint as string[]).map((p) => (p === from ? to : p)) },
        };
      if (isGroupFeature(out))
        out = {
          ...out,
          shape: { ...out.shape!, features: walk(out.shape!.features ?? [], colored || out.color !== undefined) },
        };
      return out;
    });
  return { ...recipe, features: walk(recipe.features ?? [], false) };
}

export function replaceColor(recipe: Recipe, from: string, to: string): Recipe {
  if (!effectivePalette(recipe).some((f) => f.id === to)) fail(PALETTE_TEXTS.notInPalette);
  if (from === to) return recipe;
  return recolorUses(recipe, from, to, false);
}

export function deleteColor(recipe: Recipe, id: string, replacement: string | null): Recipe {
  return removeColor(replacement === null ? recipe : replaceColor(recipe, id, replacement), id);
}

export function reorderPalette(recipe: Recipe, ids: readonly string[]): Recipe {
  const palette = effectivePalette(recipe);
  const byId = new Map(palette.map((f) => [f.id, f]));
  if (ids.length !== palette.length || new Set(ids).size !== ids.length || ids.some((id) => !byId.has(id)))
    fail(PALETTE_TEXTS.order);
  const oldFirst = palette[0]!.id;
  // The parts that printed in the old default keep their look.
  const next = ids[0] !== oldFirst ? recolorUses(recipe, oldFirst, oldFirst, true) : recipe;
  return withPalette(
    next,
    ids.map((id) => byId.get(id)!),
  );
}

/** Ids of colours that print the same: equal colour and material, in groups of two or more. */
export function duplicateColors(recipe: Recipe): string[][] {
  const groups = new Map<string, string[]>();
  for (const f of effectivePalette(recipe)) {
    const key = `${f.color.toUpperCase()}|${(f.material ?? "").trim().toUpperCase()}`;
    groups.set(key, [...(groups.get(key) ?? []), f.id]);
  }
  return [...groups.values()].filter((g) => g.length >= 2);
}

export function mergeColors(recipe: Recipe, ids: readonly string[]): Recipe {
  let next = recipe;
  for (const id of ids.slice(1)) next = deleteColor(next, id, ids[0]!);
  return next;
}

export function unusedColors(recipe: Recipe): string[] {
  const palette = effectivePalette(recipe);
  const unused = palette.filter((f) => colorUses(recipe, f.id).length === 0).map((f) => f.id);
  return unused.length === palette.length ? unused.slice(1) : unused;
}

export function removeColors(recipe: Recipe, ids: readonly string[]): Recipe {
  let next = recipe;
  for (const id of ids) next = removeColor(next, id);
  return next;
}

// ---------------------------------------------------------------------------------------------
// The colour of new parts and of one part

interface ReportColors {
  colors?: { filament: string; volume: number }[];
}

/** The colour a new solid takes, or null for the default. */
export function defaultColorForNewPart(recipe: Recipe, report: unknown): string | null {
  const palette = effectivePalette(recipe);
  if (palette.length < 2) return null;
  const volumes = (report as ReportColors | null)?.colors;
  const byVolume = Array.isArray(volumes) && volumes.length > 0;
  let best: { id: string; score: number } | null = null;
  for (const f of palette) {
    const score = byVolume
      ? volumes.filter((v) => v.filament === f.id).reduce((sum, v) => sum + (Number(v.volume) || 0), 0)
      : colorUses(recipe, f.id).length;
    if (!best || score > best.score) best = { id: f.id, score };
  }
  if (!best || best.id === palette[0]!.id || best.score <= 0) return null;
  return best.id;
}

export function withDefaultColor(recipe: Recipe, feature: Feature, report: unknown): Feature {
  if (feature.op !== "add" || feature.color !== undefined || isGroupFeature(feature)) return feature;
  const color = defaultColorForNewPart(recipe, report);
  return color ? { ...feature, color } : feature;
}

export function partColorProblem(recipe: Recipe, path: string): string | null {
  const feature = findFeature(recipe, path);
  if (!feature) return PALETTE_TEXTS.partGone;
  if (feature.op === "cut") return PALETTE_TEXTS.holeColor(featureName(feature));
  if (feature.op === "intersect") return PALETTE_TEXTS.intersectColor(featureName(feature));
  const group = coloringGroup(recipe, path);
  if (group !== null) return PALETTE_TEXTS.groupColors(featureName(findFeature(recipe, group)!));
  return null;
}

export function colorPart(recipe: Recipe, path: string, id: string | null): Recipe {
  const problem = partColorProblem(recipe, path);
  if (problem) fail(problem);
  return setColor(recipe, [path], id);
}

export function repaintMesh(recipe: Recipe, path: string, from: string, to: string): Recipe {
  if (!effectivePalette(recipe).some((f) => f.id === to)) fail(PALETTE_TEXTS.notInPalette);
  const feature = findFeature(recipe, path);
  if (!feature) fail(PALETTE_TEXTS.partGone);
  const paint = Array.isArray(feature.shape?.paint) ? (feature.shape.paint as string[]) : [];
  return {
    ...recipe,
    features: listUpdate(recipe.features ?? [], path.split("/"), (f) => ({
      ...f,
      shape: { ...f.shape!, paint: paint.map((p) => (p === from ? to : p)) },
    })),
  };
}

function listUpdate(list: Feature[], ids: string[], f: (feature: Feature) => Feature): Feature[] {
  return list.map((x) => {
    if (x.id !== ids[0]) return x;
    if (ids.length === 1) return f(x);
    return { ...x, shape: { ...x.shape!, features: listUpdate(x.shape?.features ?? [], ids.slice(1), f) } };
  });
}

// ---------------------------------------------------------------------------------------------
// Dimensions

function namesIn(value: unknown, key: string, out: Set<string>) {
  if (typeof value === "string") {
    if (!TEXT_KEYS.has(key)) for (const n of expressionNames(value)) out.add(n);
  } else if (Array.isArray(value)) {
    if (!isLiteralList(key)) for (const v of value) namesIn(v, key, out);
  } else if (isParamRef(value)) out.add(value.param);
  else if (value !== null && typeof value === "object")
    for (const [k, v] of Object.entries(value)) if (k !== "features") namesIn(v, k, out);
}

/** The dimensions a feature's own fields use (a group's parts are features of their own). */
export function featureDimensions(feature: Feature): Set<string> {
  const out = new Set<string>();
  for (const [k, v] of Object.entries(feature)) {
    if (k === "shape" && v && typeof v === "object") {
      for (const [sk, sv] of Object.entries(v)) if (sk !== "features") namesIn(sv, sk, out);
    } else namesIn(v, k, out);
  }
  return out;
}

export function dimensionUsers(recipe: Recipe, id: string): string[] {
  return [
    ...new Set(
      listFeatures(recipe)
        .filter((l) => featureDimensions(l.feature).has(id))
        .map((l) => featureName(l.feature)),
    ),
  ];
}

export function setDimension(recipe: Recipe, id: string, value: number): Recipe {
  const parameters = recipe.parameters ?? [];
  const p = parameters.find((x) => x.id === id);
  if (!p) fail(PALETTE_TEXTS.dimensionGone);
  const [min, max] = [Number(p.min), Number(p.max)];
  if (!Number.isFinite(value) || value < min || value > max) fail(PALETTE_TEXTS.dimensionRange(p.label, min, max));
  return { ...recipe, parameters: parameters.map((x) => (x.id === id ? { ...x, value } : x)) };
}

export interface DimensionFields {
  id?: string;
  label: string;
  value: number;
  min: number;
  max: number;
  step?: number;
}

export function normalizeDimension(fields: DimensionFields): DimensionFields {
  const label = (fields.label ?? "").trim();
  const n = codePoints(label);
  if (n < 1 || n > 60) fail(PALETTE_TEXTS.dimensionLabel);
  const ok = (v: unknown) => typeof v === "number" && Number.isFinite(v) && Math.abs(v) <= 10000;
  if (!ok(fields.value) || !ok(fields.min) || !ok(fields.max)) fail(PALETTE_TEXTS.dimensionNumbers);
  if (!(fields.min < fields.max)) fail(PALETTE_TEXTS.dimensionMinMax);
  if (fields.value < fields.min || fields.value > fields.max) fail(PALETTE_TEXTS.dimensionValue);
  if (fields.step !== undefined && !(typeof fields.step === "number" && fields.step > 0))
    fail(PALETTE_TEXTS.dimensionStep);
  const out: DimensionFields = {
    ...(fields.id !== undefined ? { id: fields.id } : {}),
    label,
    value: fields.value,
    min: fields.min,
    max: fields.max,
  };
  if (fields.step !== undefined) out.step = fields.step;
  return out;
}

/** An id for a new dimension made from its label ("Wall thickness" is "wall_thickness"). */
export function newDimensionId(recipe: Recipe, label: string): string {
  let id = label
    .toLowerCase()
    .normalize("NFD")
    .replace(/[\u0300-\u036f]/g, "")
    .replace(/[^a-z0-9]+/g, "_")
    .replace(/^_+|_+$/g, "")
    .slice(0, 36);
  if (!id) id = "size";
  if (!/^[a-z]/.test(id)) id = `d_${id}`;
  const taken = new Set((recipe.parameters ?? []).map((p) => p.id));
  if (!taken.has(id) && id !== "pi") return id;
  for (let n = 2; ; n++) if (!taken.has(`${id}${n}`)) return `${id}${n}`;
}

export function saveDimension(recipe: Recipe, fields: DimensionFields): { recipe: Recipe; id: string } {
  const normal = normalizeDimension(fields);
  const parameters = recipe.parameters ?? [];
  const existing = normal.id !== undefined && parameters.some((p) => p.id === normal.id);
  if (!existing && parameters.length >= 60) fail(PALETTE_TEXTS.tooManyDimensions);
  const id = normal.id ?? newDimensionId(recipe, normal.label);
  const entry: Parameter = { id, label: normal.label, value: normal.value, min: normal.min, max: normal.max };
  if (normal.step !== undefined) entry.step = normal.step;
  const next = existing ? parameters.map((p) => (p.id === id ? entry : p)) : [...parameters, entry];
  return { recipe: { ...recipe, parameters: next }, id };
}

export function deleteDimension(recipe: Recipe, id: string): Recipe {
  const parameters = recipe.parameters ?? [];
  if (!parameters.some((p) => p.id === id)) fail(PALETTE_TEXTS.dimensionGone);
  const users = dimensionUsers(recipe, id);
  if (users.length) fail(PALETTE_TEXTS.dimensionUsed(nameList(users)));
  return { ...recipe, parameters: parameters.filter((p) => p.id !== id) };
}
