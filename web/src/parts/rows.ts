// The parts list's rows: the recipe's features in tree order as far as groups are expanded, the
// range a Shift+click selects, where a key moves the cursor, and the colours a row's swatch shows.
import { shownColors } from "../recipe/palette";
import { featureName, NAME_SHAPE_FIELDS, OPERATION_NAMES, parentOf } from "../recipe/tree";
import { effectivePalette, type Feature, type Recipe } from "../recipe/types";

export interface TreeRow {
  path: string;
  feature: Feature;
  depth: number;
  parent: string | null;
  index: number;
  count: number;
}

export const PARTS_TEXTS = {
  empty: "No parts yet",
  emptyDetail: "Add shapes and combine them, describe a model to AI, or import a model file (STL, 3MF, OBJ).",
  browse: "Browse shapes",
  tree: "Parts",
  hint: "Double-click to rename · drag to reorder · right-click for more",
  paintHint: "Click a part to paint it · Shift: its color everywhere · Alt: pick up its color",
  objectTag: "Separate print object",
  hiddenIcon: "Hidden: not built",
  lockedIcon: "Locked",
  hide: (name: string) => `Hide ${name}`,
  show: (name: string) => `Show ${name}`,
  hideTip: "Hide: keep it in the recipe without building it",
  showTip: "Hidden: not built. Click to show",
  lock: (name: string) => `Lock ${name}`,
  unlock: (name: string) => `Unlock ${name}`,
  lockTip: "Lock its placement and shape",
  unlockTip: "Locked: placement and shape are kept. Click to unlock",
  more: (name: string) => `More actions for ${name}`,
  moreTip: "More actions (right-click)",
  holeSwatch: "Holes take no color",
  rename: (name: string) => `Rename ${name}`,
} as const;

const partsOf = (f: Feature): Feature[] | null =>
  f.shape?.kind === "group" ? (Array.isArray(f.shape.features) ? f.shape.features : []) : null;

/** The rows shown: every top-level part, and the parts of each expanded group. */
export function treeRows(recipe: Recipe, expanded: ReadonlySet<string>): TreeRow[] {
  const out: TreeRow[] = [];
  // An explicit stack: nesting is bounded by the recipe rules, but the list must not trust that.
  const stack: { list: Feature[]; parent: string | null; depth: number; at: number }[] = [
    { list: recipe.features ?? [], parent: null, depth: 0, at: 0 },
  ];
  while (stack.length) {
    const top = stack[stack.length - 1]!;
    if (top.at >= top.list.length) {
      stack.pop();
      continue;
    }
    const index = top.at++;
    const feature = top.list[index]!;
    const path = top.parent === null ? feature.id : `${top.parent}/${feature.id}`;
    out.push({ path, feature, depth: top.depth, parent: top.parent, index, count: top.list.length });
    const parts = partsOf(feature);
    if (parts && expanded.has(path)) stack.push({ list: parts, parent: path, depth: top.depth + 1, at: 0 });
  }
  return out;
}

/** The groups to expand so that every given path shows. */
export function ancestorsOf(paths: readonly string[]): string[] {
  const out = new Set<string>();
  for (const path of paths) {
    for (let p = parentOf(path); p !== null; p = parentOf(p)) out.add(p);
  }
  return [...out];
}

/**
 * What Shift+click selects: the rows from the anchor to the clicked one when both share a parent
 * (only those siblings), else the clicked row alone.
 */
export function rangeSelection(rows: readonly TreeRow[], anchor: string | null, path: string): string[] {
  const from = anchor === null ? -1 : rows.findIndex((r) => r.path === anchor);
  const to = rows.findIndex((r) => r.path === path);
  if (from < 0 || to < 0 || rows[from]!.parent !== rows[to]!.parent) return [path];
  const parent = rows[to]!.parent;
  const [a, b] = from < to ? [from, to] : [to, from];
  return rows
    .slice(a, b + 1)
    .filter((r) => r.parent === parent)
    .map((r) => r.path);
}

export type TreeMove =
  { kind: "cursor"; path: string } | { kind: "expand"; path: string } | { kind: "collapse"; path: string } | null;

/** Where an arrow, Home or End key takes the cursor from a row. */
export function treeMove(rows: readonly TreeRow[], expanded: ReadonlySet<string>, path: string, key: string): TreeMove {
  const at = rows.findIndex((r) => r.path === path);
  if (at < 0 || rows.length === 0) return null;
  const row = rows[at]!;
  const group = partsOf(row.feature) !== null;
  switch (key) {
    case "ArrowDown":
      return at + 1 < rows.length ? { kind: "cursor", path: rows[at + 1]!.path } : null;
    case "ArrowUp":
      return at > 0 ? { kind: "cursor", path: rows[at - 1]!.path } : null;
    case "Home":
      return { kind: "cursor", path: rows[0]!.path };
    case "End":
      return { kind: "cursor", path: rows[rows.length - 1]!.path };
    case "ArrowRight":
      if (!group) return null;
      if (!expanded.has(path)) return { kind: "expand", path };
      return rows[at + 1]?.parent === path ? { kind: "cursor", path: rows[at + 1]!.path } : null;
    case "ArrowLeft":
      if (group && expanded.has(path)) return { kind: "collapse", path };
      return row.parent !== null ? { kind: "cursor", path: row.parent } : null;
    default:
      return null;
  }
}

