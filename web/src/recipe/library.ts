// The shape library: ready-made parts (solids, holes sized for fasteners, lettering and
// symbols, mechanical parts and parametric templates), the search over them, and where a new
// part goes: beside the model on the bed, on a surface, or on top of the selection.
import { dimensionValues, multiply, rotation, type Matrix } from "./check";
import { isParamRef, scalarText, scalarValue, type DimensionValues } from "./expression";
import { CATEGORIES, LIBRARY_TEXTS, type LibraryItem } from "./library-items";
import { PART_ITEMS } from "./library-parts";
import { SOLID_ITEMS } from "./library-solids";
import { featureMeshes, meshBounds } from "./mesh";
import { withDefaultColor } from "./palette";
import { eulerAngles, roundTo, type Vec3 } from "./transform";
import { allIds, allNames, countAll, findFeature, newId, newName, requireStructure } from "./tree";
import { effectivePalette, isLiteralList, TEXT_KEYS, type Feature, type Recipe } from "./types";

export * from "./library-items";

/** The 46 items, in catalogue order. */
export const LIBRARY: readonly LibraryItem[] = [...SOLID_ITEMS, ...PART_ITEMS];

const r3 = (v: number) => roundTo(v, 3);

// ---------------------------------------------------------------------------------------------
// Search

const fold = (text: string) =>
  text
    .toLowerCase()
    .normalize("NFD")
    .replace(/[\u0300-\u036f]/g, "");
const words = (text: string) =>
  fold(text)
    .split(/[^a-z0-9.]+/)
    .filter(Boolean);

export interface SearchHit {
  item: LibraryItem;
  variant: string | null;
}

/** Items matching every word, best first: the item's name, then its start, then name words. */
export function searchLibrary(text: string, items: readonly LibraryItem[] = LIBRARY): SearchHit[] {
  const query = words(text);
  if (!query.length) return items.map((item) => ({ item, variant: item.variant }));
  const hits: { hit: SearchHit; rank: number; order: number }[] = [];
  items.forEach((item, order) => {
    let variant: string | null = null;
    const rest: string[] = [];
    const haystack = words(
      [item.name, item.keywords, CATEGORIES[item.category].name, ...item.variants.map((v) => v.name)].join(" "),
    );
    const joined = haystack.join(" ");
    for (const w of query) {
      const v = item.variants.find((x) => fold(x.name) === w || fold(x.id) === w);
      if (v) {
        variant = v.id;
        continue;
      }
      if (haystack.some((h) => h.startsWith(w)) || (w.length >= 3 && joined.includes(w))) rest.push(w);
      else return;
    }
    const name = words(item.name);
    let rank = 3;
    if (rest.length) {
      if (rest.join(" ") === name.join(" ")) rank = 0;
      else if (name.join(" ").startsWith(rest.join(" "))) rank = 1;
      else if (rest.every((w) => name.some((n) => n.startsWith(w)))) rank = 2;
    }
    hits.push({ hit: { item, variant: variant ?? item.variant }, rank, order });
  });
  return hits.sort((a, b) => a.rank - b.rank || a.order - b.order).map((h) => h.hit);
}

// ---------------------------------------------------------------------------------------------
// Placement

export interface Placement {
  point: Vec3;
  rotate: Vec3;
  depth: number;
  onPart: boolean;
}

export const DEFAULT_PLACEMENT: Placement = { point: [0, 0, 0], rotate: [0, 0, 0], depth: 20, onPart: false };

export interface Bounds {
  min: Vec3;
  max: Vec3;
}

const BED: Bounds = { min: [-128, -128, 0], max: [128, 128, 256] };

/** A free spot beside the occupied box (right, front, left, behind) inside the bed, or null. */
export function freeSpot(occupied: Bounds, size: Bounds, bed: Bounds = BED, gap = 10): Vec3 | null {
  const cy = (occupied.min[1] + occupied.max[1]) / 2 - (size.min[1] + size.max[1]) / 2;
  const cx = (occupied.min[0] + occupied.max[0]) / 2 - (size.min[0] + size.max[0]) / 2;
  const candidates: [number, number][] = [
    [Math.ceil(occupied.max[0] + gap - size.min[0]), cy],
    [cx, Math.floor(occupied.min[1] - gap - size.max[1])],
    [Math.floor(occupied.min[0] - gap - size.max[0]), cy],
    [cx, Math.ceil(occupied.max[1] + gap - size.min[1])],
  ];
  for (const [x, y] of candidates) {
    const inside =
      x + size.min[0] >= bed.min[0] - 1e-9 &&
      x + size.max[0] <= bed.max[0] + 1e-9 &&
      y + size.min[1] >= bed.min[1] - 1e-9 &&
      y + size.max[1] <= bed.max[1] + 1e-9;
    if (inside) return [r3(x), r3(y), 0];
  }
  return null;
}

