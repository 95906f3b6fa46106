// What the Print tab holds and does: the check of the shown model and its issues, the overlay,
// the plan that makes an object printable with its live preview, and the fixes the issues offer.
import { useEffect, useState } from "react";
import { useStore } from "zustand";
import { errorText } from "../api/errors";
import { usePage, useWorkbench } from "../workbench/context";
import { editBlocker, savedModelShowing } from "../workbench/pipeline";
import { printerName, printerOf, readPrinter, PRINTER_EVENT, type Vec3 } from "../workbench/printers";
import { shownRevision } from "./check";
import { printIssues, mainOwners, type Issue, type PlacedObject } from "./issues";
import { layFlatReason } from "./LayFlat";
import { linkedViewport, onViewportLinked } from "./link";
import { areaByFeature, floatingFeatures, triangleAreas } from "./measure";
import { overhangSpec, wallSpec } from "./overlay";
import { makePrintable, NOTHING_TO_PRINT, objectBounds, planSentences, sizeOf, type PrintablePlan } from "./placement";
import { printablePlanEdit } from "./split";
import { printObjects } from "./turn";
import { analysisSettings, wallLimits } from "./settings";
import { chosenSummary, type CheckResult, type Summary, type SummaryChoice } from "./details";

const NBSP = "\u00a0";

/** A plan made for an object, or why none could be. */
export type Plan =
  { object: number; target: { ref: string | null; name: string }; lines: string[]; printable: PrintablePlan } | string;

/** The plan's side of the panel: the plan made (for a design's revision), whether one is being
 * made, and what its preview shows. */
interface PlanWork {
  made: { key: string; plan: Plan } | null;
  planning: boolean;
  includeCut: boolean;
  view: "before" | "after";
}

export function usePrinter() {
  const [choice, setChoice] = useState(readPrinter);
  useEffect(() => {
    const changed = () => setChoice(readPrinter());
    window.addEventListener(PRINTER_EVENT, changed);
    return () => window.removeEventListener(PRINTER_EVENT, changed);
  }, []);
  return printerOf(choice);
}

/** The decoded model the viewport shows, redrawn when the link changes. */
export function useShownModel() {
  const [, bump] = useState(0);
  useEffect(() => onViewportLinked(() => bump((n) => n + 1)), []);
  useWorkbench((s) => s.shown?.key ?? null);
  return linkedViewport()?.stage?.model() ?? null;
}

