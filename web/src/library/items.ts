// The shape library's items as the Shapes tab uses them: their preview bounds and size texts,
// the edit a click makes, the sections a search shows, and the kept library choices.
import { dimensionValues } from "../recipe/check";
import { featureMeshes, meshBounds } from "../recipe/mesh";
import {
  addLibraryItem,
  CATEGORIES,
  LIBRARY,
  placementFor,
  searchLibrary,
  type Bounds,
  type Category,
  type LibraryItem,
  type Placement,
  type SearchHit,
} from "../recipe/library";
import { effectivePalette, type Recipe } from "../recipe/types";
import type { EditIntent } from "../workbench/pipeline";
import { partsLabel } from "../workbench/tree-intents";

const EMPTY: Recipe = { version: 3, title: "Preview", features: [] };

export const LIBRARY_TAB_TEXTS = {
  search: "Search shapes",
  placeholder: "Search shapes, holes, sizes…",
  all: "All",
  allTip: "Every category",
  hintOne: (name: string) => `Click adds on top of ${name}, or drag onto any face.`,
  hintBeside: "Click to add beside the model, or drag onto a face to put it there.",
  hintBed: "Click to add to the middle of the bed, or drag it onto the bed.",
  none: (q: string) => `No shapes match “${q}”.`,
  noneIn: (q: string, c: string) => `No shapes match “${q}” in ${c}.`,
  tryWords: "Try gear, hole, text, box or screw.",
  everyCategory: "Search every category",
  found: (n: number) => `${n} shape${n === 1 ? "" : "s"} found`,
  needsSolid: "Add a solid first: a hole needs material to cut.",
  onParts: (parts: string) => ` on ${parts}`,
  onTop: " on top of the model",
  onWorkplane: " on the workplane",
  useOnPart: (part: string) => `Click: add on top of “${part}” · Drag: drop it on a face`,
  useBeside: "Click: add beside the model · Drag: drop it on a face",
  useMiddle: "Click: add to the middle of the bed · Drag: drop it on a face",
  useBed: "Click: add beside the model · Drag: drop it on the bed",
  useCutPart: (part: string) => `Click: cut into the top of “${part}” · Drag: cut into a face`,
  useCutMiddle: "Click: cut down through the middle · Drag: cut into a face",
} as const;

export interface PreviewBounds {
  min: [number, number, number];
  max: [number, number, number];
}

const boundsCache = new Map<string, PreviewBounds | null>();

/** The quick bounds of the item's preview features (prefix "preview", depth 20). */
export function previewBounds(item: LibraryItem, variant: string | null, recipe: Recipe = EMPTY): PreviewBounds | null {
  const key = `${item.id}:${variant ?? ""}`;
  if (boundsCache.has(key)) return boundsCache.get(key)!;
  let out: PreviewBounds | null = null;
  try {
    const made = item.make({ variant, depth: 20, prefix: "preview", name: item.name, recipe });
    const values = {
      ...dimensionValues(recipe),
      ...Object.fromEntries((made.parameters ?? []).map((p) => [p.id, p.value as number])),
    };
    const b = meshBounds(featureMeshes(made.features, values, effectivePalette(recipe)[0]!.id));
    out = b ? { min: b.min, max: b.max } : null;
  } catch {
    out = null;
  }
  boundsCache.set(key, out);
  return out;
}

const one = (n: number) => String(Math.round(n * 10) / 10);

/** The tile's size text: "Ø 5 mm, 10 mm deep", "M3 thread, 8 mm deep", "20 × 20 × 20 mm". */
export function sizeText(
  item: LibraryItem,
  variant: string | null,
  bounds = previewBounds(item, variant),
): string | null {
  if (!bounds) return null;
  const [w, d, h] = [0, 1, 2].map((k) => bounds.max[k]! - bounds.min[k]!) as [number, number, number];
  if (!item.hole) return `${one(w)} × ${one(d)} × ${one(h)} mm`;
  const round = Math.abs(w - d) <= 0.01 && item.id !== "box-hole" && item.id !== "nut-trap";
  const across = round ? `Ø ${one(w)} mm` : `${one(w)} × ${one(d)} mm`;
  let depth: string;
  if (item.id === "thread-hole") depth = `${variant ?? ""} thread, ${one(-bounds.min[2]! - 0.5)} mm deep`;
  else if (item.id === "engraved-text") depth = "1 mm deep";
  else if (bounds.min[2]! < -20.5) depth = "through the part";
  else depth = `${one(-bounds.min[2]!)} mm deep`;
  return `${across}, ${depth}`;
}

