// The model panel's dimensions: each one's number, slider and range, and the form that adds or
// edits one.
import { useEffect, useRef, useState } from "react";
import { errorText } from "../api/errors";
import { Popover } from "../controls/Popover";
import { Section } from "../controls/Section";
import { tipAttributes } from "../controls/tooltip";
import { formatNumber, scalarValue } from "../recipe/expression";
import { dimensionUsers, nameList, PALETTE_TEXTS, saveDimension, type DimensionFields } from "../recipe/palette";
import type { Parameter, Recipe } from "../recipe/types";
import { usePage, useWorkbench } from "../workbench/context";
import { deleteDimensionIntent, saveDimensionIntent, setDimensionIntent } from "../workbench/palette-intents";
import { editBlocker } from "../workbench/pipeline";
import { sliderStep } from "./warnings";

export const DIMENSION_TEXTS = {
  title: (n: number) => (n ? `Dimensions · ${n}` : "Dimensions"),
  add: "Add a dimension",
  addTip: "Add a named dimension to use in values",
  none: "Named sizes (wall, width, hole diameter) that any value can follow, like width / 2. The AI adds them as it designs.",
  enter: "Enter a number.",
  between: (min: string, max: string) => `Keep it between ${min} and ${max}.`,
  edit: (label: string) => `Edit dimension ${label}`,
  editTip: "Name, range and step",
  use: (id: string) => `Use it in any value as ${id}, for example ${id} / 2.`,
  deleteTip: "Delete this dimension",
} as const;

const SLIDER_COMMIT_MS = 450;
const num = (v: unknown, d = 0) => scalarValue(v, {}) ?? d;

/** What a typed dimension value means: a number in range, or the sentence refusing it. */
export function dimensionInput(text: string, min: number, max: number): { value: number } | { error: string } {
  const t = text.trim();
  const v = t === "" ? NaN : Number(t);
  if (!Number.isFinite(v)) return { error: DIMENSION_TEXTS.enter };
  if (v < min || v > max) return { error: DIMENSION_TEXTS.between(formatNumber(min, 6), formatNumber(max, 6)) };
  return { value: v };
}

function DimensionRow({ recipe, p, blocked }: { recipe: Recipe; p: Parameter; blocked: string | null }) {
  const { workbench } = usePage();
  const min = num(p.min);
  const max = num(p.max, 100);
  const value = num(p.value);
  const [text, setText] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [editing, setEditing] = useState(false);
  const editButton = useRef<HTMLButtonElement>(null);
  const keyTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const live = useRef(false);
  const step = sliderStep(min, max, typeof p.step === "number" ? p.step : null);
  useEffect(() => () => void (keyTimer.current && clearTimeout(keyTimer.current)), []);
  const preview = (v: number) => {
    live.current = workbench.startLiveEdit(setDimensionIntent(recipe, p.id, v)) || live.current;
  };
  const commit = () => {
    if (keyTimer.current) clearTimeout(keyTimer.current);
    keyTimer.current = null;
    if (live.current) workbench.endLiveEdit(true);
    live.current = false;
  };
  const drop = () => {
    if (live.current) workbench.endLiveEdit(false);
    live.current = false;
  };
  const label = p.label;
  return (
    <div className="dimension-row">
      <span className="dimension-label" {...tipAttributes(`${label} (${p.id})`)}>
        {label}
      </span>
      <input
        className="dimension-value"
        aria-label={label}
        inputMode="decimal"
        value={text ?? formatNumber(value, 6)}
        aria-invalid={error ? true : undefined}
        readOnly={!!blocked}
        onChange={(e) => {
          setText(e.target.value);
          const r = dimensionInput(e.target.value, min, max);
          setError("error" in r ? r.error : null);
          if ("value" in r) preview(r.value);
        }}
        onKeyDown={(e) => {
          if (e.key === "Enter") e.currentTarget.blur();
          else if (e.key === "Escape") {
            e.preventDefault();
            setText(null);
            setError(null);
            drop();
          }
        }}
        onBlur={() => {
          if (text === null) return;
          const r = dimensionInput(text, min, max);
          setText(null);
          setError(null);
          if ("value" in r) commit();
          else drop();
        }}
      />
      <button
        ref={editButton}
        type="button"
        className="icon small"
        aria-label={DIMENSION_TEXTS.edit(label)}
        {...tipAttributes(DIMENSION_TEXTS.editTip)}
        onClick={() => setEditing(true)}
      >
        ✎
      </button>
      <input
        type="range"
        className="dimension-slider"
        aria-label={`${label} slider`}
        min={min}
        max={max}
        step={step}
        value={value}
        disabled={!!blocked}
        onChange={(e) => preview(Number(e.target.value))}
        onPointerUp={commit}
        onBlur={commit}
        onKeyUp={() => {
          if (keyTimer.current) clearTimeout(keyTimer.current);
          keyTimer.current = setTimeout(commit, SLIDER_COMMIT_MS);
        }}
      />
      <span className="dimension-ends">
        <span>{formatNumber(min, 6)}</span>
        <span>{formatNumber(max, 6)}</span>
      </span>
      {error ? (
        <p className="field-error" role="alert">
          {error}
        </p>
      ) : null}
      <Popover open={editing} anchor={editButton} onClose={() => setEditing(false)} label="Edit dimension">
        <DimensionForm recipe={recipe} existing={p} onDone={() => setEditing(false)} />
      </Popover>
    </div>
  );
}