export function usePrintState() {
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

/**
 * The filament rows of the check the status bar's chip shows, for the colour rows to count what
 * the chip and the Print tab count: `older` when that check is not of the model the view shows
 * (an earlier revision while the next check runs, or the saved model under a preview), as the
 * chip is faded then. While the design's first check runs there are no rows yet (no amount
 * rather than the solid's, which the estimate would contradict a moment later); null only
 * without any check, where the colour rows fall back on the build report's volumes.
 */
export function usePrintedFilaments(): { filaments: Readonly<Summary["filaments"]> | null; older: boolean } {
  const { state, result, upToDate } = usePrintState();
  if (result) return { filaments: result.total.filaments, older: !upToDate };
  return { filaments: state.running ? [] : null, older: false };
}

// The panel and the chip render on every check and overlay change; a shown model never changes,
// so its objects' bounds (a pass over every vertex) are worked out once.
const sizesOf = new WeakMap<object, PlacedObject[]>();

export function objectSizes(model: ReturnType<typeof useShownModel>): PlacedObject[] {
  if (!model) return [];
  let sizes = sizesOf.get(model);
  if (!sizes) {
    sizes = model.objects.map((o, i) => {
      const b = objectBounds(model, i);
      return b
        ? { name: o.name, size: sizeOf(b) as Vec3, min: [...b.min] as Vec3, max: [...b.max] as Vec3 }
        : { name: o.name, size: [0, 0, 0] as Vec3 };
    });
    sizesOf.set(model, sizes);
  }
  return sizes;
}

/** The issues of the check of the model the view shows, as the Print tab's badge counts them. */
export function usePrintIssueCount(): number {
  const { result, upToDate } = usePrintState();
  const printer = usePrinter();
  const sizes = objectSizes(useShownModel());
  if (!result || !upToDate) return 0;
  return printIssues(
    result.warnings,
    sizes.length === result.objects.length ? sizes : [],
    { name: printerName(printer), bed: printer.bed },
    result.objects.map((o) => o.name),
  ).length;
}

export function usePrintPanel() {
  const { client } = usePage();
  const { print, workbench, state, project, current, result, upToDate } = usePrintState();
  const printer = usePrinter();
  const model = useShownModel();
  const [work, setWork] = useState<PlanWork>({ made: null, planning: false, includeCut: true, view: "after" });
  const { made, planning, includeCut, view } = work;
  const patchWork = (patch: Partial<PlanWork>) => setWork((w) => ({ ...w, ...patch }));
  const setPlan = (made: PlanWork["made"]) => patchWork({ made });
  const planKey = `${project?.id}:${project?.revision}`;
  // A plan made for another revision is dropped.
  const plan = made && made.key === planKey ? made.plan : null;
  const [splitRequest, setSplitRequest] = useState<{ object: number; n: number } | null>(null);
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
  // The check's sentences name parts as the parts list does, so they are shown as they come.
  const issues: Issue[] = result
    ? printIssues(
        result.warnings,
        sizes.length === result.objects.length ? sizes : [],
        {
          name: printerName(printer),
          bed: printer.bed,
        },
        result.objects.map((o) => o.name),
      )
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
    patchWork({ planning: true, made: null, includeCut: true, view: "after" });
    try {
      const candidates = await client.orient(project.id, project.revision, object, analysisSettings(state.settings));
      const result = makePrintable(model, object, candidates, [...printer.bed] as [number, number, number]);
      // The object is named now, from the saved recipe: while the plan's preview shows, the
      // workbench's recipe is the previewed one.
      const recipe = workbench.store.getState().recipe;
      const target = recipe ? printObjects(recipe)[object] : undefined;
      if (typeof result === "string") setPlan({ key, plan: result });
      else if (!target) setPlan({ key, plan: NOTHING_TO_PRINT });
      else {
        const lines = planSentences(result);
        // The plan turns and cuts; it does not move the object, so one standing off the bed is
        // not called printable while the list below asks to move it.
        const offBed = issues.some((i) => i.kind === "place" && i.object === object);
        const fits = offBed
          ? `It fits the ${printerName(printer)} and this is its best way up; move it onto the bed.`
          : `It’s already printable: it fits the ${printerName(printer)} and this is its best way up.`;
        setPlan({
          key,
          plan: {
            object,
            target: { ref: target.ref, name: target.name || model.objects[object]?.name || "Model" },
            lines: lines.length ? lines : [fits],
            printable: result,
          },
        });
      }
    } catch (error) {
      setPlan({ key, plan: errorText(error) });
    } finally {
      patchWork({ planning: false });
    }
  }

  // The card plans for the object the warnings chip asked for, else the first object with an
  // issue it can mend. Once a plan shows, the title names the object that plan is for, whatever
  // was asked since.
  const request = state.request?.tool === "printable" ? state.request : null;
  const fixable = issues.find((i) => i.object !== null && ["size", "overhang", "contact"].includes(i.kind));
  const planFor = request && request.object < (result?.objects.length ?? 0) ? request.object : (fixable?.object ?? 0);
  const titled = printable && printable.object < (result?.objects.length ?? 0) ? printable.object : planFor;
  const planTitle = several
    ? `Make “${result!.objects[titled]?.name ?? result!.objects[0]!.name}” printable`
    : "Make it printable";
  const blocker = useWorkbench(editBlocker);
  const savedShowing = useWorkbench(savedModelShowing);
  const planReason = blocker ?? (!savedShowing || !model ? "Wait until the saved model shows." : null);

  const requestOrientation = (object: number) => print.requestTool("orientation", object);

  function startLayFlat() {
    const reason = layFlatReason(workbench.store.getState());
    if (reason) workbench.showNotice(reason);
    else print.setLayFlat(true);
  }

  /** Selects the parts behind feature references, leaving any group's focus. */
  function selectRefs(refs: number[]) {
    if (!model) return;
    const paths = refs.map((r) => model.features[r]).filter((p): p is string => !!p);
    workbench.setFocus(null);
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

  /** What an issue's button does. */
  function issueAction(issue: Issue) {
    if (issue.kind === "overhang") {
      print.chooseOverlay("overhangs");
      selectOwners((r, t) => (state.checked?.data?.[r]?.overhang[t] ?? 0) > 0);
    } else if (issue.kind === "thin") {
      print.chooseOverlay("walls");
      const thin = wallLimits(state.checked?.settings.nozzle ?? 0.4).thin;
      selectOwners((r, t) => (state.checked?.data?.[r]?.thickness[t] ?? Infinity) < thin);
    } else if (issue.kind === "floating" && model) selectRefs(floatingFeatures(model, issue.object ?? 0));
    else if (issue.kind === "size") setSplitRequest((r) => ({ object: issue.object ?? 0, n: (r?.n ?? 0) + 1 }));
    else if (issue.kind === "contact") requestOrientation(issue.object ?? 0);
  }

  /** What an issue's second button does. */
  function issueExtra(issue: Issue) {
    if (issue.kind === "overhang") requestOrientation(issue.object ?? 0);
    else if (issue.kind === "contact") startLayFlat();
  }

  return {
    print,
    state,
    project,
    current,
    result,
    upToDate,
    printer,
    model,
    plan,
    planning,
    includeCut,
    setIncludeCut: (includeCut: boolean) => patchWork({ includeCut }),
    view,
    setView: (view: "before" | "after") => patchWork({ view }),
    setPlan,
    splitRequest,
    setChoice,
    printable,
    chosenPlan,
    changes,
    checkedCurrent,
    status,
    issues,
    spec,
    hidden,
    several,
    chosen,
    total,
    makeItPrintable,
    request,
    planFor,
    planTitle,
    planReason,
    applyPlan,
    issueAction,
    issueExtra,
  };
}

export type PrintPanelState = ReturnType<typeof usePrintPanel>;

/** The plan with its cut left out when the cut step's box is cleared. */
function planWithCut(plan: PrintablePlan, cut: boolean): PrintablePlan {
  return cut || !plan.split ? plan : { ...plan, split: null, after: plan.turned };
}
