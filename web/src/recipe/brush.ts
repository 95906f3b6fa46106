// The paint brush: what a click with the paint tool does to the part under the pointer. Alt
// picks a colour up, Shift replaces a colour everywhere, a plain click colours the part (or the
// painted area of an imported mesh).
import { colorUses, partColorProblem, shownColors } from "./palette";
import { featureName, findFeature, topmostPaths } from "./tree";
import { effectivePalette, type Recipe } from "./types";

export const BRUSH_TEXTS = {
  noPart: "This surface belongs to no part.",
  changed: "This part changed; point at it again.",
  nothingToPick: (name: string) => `“${name}” has no color to pick up.`,
  chooseColor: "Choose a color to paint with.",
  severalColors: (name: string) => `“${name}” has several colors: point at one of them.`,
  paintLabel: (part: string, color: string) => `Paint "${part}" ${color}`,
  meshLabel: (from: string, part: string, color: string) => `Paint the ${from} of "${part}" ${color}`,
  replaceLabel: (from: string, color: string) => `Replace ${from} with ${color}`,
  paintHint: (part: string, color: string) => `“${part}” → ${color}`,
  meshHint: (from: string, part: string, color: string) => `${from} of “${part}” → ${color}`,
  replaceHint: (from: string, color: string, n: number) =>
    `Every ${from} part → ${color} (${n} part${n === 1 ? "" : "s"})`,
  pickHint: (color: string) => `Pick up ${color}`,
  sameOne: (part: string, color: string) => `“${part}” is ${color} already`,
  sameAll: (color: string) => `Those parts are ${color} already`,
} as const;

export interface BrushHit {
  color: string | null;
  /** The hit part's path, or null. */
  feature: string | null;
  point: [number, number, number];
}

export type BrushDecision =
  | { kind: "refuse"; text: string }
  | { kind: "pick"; color: string }
  | { kind: "same"; path: string | null; color: string }
  | { kind: "replace"; from: string; color: string; paths: string[] }
  | { kind: "mesh"; path: string; from: string; color: string }
  | { kind: "paint"; path: string; color: string; from: string | null };

interface ReportFeatures {
  features?: { id: string; min: number[]; max: number[] }[];
}

const refuse = (text: string): BrushDecision => ({ kind: "refuse", text });