/** Whether the design has a visible solid (not a separate print object) for a hole to cut. */
export function hasSolid(recipe: Recipe | null): boolean {
  return !!recipe?.features?.some((f) => f.op === "add" && f.hidden !== true && f.object !== true);
}

/** Where a tile's click puts the item: beside the model, on the selection or on top of the model. */
export function clickPlacement(
  recipe: Recipe,
  item: LibraryItem,
  variant: string | null,
  report: unknown,
  selection: readonly string[],
): Placement {
  const b = previewBounds(item, variant, recipe);
  const size: Bounds = b ? { min: b.min, max: b.max } : { min: [-10, -10, 0], max: [10, 10, 20] };
  return placementFor(item, report, selection, size);
}

/** The edit a tile's click makes: the item placed beside, on the selection or on the model. */
export function clickIntent(
  recipe: Recipe,
  item: LibraryItem,
  variant: string | null,
  report: unknown,
  selection: readonly string[],
  /** The place on the workplane, when one is set: taken by any item but a bed-only one while nothing is selected. */
  workplane: Placement | null = null,
): EditIntent {
  const planed = workplane && !item.bed && !selection.length ? workplane : null;
  const placement = planed ?? clickPlacement(recipe, item, variant, report, selection);
  const onSelection = placement.onPart && selection.length > 0 && !item.bed;
  const suffix = planed
    ? LIBRARY_TAB_TEXTS.onWorkplane
    : onSelection
      ? LIBRARY_TAB_TEXTS.onParts(partsLabel(recipe, selection))
      : placement.onPart
        ? LIBRARY_TAB_TEXTS.onTop
        : "";
  return {
    label: `${item.label(variant)}${suffix}`,
    apply: (r) => {
      const out = addLibraryItem(r, item, variant, placement, report);
      return { recipe: out.recipe, select: out.select };
    },
  };
}

/** The tip's how-to line: what a click and a drag of the tile do in the design as it is. */
export function tileHowTo(item: LibraryItem, selectedPart: string | null, solid: boolean): string {
  const t = LIBRARY_TAB_TEXTS;
  if (item.hole) return selectedPart !== null ? t.useCutPart(selectedPart) : t.useCutMiddle;
  if (item.bed) return t.useBed;
  if (selectedPart !== null) return t.useOnPart(selectedPart);
  return solid ? t.useBeside : t.useMiddle;
}

const capital = (text: string) => text.charAt(0).toUpperCase() + text.slice(1);

/** The tile tip's lines in order; a reason the tile is unavailable takes the how-to line's place. */
export function tileTipLines(
  item: LibraryItem,
  variant: string | null,
  state: { selectedPart: string | null; solid: boolean; reason: string | null; size: string | null },
): { title: string; lines: string[]; use: string; refused: boolean } {
  const variantHint = item.variants.find((v) => v.id === variant)?.hint;
  const lines = [item.hint, variantHint ? capital(variantHint) : "", state.size ?? ""].filter(Boolean);
  return {
    title: item.name,
    lines,
    use: state.reason ?? tileHowTo(item, state.selectedPart, state.solid),
    refused: state.reason !== null,
  };
}

const TILE_TIP_GAP = 10;
const TILE_TIP_MARGIN = 8;