function DimensionForm({
  recipe,
  existing,
  onDone,
}: {
  recipe: Recipe;
  existing: Parameter | null;
  onDone: () => void;
}) {
  const { workbench } = usePage();
  const [fields, setFields] = useState({
    label: existing?.label ?? "",
    value: String(existing ? num(existing.value) : 10),
    min: String(existing ? num(existing.min) : 1),
    max: String(existing ? num(existing.max) : 100),
    step: existing?.step !== undefined ? String(existing.step) : "",
  });
  const [error, setError] = useState<string | null>(null);
  const users = existing ? dimensionUsers(recipe, existing.id) : [];
  const field = (key: keyof typeof fields, label: string) => (
    <label className="field-row">
      <span className="field-label">{label}</span>
      <input value={fields[key]} onChange={(e) => setFields((f) => ({ ...f, [key]: e.target.value }))} />
    </label>
  );
  return (
    <form
      className="dimension-form"
      onSubmit={(e) => {
        e.preventDefault();
        const parsed: DimensionFields = {
          ...(existing ? { id: existing.id } : {}),
          label: fields.label,
          value: Number(fields.value.trim() || NaN),
          min: Number(fields.min.trim() || NaN),
          max: Number(fields.max.trim() || NaN),
          ...(fields.step.trim() ? { step: Number(fields.step) } : {}),
        };
        try {
          saveDimension(recipe, parsed);
        } catch (err) {
          return setError(errorText(err));
        }
        if (workbench.applyEdit(saveDimensionIntent(recipe, parsed))) onDone();
      }}
    >
      <h3>{existing ? "Edit dimension" : "New dimension"}</h3>
      {field("label", "Name")}
      {field("value", "Value")}
      {field("min", "Minimum")}
      {field("max", "Maximum")}
      {field("step", "Step")}
      {existing ? <p className="field-hint">{DIMENSION_TEXTS.use(existing.id)}</p> : null}
      {error ? (
        <p className="field-error" role="alert">
          {error}
        </p>
      ) : null}
      <div className="button-row end">
        {existing ? (
          <button
            type="button"
            className="danger"
            aria-disabled={users.length ? true : undefined}
            {...tipAttributes(
              "Delete",
              null,
              users.length ? PALETTE_TEXTS.dimensionUsed(nameList(users)) : DIMENSION_TEXTS.deleteTip,
            )}
            onClick={() => {
              if (users.length) return;
              if (workbench.applyEdit(deleteDimensionIntent(recipe, existing.id))) onDone();
            }}
          >
            Delete
          </button>
        ) : null}
        <button type="button" onClick={onDone}>
          Cancel
        </button>
        <button type="submit" className="primary">
          {existing ? "Save" : "Add"}
        </button>
      </div>
    </form>
  );
}

export function DimensionsSection({ recipe }: { recipe: Recipe }) {
  const blocked = useWorkbench(editBlocker);
  const [adding, setAdding] = useState(false);
  const addButton = useRef<HTMLButtonElement>(null);
  const list = recipe.parameters ?? [];
  return (
    <Section
      id="dimensions"
      title={DIMENSION_TEXTS.title(list.length)}
      actions={
        <button
          ref={addButton}
          type="button"
          className="icon small"
          aria-label={DIMENSION_TEXTS.add}
          aria-disabled={blocked ? true : undefined}
          {...tipAttributes(DIMENSION_TEXTS.add, null, blocked ?? DIMENSION_TEXTS.addTip)}
          onClick={() => !blocked && setAdding(true)}
        >
          +
        </button>
      }
    >
      {list.length === 0 ? <p className="field-hint">{DIMENSION_TEXTS.none}</p> : null}
      {list.map((p) => (
        <DimensionRow key={p.id} recipe={recipe} p={p} blocked={blocked} />
      ))}
      <Popover open={adding} anchor={addButton} onClose={() => setAdding(false)} label="New dimension">
        <DimensionForm recipe={recipe} existing={null} onDone={() => setAdding(false)} />
      </Popover>
    </Section>
  );
}
