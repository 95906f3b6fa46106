// The print check's issues: the analysis warnings sorted into kinds with their actions, and in
// front of them one issue per object too big for the chosen printer or standing off its bed.
import { bedBounds, fitsOnBed, type Vec3 } from "../workbench/printers";
import { sizeText } from "./measure";

export type IssueKind = "size" | "place" | "overhang" | "thin" | "contact" | "floating" | "colors" | "other";

export interface Issue {
  kind: IssueKind;
  text: string;
  /** Index of the object it concerns, or null for the whole model. */
  object: number | null;
  action: string | null;
  extra: string | null;
}

const KINDS: [IssueKind, RegExp, string | null, string | null][] = [
  ["overhang", /overhangs? steeper/i, "Show", "Find a better way up"],
  ["thin", /walls as thin|walls thinner than/i, "Show", null],
  ["contact", /touches the bed;|barely touches the bed/i, "Suggest", "Lay flat on a face"],
  ["floating", /doesn't touch the bed|don't touch the bed|doesn’t touch the bed|don’t touch the bed/i, "Show", null],
  ["colors", /changes color/i, null, null],
];

export function issueKind(text: string): { kind: IssueKind; action: string | null; extra: string | null } {
  for (const [kind, re, action, extra] of KINDS) if (re.test(text)) return { kind, action, extra };
  return { kind: "other", action: null, extra: null };
}

/** An object as the check places it on the bed: its size, and its bounds when the model shows. */
export interface PlacedObject {
  name: string;
  size: Vec3;
  min?: Vec3;
  max?: Vec3;
}

const PLACE_TOLERANCE = 0.001;

/**
 * Where an object of a size that fits stands: wholly on the bed, partly off it, or wholly off it.
 * One that fits only turned is judged by the footprint it has once turned about its own centre,
 * since that is how it would go on the bed.
 */
export function bedPlacement(o: PlacedObject, bed: Vec3): "on" | "partly" | "off" {
  if (!o.min || !o.max) return "on";
  const turned = fitsOnBed(o.size, bed) === "turned";
  const { min, max } = bedBounds(bed);
  let inside = true;
  let overlaps = true;
  for (const axis of [0, 1] as const) {
    const centre = (o.min[axis] + o.max[axis]) / 2;
    const half = o.size[turned ? 1 - axis : axis] / 2;
    const [lo, hi] = [centre - half, centre + half];
    if (lo < min[axis] - PLACE_TOLERANCE || hi > max[axis] + PLACE_TOLERANCE) inside = false;
    if (hi <= min[axis] + PLACE_TOLERANCE || lo >= max[axis] - PLACE_TOLERANCE) overlaps = false;
  }
  return inside ? "on" : overlaps ? "partly" : "off";
}

/**
 * The issues to check, colour-change notes left out. `objects` are the shown model's objects with
 * their sizes (none while the model isn't shown); `names` the check's own object names, which
 * place each warning even then.
 */
export function printIssues(
  warnings: readonly string[],
  objects: readonly PlacedObject[],
  printer: { name: string; bed: Vec3 },
  names: readonly string[] = objects.map((o) => o.name),
): Issue[] {
  const several = names.length > 1;
  const out: Issue[] = [];
  objects.forEach((o, i) => {
    if (fitsOnBed(o.size, printer.bed) !== "no") {
      const where = bedPlacement(o, printer.bed);
      if (where === "on") return;
      const lies = `lies ${where === "partly" ? "partly " : ""}outside the bed of the ${printer.name}; move it onto the bed.`;
      out.push({
        kind: "place",
        text: several ? `${o.name}: it ${lies}` : `It ${lies}`,
        object: i,
        action: null,
        extra: null,
      });
      return;
    }
    out.push({
      kind: "size",
      text: `${several ? `${o.name}: ` : ""}${sizeText(o.size)} is too big for the ${printer.name}; split it into parts that fit.`,
      object: i,
      action: "Split",
      extra: null,
    });
  });
  for (const w of warnings) {
    const k = issueKind(w);
    if (k.kind === "colors") continue;
    let object: number | null = several ? null : 0;
    if (several) {
      let best = -1;
      names.forEach((name, i) => {
        if (w.startsWith(`${name}: `) && (best < 0 || name.length > names[best]!.length)) best = i;
      });
      object = best >= 0 ? best : null;
    }
    out.push({ kind: k.kind, text: w, object, action: k.action, extra: k.extra });
  }
  return out;
}

export const issuesBadge = (running: boolean, n: number) =>
  running ? "Checking the model" : n > 0 ? `${n} print issue${n === 1 ? "" : "s"}` : null;

/**
 * The feature references owning at least 5 % of the area a test selects, largest first; the
 * references are indices into the model's feature list.
 */
export function mainOwners(areas: Map<number, number>, share = 0.05): number[] {
  let total = 0;
  for (const a of areas.values()) total += a;
  if (total <= 0) return [];
  return [...areas.entries()]
    .filter(([ref, a]) => ref !== 0xffff && a >= share * total)
    .sort((a, b) => b[1] - a[1])
    .map(([ref]) => ref);
}
