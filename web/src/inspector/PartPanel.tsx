// The inspector's part panel: header, the part's operation, colour and flags, its placement,
// its shape fields and its pattern.
import { useEffect, useState } from "react";
import { LabelledVector } from "./Vector";
import { errorText } from "../api/errors";
import { Choice } from "../controls/Choice";
import { ColorSelect } from "../controls/ColorControls";
import { NumberField } from "../controls/NumberField";
import { Section } from "../controls/Section";
import { tipAttributes } from "../controls/tooltip";
import { dimensionValues } from "../recipe/check";
import { scalarValue, type DimensionValues, type Scalar } from "../recipe/expression";
import { coloringGroup } from "../recipe/palette";
import { moveParts } from "../recipe/transform";
import { featureName, findFeature, kindName, OPERATION_NAMES, parentOf, type Operation } from "../recipe/tree";
import { effectivePalette, groupParts, type Feature, type Recipe } from "../recipe/types";
import { usePage, useWorkbench } from "../workbench/context";
import { colorPartsWithNewIntent } from "../workbench/palette-intents";
import { editBlocker, type EditIntent } from "../workbench/pipeline";
import {
  colorIntent,
  fieldIntent,
  hideIntent,
  lockIntent,
  operationIntent,
  partIntent,
  renamePartIntent,
  separateObjectIntent,
} from "../workbench/tree-intents";
import { liveHandlers, readReport } from "./edit";
import { InlayButton } from "./Inlay";
import { PatternSection } from "./PatternSection";
import { ShapeFields } from "./ShapeFields";
import { MY_SHAPES_TEXTS, readMyShapes, saveGroupAsMyShape, saveProblem } from "../library/my-shapes";

export const PART_TEXTS = {
  blendStep: "Blend step",
  kindLine: (op: string, kind: string) => `${op} · ${kind}`,
  idTip: (path: string) => `Id in the recipe: ${path}`,
  inside: "Inside",
  locked: "Locked: its placement and shape are kept as they are.",
  unlock: "Unlock",
  ask: "Ask AI…",
  askTip: "Open the chat about this part: the AI gets it with your message",
  holeColor: "Holes take no color: they remove material of every color.",
  intersectColor: "Intersects take no color: they remove material of every color.",
  groupColor: (name: string) => `The group “${name}” colors everything inside it.`,
  eachOwn: "Each part’s own",
  objectTip: "Arranged on its own in the slicer, like a lid next to its box",
  builtSize: (x: string, y: string, z: string) => `${x} × ${y} × ${z} mm`,
  copies: (n: number) => ` · ${n} copies`,
  builtTip: "The built part's bounding box (all copies)",
  scaleCheck: "Use 0.001 to 1000 (negative flips it).",
  scaleHint: "1 is the shape's own size; a negative scale flips it",
  scaleAxisHint: "1 is the shape's own size; a negative scale flips it along that axis",
  perAxis: "Scale each axis on its own",
  together: "Scale all axes together",
  elevationHint: "How high its bottom is above the bed; 0 rests on the bed.",
  elevationExpr: (e: string) => ` Its height follows ${e}; a new elevation keeps that and adds to it.`,
  lift: (name: string, v: number) => `Lift ${name} to ${Number(v.toFixed(2))} mm`,
  partGone: "That part is no longer in the model.",
  groupTitle: (n: number) => `Group · ${n} part${n === 1 ? "" : "s"}`,
  enter: "Enter group",
  enterTip: "Work inside the group: clicks in the view select its parts",
  shapeTitle: (kind: string) => `Shape · ${kind}`,
  mesh: "An imported model",
  meshPaint: (n: number) => ` with ${n} paint colors`,
  meshTail: ". Change it with placement, scale, holes and other parts.",
  loftNote: (rings: number, points: number) => `${rings} rings of ${points} point${points === 1 ? "" : "s"}.`,
  sweepNote: (sections: number) => `${sections} sections.`,
  chatTail: " Outlines are edited in chat for now.",
  editInChat: "Edit outline in chat",
  describeInChat: "Describe a change in chat",
  describeTip: "Describe the change to the AI instead",
  outlinePrompt: (name: string) => `Change the outline of "${name}": `,
  blendText: "Fuses everything before it into one smooth skin.",
  blendInGroup: "Fuses everything before it in its group into one smooth skin.",
} as const;

const OPS: readonly Operation[] = ["add", "cut", "intersect", "paint"];