export function brushDecision(
  recipe: Recipe,
  hit: BrushHit,
  focus: string | null,
  brush: string | null,
  keys: { alt: boolean; shift: boolean },
  report: unknown,
): BrushDecision {
  const palette = effectivePalette(recipe);
  const inPalette = (id: string | null) => id !== null && palette.some((f) => f.id === id);
  const hitColor = inPalette(hit.color) ? hit.color : null;
  if (keys.alt && hitColor) return { kind: "pick", color: hitColor };
  if (!hit.feature) return refuse(BRUSH_TEXTS.noPart);

  let path = hit.feature;
  if (hitColor && !shownColors(recipe, path).includes(hitColor)) {
    const features = (report as ReportFeatures | null)?.features ?? [];
    const inside = (id: string) => {
      const f = features.find((x) => x.id === id);
      return !!f && [0, 1, 2].every((k) => hit.point[k]! >= f.min[k]! - 0.05 && hit.point[k]! <= f.max[k]! + 0.05);
    };
    const painters = [...(recipe.features ?? [])]
      .filter((f) => f.op === "paint" && f.hidden !== true && f.color === hitColor && inside(f.id))
      .map((f) => f.id);
    if (painters.length) path = painters[painters.length - 1]!;
  }
  // From the part at the working level, step into uncoloured groups of several colours.
  const ids = path.split("/");
  const level = focus === null ? 1 : focus.split("/").length + 1;
  let target = ids.slice(0, Math.min(level, ids.length)).join("/");
  for (;;) {
    const f = findFeature(recipe, target);
    if (!f) return refuse(BRUSH_TEXTS.changed);
    if (
      target === path ||
      f.shape?.kind !== "group" ||
      f.color !== undefined ||
      shownColors(recipe, target).length <= 1
    )
      break;
    target = ids.slice(0, target.split("/").length + 1).join("/");
  }
  const feature = findFeature(recipe, target);
  if (!feature) return refuse(BRUSH_TEXTS.changed);
  const name = featureName(feature);
  const colors = shownColors(recipe, target);
  if (keys.alt) return colors[0] ? { kind: "pick", color: colors[0] } : refuse(BRUSH_TEXTS.nothingToPick(name));
  if (!inPalette(brush)) return refuse(BRUSH_TEXTS.chooseColor);
  if (keys.shift) {
    const from = hitColor ?? (colors.length === 1 ? colors[0]! : null);
    if (!from) return refuse(BRUSH_TEXTS.severalColors(name));
    if (from === brush) return { kind: "same", path: null, color: brush! };
    const users = topmostPaths(
      recipe,
      colorUses(recipe, from).map((u) => u.path),
    );
    return { kind: "replace", from, color: brush!, paths: users };
  }
  const problem = partColorProblem(recipe, target);
  if (problem) return refuse(problem);
  const paint =
    feature.shape?.kind === "mesh" && Array.isArray(feature.shape.paint) ? (feature.shape.paint as string[]) : [];
  const own = feature.color ?? palette[0]!.id;
  if (hitColor && paint.includes(hitColor) && hitColor !== own)
    return hitColor === brush
      ? { kind: "same", path: target, color: brush }
      : { kind: "mesh", path: target, from: hitColor, color: brush! };
  if (colors.length === 1 && colors[0] === brush) return { kind: "same", path: target, color: brush };
  return { kind: "paint", path: target, color: brush!, from: colors.length === 1 ? colors[0]! : null };
}

export function brushPaths(decision: BrushDecision): string[] {
  switch (decision.kind) {
    case "paint":
    case "mesh":
      return [decision.path];
    case "same":
      return decision.path ? [decision.path] : [];
    case "replace":
      return decision.paths;
    default:
      return [];
  }
}

/** A palette colour's name as the brush's sentences give it (its id when it has none). */
export const colorName = (recipe: Recipe, id: string) =>
  effectivePalette(recipe)
    .find((f) => f.id === id)
    ?.name.trim() ?? id;
const partName = (recipe: Recipe, path: string) => {
  const f = findFeature(recipe, path);
  return f ? featureName(f) : path;
};

/** The history label of the edit a decision makes, or null when it makes none. */
export function brushLabel(recipe: Recipe, d: BrushDecision): string | null {
  if (d.kind === "paint") return BRUSH_TEXTS.paintLabel(partName(recipe, d.path), colorName(recipe, d.color));
  if (d.kind === "mesh")
    return BRUSH_TEXTS.meshLabel(colorName(recipe, d.from), partName(recipe, d.path), colorName(recipe, d.color));
  if (d.kind === "replace") return BRUSH_TEXTS.replaceLabel(colorName(recipe, d.from), colorName(recipe, d.color));
  return null;
}

/** The line shown beside the pointer before the click. */
export function brushHint(recipe: Recipe, d: BrushDecision): string {
  switch (d.kind) {
    case "refuse":
      return d.text;
    case "pick":
      return BRUSH_TEXTS.pickHint(colorName(recipe, d.color));
    case "paint":
      return BRUSH_TEXTS.paintHint(partName(recipe, d.path), colorName(recipe, d.color));
    case "mesh":
      return BRUSH_TEXTS.meshHint(colorName(recipe, d.from), partName(recipe, d.path), colorName(recipe, d.color));
    case "replace":
      return BRUSH_TEXTS.replaceHint(colorName(recipe, d.from), colorName(recipe, d.color), d.paths.length);
    case "same":
      return d.path
        ? BRUSH_TEXTS.sameOne(partName(recipe, d.path), colorName(recipe, d.color))
        : BRUSH_TEXTS.sameAll(colorName(recipe, d.color));
  }
}
