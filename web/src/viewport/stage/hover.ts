// What the viewport says about the surface under the pointer, and what it lights up there.
import type { DecodedModel } from "../../model/types";
import type { HighlightTarget, PickHit } from "./picking";

export interface HoverLabel {
  text: string;
  target: HighlightTarget;
}

/**
 * A feature names itself; a bare surface is worth naming only when the model has more than one
 * region or object to tell apart.
 */
export function hoverLabel(hit: PickHit | null, model: DecodedModel | null): HoverLabel | null {
  if (!hit || !model) return null;
  const filament = model.palette[hit.filament]?.name ?? "";
  if (hit.feature !== null) return { text: `${hit.feature} · ${filament}`, target: { feature: hit.feature } };
  if (model.regions.length < 2 && model.objects.length < 2) return null;
  const name = model.objects[hit.object]?.name || "Part";
  return { text: `${name} · ${filament}`, target: { region: hit.region } };
}