interface ReportLike {
  bounds?: { min: number[]; max: number[] } | null;
  features?: { id: string; min: number[]; max: number[] }[];
}

const asBounds = (b: { min: number[]; max: number[] } | null | undefined): Bounds | null =>
  b && Array.isArray(b.min) && Array.isArray(b.max) ? { min: b.min as Vec3, max: b.max as Vec3 } : null;

/** Where a new item goes, from the design's report and the selection. */
export function placementFor(
  item: LibraryItem,
  report: unknown,
  selection: readonly string[],
  size: Bounds,
  options: { occupied?: Bounds | null; bed?: Bounds } = {},
): Placement {
  const r = (report ?? {}) as ReportLike;
  const occupied = options.occupied !== undefined ? options.occupied : asBounds(r.bounds);
  const bed = options.bed ?? BED;
  if (item.bed) {
    if (!occupied) return { ...DEFAULT_PLACEMENT };
    const spot = freeSpot(occupied, size, bed);
    return { ...DEFAULT_PLACEMENT, point: spot ?? [Math.ceil(occupied.max[0] + 10 - size.min[0]), 0, 0] };
  }
  const chosen = (r.features ?? []).filter((f) => selection.includes(f.id));
  if (chosen.length) {
    const min = [0, 1, 2].map((k) => Math.min(...chosen.map((f) => f.min[k]!)));
    const max = [0, 1, 2].map((k) => Math.max(...chosen.map((f) => f.max[k]!)));
    return {
      point: [r3((min[0]! + max[0]!) / 2), r3((min[1]! + max[1]!) / 2), r3(max[2]!)],
      rotate: [0, 0, 0],
      depth: Math.max(0.5, max[2]! - min[2]!),
      onPart: true,
    };
  }
  if (!item.hole) {
    if (!occupied) return { ...DEFAULT_PLACEMENT };
    const spot = freeSpot(occupied, size, bed);
    if (spot) return { ...DEFAULT_PLACEMENT, point: spot };
    return {
      point: [
        r3((occupied.min[0] + occupied.max[0]) / 2),
        r3((occupied.min[1] + occupied.max[1]) / 2),
        r3(occupied.max[2]),
      ],
      rotate: [0, 0, 0],
      depth: 20,
      onPart: true,
    };
  }
  const top = occupied ? occupied.max[2] : 20;
  const bottom = occupied ? Math.max(0, occupied.min[2]) : 0;
  return { point: [0, 0, r3(top)], rotate: [0, 0, 0], depth: Math.max(0.5, top - bottom), onPart: false };
}

const snap = (v: number, grid: number) => (grid > 0 ? r3(Math.round(v / grid) * grid) : roundTo(v, 2));

/** A placement on a surface: the point snapped across the normal, +z turned onto it. */
export function surfacePlacement(
  point: readonly number[],
  normal: readonly number[],
  grid: number,
  depth: number,
): Placement {
  const len = Math.hypot(normal[0]!, normal[1]!, normal[2]!) || 1;
  let n = normal.map((v) => v / len) as Vec3;
  const axis = n.findIndex((v) => Math.abs(Math.abs(v) - 1) <= 0.0001);
  if (axis >= 0) n = [0, 1, 2].map((k) => (k === axis ? Math.sign(n[k]!) : 0)) as Vec3;
  const p = [0, 1, 2].map((k) => (axis >= 0 && k !== axis ? snap(point[k]!, grid) : roundTo(point[k]!, 2))) as Vec3;
  let rotate: Vec3 = [0, 0, 0];
  if (n[2] < -0.99999999) rotate = [180, 0, 0];
  else if (n[2] < 0.99999999) {
    // A frame whose third axis is the normal; its first axis lies in the bed plane.
    const x = [-n[1], n[0], 0];
    const xl = Math.hypot(x[0]!, x[1]!);
    const ux = [x[0]! / xl, x[1]! / xl, 0];
    const uy = [n[1] * ux[2]! - n[2] * ux[1]!, n[2] * ux[0]! - n[0] * ux[2]!, n[0] * ux[1]! - n[1] * ux[0]!];
    const m: Matrix = [ux[0]!, uy[0]!, n[0], 0, ux[1]!, uy[1]!, n[1], 0, ux[2]!, uy[2]!, n[2], 0, 0, 0, 0, 1];
    rotate = eulerAngles(m);
  }
  return { point: p, rotate, depth: Math.max(0.5, depth), onPart: true };
}

