// Whether each print object fits the chosen printer's build volume, and the warning's texts.
import type { Vec3 } from "./camera";

export type Fit = "fits" | "turned" | "no";

const TOLERANCE = 0.001;

/** Taller than the volume: no; within it as it lies: fits; only with x and y swapped: turned. */
export function objectFit(size: Vec3, volume: Vec3): Fit {
  const le = (a: number, b: number) => a <= b + TOLERANCE;
  if (!le(size[2], volume[2])) return "no";
  if (le(size[0], volume[0]) && le(size[1], volume[1])) return "fits";
  if (le(size[1], volume[0]) && le(size[0], volume[1])) return "turned";
  return "no";
}

export interface FitObject {
  name: string;
  size: Vec3;
}

export interface FitPrinter {
  /** Null for a custom printer. */
  brand: string | null;
  name: string;
  /** "256 × 256 × 256 mm" */
  volumeText: string;
  volume: Vec3;
}

const mm = (s: Vec3) => `${s.map((v) => v.toFixed(1)).join(" × ")} mm`;

/** The warning and its tooltip's sentences, or null when every object fits as it lies. */
export function fitWarning(objects: FitObject[], printer: FitPrinter): { text: string; tip: string[] } | null {
  const fits = objects.map((o) => objectFit(o.size, printer.volume));
  const worst: Fit = fits.includes("no") ? "no" : fits.includes("turned") ? "turned" : "fits";
  if (worst === "fits") return null;
  const concerned = objects.filter((_, i) => fits[i] === worst);
  const turned = worst === "turned";
  let text: string;
  if (objects.length === 1) text = turned ? "Fits only turned 90°" : "Too big for this printer";
  else if (concerned.length === 1)
    text = turned
      ? `“${concerned[0]!.name}” fits only turned 90°`
      : `“${concerned[0]!.name}” is too big for this printer`;
  else
    text = turned
      ? `${concerned.length} objects fit only turned 90°`
      : `${concerned.length} objects are too big for this printer`;
  const which = printer.brand === null ? "your printer" : `the ${printer.brand} ${printer.name}`;
  const tip = concerned.map(
    (o) =>
      `${objects.length > 1 ? `“${o.name}”: ` : ""}${mm(o.size)} ${turned ? "fits" : "doesn't fit"} ${which}'s ${printer.volumeText} build volume${turned ? " only turned 90° on the bed" : ""}.`,
  );
  return { text, tip };
}
