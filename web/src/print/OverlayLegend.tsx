// The legend of the colours the view is painted with: in the Print tab and beside the view's
// status, with the exit button that takes the colours away again.
import { useEffect, useState } from "react";
import { useStore } from "zustand";
import { tipAttributes } from "../controls/tooltip";
import { usePage, useWorkbench } from "../workbench/context";
import { linkedViewport, onOverlayPainted } from "./link";
import { HIDDEN_MODES_NOTE, type OverlaySpec } from "./overlay";

export function OverlayLegend({
  spec,
  hidden,
  onHide,
  className = "",
}: {
  spec: OverlaySpec;
  hidden: boolean;
  onHide: () => void;
  className?: string;
}) {
  return (
    <div className={`print-legend ${className}`.trim()} aria-label={spec.title}>
      <div className="print-legend-head">
        <strong>{spec.title}</strong>
        <button
          type="button"
          className="icon small"
          aria-label={`Hide ${spec.title}`}
          {...tipAttributes("Hide these colors")}
          onClick={onHide}
        >
          ×
        </button>
      </div>
      {spec.legend.map((l) => (
        <div key={l.label} className="print-legend-row">
          <span className="swatch" style={{ background: l.color }} aria-hidden="true" />
          {l.label}
        </div>
      ))}
      {hidden ? <p className="print-note">{HIDDEN_MODES_NOTE}</p> : null}
    </div>
  );
}

/** The legend of whatever the view is painted with now, for beside the view's status. */
export function ViewLegend() {
  const { print } = usePage();
  const [, repaint] = useState(0);
  useEffect(() => onOverlayPainted(() => repaint((n) => n + 1)), []);
  // A new model drops the overlay; the view mode decides whether it is drawn.
  useWorkbench((s) => s.shown?.key ?? null);
  useStore(print);
  const state = linkedViewport()?.stage?.overlayState();
  if (!state?.spec) return null;
  const hide = () => {
    const s = print.getState();
    if (s.layFlat) print.setLayFlat(false);
    else if (s.previewing) print.setPreviewing(false);
    else print.chooseOverlay("none");
  };
  return <OverlayLegend spec={state.spec} hidden={state.hidden} onHide={hide} className="view-legend" />;
}
