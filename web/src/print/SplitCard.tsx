// The Print tab's "Split for printing" section: where to cut a print object in two, the pins that
// join the parts again, the parts it gives with what may go wrong, a preview of the cut pulled
// apart in the view, and the split itself.
import { useDeferredValue, useEffect, useId, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { Choice, type ChoiceProps } from "../controls/Choice";
import { tipAttributes } from "../controls/tooltip";
import type { DecodedModel } from "../model/types";
import { usePage, useWorkbench } from "../workbench/context";
import { editBlocker, savedModelShowing } from "../workbench/pipeline";
import { objectBounds, AXIS_NAMES, type V3 } from "./placement";
import {
  axisHint,
  PIN_LIMITS,
  pinsHint,
  positionRange,
  splitCardPlan,
  splitEdit,
  startingSetup,
  WAIT_FOR_SAVED,
  type PinCount,
  type SplitSetup,
} from "./split-card";
import { useSection, writeSection } from "./sections";
import { printObjects } from "./turn";
import "./split.css";

interface RangeProps {
  label: string;
  value: number;
  min: number;
  max: number;
  /** The number field's step; the slider's when no `slider` step is given. */
  step: number;
  slider?: number | false;
  unit: string;
  /** Shown values are `scale` times the stored ones (percentages). */
  scale?: number;
  /** The number field takes any number, for the plan's own check to judge. */
  open?: boolean;
  onChange: (value: number) => void;
}

/** A number with a slider: a typed value counts only inside the range, and leaving shows the stored one. */
function RangeField({ label, value, min, max, step, slider = step, unit, scale = 1, open, onChange }: RangeProps) {
  const id = useId();
  const [text, setText] = useState<string | null>(null);
  // Percentages to one decimal; millimetres as stored, less float noise.
  const shown = scale === 1 ? Math.round(value * 1000) / 1000 : Math.round(value * scale * 10) / 10;
  // A typed number counts on leaving the field (or Enter), and only inside the range.
  const take = () => {
    if (text === null) return;
    const v = Number(text);
    setText(null);
    if (text.trim() !== "" && Number.isFinite(v) && (open || (v >= min * scale && v <= max * scale)))
      onChange(v / scale);
  };
  return (
    <div className="split-range">
      <label htmlFor={id} className="field-label">
        {label}
      </label>
      {slider !== false ? (
        <input
          type="range"
          aria-label={label}
          min={min * scale}
          max={max * scale}
          step={slider}
          value={shown}
          onChange={(e) => onChange(Number(e.target.value) / scale)}
        />
      ) : null}
      <span className="split-number">
        <input
          id={id}
          type="number"
          min={open ? undefined : min * scale}
          max={open ? undefined : max * scale}
          step={step}
          value={text ?? String(shown)}
          onChange={(e) => setText(e.target.value)}
          onBlur={take}
          onKeyDown={(e: KeyboardEvent<HTMLInputElement>) => {
            if (e.key === "Enter") e.currentTarget.blur();
          }}
        />
        <span className="split-unit">{unit}</span>
      </span>
    </div>
  );
}

/** A named choice of the card, with the hint for what is chosen under it. */
function ChoiceRow({ hint, ...choice }: ChoiceProps<string> & { hint: string }) {
  return (
    <div className="split-row">
      <span className="field-label">{choice.label}</span>
      <Choice {...choice} />
      <p className="print-detail">{hint}</p>
    </div>
  );
}

export interface SplitCardProps {
  /** The decoded model the view shows. */
  model: DecodedModel | null;
  printer: { name: string; bed: V3 | null };
  /** The object a "Split" request asked for, with a count that grows on each request. */
  request?: { object: number; n: number } | null;
}

const PIN_CHOICES = [
  { value: "0", label: "None", title: "Glue the parts" },
  { value: "2", label: "2" },
  { value: "3", label: "3" },
  { value: "4", label: "4" },
] as const;

export function SplitCard({ model: shownModel, printer, request }: SplitCardProps) {
  const { workbench, storage } = usePage();
  const project = useWorkbench((s) => s.project);
  const { open, setOpen, onToggle } = useSection(storage, "split");
  const savedShowing = useWorkbench(savedModelShowing);
  const blocker = useWorkbench(editBlocker);
  const tab = useWorkbench((s) => (s.right.open ? s.right.tab : null));
  const key = project?.revision ? `${project.id}:${project.revision}` : null;

  // While the cut is previewed the view shows the preview; the plan stays on the saved model.
  const saved = useRef<{ key: string; model: DecodedModel } | null>(null);
  if (savedShowing && shownModel && key) saved.current = { key, model: shownModel };
  const model = saved.current && saved.current.key === key ? saved.current.model : null;

  // The stored recipe, not the shown one: the preview's own halves must not rename the object.
  const objects = project?.recipe ? printObjects(project.recipe) : [];
  const count = model ? Math.min(model.objects.length, objects.length || model.objects.length) : 0;
  const [object, setObject] = useState(0);
  const index = object < count ? object : 0;
  const bounds = useMemo(() => (model ? objectBounds(model, index) : null), [model, index]);
  const [setup, setSetup] = useState<(SplitSetup & { for: string }) | null>(null);
  // A split or a renumbering puts another object at the same index.
  const setupKey = `${project?.id}:${index}:${objects[index]?.ref ?? ""}`;
  // Changing the object (or the design) starts again in its middle.
  const current = setup && setup.for === setupKey ? setup : bounds ? { ...startingSetup(bounds), for: setupKey } : null;
  const change = (patch: Partial<SplitSetup>) => current && setSetup({ ...current, ...patch });

  const section = useRef<HTMLElement>(null);
  const bringForward = useRef(false);
  useEffect(() => {
    if (!request) return;
    setObject(request.object);
    setOpen(true);
    writeSection(storage, "split", true);
    bringForward.current = true;
  }, [request?.n]);
  // A folded section's controls take the focus only once it has opened.
  useEffect(() => {
    if (!bringForward.current || !open) return;
    const radio = section.current?.querySelector<HTMLElement>("[role=radio][aria-checked=true]");
    if (!radio) return;
    bringForward.current = false;
    section.current?.scrollIntoView?.({ block: "nearest" });
    radio.focus();
  });

  const name = objects[index]?.name || model?.objects[index]?.name || "Model";
  // Slicing a large model takes a while: plan again only when the cut, the pins or the printer
  // change. A model newly shown is planned for in a render of its own after the panel is drawn,
  // so that opening the tab waits for none of it; until then the card offers no split.
  const planned = useDeferredValue(model, null);
  const planModel = planned === model ? model : null;
  const bed = printer.bed?.join(",");
  const made = useMemo(
    () => (planModel && current && bounds ? splitCardPlan(planModel, index, current, printer, name, bounds) : null),
    [planModel, index, JSON.stringify(current), printer.name, bed, name],
  );
  const card = made && typeof made !== "string" ? made : null;

  const [previewing, setPreviewing] = useState(false);
  const reason =
    blocker ??
    (!savedShowing && !previewing ? WAIT_FOR_SAVED : null) ??
    (typeof made === "string" ? made : (card?.problem ?? null));
  const live = useRef(false);
  const stopPreview = () => {
    if (live.current) workbench.endLiveEdit(false);
    live.current = false;
    setPreviewing(false);
  };
  const edit = card ? splitEdit(objects[index]?.ref ?? null, name, card, true) : null;
  useEffect(() => {
    if (!previewing) return;
    if (reason || !edit || tab !== "print") {
      stopPreview();
      return;
    }
    live.current = workbench.startLiveEdit(edit) || live.current;
  }, [previewing, reason, edit?.label, JSON.stringify(card?.plan), tab]);
  // The preview belongs to this design and this panel.
  useEffect(() => stopPreview, [project?.id]);

  if (!project?.revision) return null;

  function split() {
    if (!card || reason) return;
    stopPreview();
    workbench.applyEdit(splitEdit(objects[index]?.ref ?? null, name, card));
  }

  const axis = current?.axis ?? 2;
  const range = bounds ? positionRange(bounds, axis) : null;
  const spots = card?.spots ?? [];
  return (
    <section className="print-split" aria-label="Split for printing" ref={section}>
      <details className="print-section" open={open} onToggle={onToggle}>
        <summary>Split for printing</summary>
        {count > 1 ? (
          <label className="field-label">
            Object
            <select value={index} onChange={(e) => setObject(Number(e.target.value))}>
              {Array.from({ length: count }, (_, i) => (
                <option key={i} value={i}>
                  {objects[i]?.name || model?.objects[i]?.name || `Object ${i + 1}`}
                </option>
              ))}
            </select>
          </label>
        ) : null}
        {!model || !current || !range ? (
          <p className="print-note">{WAIT_FOR_SAVED}</p>
        ) : (
          <>
            <ChoiceRow
              label="Cut across"
              options={AXIS_NAMES.map((a, i) => ({ value: String(i), label: a }))}
              value={String(axis)}
              onChange={(v) => {
                const a = Number(v) as 0 | 1 | 2;
                setSetup({ ...startingSetup(bounds!, a), ...pinSetup(current), for: setupKey });
              }}
              hint={axisHint(axis)}
            />
            <RangeField
              label="At"
              value={current.at}
              min={range.min}
              max={range.max}
              step={0.5}
              slider={0.1}
              open
              unit="mm"
              onChange={(at) => change({ at })}
            />
            <ChoiceRow
              label="Pins"
              options={PIN_CHOICES}
              value={String(current.pins)}
              onChange={(v) => change({ pins: Number(v) as PinCount, fractions: null })}
              hint={pinsHint(axis, current.pins)}
            />
            {current.pins ? (
              <>
                <RangeField
                  label="Pin diameter"
                  value={current.diameter}
                  {...PIN_LIMITS.diameter}
                  slider={false}
                  unit="mm Ø"
                  onChange={(diameter) => change({ diameter })}
                />
                <RangeField
                  label="Pin length"
                  value={current.length}
                  {...PIN_LIMITS.length}
                  slider={false}
                  unit="mm"
                  onChange={(length) => change({ length })}
                />
                <RangeField
                  label="Clearance"
                  value={current.clearance}
                  {...PIN_LIMITS.clearance}
                  slider={false}
                  unit="mm"
                  onChange={(clearance) => change({ clearance })}
                />
                {Array.from({ length: current.pins }, (_, i) => (
                  <RangeField
                    key={i}
                    label={`Pin ${i + 1} position along the cut`}
                    value={current.fractions?.[i] ?? spots[i]?.fraction ?? (i + 1) / (current.pins + 1)}
                    {...PIN_LIMITS.fraction}
                    step={1}
                    slider={1}
                    scale={100}
                    unit="%"
                    onChange={(f) => {
                      const all = Array.from(
                        { length: current.pins },
                        (_, k) => current.fractions?.[k] ?? spots[k]?.fraction ?? (k + 1) / (current.pins + 1),
                      );
                      all[i] = f;
                      change({ fractions: all });
                    }}
                  />
                ))}
              </>
            ) : null}
            {card ? (
              <ul className="split-parts" aria-label="Parts">
                {card.parts.map((p) => (
                  <li key={p.text} data-too-big={!p.fits || undefined}>
                    {p.text}
                    {p.fits ? null : <span className="split-mark"> · too big</span>}
                  </li>
                ))}
              </ul>
            ) : null}
            {card?.warnings.map((w) => (
              <p key={w} className="split-warning" role="status">
                {w}
              </p>
            ))}
            {reason ? <p className="print-note split-reason">{reason}</p> : null}
            <div className="dialog-buttons">
              <button
                type="button"
                aria-pressed={previewing}
                disabled={!!reason || !card}
                {...tipAttributes(
                  previewing ? "Stop preview" : "Preview the cut",
                  null,
                  "Show the cut in the view, the parts pulled apart",
                )}
                onClick={() => (previewing ? stopPreview() : setPreviewing(true))}
              >
                {previewing ? "Stop preview" : "Preview the cut"}
              </button>
              <button
                type="button"
                className="primary"
                disabled={!!reason || !card}
                {...tipAttributes(
                  "Split into 2 objects",
                  null,
                  reason ?? `${card?.label ?? ""}: two print objects, laid out on the bed`,
                )}
                onClick={split}
              >
                Split into 2 objects
              </button>
            </div>
          </>
        )}
      </details>
    </section>
  );
}

const pinSetup = (s: SplitSetup): Partial<SplitSetup> => ({
  pins: s.pins,
  diameter: s.diameter,
  length: s.length,
  clearance: s.clearance,
});
