// The warnings chip under the view, its popover, and the actions each rewritten warning offers
// there and in the build report.
import { useRef, useState } from "react";
import { Popover } from "../controls/Popover";
import { tipAttributes } from "../controls/tooltip";
import { moveParts } from "../recipe/transform";
import { featureName, listFeatures } from "../recipe/tree";
import type { Recipe } from "../recipe/types";
import { usePage, useWorkbench } from "../workbench/context";
import { revealParts } from "../workbench/reveal-parts";
import { editBlocker } from "../workbench/pipeline";
import { printObjects } from "../print/turn";
import { readReport } from "./edit";
import { REVEAL_WARNINGS, rewriteWarning, type ShownWarning } from "./warnings";

export const CHIP_TEXTS = {
  chip: (n: number) => `${n} warning${n === 1 ? "" : "s"}`,
  chipWord: (n: number) => ` warning${n === 1 ? "" : "s"}`,
  chipTip: "Show the warnings",
  showInReport: "Show in the build report",
  show: "Show",
  printCheck: "Open the print check",
  onBed: "Put it on the bed",
  onBedLabel: (object: string) => `Put “${object}” on the bed`,
  printable: "Make it printable",
  locked: (names: string[]) =>
    `${names.map((n) => `“${n}”`).join(" and ")} ${names.length === 1 ? "is" : "are"} locked: unlock in the Parts list to move`,
} as const;

/** The visible top-level parts that print in the named object. */
export function objectParts(recipe: Recipe, object: string): string[] {
  const top = recipe.features ?? [];
  const separate = top.find((f) => f.object === true && featureName(f) === object);
  if (separate) return [separate.id];
  if (object !== recipe.title) return [];
  return top.filter((f) => f.object !== true && f.hidden !== true).map((f) => f.id);
}

/** The index of the named print object, or the first object when the warning names none. */
export function printObjectIndex(recipe: Recipe, object: string | null | undefined): number {
  if (!object) return 0;
  const i = printObjects(recipe).findIndex((o) => o.name === object);
  return i < 0 ? 0 : i;
}

export function WarningActions({ warning }: { warning: ShownWarning }) {
  const { workbench, print } = usePage();
  const recipe = useWorkbench((s) => s.recipe);
  const blocked = useWorkbench(editBlocker);
  if (!recipe) return null;
  const openTab = (tab: string) => workbench.showTab("right", tab);
  const parts = warning.object ? objectParts(recipe, warning.object) : [];
  const buttons: { label: string; reason?: string | null; run: () => void }[] = [];
  if (warning.kind === "no-effect" && warning.part) {
    const named = listFeatures(recipe).filter((l) => featureName(l.feature) === warning.part);
    const report = readReport(workbench.store.getState().project?.report);
    const marked = named.find((l) => report?.features.some((f) => f.id === l.path)) ?? named[0];
    if (marked)
      buttons.push({
        label: CHIP_TEXTS.show,
        run: () => {
          workbench.select([marked.path]);
          void revealParts([marked.path]);
        },
      });
  } else if (parts.length) {
    buttons.push({
      label: CHIP_TEXTS.show,
      run: () => {
        workbench.select(parts);
        void revealParts(parts);
      },
    });
  }
  if (warning.kind === "pieces") buttons.push({ label: CHIP_TEXTS.printCheck, run: () => openTab("print") });
  if (warning.kind === "bed" && warning.object && parts.length && warning.z !== undefined) {
    const locked = listFeatures(recipe)
      .filter((l) => l.parent === null && parts.includes(l.path) && l.feature.locked === true)
      .map((l) => featureName(l.feature));
    const z = warning.z;
    buttons.push({
      label: CHIP_TEXTS.onBed,
      reason: blocked ?? (locked.length ? CHIP_TEXTS.locked(locked) : null),
      run: () =>
        workbench.applyEdit({
          label: CHIP_TEXTS.onBedLabel(warning.object!),
          apply: (r) => moveParts(r, parts, [0, 0, -z]),
        }),
    });
  }
  if (warning.kind === "size")
    buttons.push({
      label: CHIP_TEXTS.printable,
      run: () => {
        print.requestTool("printable", printObjectIndex(recipe, warning.object));
        openTab("print");
      },
    });
  if (!buttons.length) return null;
  return (
    <span className="warning-actions">
      {buttons.map((b) => (
        <button
          key={b.label}
          type="button"
          className="link small"
          aria-disabled={b.reason ? true : undefined}
          {...(b.reason ? tipAttributes(b.label, null, b.reason) : {})}
          onClick={() => !b.reason && b.run()}
        >
          {b.label}
        </button>
      ))}
    </span>
  );
}

export function WarningsChip() {
  const { workbench } = usePage();
  const report = readReport(useWorkbench((s) => s.preview.report ?? s.project?.report ?? null));
  const [open, setOpen] = useState(false);
  const anchor = useRef<HTMLButtonElement>(null);
  const warnings = report?.warnings ?? [];
  if (!warnings.length) return null;
  return (
    <>
      <button
        ref={anchor}
        type="button"
        className="chip warnings-chip"
        aria-expanded={open}
        aria-label={CHIP_TEXTS.chip(warnings.length)}
        {...tipAttributes(CHIP_TEXTS.chipTip)}
        onClick={() => setOpen((o) => !o)}
      >
        {warnings.length}
        <span data-shed="label">{CHIP_TEXTS.chipWord(warnings.length)}</span>
      </button>
      <Popover open={open} anchor={anchor} label={CHIP_TEXTS.chip(warnings.length)} onClose={() => setOpen(false)}>
        <ul className="chip-warnings">
          {warnings.map((w, i) => {
            const shown = rewriteWarning(w);
            return (
              <li key={i}>
                <span>{shown.text}</span>
                <WarningActions warning={shown} />
              </li>
            );
          })}
        </ul>
        <button
          type="button"
          className="link small"
          onClick={() => {
            setOpen(false);
            workbench.select([]);
            workbench.showTab("right", "inspector");
            window.dispatchEvent(new Event(REVEAL_WARNINGS));
          }}
        >
          {CHIP_TEXTS.showInReport}
        </button>
      </Popover>
    </>
  );
}
