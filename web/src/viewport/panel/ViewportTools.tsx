// The viewport's tools over the stage: makes the select tool for the stage and shows what it
// publishes (labels, the rubber band, the hint at the pointer and the binding question) as
// React elements over the canvas. Part names reach these only as text.
import { createContext, useContext, useEffect, useRef, useState, type ReactNode } from "react";
import { useStore } from "zustand";
import type { Workbench } from "../../workbench/pipeline";
import type { GizmoState, GizmoStore } from "../../workbench/viewport/gizmo-state";
import { SelectTool } from "../tools/select/select-tool";
import { ArrangeTool } from "../tools/arrange/arrange-tool";
import { PrecisionTool } from "../tools/precision/precision-tool";
import { CanvasMenu } from "./CanvasMenu";
import { PrecisionLayer, RulerLayer, ToolBanner } from "./PrecisionLayer";
import { RulerTool } from "../tools/ruler/ruler-tool";
import { PaintTool } from "../tools/paint/paint-tool";
import { Framing } from "../tools/framing";
import { HoleGhosts, type GhostSource } from "../tools/hole-ghosts";
import { SketchTool } from "../sketch/sketch-tool";
import { LibraryDrop } from "../tools/library-drop";
import { SketchLayer } from "../sketch/SketchLayer";
import { printerOf, readPrinter } from "../../workbench/printers";
import type { ViewportStage } from "../stage/stage";
import "./tools.css";

const GizmoContext = createContext<GizmoStore | null>(null);

export function useGizmo<T>(select: (s: GizmoState) => T): T {
  const store = useContext(GizmoContext);
  if (!store) throw new Error("The viewport tools' store is missing.");
  return useStore(store, select);
}

export interface ViewportToolsProps {
  stage: ViewportStage | null;
  workbench: Workbench;
  /** Where the ghosts of holes and hidden parts come from (read when they are needed). */
  ghosts?: GhostSource | null;
  children?: ReactNode;
}

export function ViewportTools({ stage, workbench, ghosts = null, children }: ViewportToolsProps) {
  const stores = workbench.viewport;
  const ghostSource = useRef(ghosts);
  ghostSource.current = ghosts;
  const { gizmo, tools } = stores;
  const [arrange, setArrange] = useState<ArrangeTool | null>(null);
  const [select, setSelect] = useState<SelectTool | null>(null);
  const [precision, setPrecision] = useState<PrecisionTool | null>(null);
  const [ruler, setRuler] = useState<RulerTool | null>(null);
  const [sketch, setSketch] = useState<SketchTool | null>(null);
  useEffect(() => {
    if (!stage) return;
    // A live edit's frames are drawn at the view's moving resolution; told before the tools
    // redraw for the same change.
    stage.tools.live(workbench.isLiveEditing());
    const stopLive = workbench.store.subscribe(() => stage.tools.live(workbench.isLiveEditing()));
    const select = new SelectTool({ stage, workbench, gizmo, tools });
    const arranging = new ArrangeTool({ stage, workbench, gizmo, tools, bed: () => [...printerOf(readPrinter()).bed] });
    const measuring = new PrecisionTool(stage, workbench, tools);
    const ruling = new RulerTool(stage, workbench, tools, select);
    const framing = new Framing(stage, workbench);
    const holes = new HoleGhosts(stage, workbench, gizmo, {
      ghost: (project, path) => ghostSource.current?.ghost(project, path) ?? Promise.resolve(null),
      prepare: (bytes) => ghostSource.current!.prepare(bytes),
    });
    select.ghostPick = (x, y) => holes.pickAt(x, y);
    const sketching = new SketchTool({ stage, workbench, gizmo, tools });
    stores.sketch.current = sketching;
    setSketch(sketching);
    stores.framing.current = framing;
    // The view's plan and results go to the paint bar as the parts list's do.
    const painting = new PaintTool(
      stage,
      workbench,
      stores.paint,
      (r, at) => {
        stores.paintStatus.setResult(r.text, r.error);
        select.hint(r.text, at[0], at[1], 2600);
      },
      stores.paintStatus.setPlan,
    );
    stores.control.current = arranging;
    const library = new LibraryDrop(stage, workbench, gizmo, tools);
    stores.library.current = library;
    // The stage's debug hook ("viewport-debug") lends tests the tools' store and the workbench too.
    const hook = (
      window as unknown as { __quillmereViewport?: { stage: unknown; tools?: unknown; workbench?: unknown } }
    ).__quillmereViewport;
    if (hook?.stage === stage) Object.assign(hook, { tools, workbench });
    setArrange(arranging);
    setPrecision(measuring);
    setSelect(select);
    setRuler(ruling);
    return () => {
      stopLive();
      stage.tools.live(false);
      stores.control.current = null;
      stores.library.current = null;
      library.dispose();
      ruling.dispose();
      painting.dispose();
      stores.sketch.current = null;
      sketching.dispose();
      holes.dispose();
      stores.framing.current = null;
      framing.dispose();
      measuring.dispose();
      arranging.dispose();
      select.dispose();
    };
  }, [stage, workbench, gizmo, tools, stores]);
  return (
    <GizmoContext.Provider value={gizmo}>
      <ToolOverlay select={select} />
      {arrange ? <PrecisionLayer arrange={arrange} tools={tools} workbench={workbench} /> : null}
      {ruler ? <RulerLayer ruler={ruler} select={select} /> : null}
      {sketch ? <SketchLayer sketch={sketch} workbench={workbench} /> : null}
      {arrange && precision ? (
        <ToolBanner arrange={arrange} precision={precision} tools={tools} workbench={workbench} />
      ) : null}
      <CanvasMenu stage={stage} workbench={workbench} gizmo={gizmo} tools={tools} />
      {children}
    </GizmoContext.Provider>
  );
}