/** A loft's or a sweep's outline note, which this panel cannot edit; null for other shapes. */
export function outlineNote(shape: Feature["shape"]): string | null {
  if (shape?.kind === "loft") {
    const rings = Array.isArray(shape.rings) ? shape.rings : [];
    const first = rings[0] as { outline?: unknown } | undefined;
    const points = Array.isArray(first?.outline) ? first.outline.length : 0;
    return PART_TEXTS.loftNote(rings.length, points) + PART_TEXTS.chatTail;
  }
  if (shape?.kind === "sweep") {
    const sections = Array.isArray(shape.sections) ? shape.sections.length : 0;
    return PART_TEXTS.sweepNote(sections) + PART_TEXTS.chatTail;
  }
  return null;
}

/** The shape section's way to the chat for outlines: lofts and sweeps, extrusions and revolves. */
function OutlineInChat({ feature, name }: { feature: Feature; name: string }) {
  const { chat } = usePage();
  const note = outlineNote(feature.shape);
  const drawn = feature.shape?.kind === "extrude" || feature.shape?.kind === "revolve";
  if (!note && !drawn) return null;
  const ask = () => chat.askInChat(PART_TEXTS.outlinePrompt(name));
  return note ? (
    <div className="outline-chat">
      <p>{note}</p>
      <button type="button" className="small" onClick={ask}>
        {PART_TEXTS.editInChat}
      </button>
    </div>
  ) : (
    <div className="outline-chat">
      <button type="button" className="small" {...tipAttributes(PART_TEXTS.describeTip)} onClick={ask}>
        {PART_TEXTS.describeInChat}
      </button>
    </div>
  );
}

/** The scale's refusal: magnitudes outside 0.001 to 1000. */
export function scaleProblem(value: Scalar, values: DimensionValues): string | null {
  const v = scalarValue(value, values);
  if (v === null) return null;
  const a = Math.abs(v);
  return a < 0.001 || a > 1000 ? PART_TEXTS.scaleCheck : null;
}

/** The scale after toggling per-axis scaling: one value spreads, per-axis collapse to X. */
export function toggledScale(scale: unknown): unknown {
  if (Array.isArray(scale)) {
    const x = scale[0] ?? 1;
    return x === 1 ? undefined : x;
  }
  const s = scale ?? 1;
  return [s, s, s];
}

function withKey(feature: Feature, key: string, value: unknown): Feature {
  const out = { ...feature } as Record<string, unknown>;
  if (value === undefined) delete out[key];
  else out[key] = value;
  return out as Feature;
}

