// The recipe document as the page holds it: the JSON form that `open_project`, `preview_edit`
// and `commit_edit` carry. The back end reads every record strictly, so the page never writes a
// key of its own into one; fields the page does not interpret stay as they came.

export interface Filament {
  id: string;
  name: string;
  color: string;
  material?: string;
}

export interface Parameter {
  id: string;
  label: string;
  value: unknown;
  min: unknown;
  max: unknown;
  step?: unknown;
}

export interface Shape {
  kind: string;
  /** The parts of a group. */
  features?: Feature[];
  [key: string]: unknown;
}

export interface Feature {
  id: string;
  name?: string;
  op: string;
  color?: string;
  hidden?: boolean;
  locked?: boolean;
  object?: boolean;
  shape?: Shape;
  [key: string]: unknown;
}

export interface Recipe {
  version?: number;
  title: string;
  palette?: Filament[];
  parameters?: Parameter[];
  features?: Feature[];
  [key: string]: unknown;
}

/** An edit by ids: the change-set form of the edit commands. */
export interface Changes {
  title?: string;
  palette?: Filament[];
  removePalette?: string[];
  parameters?: Parameter[];
  removeParameters?: string[];
  /** Whole top-level features, or parts inside groups whose `id` is their path ("g/part"). */
  features?: Feature[];
  removeFeatures?: string[];
  featureOrder?: string[];
  insertBefore?: string;
}

/** What an edit sends: a change set, or the whole recipe when no change set can say it. */
export type Edit = { changes: Changes } | { recipe: Recipe };

/** The filament a recipe without palette entries builds with. */
/** Keys whose string values are words (ids, names, kinds, fonts), never dimension expressions. */
export const TEXT_KEYS: ReadonlySet<string> = new Set([
  "id",
  "name",
  "op",
  "color",
  "kind",
  "text",
  "align",
  "font",
  "asset",
  "axes",
  "profile",
  "ends",
  "mirror",
  "paint",
]);

/** Keys whose lists are literal data (mirror axes, paint strokes), never dimension expressions. */
export function isLiteralList(key: string): boolean {
  return key === "mirror" || key === "paint";
}

export const DEFAULT_FILAMENT: Filament = { id: "main", name: "Main", color: "#D28F61" };

export function effectivePalette(recipe: Recipe): Filament[] {
  return recipe.palette && recipe.palette.length > 0 ? recipe.palette : [DEFAULT_FILAMENT];
}

export function isGroup(feature: Feature | undefined): boolean {
  return feature?.shape?.kind === "group";
}

export function groupParts(feature: Feature): Feature[] {
  return feature.shape?.kind === "group" ? (feature.shape.features ?? []) : [];
}