/** The index a dragged row takes among its siblings when dropped over a row of the same parent. */
export function dropIndex(dragged: TreeRow, over: TreeRow, lowerHalf: boolean): number | null {
  if (over.parent !== dragged.parent || over.path === dragged.path) return null;
  // Indices count the list without the dragged row, as the reorder takes it out first.
  let index = over.index + (lowerHalf ? 1 : 0);
  if (dragged.index < index) index -= 1;
  return index === dragged.index ? null : index;
}

export interface RowSwatch {
  hole: boolean;
  colors: string[];
}

/** The colours a row's swatch shows (several as stripes), or a hole swatch. */
export function rowSwatch(recipe: Recipe, path: string, feature: Feature): RowSwatch {
  if (feature.op === "cut" || feature.op === "intersect") return { hole: true, colors: [] };
  const palette = effectivePalette(recipe);
  const hex = (id: string) => palette.find((f) => f.id === id)?.color ?? palette[0]!.color;
  const ids = shownColors(recipe, path);
  return { hole: false, colors: ids.length ? ids.map(hex) : [palette[0]!.color] };
}

export interface CachedSwatch {
  palette: Recipe["palette"];
  inherited: string | undefined;
  swatch: RowSwatch;
}

/**
 * Every shown row's swatch. A swatch follows from the feature itself (a group's from its parts),
 * the palette and the colour of the nearest coloured group around it, so an unchanged feature
 * keeps its swatch across edits elsewhere in the recipe.
 */
export function rowSwatches(recipe: Recipe, rows: readonly TreeRow[], cache: WeakMap<Feature, CachedSwatch>) {
  const palette = recipe.palette;
  const byPath = new Map<string, TreeRow>();
  const inherited = new Map<string, string | undefined>();
  const out = new Map<string, RowSwatch>();
  for (const row of rows) {
    byPath.set(row.path, row);
    // Rows come in tree order, so a row's group is already known.
    const parent = row.parent === null ? undefined : byPath.get(row.parent);
    const around = parent ? (parent.feature.color ?? inherited.get(parent.path)) : undefined;
    inherited.set(row.path, around);
    const hit = cache.get(row.feature);
    if (hit && hit.palette === palette && hit.inherited === around) {
      out.set(row.path, hit.swatch);
      continue;
    }
    const swatch = rowSwatch(recipe, row.path, row.feature);
    cache.set(row.feature, { palette, inherited: around, swatch });
    out.set(row.path, swatch);
  }
  return out;
}

/** Whether two lists of rows show the same: the same places, and for each feature the same id,
 * name, operation, kind and states (a row shows nothing else of it). */
export function sameShownRows(a: readonly TreeRow[], b: readonly TreeRow[]): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) {
    const [r, s] = [a[i]!, b[i]!];
    if (r.path !== s.path || r.parent !== s.parent || r.depth !== s.depth || r.index !== s.index || r.count !== s.count)
      return false;
    const [f, g] = [r.feature, s.feature];
    if (f === g) continue;
    if (
      f.id !== g.id ||
      f.op !== g.op ||
      f.shape?.kind !== g.shape?.kind ||
      f.object !== g.object ||
      f.hidden !== g.hidden ||
      f.locked !== g.locked ||
      (!sameNaming(f, g) && featureName(f) !== featureName(g))
    )
      return false;
  }
  return true;
}

/** Whether a feature's name is made from the same fields (a whole design read again after a save
 * has new objects for every feature): the name, and the shape fields a default name reads. */
function sameNaming(f: Feature, g: Feature): boolean {
  if (f.name !== g.name) return false;
  const [a, b] = [f.shape as Record<string, unknown> | undefined, g.shape as Record<string, unknown> | undefined];
  return NAME_SHAPE_FIELDS.every((k) => a?.[k] === b?.[k] || JSON.stringify(a?.[k]) === JSON.stringify(b?.[k]));
}

/** Whether two sets of row swatches show the same. */
export function sameSwatches(a: ReadonlyMap<string, RowSwatch>, b: ReadonlyMap<string, RowSwatch>): boolean {
  if (a.size !== b.size) return false;
  for (const [path, s] of b) {
    const r = a.get(path);
    if (r === s) continue;
    if (!r || r.hole !== s.hole || r.colors.length !== s.colors.length || r.colors.some((c, i) => c !== s.colors[i]))
      return false;
  }
  return true;
}

/** Equal diagonal stripes of the colours. */
export function stripes(colors: readonly string[]): string {
  if (colors.length <= 1) return colors[0] ?? "transparent";
  const step = 100 / colors.length;
  const stops = colors.map((c, i) => `${c} ${(i * step).toFixed(2)}% ${((i + 1) * step).toFixed(2)}%`);
  return `linear-gradient(135deg, ${stops.join(", ")})`;
}

export function operationName(feature: Feature): string {
  if (feature.op === "blend") return "Blend";
  return OPERATION_NAMES[feature.op]?.name ?? "Solid";
}

/** The row's accessible label: name, operation and kind, and its states. */
export function rowLabel(feature: Feature, kindName: string): string {
  const states = [
    feature.hidden === true ? ", hidden" : "",
    feature.locked === true ? ", locked" : "",
    feature.object === true ? ", separate print object" : "",
  ].join("");
  return `${featureName(feature)}, ${`${operationName(feature)} ${kindName}`.toLowerCase()}${states}`;
}

/** The row's tooltip: name, operation and kind, and the id when the name differs from it. */
export function rowTip(feature: Feature, kindName: string): string {
  const name = featureName(feature);
  return `${name} · ${operationName(feature)} ${kindName.toLowerCase()}${name !== feature.id ? ` (${feature.id})` : ""}`;
}
