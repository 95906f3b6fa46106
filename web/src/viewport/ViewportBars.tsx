// The 3D preview's camera toolbar and its line below the view: the size, the printer and its fit,
// and the hover label or the hint.
import { Phrases } from "../controls/Phrases";
import { tipAttributes } from "../controls/tooltip";
import { FitWarningBadge, PrinterSelect } from "./PrinterFit";
import { VIEW_HINTS } from "./hints";
import type { Vec3 } from "./camera";
import type { ViewportPanelState } from "./useViewportPanel";

const CAMERA = [
  { view: "fit", label: "Fit", title: "Fit everything", keys: "Home / Shift+F", hint: "F fits the selection" },
  { view: "front", label: "Front", title: "Look from the front", keys: "1", hint: "Ctrl+1: from the back" },
  { view: "right", label: "Right", title: "Look from the right", keys: "3", hint: "Ctrl+3: from the left" },
  { view: "top", label: "Top", title: "Look from above", keys: "7", hint: "Ctrl+7: from below" },
  { view: "iso", label: "3/4", title: "Look from the front corner", keys: "0", hint: undefined },
] as const;

export function sizeText(s: Vec3): string {
  return `${s.map((v) => v.toFixed(1)).join(" × ")} mm`;
}

export function CameraTools({ panel }: { panel: ViewportPanelState }) {
  const { stageRef, ortho, toggleOrtho } = panel;
  return (
    <div role="group" aria-label="Camera" className="camera-tools">
      {CAMERA.map((c) => (
        <button
          key={c.view}
          type="button"
          className="small"
          data-view={c.view}
          {...tipAttributes(c.title, c.keys, c.hint)}
          onClick={() => stageRef.current?.look(c.view)}
        >
          {c.label}
        </button>
      ))}
      <button
        type="button"
        className="small"
        aria-pressed={ortho}
        {...tipAttributes(
          ortho
            ? "Orthographic view: parallel lines stay parallel. Click for perspective."
            : "Perspective view. Click for orthographic (no perspective).",
        )}
        onClick={toggleOrtho}
      >
        Orthographic
      </button>
    </div>
  );
}

export function ViewportBottom({ panel }: { panel: ViewportPanelState }) {
  const { loading, modelSize, kind, printerChoice, choosePrinter, objects, printer, hover, narrow } = panel;
  return (
    <div className="viewport-bottom">
      <span className="viewport-size">
        {loading ? "Loading…" : modelSize && kind !== "none" ? sizeText(modelSize) : "Millimeters · Z up"}
      </span>
      <PrinterSelect choice={printerChoice} onChoose={choosePrinter} />
      {kind !== "none" && !loading ? <FitWarningBadge objects={objects} printer={printer} /> : null}
      {hover && kind !== "none" ? (
        <span className="viewport-hover">{hover}</span>
      ) : (
        <Phrases text={narrow ? VIEW_HINTS.narrow : VIEW_HINTS.wide} className="viewport-hint" />
      )}
    </div>
  );
}