export function bedPlacement(point: readonly number[], grid: number, depth = 20): Placement {
  return { point: [snap(point[0]!, grid), snap(point[1]!, grid), 0], rotate: [0, 0, 0], depth, onPart: false };
}

/** How deep a hole dropped on a surface must reach: the distance through the part below it. */
export function depthUnder(
  meshes: readonly { positions: ArrayLike<number>; indices: ArrayLike<number> }[],
  point: readonly number[],
  normal: readonly number[],
): number | null {
  const len = Math.hypot(normal[0]!, normal[1]!, normal[2]!) || 1;
  const d = normal.map((v) => -v / len);
  const o = point.map((v, k) => v + d[k]! * 0.001);
  let best = Infinity;
  for (const { positions: P, indices: I } of meshes) {
    for (let t = 0; t + 2 < I.length; t += 3) {
      const a = [0, 1, 2].map((k) => P[I[t]! * 3 + k]!);
      const b = [0, 1, 2].map((k) => P[I[t + 1]! * 3 + k]!);
      const c = [0, 1, 2].map((k) => P[I[t + 2]! * 3 + k]!);
      const e1 = b.map((v, k) => v - a[k]!);
      const e2 = c.map((v, k) => v - a[k]!);
      const faceN = [
        e1[1]! * e2[2]! - e1[2]! * e2[1]!,
        e1[2]! * e2[0]! - e1[0]! * e2[2]!,
        e1[0]! * e2[1]! - e1[1]! * e2[0]!,
      ];
      // Only faces the ray meets from their back side: the far wall of the part.
      if (faceN[0]! * d[0]! + faceN[1]! * d[1]! + faceN[2]! * d[2]! <= 0) continue;
      const p = [d[1]! * e2[2]! - d[2]! * e2[1]!, d[2]! * e2[0]! - d[0]! * e2[2]!, d[0]! * e2[1]! - d[1]! * e2[0]!];
      const det = e1[0]! * p[0]! + e1[1]! * p[1]! + e1[2]! * p[2]!;
      if (Math.abs(det) < 1e-9) continue;
      const inv = 1 / det;
      const s = o.map((v, k) => v - a[k]!);
      const u = (s[0]! * p[0]! + s[1]! * p[1]! + s[2]! * p[2]!) * inv;
      if (u < -1e-9 || u > 1 + 1e-9) continue;
      const q = [s[1]! * e1[2]! - s[2]! * e1[1]!, s[2]! * e1[0]! - s[0]! * e1[2]!, s[0]! * e1[1]! - s[1]! * e1[0]!];
      const v = (d[0]! * q[0]! + d[1]! * q[1]! + d[2]! * q[2]!) * inv;
      if (v < -1e-9 || u + v > 1 + 1e-9) continue;
      const dist = (e2[0]! * q[0]! + e2[1]! * q[1]! + e2[2]! * q[2]!) * inv;
      if (dist > 1e-9 && dist < best) best = dist;
    }
  }
  return Number.isFinite(best) ? roundTo(best + 0.001, 2) : null;
}

// ---------------------------------------------------------------------------------------------
// Adding an item

function inlined(value: unknown, key: string, values: DimensionValues): unknown {
  if (typeof value === "string") {
    if (TEXT_KEYS.has(key)) return value;
    const v = scalarValue(value, values);
    return v === null ? value : roundTo(v, 6);
  }
  if (isParamRef(value)) {
    const v = scalarValue(value, values);
    return v === null ? value : roundTo(v, 6);
  }
  if (Array.isArray(value)) return isLiteralList(key) ? value : value.map((v) => inlined(v, key, values));
  if (value && typeof value === "object")
    return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, inlined(v, k, values)]));
  return value;
}

