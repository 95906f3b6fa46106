// The shape section's editors: the field table of the part's kind, the text and font editors,
// the thread picker, the pyramid base, the presets and the facts line, then the editors of
// ShapeExtras in their places.
import { useEffect, useRef, useState } from "react";
import { LabelledVector } from "./Vector";
import { Choice } from "../controls/Choice";
import { NumberField } from "../controls/NumberField";
import { threadPitch } from "../recipe/check";
import type { DimensionValues, Scalar } from "../recipe/expression";
import { FONT_VARIANTS } from "../recipe/library";
import { keepResting } from "../recipe/transform";
import { setAt } from "../recipe/tree";
import type { Feature, Recipe, Shape } from "../recipe/types";
import type { Workbench } from "../workbench/pipeline";
import { fieldIntent, partIntent } from "../workbench/tree-intents";
import { liveHandlers, type FieldHandlers } from "./edit";
import { DrawingEditor, EdgesEditor, MatingGear, OutlineRow } from "./ShapeExtras";
import { shapeFacts, shapeFields, standardThread, textProblem, THREAD_SIZES, type ResolvedField } from "./fields";

interface Props {
  workbench: Workbench;
  recipe: Recipe;
  path: string;
  feature: Feature;
  values: DimensionValues;
  disabled: string | null;
}

const withoutKey = (shape: Shape, ...keys: string[]) => {
  const out = { ...shape };
  for (const k of keys) delete out[k];
  return out;
};

const POLYGON_PRESETS = [
  [3, "Triangle"],
  [4, "Square"],
  [5, "Pentagon"],
  [6, "Hexagon"],
  [8, "Octagon"],
  [12, "Dodecagon"],
] as const;
const SMOOTHNESS = [
  [24, "Coarse"],
  [48, "Medium"],
  [96, "Smooth"],
  [192, "Fine"],
] as const;

function Field({ def, ...p }: Props & { def: ResolvedField }) {
  const shape = p.feature.shape!;
  // A part resting on the bed stays resting when its size changes.
  const make = (v: unknown) => {
    const intent = fieldIntent(p.recipe, p.path, ["shape", def.key], v, def.verb);
    return {
      ...intent,
      apply: (r: Recipe) => {
        const next = intent.apply(r);
        return next && "version" in next ? keepResting(r, next, p.path) : next;
      },
    };
  };
  const handlers = liveHandlers<unknown>(p.workbench, make);
  const common = {
    label: def.label,
    values: p.values,
    step: def.step,
    unit: def.unit,
    hint: def.hint,
    min: def.min,
    max: def.max,
    integer: def.integer,
    disabled: p.disabled ?? undefined,
  };
  if (def.vector) {
    return (
      <LabelledVector
        {...common}
        {...(handlers as FieldHandlers<Scalar[]>)}
        count={def.vector}
        value={Array.isArray(shape[def.key]) ? (shape[def.key] as Scalar[]) : undefined}
        fallback={Array.from({ length: def.vector }, () => def.fallback)}
      />
    );
  }
  return (
    <NumberField
      {...common}
      {...(handlers as FieldHandlers<Scalar>)}
      value={shape[def.key] as Scalar | undefined}
      fallback={def.fallback}
    />
  );
}

