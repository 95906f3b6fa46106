// The make-printable card's before-and-after table and its closing line.
import { fitsOnBed, type Vec3 } from "../workbench/printers";
import { areaText, lengthText } from "./measure";
import type { Measure, PrintablePlan } from "./placement";

export interface PlanRow {
  label: string;
  before: string;
  after: string;
}

function fitText(m: Measure, bed: Vec3, cut: boolean): string {
  if (!cut) return m.fits ? "Yes" : "No";
  const big = m.sizes.filter((s) => fitsOnBed(s, bed) !== "fits").length;
  return big === 0 ? `Yes, in ${m.sizes.length} parts` : `No, ${big} part${big === 1 ? "" : "s"} still too big`;
}

export function planTable(plan: PrintablePlan, printer: string, bed: Vec3): { rows: PlanRow[]; note: string | null } {
  const cut = plan.split !== null;
  const tallest = Math.max(...plan.after.sizes.map((s) => s[2]));
  const rows: PlanRow[] = [
    { label: "Overhangs", before: areaText(plan.before.overhang), after: areaText(plan.after.overhang) },
    { label: "Touching the bed", before: areaText(plan.before.contact), after: areaText(plan.after.contact) },
    {
      label: "Height",
      before: lengthText(plan.before.sizes[0]![2]),
      after: lengthText(cut ? tallest : plan.after.sizes[0]![2]),
    },
    { label: `Fits the ${printer}`, before: fitText(plan.before, bed, false), after: fitText(plan.after, bed, cut) },
  ];
  const note = plan.after.fits
    ? null
    : cut
      ? "Still too big: cut the parts again in Split for printing."
      : `Too big for the ${printer} in one piece.`;
  return { rows, note };
}
