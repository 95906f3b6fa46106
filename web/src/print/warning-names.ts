// The analysis names the part under an overhang or near a thin wall by the tail of its feature
// id ("part3", "imported"), and writes a wall too thin to measure as "0 mm". The panel reads its
// sentences with each part named as the view names it, and a figure a reader can take.
import { featureName, findFeature } from "../recipe/tree";
import type { Recipe } from "../recipe/types";

/** The analysis's label for a feature path: its last segment, dashes and underscores as spaces. */
export function analysisLabel(path: string): string {
  return path
    .slice(path.lastIndexOf("/") + 1)
    .replace(/[-_]/g, " ")
    .trim();
}

const UNDER = /, mostly under the (.+)\.$/;
const NEAR = / near the (.+?) may not print;/;
const NO_THICKNESS = /Walls as thin as 0 mm/;

/** A print-check sentence with its parts named as the view names them. */
export function namedWarning(text: string, features: readonly string[], recipe: Recipe | null): string {
  const name = (label: string): string | null => {
    if (!recipe) return null;
    for (const path of features) {
      if (analysisLabel(path) !== label) continue;
      const feature = findFeature(recipe, path);
      if (feature) return `“${featureName(feature)}”`;
    }
    return null;
  };
  let out = text.replace(NO_THICKNESS, "Walls thinner than 0.01 mm");
  out = out.replace(UNDER, (whole, label: string) => {
    const n = name(label);
    return n ? `, mostly under ${n}.` : whole;
  });
  out = out.replace(NEAR, (whole, label: string) => {
    const n = name(label);
    return n ? ` near ${n} may not print;` : whole;
  });
  return out;
}
