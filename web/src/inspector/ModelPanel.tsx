// The inspector's model panel (nothing selected): the title, the dimensions, the colours, the
// print objects and the build report; and the selection panel for several parts.
import { useEffect, useRef, useState } from "react";
import { ColorSelect } from "../controls/ColorControls";
import { Section } from "../controls/Section";
import { tipAttributes } from "../controls/tooltip";
import { ColorsSection } from "../colors/ColorsSection";
import { arrangeIntent, arrangeReason } from "../workbench/arrange";
import { featureName, findFeature, OPERATION_NAMES, type Operation } from "../recipe/tree";
import { effectivePalette, type Recipe } from "../recipe/types";
import { usePage, useWorkbench } from "../workbench/context";
import { editBlocker } from "../workbench/pipeline";
import { colorIntent, hideIntent, lockIntent, operationIntent, renameDesignIntent } from "../workbench/tree-intents";
import { DimensionsSection } from "./Dimensions";
import { readReport } from "./edit";
import { Check, NameInput } from "./PartPanel";
import { REVEAL_WARNINGS, rewriteWarning } from "./warnings";
import { Choice } from "../controls/Choice";
import { WarningActions } from "./WarningsChip";

export const MODEL_TEXTS = {
  empty: "Nothing in the model yet",
  whole: "The whole model. Select a part to edit it.",
  emptyDetail:
    "Select a part to edit it. With nothing selected, this panel shows the whole model: its dimensions, colors and print report.",
  objects: (n: number) => `Print objects · ${n}`,
  main: "main",
  oneObject:
    "Everything prints as one object. Make a top-level solid a separate print object to arrange it on its own in the slicer, like a lid beside its box.",
  report: "Build report",
  reportPreview: "Build report · preview",
  pieces: "Separate pieces",
  piecesTip: "Pieces that don't touch each other",
  showDetails: "Show details",
  hideDetails: "Hide details",
  perColor: "Volume per color",
  warnings: "Print warnings",
} as const;

const one = (n: number) => n.toFixed(1);

function BuildReport({ recipe }: { recipe: Recipe }) {
  const preview = useWorkbench((s) => s.preview.report);
  const saved = useWorkbench((s) => s.project?.report ?? null);
  const report = readReport(preview ?? saved);
  const [details, setDetails] = useState(false);
  const [reveal, setReveal] = useState(0);
  const list = useRef<HTMLUListElement>(null);
  useEffect(() => {
    const on = () => setReveal((n) => n + 1);
    window.addEventListener(REVEAL_WARNINGS, on);
    return () => window.removeEventListener(REVEAL_WARNINGS, on);
  }, []);
  useEffect(() => {
    if (!reveal) return;
    let frames = 0;
    const started = performance.now();
    const look = () => {
      const el = list.current;
      if (el) {
        const reduced = window.matchMedia?.("(prefers-reduced-motion: reduce)").matches;
        el.scrollIntoView?.({ block: "center", behavior: reduced ? "auto" : "smooth" });
        el.focus();
        el.dataset.marked = "";
        setTimeout(() => delete el.dataset.marked, 1600);
        return;
      }
      if (++frames < 60 && performance.now() - started < 3000) requestAnimationFrame(look);
    };
    requestAnimationFrame(look);
  }, [reveal]);
  if (!report) return null;
  const palette = effectivePalette(recipe);
  const total = report.colors.reduce((s, c) => s + c.volume, 0);
  return (
    <Section id="report" title={preview ? MODEL_TEXTS.reportPreview : MODEL_TEXTS.report} reveal={reveal}>
      <dl className="report-facts">
        {report.size ? (
          <>
            <dt>Size</dt>
            <dd>{`${report.size.map(one).join(" × ")} mm`}</dd>
          </>
        ) : null}
        {report.volume !== null ? (
          <>
            <dt>Volume</dt>
            <dd>{`${one(report.volume / 1000)} cm³`}</dd>
          </>
        ) : null}
        {report.bodies !== null ? (
          <>
            <dt {...tipAttributes(MODEL_TEXTS.piecesTip)}>{MODEL_TEXTS.pieces}</dt>
            <dd>{report.bodies}</dd>
          </>
        ) : null}
        {details && report.area !== null ? (
          <>
            <dt>Surface</dt>
            <dd>{`${one(report.area / 100)} cm²`}</dd>
          </>
        ) : null}
        {details && report.triangles !== null ? (
          <>
            <dt>Triangles</dt>
            <dd>{report.triangles.toLocaleString("en-US")}</dd>
          </>
        ) : null}
      </dl>
      {report.area !== null || report.triangles !== null ? (
        <button type="button" className="link small" onClick={() => setDetails((d) => !d)}>
          {details ? MODEL_TEXTS.hideDetails : MODEL_TEXTS.showDetails}
        </button>
      ) : null}
      {total > 0 ? (
        <div className="per-color">
          <h4 className="field-group">{MODEL_TEXTS.perColor}</h4>
          {report.colors.map((c) => {
            const f = palette.find((p) => p.id === c.filament);
            const share = c.volume / total;
            return (
              <div key={c.filament} className="per-color-row">
                <span className="swatch" style={{ background: f?.color }} aria-hidden="true" />
                <span className="per-color-name">{f?.name ?? c.filament}</span>
                <span className="per-color-amount">{`${one(c.volume / 1000)} cm³ · ${Math.round(share * 100)}%`}</span>
                <span className="per-color-bar" style={{ width: `${share * 100}%`, background: f?.color }} />
              </div>
            );
          })}
        </div>
      ) : null}
      {report.warnings.length ? (
        <div className="report-warnings">
          <h4 className="field-group">{MODEL_TEXTS.warnings}</h4>
          <ul ref={list} tabIndex={-1} aria-label={MODEL_TEXTS.warnings}>
            {report.warnings.map((w, i) => {
              const shown = rewriteWarning(w);
              return (
                <li key={i}>
                  <span>{shown.text}</span>
                  <WarningActions warning={shown} />
                </li>
              );
            })}
          </ul>
        </div>
      ) : null}
    </Section>
  );
}

