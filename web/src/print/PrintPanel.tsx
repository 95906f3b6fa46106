// The Print tab: how the saved model will print, what may go wrong with fixes, the best way up
// and the print settings; and the tab's badge and the print chip under the view.
import type { ReactNode } from "react";
import { tipAttributes } from "../controls/tooltip";
import { printerName } from "../workbench/printers";
import { printIssues, issuesBadge } from "./issues";
import { durationText, weightText } from "./measure";
import { SplitCard } from "./SplitCard";
import { OrientationSection } from "./Orientation";
import { FilamentDetails } from "./FilamentDetails";
import { PrintSettingsSection } from "./PrintSettings";
import { PlanCard } from "./PlanCard";
import { PrintIssues } from "./PrintIssues";
import { PrintSummary } from "./PrintSummary";
import {
  objectSizes,
  usePrinter,
  usePrintIssueCount,
  usePrintPanel,
  usePrintState,
  useShownModel,
} from "./usePrintPanel";
import "../import/files.css";

/**
 * The Print tab. The filament slots shown under the result are the Colors panel's, which itself
 * reads this tab's check: the shell hands them in, so neither folder imports the other.
 */
export function PrintPanel({ filamentSlots = null }: { filamentSlots?: ReactNode }) {
  const panel = usePrintPanel();
  const { print, state, project, current, result, upToDate, printer, model, status, total } = panel;
  const { several, chosen, splitRequest } = panel;

  return (
    <div className="print-panel">
      <header className="print-header">
        <h3>Print check</h3>
        <button
          type="button"
          className="small"
          disabled={!current || state.running !== null}
          {...tipAttributes("Check again", null, "Analyze the saved model again")}
          onClick={() => void print.run(true)}
        >
          Check again
        </button>
        <p className="print-status">{status}</p>
      </header>
      {state.error ? (
        <div className="notice" role="alert">
          <span>{state.error}</span>
          <button type="button" className="small" onClick={() => void print.run(true)}>
            Try again
          </button>
        </div>
      ) : null}
      {!project?.revision ? (
        <p>
          Build or open a model, and this panel shows how long it prints, the filament per color and what may go wrong,
          with fixes.
        </p>
      ) : !result || !total ? (
        <p>{state.running ? "Measuring overhangs, walls and filament…" : "The check runs on the saved model."}</p>
      ) : (
        <div className="print-result" data-faded={!upToDate || undefined}>
          {!upToDate ? <p className="print-older">For the saved model.</p> : null}
          <PrintSummary panel={panel} result={result} total={total} />
          <PlanCard panel={panel} />
          <PrintIssues panel={panel} />
          <FilamentDetails
            summary={total}
            warnings={result.warnings}
            objectNames={result.objects.map((o) => o.name)}
            object={several && chosen !== "all" ? { index: chosen, name: result.objects[chosen]!.name } : null}
            data={upToDate ? (state.checked?.data ?? null) : null}
            model={model}
            settings={state.checked?.settings ?? state.settings}
          />
        </div>
      )}
      {project?.revision ? filamentSlots : null}
      <OrientationSection model={model} current={current} />
      {project?.revision ? (
        <SplitCard
          model={model}
          printer={{ name: printerName(printer), bed: [...printer.bed] as [number, number, number] }}
          request={splitRequest}
        />
      ) : null}
      <PrintSettingsSection />
    </div>
  );
}

/** The Print tab's badge. */
export function PrintBadge() {
  const { state } = usePrintState();
  const n = usePrintIssueCount();
  const text = issuesBadge(state.running !== null, n);
  if (!text) return null;
  return (
    <span className={state.running ? "badge busy" : "badge count"} aria-label={text}>
      {state.running ? "" : n}
    </span>
  );
}

/** The print chip under the view: the estimate, with a dot when there are things to check. */
export function PrintChip() {
  const { state, project, result, upToDate, workbench } = usePrintState();
  const printer = usePrinter();
  const model = useShownModel();
  if (!project?.revision) return null;
  if (!result) {
    if (!state.running) return null;
    return <span className="print-chip">Estimating…</span>;
  }
  const t = result.total;
  const grams = t.filaments.reduce((n, f) => n + (f.grams ?? 0), 0);
  const colors = t.filaments.filter((f) => (f.grams ?? 0) > 0).length;
  const sizes = objectSizes(model);
  const issues = printIssues(
    result.warnings,
    sizes.length === result.objects.length ? sizes : [],
    {
      name: printerName(printer),
      bed: printer.bed,
    },
    result.objects.map((o) => o.name),
  ).length;
  const time = durationText(t.printTime ?? 0);
  const weight = ` · ${weightText(grams)}`;
  const colorCount = ` · ${colors} color${colors === 1 ? "" : "s"}`;
  const text = `${time}${weight}${colorCount}`;
  const tip =
    (upToDate ? "" : "For the saved model. ") +
    (issues ? `${issues} thing${issues === 1 ? "" : "s"} to check. ` : "") +
    "Open the Print tab for details";
  return (
    <button
      type="button"
      className="print-chip"
      data-faded={!upToDate || undefined}
      aria-label={`Print estimate: ${text.replace(/≈/g, "about")}`}
      {...tipAttributes("Print estimate", null, tip)}
      onClick={() => workbench.showTab("right", "print")}
    >
      {issues ? <span className="print-chip-dot" aria-hidden="true" /> : null}
      {time}
      <span data-shed="grams">{weight}</span>
      <span data-shed="colors">{colorCount}</span>
    </button>
  );
}