export function PartPanel({ recipe, path, report }: { recipe: Recipe; path: string; report: unknown }) {
  const page = usePage();
  const { workbench } = page;
  const feature = findFeature(recipe, path)!;
  const values = dimensionValues(recipe);
  const blocked = useWorkbench(editBlocker);
  const name = featureName(feature);
  const isBlend = feature.op === "blend";
  const kind = kindName(feature.shape?.kind);
  const parent = parentOf(path);
  const parentFeature = parent ? findFeature(recipe, parent) : undefined;
  const locked = feature.locked === true;
  const shapeDisabled = blocked ?? (locked ? PART_TEXTS.locked : null);

  const built = readReport(report)?.features.find((f) => f.id === path);
  const apply = (intent: EditIntent) => workbench.applyEdit(intent);

  const colorReason =
    blocked ??
    (feature.op === "cut"
      ? PART_TEXTS.holeColor
      : feature.op === "intersect"
        ? PART_TEXTS.intersectColor
        : (() => {
            const g = coloringGroup(recipe, path);
            return g ? PART_TEXTS.groupColor(featureName(findFeature(recipe, g)!)) : null;
          })());

  let objectReason: string | null = null;
  if (feature.object !== true) {
    try {
      separateObjectIntent(recipe, path, true).apply(recipe);
    } catch (error) {
      objectReason = errorText(error);
    }
  }

  return (
    <div className="inspector-panel part-panel">
      <header className="inspector-head">
        <span className={`op-badge op-${feature.op}`} aria-hidden="true">
          {isBlend ? "Blend" : OPERATION_NAMES[feature.op]?.name}
        </span>
        <NameInput
          key={path}
          name={typeof feature.name === "string" ? feature.name : ""}
          placeholder={name}
          disabled={blocked}
          onRename={(text) => apply(renamePartIntent(recipe, path, text))}
        />
        <p className="kind-line" {...tipAttributes(PART_TEXTS.idTip(path))}>
          {isBlend ? PART_TEXTS.blendStep : PART_TEXTS.kindLine(OPERATION_NAMES[feature.op]?.name ?? "Solid", kind)}
        </p>
      </header>
      {parentFeature ? (
        <p className="inside">
          {PART_TEXTS.inside}{" "}
          <button type="button" className="link" onClick={() => workbench.select([parent!])}>
            {featureName(parentFeature)}
          </button>
        </p>
      ) : null}
      {locked ? (
        <div className="notice locked-notice">
          <span>{PART_TEXTS.locked}</span>
          <button type="button" className="small" onClick={() => apply(lockIntent(recipe, [path], false))}>
            {PART_TEXTS.unlock}
          </button>
        </div>
      ) : null}
      <button
        type="button"
        className="small ask-ai"
        {...tipAttributes(PART_TEXTS.askTip)}
        onClick={() => workbench.showTab("right", "chat")}
      >
        {PART_TEXTS.ask}
      </button>
      <Section id="part" title="Part">
        {!isBlend ? (
          <Choice
            label="Operation"
            value={feature.op as Operation}
            disabled={blocked ?? undefined}
            options={OPS.map((op) => ({
              value: op,
              label: OPERATION_NAMES[op]!.name,
              title: OPERATION_NAMES[op]!.detail,
            }))}
            onChange={(op) => apply(operationIntent(recipe, [path], op))}
          />
        ) : null}
        <div className="field-row">
          <span className="field-label">Color</span>
          <ColorSelect
            palette={effectivePalette(recipe)}
            value={feature.color ?? null}
            allowDefault={feature.op !== "paint"}
            defaultLabel={feature.shape?.kind === "group" ? PART_TEXTS.eachOwn : undefined}
            disabled={colorReason}
            recentStorage={page.storage}
            onChange={(id) => apply(colorIntent(recipe, [path], id))}
            onNew={(c) => apply(colorPartsWithNewIntent(recipe, [path], c))}
          />
        </div>
        {feature.op === "add" || feature.op === "cut" || feature.op === "intersect" ? (
          <InlayButton recipe={recipe} path={path} />
        ) : null}
        <div className="checks">
          <Check
            label="Hidden"
            checked={feature.hidden === true}
            disabled={blocked}
            onChange={(on) => apply(hideIntent(recipe, [path], on))}
          />
          <Check
            label="Locked"
            checked={locked}
            disabled={blocked}
            onChange={(on) => apply(lockIntent(recipe, [path], on))}
          />
          <Check
            label="Separate print object"
            checked={feature.object === true}
            disabled={blocked ?? objectReason}
            tip={objectReason ?? PART_TEXTS.objectTip}
            onChange={(on) => apply(separateObjectIntent(recipe, path, on))}
          />
        </div>
        {built ? (
          <p className="built-size" {...tipAttributes(PART_TEXTS.builtTip)}>
            {PART_TEXTS.builtSize(
              ...([0, 1, 2].map((i) => (built.max[i]! - built.min[i]!).toFixed(1)) as [string, string, string]),
            )}
            {built.copies > 1 ? PART_TEXTS.copies(built.copies) : ""}
          </p>
        ) : null}
      </Section>
      {isBlend ? (
        <Section id="blend" title="Blend">
          <p>{parent ? PART_TEXTS.blendInGroup : PART_TEXTS.blendText}</p>
          <NumberField
            label="Detail"
            unit="mm"
            min={0.1}
            max={5}
            step={0.1}
            fallback={0.5}
            hint="Voxel size, 0.1–5 mm: smaller is finer and slower"
            value={feature.voxel as Scalar | undefined}
            values={values}
            disabled={blocked ?? undefined}
            {...liveHandlers(workbench, (v) => fieldIntent(recipe, path, ["voxel"], v, "Set the detail of"))}
          />
          <NumberField
            label="Smoothing"
            integer
            min={0}
            max={30}
            fallback={0}
            hint="Smoothing passes, 0–30"
            value={feature.smooth as Scalar | undefined}
            values={values}
            disabled={blocked ?? undefined}
            {...liveHandlers(workbench, (v) => fieldIntent(recipe, path, ["smooth"], v, "Set the smoothing of"))}
          />
        </Section>
      ) : (
        <>
          <Placement
            recipe={recipe}
            path={path}
            feature={feature}
            values={values}
            disabled={shapeDisabled}
            report={report}
          />
          {feature.shape?.kind === "group" ? (
            <Section id="group" title={PART_TEXTS.groupTitle(groupParts(feature).length)}>
              <ul className="group-parts">
                {groupParts(feature).map((f) => (
                  <li key={f.id}>
                    <button type="button" className="link" onClick={() => workbench.select([`${path}/${f.id}`])}>
                      {featureName(f)}
                    </button>
                  </li>
                ))}
              </ul>
              <div className="button-row">
                <button
                  type="button"
                  className="small"
                  {...tipAttributes(PART_TEXTS.enterTip)}
                  onClick={() => {
                    workbench.setFocus(path);
                    workbench.select([]);
                  }}
                >
                  {PART_TEXTS.enter}
                </button>
                <SaveShapeButton recipe={recipe} path={path} />
              </div>
            </Section>
          ) : (
            <Section id="shape" title={PART_TEXTS.shapeTitle(kind)}>
              {feature.shape?.kind === "mesh" ? (
                <p>
                  {PART_TEXTS.mesh}
                  {Array.isArray(feature.shape.paint) && feature.shape.paint.length
                    ? PART_TEXTS.meshPaint(feature.shape.paint.length)
                    : ""}
                  {PART_TEXTS.meshTail}
                </p>
              ) : null}
              <ShapeFields
                workbench={workbench}
                recipe={recipe}
                path={path}
                feature={feature}
                values={values}
                disabled={shapeDisabled}
              />
              <OutlineInChat feature={feature} name={name} />
            </Section>
          )}
          <PatternSection recipe={recipe} path={path} feature={feature} values={values} disabled={shapeDisabled} />
        </>
      )}
    </div>
  );
}

