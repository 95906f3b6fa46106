// The parts clipboard: copying selected parts with everything they need (frames, filaments,
// dimensions, assets) as a document, reading a pasted document (outside input: every field is
// checked), and merging one into a recipe.
import { dimensionValues, identity, multiply, type Matrix } from "../recipe/check";
import { inverse4, parentFrame, rotatePart, moveParts, axisAngle, applyLinear } from "../recipe/transform";
import {
  allIds,
  allNames,
  countAll,
  featureName,
  findFeature,
  groupList,
  MAX_PARTS,
  newName,
  requireStructure,
  topmostPaths,
} from "../recipe/tree";
import { checkRecipe } from "../recipe/check";
import { rgbOf } from "../recipe/filament";
import { effectivePalette, TEXT_KEYS, type Feature, type Filament, type Parameter, type Recipe } from "../recipe/types";

export const CLIPBOARD_FORMAT = "quillmere/parts";

export const CLIPBOARD_TEXTS = {
  copied: (parts: string) => `Copied ${parts}. Paste with Ctrl+V, here or in another model.`,
  nothing: "Nothing to paste yet: select parts and copy them (Ctrl+C).",
  assets: (error: string) => `The copied parts’ imported models couldn’t come along: ${error}`,
  full: (name: string, target: string) => `The palette is full, so “${name}” prints as “${target}”.`,
  dimensions: (n: number) => `A model can have at most 60 dimensions, and the copied parts need ${n}.`,
  tooMany: "A model can have at most 300 parts.",
  scaled: (name: string) => `“${name}” came from a scaled group, so it keeps its own placement.`,
  cut: (parts: string) => `Cut ${parts}`,
  pasteOne: (name: string) => `Paste "${name}"`,
  pasteMany: (n: number) => `Paste ${n} parts`,
} as const;

export interface ClipboardDocument {
  format: typeof CLIPBOARD_FORMAT;
  version: 1;
  project: string;
  features: Feature[];
  frames: number[][];
  palette: Filament[];
  fallback: string;
  parameters: Parameter[];
  assets: string[];
  box: { min: number[]; max: number[] } | null;
}

// ---- references -----------------------------------------------------------------------------

