// The part panel's "Add inlay…" button and its form.
import { useMemo, useState } from "react";
import { Dialog } from "../controls/Dialog";
import { tipAttributes } from "../controls/tooltip";
import { dimensionValues } from "../recipe/check";
import { shapeBounds } from "../recipe/mesh";
import { defaultColorForNewPart, shownColors } from "../recipe/palette";
import { featureName, findFeature, parentOf } from "../recipe/tree";
import { effectivePalette, type Recipe } from "../recipe/types";
import { usePage, useWorkbench } from "../workbench/context";
import { editBlocker } from "../workbench/pipeline";
import { readReport } from "./edit";
import {
  addInlay,
  boxFaces,
  clickedFace,
  INLAY_TEXTS,
  inlayLabel,
  inlayProblem,
  inlaySize,
  type InlayKind,
} from "./inlay";

function partBox(recipe: Recipe, path: string, report: unknown): { min: number[]; max: number[] } | null {
  const built = readReport(report)?.features.find((f) => f.id === path);
  if (built) return built;
  const f = findFeature(recipe, path);
  if (!f?.shape) return null;
  const b = shapeBounds(f.shape, dimensionValues(recipe));
  if (!b) return null;
  const at = Array.isArray(f.at) && f.at.every((x) => typeof x === "number") ? (f.at as number[]) : [0, 0, 0];
  return { min: b.min.map((v, i) => v + at[i]!), max: b.max.map((v, i) => v + at[i]!) };
}

function hiddenAlong(recipe: Recipe, path: string): boolean {
  for (let p: string | null = path; p !== null; p = parentOf(p))
    if (findFeature(recipe, p)?.hidden === true) return true;
  return false;
}

export function InlayButton({ recipe, path }: { recipe: Recipe; path: string }) {
  const [open, setOpen] = useState(false);
  const blocked = useWorkbench(editBlocker);
  const reason = blocked ?? inlayProblem(recipe, path);
  return (
    <>
      <button
        type="button"
        className="small"
        aria-disabled={reason ? true : undefined}
        {...tipAttributes(INLAY_TEXTS.button, null, reason ?? INLAY_TEXTS.tip)}
        onClick={() => !reason && setOpen(true)}
      >
        {INLAY_TEXTS.button}
      </button>
      <Dialog open={open} title={INLAY_TEXTS.title} onClose={() => setOpen(false)} className="inlay-dialog">
        <InlayForm recipe={recipe} path={path} onDone={() => setOpen(false)} />
      </Dialog>
    </>
  );
}

function InlayForm({ recipe, path, onDone }: { recipe: Recipe; path: string; onDone: () => void }) {
  const { workbench } = usePage();
  const report = useWorkbench((s) => s.preview.report ?? s.project?.report ?? null);
  const brush = useWorkbench((s) => s.brush);
  const palette = effectivePalette(recipe);
  const box = useMemo(() => partBox(recipe, path, report), [recipe, path, report]);
  const clicked = useWorkbench((s) => s.clicked);
  const faces = useMemo(() => {
    if (hiddenAlong(recipe, path)) return [];
    const here = clickedFace(clicked, recipe, path, box);
    return [...(here ? [{ name: INLAY_TEXTS.clicked, face: here }] : []), ...(box ? boxFaces(box.min, box.max) : [])];
  }, [clicked, recipe, path, box]);
  const used = shownColors(recipe, path);
  const startColor =
    (brush && palette.some((f) => f.id === brush) && !used.includes(brush) ? brush : null) ??
    palette.find((f) => !used.includes(f.id))?.id ??
    defaultColorForNewPart(recipe, report) ??
    palette[0]!.id;
  const [kind, setKind] = useState<InlayKind>("text");
  const [text, setText] = useState("ABC");
  const [where, setWhere] = useState(0);
  const [typedSize, setTypedSize] = useState("");
  const [color, setColor] = useState(startColor);
  const [error, setError] = useState<string | null>(null);
  const face = faces[where]?.face;
  const size = Number(typedSize) > 0 ? Number(typedSize) : inlaySize(kind, text, face?.size);
  const name = featureName(findFeature(recipe, path)!);
  const blank = kind === "text" && !text.trim();
  const submit = () => {
    if (!face) return setError(INLAY_TEXTS.noFace);
    const req = { kind, text, size, color, face };
    const ok = workbench.applyEdit({ label: inlayLabel(recipe, path, req), apply: (r) => addInlay(r, path, req) });
    if (ok) onDone();
  };
  return (
    <form
      className="inlay-form"
      onSubmit={(e) => {
        e.preventDefault();
        submit();
      }}
    >
      <p>{INLAY_TEXTS.intro}</p>
      <label className="field-row">
        <span className="field-label">Inlay</span>
        <select value={kind} onChange={(e) => setKind(e.target.value as InlayKind)}>
          <option value="text">Text</option>
          <option value="circle">Circle</option>
          <option value="square">Square</option>
          <option value="star">Star</option>
        </select>
      </label>
      {kind === "text" ? (
        <label className="field-row">
          <span className="field-label">Text</span>
          <input
            value={text}
            maxLength={60}
            aria-invalid={blank || undefined}
            onChange={(e) => setText(e.target.value)}
          />
        </label>
      ) : null}
      <label className="field-row">
        <span className="field-label">Where</span>
        <select value={where} onChange={(e) => setWhere(Number(e.target.value))}>
          {faces.map((f, i) => (
            <option key={f.name} value={i}>
              {f.name}
            </option>
          ))}
          <option disabled value={-1}>
            {faces.length ? "Or click a face" : "Click a face first"}
          </option>
        </select>
      </label>
      {!face ? (
        <p className="field-hint">{hiddenAlong(recipe, path) ? INLAY_TEXTS.hidden(name) : INLAY_TEXTS.clickFace}</p>
      ) : null}
      <label
        className="field-row"
        {...tipAttributes("Size (mm)", null, "Text: letter size (capitals are about 0.7 of it). Shapes: across.")}
      >
        <span className="field-label">Size (mm)</span>
        <input
          type="number"
          min={1}
          max={200}
          step={0.5}
          value={typedSize === "" ? String(size) : typedSize}
          onChange={(e) => setTypedSize(e.target.value)}
        />
      </label>
      <fieldset className="inlay-colors">
        <legend>Color</legend>
        <div role="radiogroup" aria-label="Inlay color">
          {palette.map((f, i) => (
            <label key={f.id} className="swatch-radio" title={f.name}>
              <input
                type="radio"
                name="inlay-color"
                aria-label={`${f.name}, slot ${i + 1}`}
                checked={color === f.id}
                onChange={() => setColor(f.id)}
              />
              <span className="swatch" style={{ background: f.color }} />
            </label>
          ))}
        </div>
      </fieldset>
      {error ? (
        <p className="field-error" role="alert">
          {error}
        </p>
      ) : null}
      <div className="button-row end">
        <button type="button" onClick={onDone}>
          Cancel
        </button>
        <button type="submit" className="primary" aria-disabled={!face || blank ? true : undefined} disabled={blank}>
          {INLAY_TEXTS.title}
        </button>
      </div>
    </form>
  );
}