export function TextEditor(p: Props) {
  const shape = p.feature.shape!;
  const stored = typeof shape.text === "string" ? shape.text : "";
  const [text, setText] = useState(stored);
  const [editing, setEditing] = useState(false);
  const live = useRef(false);
  // The shown recipe follows the live edit, so `stored` turns into the typed text as it is
  // previewed: what counts as unchanged is the text from before the typing began.
  const before = useRef(stored);
  useEffect(() => {
    if (!editing) setText(stored);
  }, [stored, editing]);
  const make = (t: string) =>
    partIntent(p.recipe, p.path, "Edit the text of", (f) => setAt(f, ["shape", "text"], t) as Feature);
  const problem = textProblem(text);
  const restore = () => {
    setEditing(false);
    setText(before.current);
    if (live.current) p.workbench.endLiveEdit(false);
    live.current = false;
  };
  const commit = () => {
    if (!editing) return;
    if (problem || text === before.current) return restore();
    setEditing(false);
    if (live.current && p.workbench.startLiveEdit(make(text))) p.workbench.endLiveEdit(true);
    else p.workbench.applyEdit(make(text));
    live.current = false;
  };
  const font = typeof shape.font === "string" ? shape.font : "sans";
  const align = typeof shape.align === "string" ? shape.align : "center";
  return (
    <div className="text-editor">
      <label className="field-row">
        <span className="field-label">Text</span>
        <input
          value={text}
          aria-invalid={problem ? true : undefined}
          aria-disabled={p.disabled ? true : undefined}
          readOnly={!!p.disabled}
          onChange={(e) => {
            if (!editing) before.current = stored;
            setEditing(true);
            setText(e.target.value);
            if (!textProblem(e.target.value)) {
              live.current = p.workbench.startLiveEdit(make(e.target.value)) || live.current;
            }
          }}
          onKeyDown={(e) => {
            if (e.key === "Enter") commit();
            else if (e.key === "Escape") {
              e.preventDefault();
              restore();
            }
          }}
          onBlur={commit}
        />
      </label>
      {problem && editing ? (
        <p className="field-error" role="alert">
          {problem}
        </p>
      ) : null}
      <label className="field-row">
        <span className="field-label">Font</span>
        <select
          value={font}
          aria-label="Font"
          disabled={!!p.disabled}
          onChange={(e) =>
            p.workbench.applyEdit(
              partIntent(p.recipe, p.path, "Set the font of", (f) => ({
                ...f,
                shape: e.target.value === "sans" ? withoutKey(f.shape!, "font") : { ...f.shape!, font: e.target.value },
              })),
            )
          }
        >
          {FONT_VARIANTS.map(({ id, name, hint }) => (
            <option key={id} value={id} title={hint} className={`font-${id}`}>
              {name}
            </option>
          ))}
        </select>
      </label>
      <Choice
        label="Align"
        value={align}
        disabled={p.disabled ?? undefined}
        options={[
          { value: "left", label: "Left" },
          { value: "center", label: "Center" },
          { value: "right", label: "Right" },
        ]}
        onChange={(v) =>
          p.workbench.applyEdit(
            partIntent(p.recipe, p.path, "Align the text of", (f) => setAt(f, ["shape", "align"], v) as Feature),
          )
        }
      />
    </div>
  );
}

export function ThreadPicker(p: Props) {
  const shape = p.feature.shape!;
  const chosen = standardThread(shape, p.values);
  return (
    <label className="field-row" data-tip="ISO metric coarse threads: sets the diameter and pitch">
      <span className="field-label">Standard</span>
      <select
        aria-label="Standard"
        value={chosen === null ? "custom" : String(chosen)}
        disabled={!!p.disabled}
        onChange={(e) => {
          const d = Number(e.target.value);
          p.workbench.applyEdit(
            partIntent(p.recipe, p.path, `Use M${d} for`, (f) => ({
              ...f,
              shape: { ...withoutKey(f.shape!, "pitch", "profile"), diameter: d },
            })),
          );
        }}
      >
        {THREAD_SIZES.map((d) => (
          <option key={d} value={String(d)}>
            {`M${d} × ${threadPitch(d)}`}
          </option>
        ))}
        <option value="custom" disabled>
          Custom
        </option>
      </select>
    </label>
  );
}

