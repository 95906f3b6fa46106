// The Print tab's Orientation section: the back end's ways to put a print object on the bed,
// previewed in the view as a ghost of the object turned over the saved model in a neutral
// colour, and applied as a turn of that object.
import { useEffect, useRef, useState } from "react";
import { useStore } from "zustand";
import { errorText } from "../api/errors";
import { tipAttributes } from "../controls/tooltip";
import type { DecodedModel } from "../model/types";
import { usePage, useWorkbench } from "../workbench/context";
import { hexColour } from "../controls/colour-text";
import "./orientation.css";
import type { PrintCheckStore } from "./check";
import { layFlatReason } from "./LayFlat";
import { linkedViewport, paintOverlay } from "./link";
import {
  ALREADY_BEST,
  candidateMove,
  ghostMatrix,
  NEUTRAL_PREVIEW,
  objectGhost,
  orientations,
  previewSpec,
  SEVERAL_OBJECTS_NOTE,
  type Way,
} from "./orient";
import type { Candidate } from "./placement";
import { useSection, writeSection } from "./sections";
import { analysisSettings } from "./settings";
import { printObjects, turnPrintObject } from "./turn";

export const ORIENT_GHOST = "print-orientation";

/** Answers kept per print check (so per page) by design, revision, object and settings. */
const answers = new WeakMap<PrintCheckStore, Map<string, Candidate[]>>();
function kept(print: PrintCheckStore) {
  let m = answers.get(print);
  if (!m) answers.set(print, (m = new Map()));
  return m;
}

/** The theme's colours for the preview: the neutral one and the accent. */
function previewColours(): { neutral: string; accent: string } {
  const root = document.documentElement;
  const style = getComputedStyle(root);
  const dark = root.getAttribute("data-theme") === "dark";
  const neutral = hexColour(style.getPropertyValue(dark ? "--line" : "--line-strong").trim()) ?? NEUTRAL_PREVIEW;
  const accent = hexColour(style.getPropertyValue("--accent").trim()) ?? "#23645E";
  return { neutral, accent };
}

const lowerFirst = (t: string) => t.charAt(0).toLowerCase() + t.slice(1).replace(/\.$/, "");