export function ModelPanel({ recipe }: { recipe: Recipe }) {
  const { workbench } = usePage();
  const blocked = useWorkbench(editBlocker);
  const features = recipe.features ?? [];
  const objects = features.filter((f) => f.object === true && f.hidden !== true);
  return (
    <div className="inspector-panel model-panel">
      <header className="inspector-head">
        <NameInput
          label="Model title"
          name={recipe.title}
          placeholder={recipe.title}
          max={90}
          disabled={blocked}
          onRename={(t) => workbench.applyEdit(renameDesignIntent(t))}
        />
        <p className="kind-line">{features.length ? MODEL_TEXTS.whole : MODEL_TEXTS.empty}</p>
      </header>
      {features.length === 0 ? (
        <p className="field-hint">{MODEL_TEXTS.emptyDetail}</p>
      ) : (
        <>
          <DimensionsSection recipe={recipe} />
          <ColorsSection recipe={recipe} />
          <Section id="objects" title={MODEL_TEXTS.objects(objects.length + 1)} open={objects.length > 0}>
            {objects.length ? (
              <ul className="object-list">
                <li>
                  {recipe.title} <span className="chip">{MODEL_TEXTS.main}</span>
                </li>
                {objects.map((f) => (
                  <li key={f.id}>
                    <button type="button" className="link" onClick={() => workbench.select([f.id])}>
                      {featureName(f)}
                    </button>
                  </li>
                ))}
              </ul>
            ) : (
              <p className="field-hint">{MODEL_TEXTS.oneObject}</p>
            )}
          </Section>
          <BuildReport recipe={recipe} />
        </>
      )}
    </div>
  );
}

export const SELECTION_TEXTS = {
  header: (n: number) => `${n} parts selected`,
  detail: "Changes apply to all of them.",
  only: "Select only this part",
  noColor: "Holes and intersections take no color.",
  ask: "Ask AI…",
  askTip: "Open the chat about these parts: the AI gets them with your message",
} as const;

const OPS: readonly Operation[] = ["add", "cut", "intersect", "paint"];

