// The import dialog: which objects of a multi-object file to import, its texts, and the
// progress while the import runs. One pending choice at a time; a new one answers the old one
// with none so that no caller waits forever.
import { createStore, type StoreApi } from "zustand/vanilla";
import type { Inspection } from "../api/records";

export type { ImportObjectSummary as ImportObject, Inspection } from "../api/records";

export interface ImportProgressState {
  done: number;
  total: number;
  text: string;
}

export interface ImportDialog {
  path: string;
  inspection: Inspection;
  chosen: number[];
  phase: "choose" | "importing";
  progress: ImportProgressState | null;
}

export interface ImportDialogState {
  dialog: ImportDialog | null;
}

export interface ImportDialogStore extends StoreApi<ImportDialogState> {
  chooseImport(path: string, inspection: Inspection): Promise<number[] | null>;
  setChosen(indices: readonly number[]): void;
  confirmImport(): void;
  closeImportDialog(): void;
  importProgress(progress: ImportProgressState): void;
}

// Every page holds the import dialog, as `usePage().imports`.
declare module "../workbench/context" {
  interface PageObjects {
    imports: ImportDialogStore;
  }
}

/** Whether the file needs the dialog: more than one object or more than one plate. */
export const needsChoice = (i: Inspection) => i.objects.length > 1 || i.plates.length > 1;

/** The objects chosen first: all of them, or with plates those of the lowest plate number. */
export function firstChoice(i: Inspection): number[] {
  const all = i.objects.map((_, k) => k);
  if (i.plates.length < 2) return all;
  const lowest = Math.min(...i.plates);
  return all.filter((k) => i.objects[k]!.plate === lowest);
}

export function createImportDialog(): ImportDialogStore {
  const base = createStore<ImportDialogState>()(() => ({ dialog: null }));
  let pending: ((chosen: number[] | null) => void) | null = null;
  const answer = (chosen: number[] | null) => {
    const p = pending;
    pending = null;
    p?.(chosen);
  };
  return Object.assign(base, {
    chooseImport(path: string, inspection: Inspection) {
      answer(null);
      base.setState({ dialog: { path, inspection, chosen: firstChoice(inspection), phase: "choose", progress: null } });
      return new Promise<number[] | null>((resolve) => (pending = resolve));
    },
    setChosen(indices: readonly number[]) {
      const d = base.getState().dialog;
      if (!d) return;
      const n = d.inspection.objects.length;
      const chosen = [...new Set(indices)].filter((k) => Number.isInteger(k) && k >= 0 && k < n).sort((a, b) => a - b);
      base.setState({ dialog: { ...d, chosen } });
    },
    confirmImport() {
      const d = base.getState().dialog;
      if (!d || d.phase !== "choose" || d.chosen.length === 0) return;
      base.setState({ dialog: { ...d, phase: "importing" } });
      answer(d.chosen);
    },
    closeImportDialog() {
      answer(null);
      base.setState({ dialog: null });
    },
    importProgress(progress: ImportProgressState) {
      const d = base.getState().dialog;
      if (!d || d.phase !== "importing") return;
      const before = d.progress;
      if (before && before.total === progress.total && progress.done < before.done) return;
      base.setState({ dialog: { ...d, progress: { ...progress } } });
    },
  });
}

// ---- texts ----------------------------------------------------------------------------------

const grouped = (n: number) => n.toLocaleString();
const count = (n: number, one: string, many = `${one}s`) => `${grouped(n)} ${n === 1 ? one : many}`;
const one = (v: number) => (Math.round(v * 10) / 10).toFixed(1);
export const sizeText = (s: readonly number[]) => `${one(s[0]!)} × ${one(s[1]!)} × ${one(s[2]!)} mm`;

/** "{n} part(s)", with the holes among them when there are any. */
export const partsText = (parts: number, negative: number) =>
  count(parts, "part") + (negative > 0 ? ` (${count(negative, "hole")})` : "");

export const dialogTitle = (i: Inspection) => `Import ${i.name}`;