export function OrientationSection({ model, current }: { model: DecodedModel | null; current: boolean }) {
  const { client, print, workbench, storage } = usePage();
  const project = useWorkbench((s) => s.project);
  const shownKey = useWorkbench((s) => s.shown?.key ?? null);
  const layFlatBlocked = useWorkbench(layFlatReason);
  const settings = useStore(print, (s) => s.settings);
  const layFlat = useStore(print, (s) => s.layFlat);
  const request = useStore(print, (s) => s.request);
  const { open, setOpen, onToggle } = useSection(storage, "orient");
  const [object, setObject] = useState(0);
  const [asking, setAsking] = useState(false);
  const [failure, setFailure] = useState<{ key: string; text: string } | null>(null);
  const [, answered] = useState(0);
  const [previewing, setPreviewing] = useState<Way | null>(null);
  const section = useRef<HTMLDetailsElement>(null);

  const objects = model?.objects ?? [];
  const chosen = object < objects.length ? object : 0;
  const sent = analysisSettings(settings);
  const key = project?.revision ? `${project.id}:${project.revision}:${chosen}:${JSON.stringify(sent)}` : null;
  const candidates = key ? kept(print).get(key) : undefined;
  const shown = candidates ? orientations(candidates) : null;

  // A request from an issue opens the section on its object and brings it into view.
  useEffect(() => {
    if (request?.tool !== "orientation") return;
    setObject(request.object);
    setOpen(true);
    writeSection(storage, "orient", true);
    section.current?.scrollIntoView?.({ block: "nearest" });
  }, [request, storage]);

  const endPreview = () => setPreviewing(null);
  useEffect(() => {
    if (!previewing || !model) return;
    const stage = linkedViewport()?.stage;
    const move = candidateMove(model, chosen, previewing.candidate);
    const { neutral, accent } = previewColours();
    print.setPreviewing(true);
    paintOverlay(previewSpec(model, neutral, accent, previewing.wording));
    const ghost = objectGhost(model, chosen, accent);
    if (stage && ghost && move) {
      stage.tools.ghost(ORIENT_GHOST, ghost, "solid");
      stage.tools.moveGhost(ORIENT_GHOST, ghostMatrix(move));
    }
    return () => {
      stage?.tools.ghost(ORIENT_GHOST, null);
      print.setPreviewing(false);
      paintOverlay(null);
      print.applyOverlay();
    };
  }, [previewing, model, chosen, print]);
  // A change of the shown model ends the preview, and so does hiding its legend in the view.
  useEffect(() => endPreview, [shownKey]);
  useEffect(() => print.subscribe((now, before) => before.previewing && !now.previewing && endPreview()), [print]);

  if (!project?.revision) return null;

  async function suggest() {
    if (!project?.revision || !key) return;
    const asked = key;
    setAsking(true);
    setFailure(null);
    try {
      const list = await client.orient(project.id, project.revision, chosen, sent);
      kept(print).set(asked, list);
      answered((n) => n + 1);
    } catch (error) {
      setFailure({ key: asked, text: errorText(error) });
    } finally {
      setAsking(false);
    }
  }

  function apply(way: Way) {
    const recipe = workbench.store.getState().recipe;
    const target = recipe ? printObjects(recipe)[chosen] : undefined;
    const move = model ? candidateMove(model, chosen, way.candidate) : null;
    if (!target || !move) return;
    const name = target.name || objects[chosen]?.name || "Model";
    endPreview();
    workbench.applyEdit({
      label: `Turn “${name}” ${way.wording} for printing`,
      apply: (r) => turnPrintObject(r, target.ref, move),
    });
  }

  const layFlatTip =
    layFlatBlocked && !layFlat ? lowerFirst(layFlatBlocked) : "Click a face in the view to put it on the bed";

  return (
    <details ref={section} className="print-section" open={open} onToggle={onToggle}>
      <summary>Orientation</summary>
      {objects.length > 1 ? (
        <>
          <label className="field-label">
            Object
            <select value={chosen} onChange={(e) => setObject(Number(e.target.value))}>
              {objects.map((o, i) => (
                <option key={i} value={i}>
                  {o.name}
                </option>
              ))}
            </select>
          </label>
          <p className="print-detail">{SEVERAL_OBJECTS_NOTE}</p>
        </>
      ) : null}
      <div className="print-orient-buttons">
        <button type="button" className="small" disabled={!current || asking || !model} onClick={() => void suggest()}>
          {candidates ? "Suggest again" : "Suggest the best way up"}
        </button>
        <button
          type="button"
          className="small"
          aria-pressed={layFlat}
          aria-disabled={layFlatBlocked && !layFlat ? true : undefined}
          {...tipAttributes("Lay flat on a face", null, layFlatTip)}
          onClick={() => {
            if (layFlatBlocked && !layFlat) return workbench.showNotice(layFlatBlocked);
            print.setLayFlat(!layFlat);
            if (layFlat) print.applyOverlay();
          }}
        >
          {layFlat ? "Pick a face…" : "Lay flat on a face"}
        </button>
      </div>
      {asking ? <p>Finding the best way up…</p> : null}
      {failure && failure.key === key ? <p role="alert">{failure.text}</p> : null}
      {shown?.now ? <p className="print-orient-now">{shown.now}</p> : null}
      {shown?.alreadyBest ? <p>{ALREADY_BEST}</p> : null}
      {shown && shown.ways.length ? (
        <>
          <h5>Ways to put it on the bed</h5>
          <ul className="print-ways" onMouseLeave={endPreview}>
            {shown.ways.map((way) => (
              <li
                key={way.label}
                tabIndex={0}
                data-previewing={previewing === way || undefined}
                onMouseEnter={() => setPreviewing(way)}
                onFocus={() => setPreviewing(way)}
                onBlur={(e) => {
                  if (!e.currentTarget.parentElement?.contains(e.relatedTarget as Node | null)) endPreview();
                }}
              >
                <div className="print-way-head">
                  <strong>{way.title}</strong>
                  {way.best ? <span className="tag">Best</span> : null}
                  <button type="button" className="small" aria-label={way.label} onClick={() => apply(way)}>
                    Apply
                  </button>
                </div>
                <dl>
                  <dt>Overhangs</dt>
                  <dd>
                    {way.overhang}
                    {way.overhangChange ? (
                      <span className="print-change" data-good={way.overhangChange.good || undefined}>
                        {" "}
                        {way.overhangChange.text}
                      </span>
                    ) : null}
                  </dd>
                  <dt>Touching the bed</dt>
                  <dd>
                    {way.contact}
                    {way.contactChange ? (
                      <span className="print-change" data-good={way.contactChange.good || undefined}>
                        {" "}
                        {way.contactChange.text}
                      </span>
                    ) : null}
                  </dd>
                  <dt>Height</dt>
                  <dd>{way.height}</dd>
                </dl>
              </li>
            ))}
          </ul>
        </>
      ) : null}
      {previewing ? <PreviewLegend wording={previewing.wording} onHide={endPreview} /> : null}
    </details>
  );
}

function PreviewLegend({ wording, onHide }: { wording: string; onHide: () => void }) {
  const { neutral, accent } = previewColours();
  return (
    <div className="print-legend" aria-label="Preview">
      <div className="print-legend-head">
        <strong>Preview</strong>
        <button type="button" className="icon small" aria-label="Hide Preview" onClick={onHide}>
          ×
        </button>
      </div>
      <div className="print-legend-row">
        <span className="swatch" style={{ background: neutral }} aria-hidden="true" />
        As it is now
      </div>
      <div className="print-legend-row">
        <span className="swatch" style={{ background: accent }} aria-hidden="true" />
        {`Turned ${wording}`}
      </div>
    </div>
  );
}
