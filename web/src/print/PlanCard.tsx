// The Print tab's plan to make an object printable: its steps, before and after, and applying it.
import { useEffect, useRef } from "react";
import { ChipRadio } from "../controls/ChipRadio";
import { tipAttributes } from "../controls/tooltip";
import { printerName, type Vec3 } from "../workbench/printers";
import type { PrintablePlan } from "./placement";
import { planTable } from "./plan-table";
import type { PrintPanelState } from "./usePrintPanel";

/** How long a request from the warnings chip starts the plan at once; later it only points at it. */
export const PRINTABLE_REQUEST_MS = 15_000;
const CARD_DETAIL = "Lays it flat and turns it, offers a cut if it’s too big, and shows before and after";

export function PlanCard({ panel }: { panel: PrintPanelState }) {
  const { upToDate, checkedCurrent, printable, planning, makeItPrintable, plan, chosenPlan } = panel;
  const { includeCut, setIncludeCut, view, setView, printer, setPlan, changes, applyPlan } = panel;
  const { request, planFor, planTitle, planReason } = panel;
  const shown = upToDate || (checkedCurrent && !!printable);
  const unavailable = planning || planReason !== null;
  const button = useRef<HTMLButtonElement>(null);
  // A request brings the card into view once it shows. A fresh one also starts the plan, as soon
  // as the card can take it: one that comes while editing is blocked waits, and starts if the
  // block lifts within its 15 s.
  const pointed = useRef<number | null>(null);
  const answered = useRef<number | null>(null);
  useEffect(() => {
    if (!request || !shown) return;
    if (pointed.current !== request.at) {
      pointed.current = request.at;
      button.current?.scrollIntoView?.({ block: "nearest" });
      button.current?.focus();
    }
    if (answered.current === request.at || unavailable) return;
    answered.current = request.at;
    if (Date.now() - request.at < PRINTABLE_REQUEST_MS) void makeItPrintable(request.object);
  }, [request?.at, shown, unavailable]);
  return (
    <section className="print-card">
      {shown ? (
        <>
          <button
            ref={button}
            type="button"
            aria-disabled={unavailable || undefined}
            {...tipAttributes(planTitle, null, planReason ?? CARD_DETAIL)}
            onClick={() => !unavailable && void makeItPrintable(planFor)}
          >
            {planTitle}
          </button>
          <p className="print-detail">{CARD_DETAIL}</p>
          {planning ? <p>Working out the best way to print it…</p> : null}
          {typeof plan === "string" ? <p role="alert">{plan}</p> : null}
          {printable && chosenPlan ? (
            <>
              <ol className="print-plan">
                {printable.lines.map((l) =>
                  printable.printable.split && l.startsWith("Cut it in two") ? (
                    <li key={l}>
                      <label>
                        <input type="checkbox" checked={includeCut} onChange={(e) => setIncludeCut(e.target.checked)} />{" "}
                        {l}
                      </label>
                    </li>
                  ) : (
                    <li key={l}>{l}</li>
                  ),
                )}
              </ol>
              {printable.printable.turn || printable.printable.split ? (
                <>
                  <ChipRadio
                    label="Show in the view"
                    className="print-show"
                    labelClassName="field-label"
                    options={
                      [
                        ["before", "Before", "The model as it is"],
                        ["after", "After", "A preview of the change"],
                      ] as const
                    }
                    value={view}
                    onChange={setView}
                  />
                  <PlanTable plan={chosenPlan} printer={printerName(printer)} bed={printer.bed} />
                  <div className="dialog-buttons">
                    <button type="button" onClick={() => setPlan(null)}>
                      Cancel
                    </button>
                    <button
                      type="button"
                      className="primary"
                      disabled={!changes}
                      onClick={() => applyPlan(printable.target, chosenPlan)}
                    >
                      Apply
                    </button>
                  </div>
                </>
              ) : null}
            </>
          ) : null}
        </>
      ) : null}
    </section>
  );
}

function PlanTable({ plan, printer, bed }: { plan: PrintablePlan; printer: string; bed: Vec3 }) {
  const { rows, note } = planTable(plan, printer, bed);
  return (
    <>
      <table className="print-plan-table">
        <thead>
          <tr>
            <th />
            <th scope="col">Before</th>
            <th scope="col">After</th>
          </tr>
        </thead>
        <tbody>
          {rows.map((r) => (
            <tr key={r.label}>
              <th scope="row">{r.label}</th>
              <td>{r.before}</td>
              <td>{r.after}</td>
            </tr>
          ))}
        </tbody>
      </table>
      {note ? <p className="print-note">{note}</p> : null}
    </>
  );
}