/** Identifiers in an expression that name dimensions: not after a letter, digit, _ or dot, nor before "(". */
const IDENTIFIER = /(?<![A-Za-z0-9_.])[A-Za-z_][A-Za-z0-9_]*(?![A-Za-z0-9_(])/g;

function walkValues(value: unknown, key: string | null, visit: (text: string | null, param: string | null) => void) {
  const stack: [unknown, string | null][] = [[value, key]];
  while (stack.length) {
    const [v, k] = stack.pop()!;
    if (typeof v === "string") {
      if (k === null || !TEXT_KEYS.has(k)) visit(v, null);
    } else if (Array.isArray(v)) {
      if (k === "mirror" || k === "paint") continue;
      for (const x of v) stack.push([x, k]);
    } else if (v && typeof v === "object") {
      const o = v as Record<string, unknown>;
      if (typeof o.param === "string") visit(null, o.param);
      for (const [ck, cv] of Object.entries(o)) if (ck !== "param") stack.push([cv, ck]);
    }
  }
}

/** The dimension ids the features refer to. */
export function referencedDimensions(features: readonly Feature[], known: ReadonlySet<string>): Set<string> {
  const out = new Set<string>();
  for (const f of features)
    walkValues(f, null, (text, param) => {
      if (param !== null) {
        if (known.has(param)) out.add(param);
        return;
      }
      for (const m of text!.matchAll(IDENTIFIER)) if (known.has(m[0])) out.add(m[0]);
    });
  return out;
}

/** Every reference to a dimension renamed, in expressions and parameter references. */
export function renameReferences<T>(value: T, renames: ReadonlyMap<string, string>): T {
  if (!renames.size) return value;
  const rename = (v: unknown, k: string | null): unknown => {
    if (typeof v === "string")
      return k !== null && TEXT_KEYS.has(k) ? v : v.replace(IDENTIFIER, (id) => renames.get(id) ?? id);
    if (Array.isArray(v)) return k === "mirror" || k === "paint" ? v : v.map((x) => rename(x, k));
    if (v && typeof v === "object") {
      const o = v as Record<string, unknown>;
      const out: Record<string, unknown> = {};
      for (const [ck, cv] of Object.entries(o))
        out[ck] = ck === "param" && typeof cv === "string" ? (renames.get(cv) ?? cv) : rename(cv, ck);
      return out;
    }
    return v;
  };
  return rename(value, null) as T;
}

function* eachFeature(list: readonly Feature[]): Generator<Feature> {
  const stack = [...list];
  while (stack.length) {
    const f = stack.pop()!;
    yield f;
    if (f.shape?.kind === "group" && Array.isArray(f.shape.features)) stack.push(...f.shape.features);
  }
}

// ---- copy -----------------------------------------------------------------------------------

export function copyDocument(
  recipe: Recipe,
  project: string,
  paths: readonly string[],
  report: unknown,
): ClipboardDocument | null {
  const top = topmostPaths(recipe, paths);
  if (!top.length) return null;
  const values = dimensionValues(recipe);
  const features = top.map((p) => structuredClone(findFeature(recipe, p)!));
  const palette = effectivePalette(recipe);
  const used = new Set<string>();
  let needsFallback = false;
  // A part without its own colour outside a coloured group prints in the design's first filament.
  const visit = (list: readonly Feature[], colored: boolean) => {
    for (const f of list) {
      if (typeof f.color === "string") used.add(f.color);
      else if (!colored && (f.op === "add" || f.op === "paint" || f.op === "blend")) needsFallback = true;
      if (f.shape?.kind === "mesh" && Array.isArray(f.shape.paint))
        for (const p of f.shape.paint) if (typeof p === "string") used.add(p);
      if (f.shape?.kind === "group") visit(f.shape.features ?? [], colored || typeof f.color === "string");
    }
  };
  visit(features, false);
  const fallback = palette[0]!.id;
  if (needsFallback) used.add(fallback);
  const known = new Set((recipe.parameters ?? []).map((p) => p.id));
  const refs = referencedDimensions(features, known);
  const assets = [...eachFeature(features)]
    .filter((f) => (f.shape?.kind === "mesh" || f.shape?.kind === "profile") && typeof f.shape.asset === "string")
    .map((f) => f.shape!.asset as string);
  const boxes = ((report as { features?: unknown } | null)?.features ?? []) as {
    id: string;
    min: number[];
    max: number[];
  }[];
  let box: ClipboardDocument["box"] = null;
  for (const p of top) {
    const b = Array.isArray(boxes) ? boxes.find((x) => x?.id === p) : undefined;
    if (!b) continue;
    box = box
      ? { min: box.min.map((v, i) => Math.min(v, b.min[i]!)), max: box.max.map((v, i) => Math.max(v, b.max[i]!)) }
      : { min: [...b.min], max: [...b.max] };
  }
  return {
    format: CLIPBOARD_FORMAT,
    version: 1,
    project,
    features,
    frames: top.map((p) => parentFrame(recipe, p, values)),
    palette: palette.filter((f) => used.has(f.id)),
    fallback,
    parameters: (recipe.parameters ?? []).filter((p) => refs.has(p.id)),
    assets: [...new Set(assets)],
    box,
  };
}

// ---- reading a pasted document ----------------------------------------------------------------

const isObject = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === "object" && !Array.isArray(v);
const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

/** A clipboard document, or null when the value is not one in every field the paste relies on. */
export function readClipboardDocument(value: unknown): ClipboardDocument | null {
  if (!isObject(value)) return null;
  const v = value;
  if (v.format !== CLIPBOARD_FORMAT || v.version !== 1) return null;
  if (!Array.isArray(v.features) || v.features.length === 0 || !v.features.every(isObject)) return null;
  if (!Array.isArray(v.frames) || !Array.isArray(v.palette)) return null;
  if (!v.frames.every((m) => Array.isArray(m) && m.length === 16 && m.every(finite))) return null;
  if (
    !v.palette.every(
      (f) =>
        isObject(f) && typeof f.id === "string" && typeof f.color === "string" && /^#[0-9A-Fa-f]{6}$/.test(f.color),
    )
  )
    return null;
  const assets = v.assets ?? [];
  if (!Array.isArray(assets) || !assets.every((a) => typeof a === "string")) return null;
  const parameters = Array.isArray(v.parameters)
    ? v.parameters.filter((p) => isObject(p) && typeof p.id === "string")
    : [];
  const box =
    isObject(v.box) &&
    Array.isArray(v.box.min) &&
    Array.isArray(v.box.max) &&
    v.box.min.length === 3 &&
    v.box.max.length === 3 &&
    [...v.box.min, ...v.box.max].every(finite)
      ? { min: v.box.min as number[], max: v.box.max as number[] }
      : null;
  const palette = (v.palette as Record<string, unknown>[]).map((f) => ({
    id: f.id as string,
    name: typeof f.name === "string" && f.name.trim() ? f.name : (f.id as string),
    color: f.color as string,
    ...(typeof f.material === "string" && f.material ? { material: f.material } : {}),
  }));
  return {
    format: CLIPBOARD_FORMAT,
    version: 1,
    project: typeof v.project === "string" ? v.project : "",
    features: v.features as Feature[],
    frames: v.frames as number[][],
    palette,
    fallback: typeof v.fallback === "string" ? v.fallback : (palette[0]?.id ?? ""),
    parameters: parameters as unknown as Parameter[],
    assets: assets as string[],
    box,
  };
}

/** Parses clipboard text; anything that is not a document reads as nothing. */
export function parseClipboardText(text: unknown): ClipboardDocument | null {
  if (typeof text !== "string" || text.length > 8 * 1024 * 1024) return null;
  try {
    return readClipboardDocument(JSON.parse(text));
  } catch {
    return null;
  }
}

// ---- paste ----------------------------------------------------------------------------------

const sameColor = (a: string, b: string) => a.toUpperCase() === b.toUpperCase();
const sameMaterial = (a?: string, b?: string) => (a ?? "").trim().toLowerCase() === (b ?? "").trim().toLowerCase();

function uniqueId(taken: ReadonlySet<string>, id: string): string {
  if (!taken.has(id)) return id;
  for (let n = 2; ; n++) if (!taken.has(`${id}${n}`)) return `${id}${n}`;
}

export interface PasteResult {
  recipe: Recipe;
  select: string[];
  notes: string[];
  label: string;
}

export interface PasteOptions {
  /** The group pasted into (the focused group), or null for the top level. */
  group: string | null;
  /** The world offset applied to the pasted parts. */
  offset: readonly [number, number, number];
}

/** The colours mapped into the target palette (added while there is room, else the nearest). */
export function mapFilaments(
  palette: Filament[],
  copied: readonly Filament[],
): { palette: Filament[]; map: Map<string, string>; notes: string[] } {
  const out = [...palette];
  const map = new Map<string, string>();
  const notes: string[] = [];
  for (const f of copied) {
    const same =
      out.find((t) => t.id === f.id && sameColor(t.color, f.color) && sameMaterial(t.material, f.material)) ??
      out.find((t) => sameColor(t.color, f.color) && sameMaterial(t.material, f.material));
    if (same) {
      map.set(f.id, same.id);
      continue;
    }
    if (out.length < 32) {
      const id = uniqueId(new Set(out.map((t) => t.id)), f.id);
      out.push({ ...f, id });
      map.set(f.id, id);
      continue;
    }
    const [r, g, b] = rgbOf(f.color);
    let best = out[0]!;
    let bestD = Infinity;
    for (const t of out) {
      const [tr, tg, tb] = rgbOf(t.color);
      const d = (tr - r) ** 2 + (tg - g) ** 2 + (tb - b) ** 2;
      if (d < bestD) [best, bestD] = [t, d];
    }
    map.set(f.id, best.id);
    notes.push(CLIPBOARD_TEXTS.full(f.name, best.name));
  }
  return { palette: out, map, notes };
}

/** The copied dimensions merged: equal ones reused, clashing ones renamed (`width` to `width2`). */
export function mapDimensions(
  existing: readonly Parameter[],
  copied: readonly Parameter[],
): { parameters: Parameter[]; renames: Map<string, string> } {
  const out = [...existing];
  const renames = new Map<string, string>();
  for (const p of copied) {
    const same = out.find((t) => t.id === p.id);
    if (same && JSON.stringify(same.value) === JSON.stringify(p.value)) continue;
    if (!same) {
      out.push(p);
      continue;
    }
    const stem = p.id.replace(/\d+$/, "") || p.id;
    const taken = new Set([...out.map((t) => t.id), ...copied.map((c) => c.id)]);
    let n = 2;
    while (taken.has(`${stem}${n}`)) n++;
    const id = `${stem}${n}`;
    renames.set(p.id, id);
    out.push({ ...p, id });
  }
  return { parameters: out, renames };
}

function mapColors(feature: Feature, map: ReadonlyMap<string, string>): Feature {
  const out: Feature = { ...feature };
  if (typeof out.color === "string" && map.has(out.color)) out.color = map.get(out.color)!;
  if (out.shape) {
    const shape = { ...out.shape };
    if (shape.kind === "mesh" && Array.isArray(shape.paint))
      shape.paint = shape.paint.map((p) => (typeof p === "string" ? (map.get(p) ?? p) : p));
    if (shape.kind === "group" && Array.isArray(shape.features))
      shape.features = shape.features.map((f) => mapColors(f, map));
    out.shape = shape;
  }
  return out;
}

/** Unique ids through the whole pasted tree (numeric suffix from 2). */
function withUniqueIds(feature: Feature, taken: Set<string>): Feature {
  const id = uniqueId(taken, feature.id);
  taken.add(id);
  const out: Feature = { ...feature, id };
  if (out.shape?.kind === "group" && Array.isArray(out.shape.features))
    out.shape = { ...out.shape, features: out.shape.features.map((f) => withUniqueIds(f, taken)) };
  return out;
}

function rigid(m: Matrix): boolean {
  const cols = [0, 1, 2].map((c) => [m[c]!, m[4 + c]!, m[8 + c]!]);
  const dot = (a: number[], b: number[]) => a[0]! * b[0]! + a[1]! * b[1]! + a[2]! * b[2]!;
  for (let i = 0; i < 3; i++)
    for (let j = 0; j < 3; j++) if (Math.abs(dot(cols[i]!, cols[j]!) - (i === j ? 1 : 0)) > 1e-9) return false;
  const det =
    m[0]! * (m[5]! * m[10]! - m[6]! * m[9]!) -
    m[1]! * (m[4]! * m[10]! - m[6]! * m[8]!) +
    m[2]! * (m[4]! * m[9]! - m[5]! * m[8]!);
  return det > 0;
}

const isIdentity = (m: Matrix) => identity().every((v, i) => Math.abs(v - m[i]!) <= 1e-9);

export function pasteDocument(recipe: Recipe, doc: ClipboardDocument, options: PasteOptions): PasteResult {
  const notes: string[] = [];
  const colors = mapFilaments(effectivePalette(recipe), doc.palette);
  notes.push(...colors.notes);
  const dims = mapDimensions(recipe.parameters ?? [], doc.parameters);
  if (dims.parameters.length > 60) throw new Error(CLIPBOARD_TEXTS.dimensions(dims.parameters.length));
  const targetFirst = effectivePalette(recipe)[0]!.id;
  const fallback = colors.map.get(doc.fallback) ?? doc.fallback;
  const group = options.group;
  const taken = allIds(recipe);
  const names = allNames(recipe);
  const pasted = doc.features.map((raw) => {
    let f = mapColors(renameReferences(raw, dims.renames), colors.map);
    if (
      f.color === undefined &&
      fallback !== targetFirst &&
      colors.palette.some((p) => p.id === fallback) &&
      f.op !== "cut" &&
      f.op !== "intersect"
    )
      f = { ...f, color: fallback };
    f = withUniqueIds(f, taken);
    if (typeof f.name === "string" && f.name.trim()) {
      const name = newName(recipe, f.name, names);
      names.add(name);
      f = { ...f, name };
    }
    if (group !== null) delete f.object;
    return f;
  });
  const list = groupList(recipe, group) ?? [];
  const all = countAll(recipe.features ?? []) + countAll(pasted);
  if (all > MAX_PARTS) throw new Error(CLIPBOARD_TEXTS.tooMany);
  const appended = [...list, ...pasted];
  let next: Recipe = {
    ...recipe,
    palette: colors.palette,
    ...(dims.parameters.length ? { parameters: dims.parameters } : {}),
  };
  if (group === null) next = { ...next, features: appended };
  else {
    const update = (features: Feature[], ids: string[]): Feature[] =>
      features.map((f) =>
        f.id !== ids[0]
          ? f
          : ids.length === 1
            ? { ...f, shape: { ...f.shape!, features: appended } }
            : { ...f, shape: { ...f.shape!, features: update(f.shape?.features ?? [], ids.slice(1)) } },
      );
    next = { ...next, features: update(next.features ?? [], group.split("/")) };
  }
  const paths = pasted.map((f) => (group === null ? f.id : `${group}/${f.id}`));
  // Each part keeps where it was relative to its frame at copy time.
  const values = dimensionValues(next);
  const target = group === null ? identity() : parentFrame(next, paths[0]!, values);
  const inverseTarget = inverse4(target);
  paths.forEach((path, i) => {
    const frame = doc.frames[i]!;
    const relative = inverseTarget ? multiply(inverseTarget, frame) : null;
    if (!relative || isIdentity(relative)) return;
    if (!rigid(relative)) {
      notes.push(CLIPBOARD_TEXTS.scaled(featureName(findFeature(next, path)!)));
      return;
    }
    const turn = axisAngle(relative);
    if (turn) next = rotatePart(next, path, turn.axis, turn.angle, [0, 0, 0], "replace").recipe;
    const world = applyLinear(target, [relative[3]!, relative[7]!, relative[11]!]);
    next = moveParts(next, [path], world);
  });
  if (options.offset.some((v) => v !== 0)) next = moveParts(next, paths, options.offset);
  requireStructure(next);
  const problem = checkRecipe(next);
  if (problem) throw new Error(problem);
  const label =
    pasted.length === 1 ? CLIPBOARD_TEXTS.pasteOne(featureName(pasted[0]!)) : CLIPBOARD_TEXTS.pasteMany(pasted.length);
  return { recipe: next, select: paths, notes, label };
}