export function summaryLine(i: Inspection): string {
  const bits: string[] = [];
  if (i.madeBy) bits.push(`Made with ${i.madeBy}`);
  bits.push(count(i.objects.length, "object"));
  if (i.plates.length > 1) bits.push(count(i.plates.length, "plate"));
  if (i.palette.length > 0) bits.push(count(i.palette.length, "color"));
  bits.push(sizeText(i.size));
  return bits.join(" · ");
}

/** The plate chips: one per plate with its object count, then "All". */
export function plateChips(i: Inspection): { plate: number | null; label: string; count: number }[] {
  if (i.plates.length < 2) return [];
  const plates = [...i.plates].sort((a, b) => a - b);
  return [
    ...plates.map((p) => ({ plate: p, label: `Plate ${p}`, count: i.objects.filter((o) => o.plate === p).length })),
    { plate: null, label: "All", count: i.objects.length },
  ];
}

export const MAX_SWATCHES = 8;

export function objectLine(i: Inspection, k: number): { detail: string; swatches: string[]; more: string | null } {
  const o = i.objects[k]!;
  const bits = [partsText(o.parts, o.negative), sizeText(o.size), count(o.triangles, "triangle")];
  if (i.plates.length > 1 && o.plate !== null) bits.push(`plate ${o.plate}`);
  const colors = o.colors.map((c) => i.palette[c]?.color).filter((c): c is string => !!c);
  return {
    detail: bits.join(" · "),
    swatches: colors.slice(0, MAX_SWATCHES),
    more: colors.length > MAX_SWATCHES ? `+${colors.length - MAX_SWATCHES}` : null,
  };
}

/** The line under the list. */
export function choiceSummary(i: Inspection, chosen: readonly number[]): string {
  if (chosen.length === 0) return "Choose at least one object.";
  const objects = chosen.map((k) => i.objects[k]!);
  const parts = objects.reduce((n, o) => n + o.parts, 0);
  const negative = objects.reduce((n, o) => n + o.negative, 0);
  const colors = new Set(objects.flatMap((o) => o.colors)).size;
  const triangles = objects.reduce((n, o) => n + o.triangles, 0);
  const head =
    chosen.length === i.objects.length
      ? `Importing all ${grouped(i.objects.length)} objects`
      : `Importing ${grouped(chosen.length)} of ${grouped(i.objects.length)} objects`;
  const inColors = colors > 0 ? ` in ${count(colors, "color")}` : "";
  return `${head}: ${partsText(parts, negative)}${inColors}, ${count(triangles, "triangle")}.`;
}

export function importButton(i: Inspection, chosen: readonly number[]): { label: string; disabled: boolean } {
  if (chosen.length === i.objects.length && chosen.length > 0) return { label: "Import all", disabled: false };
  return { label: `Import ${count(chosen.length, "object")}`, disabled: chosen.length === 0 };
}

/**
 * The inspection's notes without repeats and with only the first of those that find the model
 * too small, plus a units note when none of them is about units (the back end marks which are).
 */
export function importNotes(i: Inspection): string[] {
  const small = new Set(i.smallNotes ?? []);
  const out: string[] = [];
  let smallShown = false;
  for (const [at, note] of i.notes.entries()) {
    if (out.includes(note)) continue;
    if (small.has(at)) {
      if (smallShown) continue;
      smallShown = true;
    }
    out.push(note);
  }
  if ((i.unitNotes ?? []).length === 0)
    out.push(
      i.format.toLowerCase() === "3mf"
        ? "Sizes in millimeters, as the file states."
        : `${i.format.toUpperCase()} files have no units: Quillmere reads them as millimeters. Check the size after importing.`,
    );
  return out;
}

export function importingText(i: Inspection, chosen: readonly number[]): string {
  const objects = chosen.map((k) => i.objects[k]!);
  const parts = objects.reduce((n, o) => n + o.parts, 0);
  const negative = objects.reduce((n, o) => n + o.negative, 0);
  return `Importing ${count(chosen.length, "object")} with ${partsText(parts, negative)}: every part is checked and repaired into a closed solid.`;
}
