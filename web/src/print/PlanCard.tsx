// The Print tab's plan to make an object printable: its steps, before and after, and applying it.
import { ChipRadio } from "../controls/ChipRadio";
import { printerName, type Vec3 } from "../workbench/printers";
import type { PrintablePlan } from "./placement";
import { planTable } from "./plan-table";
import type { PrintPanelState } from "./usePrintPanel";

export function PlanCard({
  panel,
  result,
}: {
  panel: PrintPanelState;
  result: NonNullable<PrintPanelState["result"]>;
}) {
  const { upToDate, checkedCurrent, printable, planning, model, makeItPrintable, issues, plan, chosenPlan } = panel;
  const { includeCut, setIncludeCut, view, setView, printer, setPlan, changes, applyPlan } = panel;
  return (
    <section className="print-card">
      {upToDate || (checkedCurrent && printable) ? (
        <>
          <button
            type="button"
            disabled={planning || !model}
            onClick={() =>
              void makeItPrintable(
                issues.find((i) => i.object !== null && ["size", "overhang", "contact"].includes(i.kind))?.object ?? 0,
              )
            }
          >
            {result.objects.length > 1 ? `Make “${result.objects[0]!.name}” printable` : "Make it printable"}
          </button>
          <p className="print-detail">
            Lays it flat and turns it, offers a cut if it’s too big, and shows before and after
          </p>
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