function ThreadChoices(p: Props) {
  const shape = p.feature.shape!;
  const edit = (verb: string, f: (s: Shape) => Shape) =>
    p.workbench.applyEdit(partIntent(p.recipe, p.path, verb, (x) => ({ ...x, shape: f(x.shape!) })));
  return (
    <>
      <div className="field-row" data-tip="A threaded rod, or the cutter for a threaded hole (use it as a hole)">
        <span className="field-label">Makes</span>
        <Choice
          label="Makes"
          value={shape.internal === true ? "hole" : "rod"}
          disabled={p.disabled ?? undefined}
          options={[
            { value: "rod", label: "Rod" },
            { value: "hole", label: "Hole cutter" },
          ]}
          onChange={(v) =>
            v === "rod"
              ? edit("Make a rod of", (s) => withoutKey(s, "internal"))
              : edit("Make a hole cutter of", (s) => ({ ...s, internal: true }))
          }
        />
      </div>
      <div className="field-row" data-tip="ISO 60° for screws and bolts; trapezoid 30° for lead screws and jar lids">
        <span className="field-label">Profile</span>
        <Choice
          label="Profile"
          value={shape.profile === "trapezoid" ? "trapezoid" : "iso"}
          disabled={p.disabled ?? undefined}
          options={[
            { value: "iso", label: "ISO 60°" },
            { value: "trapezoid", label: "Trapezoid" },
          ]}
          onChange={(v) =>
            edit("Set the thread profile of", (s) =>
              v === "iso" ? withoutKey(s, "profile") : { ...s, profile: "trapezoid" },
            )
          }
        />
      </div>
    </>
  );
}

function Presets({
  label,
  presets,
  value,
  onChoose,
  disabled,
  hint,
}: {
  label: string;
  presets: readonly (readonly [number, string])[];
  value: number | undefined;
  onChoose: (n: number) => void;
  disabled: string | null;
  hint?: (n: number) => string;
}) {
  const chosen = presets.find(([n]) => n === value);
  return (
    <div className="field-row presets">
      <span className="field-label">{label}</span>
      <Choice
        label={label}
        value={chosen ? String(chosen[0]) : undefined}
        disabled={disabled ?? undefined}
        options={presets.map(([n, name]) => ({ value: String(n), label: name, title: hint?.(n) }))}
        onChange={(v) => onChoose(Number(v))}
      />
    </div>
  );
}

function PyramidBase(p: Props) {
  const shape = p.feature.shape!;
  const rect = Array.isArray(shape.base);
  const num = (v: unknown, d: number) => (typeof v === "number" ? v : d);
  const r3 = (n: number) => Math.round(n * 1000) / 1000;
  return (
    <>
      <div className="field-row">
        <span className="field-label">Base</span>
        <Choice
          label="Base"
          value={rect ? "rect" : "polygon"}
          disabled={p.disabled ?? undefined}
          options={[
            { value: "rect", label: "Rectangle" },
            { value: "polygon", label: "Polygon" },
          ]}
          onChange={(v) => {
            if (v === "polygon" && rect) {
              const b = shape.base as unknown[];
              const radius = r3(Math.max(num(b[0], 20), num(b[1], 20)) / Math.SQRT2);
              p.workbench.applyEdit(
                partIntent(p.recipe, p.path, "Give a polygon base to", (f) => ({
                  ...f,
                  shape: { ...withoutKey(f.shape!, "base"), sides: 4, radius },
                })),
              );
            } else if (v === "rect" && !rect) {
              const side = r3(num(shape.radius, 10) * Math.SQRT2);
              p.workbench.applyEdit(
                partIntent(p.recipe, p.path, "Give a rectangular base to", (f) => ({
                  ...f,
                  shape: { ...withoutKey(f.shape!, "sides", "radius"), base: [side, side] },
                })),
              );
            }
          }}
        />
      </div>
      {rect ? (
        <LabelledVector
          label="Base"
          count={2}
          min={0.01}
          unit="mm"
          values={p.values}
          value={shape.base as Scalar[]}
          fallback={[20, 20]}
          disabled={p.disabled ?? undefined}
          {...liveHandlers<Scalar[]>(p.workbench, (v) =>
            fieldIntent(p.recipe, p.path, ["shape", "base"], v, "Resize the base of"),
          )}
        />
      ) : (
        <>
          <NumberField
            label="Sides"
            integer
            min={3}
            max={64}
            values={p.values}
            value={shape.sides as Scalar | undefined}
            fallback={4}
            disabled={p.disabled ?? undefined}
            {...liveHandlers(p.workbench, (v) => fieldIntent(p.recipe, p.path, ["shape", "sides"], v, "Set sides of"))}
          />
          <NumberField
            label="Radius"
            unit="mm"
            min={0.01}
            hint="From the center to a corner"
            values={p.values}
            value={shape.radius as Scalar | undefined}
            fallback={10}
            disabled={p.disabled ?? undefined}
            {...liveHandlers(p.workbench, (v) =>
              fieldIntent(p.recipe, p.path, ["shape", "radius"], v, "Set radius of"),
            )}
          />
        </>
      )}
    </>
  );
}