export function SelectionPanel({ recipe, paths }: { recipe: Recipe; paths: string[] }) {
  const page = usePage();
  const { workbench, actions } = page;
  const state = useWorkbench((s) => s);
  const blocked = editBlocker(state);
  const features = paths.map((p) => findFeature(recipe, p)).filter((f) => f !== undefined);
  const ops = new Set(features.map((f) => f.op));
  const common = ops.size === 1 ? ([...ops][0] as Operation) : undefined;
  const colorable = paths.filter((p) => {
    const f = findFeature(recipe, p);
    return f && (f.op === "add" || f.op === "paint" || f.op === "blend");
  });
  const colors = new Set(colorable.map((p) => findFeature(recipe, p)!.color ?? null));
  const tool = (name: "group" | "ungroup" | "duplicate" | "delete") => {
    const reason = arrangeReason(state, name);
    const intent = arrangeIntent(state, name, actions.undoToast);
    return { reason, run: () => intent && workbench.applyEdit(intent) };
  };
  const groups = features.filter((f) => f.shape?.kind === "group").length;
  const buttons: [string, ReturnType<typeof tool>, string][] = [
    ["Group", tool("group"), "Group them (Ctrl+G)"],
    ...(groups === 1 && paths.length === 1
      ? [["Ungroup", tool("ungroup"), "Ungroup (Ctrl+Shift+G)"] as [string, ReturnType<typeof tool>, string]]
      : []),
    ["Duplicate", tool("duplicate"), "Duplicate (Ctrl+D)"],
    ["Delete", tool("delete"), "Delete (Delete)"],
  ];
  return (
    <div className="inspector-panel selection-panel">
      <header className="inspector-head">
        <h3>{SELECTION_TEXTS.header(paths.length)}</h3>
        <p className="kind-line">{SELECTION_TEXTS.detail}</p>
      </header>
      <ul className="selection-list">
        {paths.map((p) => {
          const f = findFeature(recipe, p);
          return (
            <li key={p}>
              <button
                type="button"
                className="link"
                {...tipAttributes(SELECTION_TEXTS.only)}
                onClick={() => workbench.select([p])}
              >
                {f ? featureName(f) : p}
              </button>
            </li>
          );
        })}
      </ul>
      <Section id="part" title="Parts">
        {!ops.has("blend") ? (
          <Choice
            label="Operation"
            value={common}
            disabled={blocked ?? undefined}
            options={OPS.map((op) => ({
              value: op,
              label: OPERATION_NAMES[op]!.name,
              title: OPERATION_NAMES[op]!.detail,
            }))}
            onChange={(op) => workbench.applyEdit(operationIntent(recipe, paths, op))}
          />
        ) : null}
        <div className="field-row">
          <span className="field-label">Color</span>
          <ColorSelect
            palette={effectivePalette(recipe)}
            value={colors.size === 1 ? [...colors][0]! : null}
            mixed={colors.size > 1}
            disabled={blocked ?? (colorable.length ? null : SELECTION_TEXTS.noColor)}
            recentStorage={page.storage}
            onChange={(id) => workbench.applyEdit(colorIntent(recipe, colorable, id))}
          />
        </div>
        <div className="checks">
          <Check
            label="Hidden"
            checked={features.every((f) => f.hidden === true)}
            disabled={blocked}
            onChange={(on) => workbench.applyEdit(hideIntent(recipe, paths, on))}
          />
          <Check
            label="Locked"
            checked={features.every((f) => f.locked === true)}
            disabled={blocked}
            onChange={(on) => workbench.applyEdit(lockIntent(recipe, paths, on))}
          />
        </div>
      </Section>
      <div className="button-row wrap">
        {buttons.map(([label, t, tip]) => (
          <button
            key={label}
            type="button"
            className={`small${label === "Delete" ? " danger" : ""}`}
            aria-disabled={t.reason ? true : undefined}
            {...tipAttributes(label, null, t.reason ?? tip)}
            onClick={() => !t.reason && t.run()}
          >
            {label}
          </button>
        ))}
        <button
          type="button"
          className="small"
          {...tipAttributes(SELECTION_TEXTS.askTip)}
          onClick={() => workbench.showTab("right", "chat")}
        >
          {SELECTION_TEXTS.ask}
        </button>
      </div>
    </div>
  );
}
