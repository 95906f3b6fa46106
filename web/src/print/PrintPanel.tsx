// The Print tab: how the saved model will print, what may go wrong with fixes, the best way up
// and the print settings; and the tab's badge and the print chip under the view.
import { useEffect, useState } from "react";
import { useStore } from "zustand";
import { errorText } from "../api/errors";
import { ChipRadio } from "../controls/ChipRadio";
import { tipAttributes } from "../controls/tooltip";
import { usePage, useWorkbench } from "../shell/context";
import { printerName, printerOf, readPrinter, PRINTER_EVENT, type Vec3 } from "../workbench/printers";
import { shownRevision } from "./check";
import { printIssues, issuesBadge, mainOwners, type Issue } from "./issues";
import { layFlatReason } from "./LayFlat";
import { linkedViewport, onViewportLinked } from "./link";
import {
  areaByFeature,
  durationText,
  filamentText,
  floatingFeatures,
  lengthText,
  triangleAreas,
  weightText,
} from "./measure";
import { HIDDEN_MODES_NOTE, overhangSpec, wallSpec } from "./overlay";
import {
  makePrintable,
  NOTHING_TO_PRINT,
  objectBounds,
  planSentences,
  sizeOf,
  type Candidate,
  type PrintablePlan,
} from "./placement";
import { printablePlanEdit } from "./split";
import { SplitCard } from "./SplitCard";
import { planTable } from "./plan-table";
import { printObjects } from "./turn";
import { OrientationSection } from "./Orientation";
import { analysisSettings, wallLimits } from "./settings";
import { chosenSummary, type CheckResult, type SummaryChoice } from "./details";
import { FilamentDetails } from "./FilamentDetails";
import { PrintSettingsSection } from "./PrintSettings";
import { FilamentSlots } from "../colors/FilamentSlots";
import "../import/files.css";

const NBSP = "\u00a0";

function usePrinter() {
  const [choice, setChoice] = useState(readPrinter);
  useEffect(() => {
    const changed = () => setChoice(readPrinter());
    window.addEventListener(PRINTER_EVENT, changed);
    return () => window.removeEventListener(PRINTER_EVENT, changed);
  }, []);
  return printerOf(choice);
}

/** The decoded model the viewport shows, redrawn when the link changes. */
function useShownModel() {
  const [, bump] = useState(0);
  useEffect(() => onViewportLinked(() => bump((n) => n + 1)), []);
  useWorkbench((s) => s.shown?.key ?? null);
  return linkedViewport()?.stage?.model() ?? null;
}

function usePrintState() {
  const { print, workbench } = usePage();
  const state = useStore(print);
  const project = useWorkbench((s) => s.project);
  const shown = useWorkbench((s) => s.shown);
  const revision = shownRevision(shown, project?.id ?? null);
  const current = revision !== null && revision === project?.revision;
  // A check of another design is never shown.
  const result =
    state.checked?.project === project?.id ? (state.checked?.result as CheckResult | undefined) : undefined;
  const upToDate =
    !!state.checked && current && state.checked.revision === project?.revision && state.checked.project === project?.id;
  return { print, workbench, state, project, shown, current, result, upToDate };
}

// The panel and the chip render on every check and overlay change; a shown model never changes,
// so its objects' bounds (a pass over every vertex) are worked out once.
const sizesOf = new WeakMap<object, { name: string; size: Vec3 }[]>();

function objectSizes(model: ReturnType<typeof useShownModel>): { name: string; size: Vec3 }[] {
  if (!model) return [];
  let sizes = sizesOf.get(model);
  if (!sizes) {
    sizes = model.objects.map((o, i) => {
      const b = objectBounds(model, i);
      return { name: o.name, size: b ? (sizeOf(b) as Vec3) : [0, 0, 0] };
    });
    sizesOf.set(model, sizes);
  }
  return sizes;
}

