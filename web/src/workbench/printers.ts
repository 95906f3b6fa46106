// The printer catalogue: the user's printer choice, kept for the viewport's bed, and whether
// the model's objects fit on that printer's bed.
import type { ReadonlyVec3 as Vec3 } from "../recipe/vector";

export type { Vec3 };

export interface Printer {
  id: string;
  /** The maker; none for the custom printer. */
  brand?: string;
  name: string;
  /** Build volume, x × y × z mm; the bed is centred on the origin. */
  bed: Vec3;
  note?: string;
}

/** What is kept under "viewport-printer". */
export interface PrinterChoice {
  id: string;
  custom: Vec3;
}

export const PRINTER_KEY = "viewport-printer";
export const PRINTER_EVENT = "quillmere:printer";
export const CUSTOM_PRINTER = "custom";
export const DEFAULT_CUSTOM_SIZE: Vec3 = [300, 300, 300];
export const DEFAULT_PRINTER_CHOICE: PrinterChoice = { id: "bambu-x1", custom: DEFAULT_CUSTOM_SIZE };
/** The range of each side of a custom printer's build volume, mm. */
export const CUSTOM_SIZE_RANGE = { min: 20, max: 2000 } as const;

const cube = (side: number): Vec3 => [side, side, side];

export const PRINTERS: readonly Printer[] = [
  { id: "bambu-a1-mini", brand: "Bambu Lab", name: "A1 mini", bed: cube(180) },
  { id: "bambu-a1", brand: "Bambu Lab", name: "A1", bed: cube(256) },
  { id: "bambu-p1", brand: "Bambu Lab", name: "P1P / P1S", bed: cube(256) },
  { id: "bambu-p2s", brand: "Bambu Lab", name: "P2S", bed: cube(256) },
  { id: "bambu-x1", brand: "Bambu Lab", name: "X1C / X1E", bed: cube(256) },
  {
    id: "bambu-h2d",
    brand: "Bambu Lab",
    name: "H2D",
    bed: [325, 320, 325],
    note: "Printing with one nozzle; 300 × 320 × 320 mm with both nozzles.",
  },
  { id: "bambu-h2s", brand: "Bambu Lab", name: "H2S", bed: [340, 320, 340] },
  { id: "prusa-mini", brand: "Prusa", name: "MINI+", bed: cube(180) },
  { id: "prusa-mk4s", brand: "Prusa", name: "MK4S", bed: [250, 210, 220] },
  { id: "prusa-core-one", brand: "Prusa", name: "CORE One", bed: [250, 220, 270] },
  { id: "prusa-xl", brand: "Prusa", name: "XL", bed: cube(360) },
  { id: "creality-k1", brand: "Creality", name: "K1 / K1C", bed: [220, 220, 250] },
  { id: "creality-ender-3-v3", brand: "Creality", name: "Ender-3 V3", bed: [220, 220, 250] },
];

const byId = new Map(PRINTERS.map((p) => [p.id, p]));

/** Whether `size` is a custom build volume: three finite numbers from 20 to 2000 mm. */
export function isCustomSize(size: unknown): size is Vec3 {
  return (
    Array.isArray(size) &&
    size.length === 3 &&
    size.every(
      (v) => typeof v === "number" && Number.isFinite(v) && v >= CUSTOM_SIZE_RANGE.min && v <= CUSTOM_SIZE_RANGE.max,
    )
  );
}

/** The stored choice; the default for an unknown printer or unreadable data. */
export function readPrinter(): PrinterChoice {
  let stored: unknown;
  try {
    const text = localStorage.getItem(PRINTER_KEY);
    if (text === null) return DEFAULT_PRINTER_CHOICE;
    stored = JSON.parse(text);
  } catch {
    return DEFAULT_PRINTER_CHOICE;
  }
  if (stored === null || typeof stored !== "object") return DEFAULT_PRINTER_CHOICE;
  const { id, custom } = stored as { id?: unknown; custom?: unknown };
  if (typeof id !== "string" || (id !== CUSTOM_PRINTER && !byId.has(id))) return DEFAULT_PRINTER_CHOICE;
  return { id, custom: isCustomSize(custom) ? [custom[0], custom[1], custom[2]] : DEFAULT_CUSTOM_SIZE };
}

