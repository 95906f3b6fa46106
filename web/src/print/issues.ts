// The print check's issues: the analysis warnings sorted into kinds with their actions, and in
// front of them one issue per object too big for the chosen printer.
import { fitsOnBed, type Vec3 } from "../workbench/printers";
import { sizeText } from "./measure";

export type IssueKind = "size" | "overhang" | "thin" | "contact" | "floating" | "colors" | "other";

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

/**
 * The issues to check, colour-change notes left out. `objects` are the shown model's objects with
 * their sizes (none while the model isn't shown); `names` the check's own object names, which
 * place each warning even then.
 */
export function printIssues(
  warnings: readonly string[],
  objects: readonly { name: string; size: Vec3 }[],
  printer: { name: string; bed: Vec3 },
  names: readonly string[] = objects.map((o) => o.name),
): Issue[] {
  const several = names.length > 1;
  const out: Issue[] = [];
  objects.forEach((o, i) => {
    if (fitsOnBed(o.size, printer.bed) !== "no") return;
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