/** Where the tile tip goes: right of the tile when it fits inside the window's margin, else left; clamped vertically. */
export function placeTileTip(
  tile: { left: number; top: number; right: number },
  tip: { width: number; height: number },
  view: { width: number; height: number },
): { left: number; top: number; side: "left" | "right" } {
  const right = tile.right + TILE_TIP_GAP;
  const fits = right + tip.width <= view.width - TILE_TIP_MARGIN;
  const left = fits ? right : tile.left - TILE_TIP_GAP - tip.width;
  const lowest = Math.max(TILE_TIP_MARGIN, view.height - TILE_TIP_MARGIN - tip.height);
  const top = Math.min(Math.max(TILE_TIP_MARGIN, tile.top), lowest);
  return { left, top, side: fits ? "right" : "left" };
}

export interface LibrarySection {
  id: Category;
  name: string;
  hits: SearchHit[];
  /** The section's action tiles that the query asks for. */
  extras: ExtraTile[];
}

/** A tile that starts a way of making a part rather than adding a catalogue item. */
export interface ExtraTile {
  id: "svg" | "sketch";
  section: Category;
  name: string;
  label: string;
  tip: string;
  /** Every query word must start one of these. */
  words: readonly string[];
}

export const EXTRA_TILES: readonly ExtraTile[] = [
  {
    id: "svg",
    section: "text",
    name: "SVG drawing…",
    label: "Import an SVG drawing",
    tip: "Extrude a drawing from an SVG file (a logo, an icon, a signature) into a part",
    words: ["svg", "import", "logo", "outline", "vector", "drawing", "file", "text", "symbols"],
  },
  {
    id: "sketch",
    section: "basic",
    name: "Sketch…",
    label: "Sketch an outline",
    tip: "Draw an outline on the bed or the workplane, then raise or turn it into a part (K)",
    words: [
      "sketch",
      "draw",
      "outline",
      "custom",
      "polygon",
      "profile",
      "revolve",
      "extrude",
      "lathe",
      "freehand",
      "basic",
    ],
  },
];

const queryWords = (text: string) =>
  text
    .toLowerCase()
    .normalize("NFD")
    .replace(/[\u0300-\u036f]/g, "")
    .split(/[^a-z0-9]+/)
    .filter(Boolean);

/** Whether the query asks for the tile: every word starts one of its words (no words: always). */
export function extraMatches(tile: ExtraTile, query: string): boolean {
  return queryWords(query).every((q) => tile.words.some((w) => w.startsWith(q)));
}

/** The sections a search shows: My shapes first, then the catalogue's, limited to a category. */
export function librarySections(query: string, category: string, mine: readonly LibraryItem[]): LibrarySection[] {
  const hits = searchLibrary(query, [...mine, ...LIBRARY]);
  const order: Category[] = ["mine", "basic", "holes", "text", "mechanical", "templates"];
  return order
    .filter((c) => category === "all" || category === c)
    .map((c) => ({
      id: c,
      name: CATEGORIES[c].name,
      hits: hits.filter((h) => h.item.category === c),
      extras: EXTRA_TILES.filter((t) => t.section === c && extraMatches(t, query)),
    }));
}

// ---- kept choices ----------------------------------------------------------------------------

export const LIBRARY_KEY = "shape-library";

export interface LibraryChoices {
  category: string;
  variants: Record<string, string>;
}

export function readLibraryChoices(storage: Pick<Storage, "getItem"> | null): LibraryChoices {
  try {
    const v = JSON.parse(storage?.getItem(LIBRARY_KEY) ?? "null") as Record<string, unknown> | null;
    const category =
      typeof v?.category === "string" && (v.category === "all" || v.category in CATEGORIES) ? v.category : "all";
    const variants: Record<string, string> = {};
    if (v?.variants && typeof v.variants === "object")
      for (const [k, x] of Object.entries(v.variants)) if (typeof x === "string") variants[k] = x;
    return { category, variants };
  } catch {
    return { category: "all", variants: {} };
  }
}

export function writeLibraryChoices(storage: Pick<Storage, "setItem"> | null, choices: LibraryChoices) {
  try {
    storage?.setItem(LIBRARY_KEY, JSON.stringify(choices));
  } catch {
    // Only a preference.
  }
}