function place(feature: Feature, placement: Placement, sink: number): Feature {
  const R = rotation(placement.rotate);
  const up = [R[2]!, R[6]!, R[10]!];
  const target = placement.point.map((p, k) => p - sink * up[k]!);
  const turned = placement.rotate.some((v) => v !== 0);
  const at = (Array.isArray(feature.at) ? feature.at : [0, 0, 0]) as unknown[];
  const bound =
    at.some((v) => typeof v !== "number") ||
    (Array.isArray(feature.rotate) && feature.rotate.some((v) => typeof v !== "number"));
  if (bound && turned) throw new Error(LIBRARY_TEXTS.onlyBed(feature.name?.trim() || LIBRARY_TEXTS.thisPart));
  let out: Feature = { ...feature };
  if (!bound) {
    const local = at.map((v) => v as number);
    const moved = [0, 1, 2].map((r) =>
      r3(target[r]! + R[r * 4]! * local[0]! + R[r * 4 + 1]! * local[1]! + R[r * 4 + 2]! * local[2]!),
    );
    out.at = moved;
  } else {
    out.at = at.map((v, k) => {
      const n = r3(target[k]!);
      if (n === 0) return v;
      if (typeof v === "number") return r3(v + n);
      const text = scalarText(v);
      return n < 0 ? `${text} - ${r3(-n)}` : `${text} + ${n}`;
    });
  }
  if (turned) {
    const own = Array.isArray(feature.rotate) ? (feature.rotate as number[]) : [0, 0, 0];
    const combined = eulerAngles(multiply(R, rotation(own)));
    if (combined.some((v) => v !== 0)) out.rotate = combined;
  }
  if (Array.isArray(out.at) && out.at.every((v) => v === 0)) {
    const { at: _, ...rest } = out;
    out = rest as Feature;
  }
  return out;
}

export interface AddResult {
  recipe: Recipe;
  select: string[];
  made: Feature[];
  ids: string[];
}

/** The recipe with a library item added and placed: one edit. */
export function addLibraryItem(
  recipe: Recipe,
  item: LibraryItem,
  variant: string | null,
  placement: Placement,
  report: unknown,
): AddResult {
  const chosen =
    variant !== null && item.variants.some((v) => v.id === variant)
      ? variant
      : (item.variant ?? item.variants[0]?.id ?? null);
  const existing = new Set((recipe.parameters ?? []).map((p) => p.id));
  const ids = allIds(recipe);
  let prefix = "";
  for (;;) {
    const probe = new Set(ids);
    const candidate = newId(probe, item.base);
    if (!item.dimensions.some((s) => existing.has(`${candidate}_${s}`))) {
      prefix = newId(ids, item.base);
      break;
    }
    ids.add(candidate);
  }
  const depth = Math.max(0.5, placement.depth);
  const first = item.make({ variant: chosen, depth, prefix, name: item.name, recipe });
  const names = allNames(recipe);
  const name = newName(recipe, first.features[0]!.name ?? item.name, names);
  const made = item.make({ variant: chosen, depth, prefix, name, recipe });
  const taken = allIds(recipe);
  taken.add(prefix);
  let features = made.features.map((f, i) => {
    if (i === 0) return { ...f, id: prefix, name };
    const out: Feature = { ...f, id: newId(taken, f.id || item.base) };
    if (f.name) out.name = newName(recipe, f.name, names);
    return out;
  });
  const params = made.parameters ?? [];
  let parameters = recipe.parameters ?? [];
  if (params.length && parameters.length + params.length > 60) {
    const values = { ...dimensionValues(recipe), ...Object.fromEntries(params.map((p) => [p.id, p.value as number])) };
    features = features.map((f) => inlined(f, "", values) as Feature);
  } else parameters = [...parameters, ...params];
  features = features.map((f) =>
    withDefaultColor(recipe, place(f, placement, placement.onPart ? item.sink : 0), report),
  );
  let palette = recipe.palette;
  if (made.palette?.length) {
    const current = effectivePalette(recipe);
    if (current.length + made.palette.length <= 32) palette = [...current, ...made.palette];
  }
  const next: Recipe = {
    ...recipe,
    ...(palette ? { palette } : {}),
    ...(parameters.length ? { parameters } : {}),
    features: [...(recipe.features ?? []), ...features],
  };
  if (countAll(next.features ?? []) > 300) throw new Error(LIBRARY_TEXTS.tooMany);
  requireStructure(next);
  return { recipe: next, select: [prefix], made: features, ids: features.map((f) => f.id) };
}

// ---------------------------------------------------------------------------------------------
// Gear partners

export function gearPartnerProblem(recipe: Recipe, path: string): string | null {
  const gear = findFeature(recipe, path);
  if (gear?.shape?.kind !== "gear") return LIBRARY_TEXTS.selectGear;
  const values = dimensionValues(recipe);
  if (scalarValue(gear.shape.teeth, values) === null || scalarValue(gear.shape.module, values) === null)
    return LIBRARY_TEXTS.gearValues;
  if (Array.isArray(gear.scale)) {
    const mags = gear.scale.map((v) => Math.abs(scalarValue(v, values) ?? 1));
    if (mags.some((m) => Math.abs(m - mags[0]!) > 1e-9)) return LIBRARY_TEXTS.gearStretched;
  }
  if (gear.pattern !== undefined || (Array.isArray(gear.mirror) && gear.mirror.length) || gear.mirrorX === true)
    return LIBRARY_TEXTS.gearRepeated;
  return null;
}