export function PrintPanel() {
  const { client } = usePage();
  const { print, workbench, state, project, current, result, upToDate } = usePrintState();
  const printer = usePrinter();
  const model = useShownModel();
  const [made, setPlan] = useState<{
    key: string;
    plan:
      | { object: number; target: { ref: string | null; name: string }; lines: string[]; printable: PrintablePlan }
      | string;
  } | null>(null);
  const planKey = `${project?.id}:${project?.revision}`;
  // A plan made for another revision is dropped.
  const plan = made && made.key === planKey ? made.plan : null;
  const [planning, setPlanning] = useState(false);
  const [splitRequest, setSplitRequest] = useState<{ object: number; n: number } | null>(null);
  const [includeCut, setIncludeCut] = useState(true);
  const [view, setView] = useState<"before" | "after">("after");
  const [choice, setChoice] = useState<SummaryChoice>("all");
  const rightOpen = useWorkbench((s) => s.right.open);
  const printable = plan && typeof plan !== "string" ? plan : null;
  const chosenPlan = printable ? planWithCut(printable.printable, includeCut) : null;
  const changes = !!chosenPlan && (chosenPlan.turn !== null || chosenPlan.split !== null);
  const checkedCurrent =
    !!state.checked && state.checked.project === project?.id && state.checked.revision === project?.revision;

  // "After" shows the plan as a live edit; it ends unkept with the plan, on "Before", when the
  // panel closes or goes, and when the design changes.
  useEffect(() => {
    if (!printable || !chosenPlan || !changes || view !== "after" || !rightOpen) return;
    if (!workbench.startLiveEdit(planEdit(printable.target, chosenPlan))) return;
    return () => {
      if (workbench.isLiveEditing()) workbench.endLiveEdit(false);
    };
    // The plan object and the choices decide the preview; the derived plan is rebuilt each render.
  }, [printable, includeCut, view, rightOpen, workbench]);

  useEffect(() => {
    print.printTabOpened();
    if (current) void print.run();
  }, [print, current, project?.revision]);

  const status = state.running
    ? "Checking…"
    : !project?.revision
      ? "Nothing to check yet."
      : !current
        ? "Checks the saved model once it shows."
        : upToDate
          ? `Up to date · ${state.checked!.settings.layerHeight}${NBSP}mm layers · ${state.checked!.settings.nozzle}${NBSP}mm nozzle`
          : "Loading the model…";

  const sizes = objectSizes(model);
  const issues: Issue[] = result
    ? printIssues(result.warnings, sizes.length === result.objects.length ? sizes : [], {
        name: printerName(printer),
        bed: printer.bed,
      })
    : [];
  const spec = state.checked?.data
    ? state.overlay === "overhangs"
      ? overhangSpec(state.checked.data, state.checked.settings.overhang)
      : state.overlay === "walls"
        ? wallSpec(state.checked.data, state.checked.settings.nozzle)
        : null
    : null;
  const hidden = linkedViewport()?.stage?.overlayState().hidden ?? false;
  const several = (result?.objects.length ?? 0) > 1;
  // A rebuilt model with fewer objects shows the whole model's numbers again.
  const chosen: SummaryChoice =
    several && typeof choice === "number" && choice < result!.objects.length ? choice : "all";
  const total = result ? chosenSummary(result, chosen) : undefined;

  async function makeItPrintable(object: number) {
    if (!project?.revision || !model) return;
    const key = planKey;
    setPlanning(true);
    setPlan(null);
    setIncludeCut(true);
    setView("after");
    try {
      const candidates = (await client.orient(
        project.id,
        project.revision,
        object,
        analysisSettings(state.settings),
      )) as Candidate[];
      const result = makePrintable(model, object, candidates, [...printer.bed] as [number, number, number]);
      // The object is named now, from the saved recipe: while the plan's preview shows, the
      // workbench's recipe is the previewed one.
      const recipe = workbench.store.getState().recipe;
      const target = recipe ? printObjects(recipe)[object] : undefined;
      if (typeof result === "string") setPlan({ key, plan: result });
      else if (!target) setPlan({ key, plan: NOTHING_TO_PRINT });
      else {
        const lines = planSentences(result);
        setPlan({
          key,
          plan: {
            object,
            target: { ref: target.ref, name: target.name || model.objects[object]?.name || "Model" },
            lines: lines.length
              ? lines
              : [`It’s already printable: it fits the ${printerName(printer)} and this is its best way up.`],
            printable: result,
          },
        });
      }
    } catch (error) {
      setPlan({ key, plan: errorText(error) });
    } finally {
      setPlanning(false);
    }
  }

  const requestOrientation = (object: number) =>
    print.setState({ request: { tool: "orientation", object, at: Date.now() } });

  function startLayFlat() {
    const reason = layFlatReason(workbench.store.getState());
    if (reason) workbench.showNotice(reason);
    else print.setState({ layFlat: true });
  }

  /** Selects the parts behind feature references, leaving any group's focus. */
  function selectRefs(refs: number[]) {
    if (!model) return;
    const paths = refs.map((r) => model.features[r]).filter((p): p is string => !!p);
    workbench.store.setState({ focus: null });
    workbench.select(paths, "replace");
  }

  function selectOwners(test: (region: number, triangle: number) => boolean) {
    if (!model) return;
    selectRefs(mainOwners(areaByFeature(model, triangleAreas(model), test)));
  }

  const planEdit = (target: { ref: string | null; name: string }, printable: PrintablePlan) =>
    printablePlanEdit(target.ref, target.name, printable.turn?.move ?? null, printable.split);

  function applyPlan(target: { ref: string | null; name: string }, printable: PrintablePlan) {
    const edit = planEdit(target, printable);
    if (workbench.isLiveEditing()) workbench.endLiveEdit(false);
    if (workbench.applyEdit(edit)) setPlan(null);
  }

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
          {several ? (
            <label className="field-label print-numbers-for">
              Show numbers for
              <select
                value={String(chosen)}
                onChange={(e) => setChoice(e.target.value === "all" ? "all" : Number(e.target.value))}
              >
                <option value="all">All objects</option>
                {result.objects.map((o, i) => (
                  <option key={i} value={i}>
                    {o.name}
                  </option>
                ))}
              </select>
            </label>
          ) : null}
          <div className="print-tiles">
            <div
              className="print-tile"
              {...tipAttributes(
                "Print time",
                null,
                "A rough estimate (±30 %) for a Bambu Lab X1 Carbon with these settings; heating and calibration come on top",
              )}
            >
              <span className="eyebrow">Print time</span>
              <strong>{durationText(total.printTime ?? 0)}</strong>
              {/* A narrow tile breaks after the comma, never between the figure and its sign. */}
              <span>
                rough, <span className="nowrap">±30 %</span>
              </span>
            </div>
            <div className="print-tile">
              <span className="eyebrow">Filament</span>
              <strong>{weightText(total.filaments.reduce((n, f) => n + (f.grams ?? 0), 0))}</strong>
              <span>{filamentText(total.filaments.reduce((n, f) => n + (f.meters ?? 0), 0))}</span>
            </div>
            <div className="print-tile">
              <span className="eyebrow">Height</span>
              <strong>{lengthText(total.height ?? 0)}</strong>
              <span>{`${total.layers.toLocaleString()} layer${total.layers === 1 ? "" : "s"}`}</span>
            </div>
          </div>
          <ChipRadio
            label="Show"
            className="print-show"
            labelClassName="field-label"
            options={
              [
                ["none", "Colors", "The model’s own colors"],
                ["overhangs", "Overhangs", "Faces that need support, by steepness (from this check)"],
                ["walls", "Walls", "Walls too thin to print (red) or thin (amber)"],
              ] as const
            }
            value={state.overlay}
            onChange={(id) => print.chooseOverlay(id)}
          />
          {state.overlayNote ? <p className="print-note">{state.overlayNote}</p> : null}
          {spec && !state.overlayNote && !state.previewing ? (
            <div className="print-legend" aria-label={spec.title}>
              <div className="print-legend-head">
                <strong>{spec.title}</strong>
                <button
                  type="button"
                  className="icon small"
                  aria-label={`Hide ${spec.title}`}
                  {...tipAttributes("Hide these colors")}
                  onClick={() => print.chooseOverlay("none")}
                >
                  ×
                </button>
              </div>
              {spec.legend.map((l) => (
                <div key={l.label} className="print-legend-row">
                  <span className="swatch" style={{ background: l.color }} aria-hidden="true" />
                  {l.label}
                </div>
              ))}
              {hidden ? <p className="print-note">{HIDDEN_MODES_NOTE}</p> : null}
            </div>
          ) : null}
          <section className="print-card">
            {upToDate || (checkedCurrent && printable) ? (
              <>
                <button
                  type="button"
                  disabled={planning || !model}
                  onClick={() =>
                    void makeItPrintable(
                      issues.find((i) => i.object !== null && ["size", "overhang", "contact"].includes(i.kind))
                        ?.object ?? 0,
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
                              <input
                                type="checkbox"
                                checked={includeCut}
                                onChange={(e) => setIncludeCut(e.target.checked)}
                              />{" "}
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
          <section aria-label="To check">
            <h4>{issues.length ? `To check · ${issues.length}` : "To check"}</h4>
            {issues.length ? (
              <ul className="print-issues">
                {issues.map((issue, n) => (
                  <li key={n} data-kind={issue.kind}>
                    <span>{issue.text}</span>
                    {issue.action ? (
                      <button
                        type="button"
                        className="small"
                        onClick={() => {
                          if (issue.kind === "overhang") {
                            print.chooseOverlay("overhangs");
                            selectOwners((r, t) => (state.checked?.data?.[r]?.overhang[t] ?? 0) > 0);
                          } else if (issue.kind === "thin") {
                            print.chooseOverlay("walls");
                            const thin = wallLimits(state.checked?.settings.nozzle ?? 0.4).thin;
                            selectOwners((r, t) => (state.checked?.data?.[r]?.thickness[t] ?? Infinity) < thin);
                          } else if (issue.kind === "floating" && model)
                            selectRefs(floatingFeatures(model, issue.object ?? 0));
                          else if (issue.kind === "size")
                            setSplitRequest((r) => ({ object: issue.object ?? 0, n: (r?.n ?? 0) + 1 }));
                          else if (issue.kind === "contact") requestOrientation(issue.object ?? 0);
                        }}
                      >
                        {issue.action}
                      </button>
                    ) : null}
                    {issue.extra ? (
                      <button
                        type="button"
                        className="small"
                        onClick={() => {
                          if (issue.kind === "overhang") requestOrientation(issue.object ?? 0);
                          else if (issue.kind === "contact") startLayFlat();
                        }}
                      >
                        {issue.extra}
                      </button>
                    ) : null}
                  </li>
                ))}
              </ul>
            ) : (
              <p>No problems found: it should print without supports.</p>
            )}
          </section>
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
      {project?.revision ? <FilamentSlots /> : null}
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

/** The plan with its cut left out when the cut step's box is cleared. */
function planWithCut(plan: PrintablePlan, cut: boolean): PrintablePlan {
  return cut || !plan.split ? plan : { ...plan, split: null, after: plan.turned };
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

/** The Print tab's badge. */
export function PrintBadge() {
  const { state, result, upToDate } = usePrintState();
  const printer = usePrinter();
  const model = useShownModel();
  const sizes = objectSizes(model);
  const n =
    result && upToDate
      ? printIssues(result.warnings, sizes.length === result.objects.length ? sizes : [], {
          name: printerName(printer),
          bed: printer.bed,
        }).length
      : 0;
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
  const issues = printIssues(result.warnings, sizes.length === result.objects.length ? sizes : [], {
    name: printerName(printer),
    bed: printer.bed,
  }).length;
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
      onClick={() => workbench.store.setState((s) => ({ right: { ...s.right, tab: "print", open: true } }))}
    >
      {issues ? <span className="print-chip-dot" aria-hidden="true" /> : null}
      {time}
      <span data-shed="grams">{weight}</span>
      <span data-shed="colors">{colorCount}</span>
    </button>
  );
}