export function ShapeFields(p: Props) {
  const shape = p.feature.shape;
  if (!shape) return null;
  const fields = shapeFields(shape, p.values);
  const facts = shapeFacts(shape, p.values);
  const headed = new Set<string>();
  const setShapeKey = (key: string, verb: string, n: number, removeAt: number | null) =>
    p.workbench.applyEdit(
      partIntent(p.recipe, p.path, verb, (f) => ({
        ...f,
        shape: n === removeAt ? withoutKey(f.shape!, key) : { ...f.shape!, [key]: n },
      })),
    );
  return (
    <div className="shape-fields">
      {shape.kind === "text" ? <TextEditor {...p} /> : null}
      {shape.kind === "thread" ? <ThreadPicker {...p} /> : null}
      {shape.kind === "pyramid" ? <PyramidBase {...p} /> : null}
      {shape.kind === "profile" ? <DrawingEditor key={p.path} {...p} /> : null}
      {shape.kind === "extrude" || shape.kind === "revolve" ? <OutlineRow {...p} /> : null}
      {fields.map((def) => {
        const heading = def.group && !headed.has(def.group) ? def.group : null;
        if (def.group) headed.add(def.group);
        return (
          <div key={def.key} className="field-slot">
            {heading ? <h4 className="field-group">{heading}</h4> : null}
            <Field {...p} def={def} />
            {shape.kind === "polygon" && def.key === "sides" ? (
              <Presets
                label="Common polygons"
                presets={POLYGON_PRESETS}
                value={typeof shape.sides === "number" ? shape.sides : undefined}
                disabled={p.disabled}
                onChoose={(n) => setShapeKey("sides", "Set sides of", n, null)}
              />
            ) : null}
            {def.key === "segments" ? (
              <Presets
                label="Smoothness"
                presets={SMOOTHNESS}
                value={
                  typeof shape.segments === "number" ? shape.segments : shape.segments === undefined ? 96 : undefined
                }
                disabled={p.disabled}
                hint={(n) => (n === 96 ? "96 sides (the usual)" : `${n} sides`)}
                onChoose={(n) => setShapeKey("segments", "Set the smoothness of", n, 96)}
              />
            ) : null}
            {shape.kind === "thread" && def.key === "length" ? <ThreadChoices {...p} /> : null}
          </div>
        );
      })}
      {facts ? <p className="facts">{facts}</p> : null}
      <EdgesEditor key={p.path} {...p} />
      {shape.kind === "spring" ? (
        <div className="field-row" data-tip="Ground: closed, flat ends that stand square; open: the coil just stops">
          <span className="field-label">Ends</span>
          <Choice
            label="Ends"
            value={shape.ends === "open" ? "open" : "ground"}
            disabled={p.disabled ?? undefined}
            options={[
              { value: "ground", label: "Ground flat" },
              { value: "open", label: "Open" },
            ]}
            onChange={(v) =>
              p.workbench.applyEdit(
                partIntent(p.recipe, p.path, "Set the ends of", (f) => ({
                  ...f,
                  shape: v === "ground" ? withoutKey(f.shape!, "ends") : { ...f.shape!, ends: "open" },
                })),
              )
            }
          />
        </div>
      ) : null}
      {shape.kind === "gear" ? <MatingGear key={p.path} {...p} /> : null}
    </div>
  );
}