/** Keeps the choice and tells the page's listeners (`quillmere:printer`, the choice as detail). */
export function savePrinter(choice: PrinterChoice) {
  try {
    localStorage.setItem(PRINTER_KEY, JSON.stringify({ id: choice.id, custom: choice.custom }));
  } catch {
    // A preference that cannot be kept still applies to this window.
  }
  window.dispatchEvent(new CustomEvent(PRINTER_EVENT, { detail: choice }));
}

/** The printer a choice names; the custom one carries the chosen size. */
export function printerOf(choice: PrinterChoice): Printer {
  if (choice.id === CUSTOM_PRINTER) {
    return {
      id: CUSTOM_PRINTER,
      name: "Custom printer",
      bed: isCustomSize(choice.custom) ? choice.custom : DEFAULT_CUSTOM_SIZE,
    };
  }
  return byId.get(choice.id) ?? byId.get(DEFAULT_PRINTER_CHOICE.id)!;
}

export function printerName(printer: Printer): string {
  return printer.brand ? `${printer.brand} ${printer.name}` : printer.name;
}

const sideText = (v: number) => String(Math.round(v * 1000) / 1000);

/** A build volume as the page writes it: "256 × 256 × 256 mm". */
export function bedSizeText(bed: Vec3): string {
  return `${sideText(bed[0])} × ${sideText(bed[1])} × ${sideText(bed[2])} mm`;
}

/** The build volume as placements use it: the bed centred on the origin, from z 0 up. */
export function bedBounds(bed: Vec3): { min: Vec3; max: Vec3 } {
  return { min: [-bed[0] / 2, -bed[1] / 2, 0], max: [bed[0] / 2, bed[1] / 2, bed[2]] };
}

export type BedFit = "fits" | "turned" | "no";

const FIT_TOLERANCE = 0.001;

/** Whether an object of `size` fits the bed as it stands, only turned 90° about z, or not. */
export function fitsOnBed(size: Vec3, bed: Vec3): BedFit {
  const within = (a: number, b: number) => a <= b + FIT_TOLERANCE;
  if (!within(size[2], bed[2])) return "no";
  if (within(size[0], bed[0]) && within(size[1], bed[1])) return "fits";
  if (within(size[1], bed[0]) && within(size[0], bed[1])) return "turned";
  return "no";
}

/** One print object as the fit warning names it. */
export interface SizedObject {
  name: string;
  size: Vec3;
}

export interface FitWarning {
  text: string;
  /** One sentence per object concerned. */
  detail: string;
}

/** An object's size as the viewport writes it, to one decimal. */
export const objectSizeText = (size: Vec3) =>
  `${size[0].toFixed(1)} × ${size[1].toFixed(1)} × ${size[2].toFixed(1)} mm`;

/**
 * The warning when objects do not fit the printer: about those that do not fit at all when
 * there are any, else about those that fit only turned; none when every object fits.
 */
export function fitWarning(objects: readonly SizedObject[], printer: Printer): FitWarning | null {
  const fits = objects.map((o) => fitsOnBed(o.size, printer.bed));
  const kind: BedFit | null = fits.includes("no") ? "no" : fits.includes("turned") ? "turned" : null;
  if (!kind) return null;
  const concerned = objects.filter((_, i) => fits[i] === kind);
  const turned = kind === "turned";
  let text: string;
  if (objects.length === 1) text = turned ? "Fits only turned 90°" : "Too big for this printer";
  else if (concerned.length === 1)
    text = `“${concerned[0]!.name}” ${turned ? "fits only turned 90°" : "is too big for this printer"}`;
  else text = `${concerned.length} objects ${turned ? "fit only turned 90°" : "are too big for this printer"}`;
  const where = printer.id === CUSTOM_PRINTER ? "your printer" : `the ${printerName(printer)}`;
  const detail = concerned
    .map(
      (o) =>
        `${objects.length > 1 ? `“${o.name}”: ` : ""}${objectSizeText(o.size)} ${turned ? "fits" : "doesn't fit"} ` +
        `${where}'s ${bedSizeText(printer.bed)} build volume${turned ? " only turned 90° on the bed" : ""}.`,
    )
    .join(" ");
  return { text, detail };
}