export function Check({
  label,
  checked,
  disabled,
  tip,
  onChange,
}: {
  label: string;
  checked: boolean;
  disabled: string | null;
  tip?: string;
  onChange: (on: boolean) => void;
}) {
  return (
    <label className="check" {...(tip || disabled ? tipAttributes(label, null, disabled ?? tip) : {})}>
      <input
        type="checkbox"
        checked={checked}
        aria-disabled={disabled ? true : undefined}
        onChange={(e) => {
          if (disabled) return;
          onChange(e.target.checked);
        }}
      />
      <span>{label}</span>
    </label>
  );
}

export function NameInput({
  name,
  placeholder,
  disabled,
  onRename,
  label = "Name",
  max = 60,
}: {
  name: string;
  placeholder: string;
  disabled: string | null;
  onRename: (text: string) => void;
  label?: string;
  max?: number;
}) {
  const [text, setText] = useState(name);
  useEffect(() => setText(name), [name]);
  return (
    <input
      className="name-input"
      aria-label={label}
      value={text}
      placeholder={placeholder}
      maxLength={max}
      readOnly={!!disabled}
      aria-disabled={disabled ? true : undefined}
      onChange={(e) => setText(e.target.value)}
      onKeyDown={(e) => {
        if (e.key === "Enter") e.currentTarget.blur();
        else if (e.key === "Escape") {
          e.preventDefault();
          setText(name);
          requestAnimationFrame(() => (e.target as HTMLInputElement).blur());
        }
      }}
      onBlur={() => {
        const clean = text.trim();
        if (clean && clean !== name.trim() && clean !== placeholder) onRename(clean);
        else setText(name);
      }}
    />
  );
}

// A turn on the bed or an import's centring leaves positions and angles with more decimals than a
// person reads; the fields show what matters and keep the stored value.
const PLACEMENT_DIGITS = 3;