export function addGearPartner(recipe: Recipe, path: string, teeth?: number): { recipe: Recipe; select: string[] } {
  const problem = gearPartnerProblem(recipe, path);
  if (problem) throw new Error(problem);
  const values = dimensionValues(recipe);
  const gear = findFeature(recipe, path)!;
  const own = Math.round(scalarValue(gear.shape!.teeth, values)!);
  const n = Math.round(teeth ?? own);
  if (n < 6 || n > 200) throw new Error(LIBRARY_TEXTS.gearTeeth);
  const module = scalarValue(gear.shape!.module, values)!;
  const scale = Math.abs(
    Array.isArray(gear.scale) ? (scalarValue(gear.scale[0], values) ?? 1) : (scalarValue(gear.scale, values) ?? 1),
  );
  const distance = (scale * module * (own + n)) / 2;
  const rot = Array.isArray(gear.rotate) ? gear.rotate.map((v) => scalarValue(v, values) ?? 0) : [0, 0, 0];
  const R = rotation(rot);
  const at = Array.isArray(gear.at) ? gear.at.map((v) => scalarValue(v, values) ?? 0) : [0, 0, 0];
  const partnerAt = [0, 1, 2].map((k) => r3(at[k]! + distance * R[k * 4]!));
  const turn = eulerAngles(multiply(rotation([0, 0, 180 + 180 / n]), R));
  const helix = gear.shape!.helix;
  const shape = { ...gear.shape!, teeth: n } as Feature["shape"] & Record<string, unknown>;
  if (helix !== undefined) shape.helix = typeof helix === "number" ? -helix : `-(${scalarText(helix)})`;
  const taken = allIds(recipe);
  const partner: Feature = { ...gear, id: newId(taken, gear.id, 2), at: partnerAt, rotate: turn, shape };
  if (gear.name) partner.name = newName(recipe, gear.name);
  delete partner.locked;
  delete partner.object;
  const parent = path.includes("/") ? path.slice(0, path.lastIndexOf("/")) : null;
  const insert = (list: Feature[]): Feature[] => {
    const i = list.findIndex((f) => f.id === gear.id);
    return [...list.slice(0, i + 1), partner, ...list.slice(i + 1)];
  };
  const walk = (list: Feature[], ids: string[]): Feature[] =>
    ids.length === 0
      ? insert(list)
      : list.map((f) =>
          f.id === ids[0] ? { ...f, shape: { ...f.shape!, features: walk(f.shape!.features ?? [], ids.slice(1)) } } : f,
        );
  const next = { ...recipe, features: walk(recipe.features ?? [], parent ? parent.split("/") : []) };
  if (countAll(next.features) > 300) throw new Error(LIBRARY_TEXTS.tooManyPlain);
  return { recipe: requireStructure(next), select: [parent ? `${parent}/${partner.id}` : partner.id] };
}

// ---------------------------------------------------------------------------------------------
// Outlines from files

/**
 * Where the back end should put an imported outline: beside the model, whose bounds are the
 * report's (or its features') joined with the quick meshes of visible solids it has not built
 * yet, on the chosen printer's bed (its width and depth). Null when nothing visible adds material.
 */
export function outlinePlacementHint(
  recipe: Recipe,
  report: unknown,
  bed: readonly number[],
): { min: number[]; max: number[]; bed: number[] } | null {
  const visible = (recipe.features ?? []).filter((f) => f.op === "add" && f.hidden !== true);
  if (!visible.length) return null;
  const r = (report ?? {}) as ReportLike;
  const listed = new Set((r.features ?? []).map((f) => f.id));
  const boxes: Bounds[] = [];
  if (r.features?.length) boxes.push(...r.features.map((f) => ({ min: f.min as Vec3, max: f.max as Vec3 })));
  else if (asBounds(r.bounds)) boxes.push(asBounds(r.bounds)!);
  const unbuilt = visible.filter((f) => !listed.has(f.id));
  const quick = meshBounds(featureMeshes(unbuilt, dimensionValues(recipe), effectivePalette(recipe)[0]!.id));
  if (quick) boxes.push(quick);
  if (!boxes.length) return null;
  return {
    min: [0, 1, 2].map((k) => Math.min(...boxes.map((b) => b.min[k]!))),
    max: [0, 1, 2].map((k) => Math.max(...boxes.map((b) => b.max[k]!))),
    // The back end takes the bed's width and depth only, and refuses a third number.
    bed: [bed[0]!, bed[1]!],
  };
}