/** A text with its parts between backquotes shown as code (as text, never markup). */
function withCode(text: string): ReactNode[] {
  return text.split("`").map((part, i) => (i % 2 ? <code key={i}>{part}</code> : part));
}

const FIELD_LABELS: Record<string, string> = {
  size0: "Size along X (mm)",
  size1: "Size along Y (mm)",
  size2: "Size along Z (mm)",
  height: "Height above the bed (mm)",
};

/** A label's field name; the height's says what it stands on, as its title does. */
const fieldLabel = (l: { id: string; title: string }) =>
  l.id === "height" && l.title.startsWith("Height above the workplane")
    ? "Height above the workplane (mm)"
    : (FIELD_LABELS[l.id] ?? l.title);

/** A label's number for its field: without a leading "↑ " and a trailing " mm". */
const labelNumber = (text: string) => text.replace(/^↑ /, "").replace(/ mm$/, "");

function ToolOverlay({ select }: { select: SelectTool | null }) {
  const store = useContext(GizmoContext)!;
  const editing = useGizmo((s) => s.editing);
  const labels = useGizmo((s) => s.labels);
  const rect = useGizmo((s) => s.rect);
  const hint = useGizmo((s) => s.hint);
  const question = useGizmo((s) => s.question);
  return (
    <div className="tool-overlay" aria-live="polite">
      {labels.map((l) =>
        l.editable && editing === l.id ? (
          <input
            key={l.id}
            data-place={l.id}
            className="gizmo-label gizmo-field"
            aria-label={fieldLabel(l)}
            defaultValue={labelNumber(l.text)}
            autoFocus
            onFocus={(e) => e.currentTarget.select()}
            style={{ left: Math.round(l.x), top: Math.round(l.y) }}
            onKeyDown={(e) => {
              e.stopPropagation();
              // The question that may follow takes the focus: this Enter must not answer it.
              if (e.key === "Enter") {
                e.preventDefault();
                select?.typeLabel(l.id, e.currentTarget.value);
              } else if (e.key === "Escape") store.editLabel(null);
            }}
            onBlur={() => store.getState().editing === l.id && store.editLabel(null)}
          />
        ) : l.editable ? (
          <button
            key={l.id}
            type="button"
            data-label={l.id}
            data-place={l.id}
            className="gizmo-label gizmo-label-button"
            title={l.title || undefined}
            style={{ left: Math.round(l.x), top: Math.round(l.y) }}
            onPointerDown={(e) => e.stopPropagation()}
            onClick={() => store.editLabel(l.id)}
          >
            {l.text}
          </button>
        ) : (
          <span
            key={l.id}
            data-label={l.id}
            data-place={l.id}
            className="gizmo-label"
            data-active={l.active || undefined}
            data-typing={l.typing || undefined}
            data-equal={l.equal || undefined}
            title={l.title || undefined}
            style={{ left: Math.round(l.x), top: Math.round(l.y) }}
          >
            {l.text}
          </span>
        ),
      )}
      {rect ? (
        <div className="tool-band" style={{ left: rect.x, top: rect.y, width: rect.width, height: rect.height }} />
      ) : null}
      {hint ? (
        <div className="tool-hint" role="status" style={{ left: hint.x + 14, top: hint.y + 14 }}>
          {hint.text}
        </div>
      ) : null}
      {question ? (
        <div
          className="tool-question"
          role="alertdialog"
          aria-label="This value follows a dimension"
          style={{ left: question.x + 12, top: question.y + 12 }}
        >
          <p>{withCode(question.text)}</p>
          <div className="tool-question-buttons">
            <button type="button" className="primary" autoFocus onClick={question.replace.run}>
              {question.replace.label}
            </button>
            {question.adjust ? (
              <button type="button" onClick={question.adjust.run}>
                {question.adjust.label}
              </button>
            ) : null}
            <button type="button" onClick={question.cancel}>
              Cancel
            </button>
          </div>
        </div>
      ) : null}
    </div>
  );
}