function Placement({
  recipe,
  path,
  feature,
  values,
  disabled,
  report,
}: {
  recipe: Recipe;
  path: string;
  feature: Feature;
  values: DimensionValues;
  disabled: string | null;
  report: unknown;
}) {
  const { workbench } = usePage();
  const at = (Array.isArray(feature.at) ? feature.at : [0, 0, 0]) as Scalar[];
  const perAxis = Array.isArray(feature.scale);
  const built = readReport(report)?.features.find((f) => f.id === path);
  const bottom = built ? Math.round(built.min[2]! * 1000) / 1000 : null;
  const atZ = at[2];
  const zExpr = typeof atZ === "string" || (typeof atZ === "object" && atZ !== null);
  const name = featureName(feature);
  const liftIntent = (v: Scalar): EditIntent => {
    const target = scalarValue(v, values) ?? 0;
    return {
      label: PART_TEXTS.lift(`"${name}"`, target),
      coalesce: `field:${path}:elevation`,
      apply: (r) => {
        if (!findFeature(r, path)) throw new Error(PART_TEXTS.partGone);
        const delta = Math.round((target - (bottom ?? 0)) * 1e6) / 1e6;
        if (Math.abs(delta) < 1e-6) return null;
        return moveParts(r, [path], [0, 0, delta]);
      },
    };
  };
  return (
    <Section id="placement" title="Placement">
      <LabelledVector
        label="Position"
        count={2}
        unit="mm"
        digits={PLACEMENT_DIGITS}
        hint="Where the part's center sits across the bed, mm"
        values={values}
        value={at.slice(0, 2)}
        fallback={[0, 0]}
        disabled={disabled ?? undefined}
        {...liveHandlers<Scalar[]>(workbench, (v) => ({
          ...partIntent(recipe, path, "Move", (f) => withKey(f, "at", [v[0], v[1], at[2] ?? 0])),
          coalesce: `field:${path}:at`,
        }))}
      />
      <NumberField
        label="Elevation"
        unit="mm"
        digits={PLACEMENT_DIGITS}
        hint={
          PART_TEXTS.elevationHint +
          (zExpr ? PART_TEXTS.elevationExpr(String(typeof atZ === "string" ? atZ : "a dimension")) : "")
        }
        values={values}
        value={bottom ?? undefined}
        disabled={disabled ?? (bottom === null ? true : undefined)}
        {...liveHandlers(workbench, liftIntent)}
      />
      <LabelledVector
        label="Rotation"
        unit="°"
        step={15}
        digits={PLACEMENT_DIGITS}
        hint="Degrees about X, then Y, then Z"
        values={values}
        value={Array.isArray(feature.rotate) ? (feature.rotate as Scalar[]) : undefined}
        fallback={[0, 0, 0]}
        disabled={disabled ?? undefined}
        {...liveHandlers<Scalar[]>(workbench, (v) => fieldIntent(recipe, path, ["rotate"], v, "Rotate"))}
      />
      {perAxis ? (
        <LabelledVector
          label="Scale"
          step={0.1}
          keepSign
          hint={PART_TEXTS.scaleAxisHint}
          values={values}
          value={feature.scale as Scalar[]}
          fallback={[1, 1, 1]}
          check={(v) => scaleProblem(v, values)}
          disabled={disabled ?? undefined}
          {...liveHandlers<Scalar[]>(workbench, (v) => fieldIntent(recipe, path, ["scale"], v, "Scale"))}
        />
      ) : (
        <NumberField
          label="Scale"
          step={0.1}
          keepSign
          hint={PART_TEXTS.scaleHint}
          values={values}
          value={feature.scale as Scalar | undefined}
          fallback={1}
          check={(v) => scaleProblem(v, values)}
          disabled={disabled ?? undefined}
          {...liveHandlers(workbench, (v) => fieldIntent(recipe, path, ["scale"], v, "Scale"))}
        />
      )}
      <button
        type="button"
        className="link small"
        aria-disabled={disabled ? true : undefined}
        onClick={() => {
          if (disabled) return;
          workbench.applyEdit(partIntent(recipe, path, "Scale", (f) => withKey(f, "scale", toggledScale(f.scale))));
        }}
      >
        {perAxis ? PART_TEXTS.together : PART_TEXTS.perAxis}
      </button>
    </Section>
  );
}

function SaveShapeButton({ recipe, path }: { recipe: Recipe; path: string }) {
  const page = usePage();
  const blocked = useWorkbench(editBlocker);
  const reason = blocked ?? saveProblem(recipe, path, readMyShapes(page.storage).length);
  return (
    <button
      type="button"
      className="small"
      aria-disabled={reason ? true : undefined}
      {...tipAttributes(MY_SHAPES_TEXTS.save, null, reason ?? MY_SHAPES_TEXTS.saveTip)}
      onClick={() => {
        if (reason) return;
        const problem = saveGroupAsMyShape(recipe, path, {
          storage: page.storage,
          toasts: page.toasts,
          show: () => page.workbench.openTab("left", "shapes"),
        });
        if (problem) page.workbench.showNotice(problem);
      }}
    >
      {MY_SHAPES_TEXTS.save}
    </button>
  );
}
