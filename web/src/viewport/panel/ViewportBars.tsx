// The 3D preview's camera toolbar and its line below the view: the size, the printer and its fit,
// and the hover label or the hint. The camera row and the view cube step aside from the gizmo.
import { type ReactNode, useEffect, useRef, useState } from "react";
import { Phrases } from "../../controls/Phrases";
import { tipAttributes } from "../../controls/tooltip";
import { FitWarningBadge, PrinterSelect } from "./PrinterFit";
import { VIEW_HINTS } from "../tools/select/hints";
import type { Vec3 } from "../stage/camera";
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

type Box = { left: number; top: number; right: number; bottom: number };

/** How many of the points lie under the box grown by `margin` pixels on every side. */
export function pointsUnder(box: Box, points: readonly (readonly [number, number])[], margin = 10): number {
  let n = 0;
  for (const [x, y] of points)
    if (x >= box.left - margin && x <= box.right + margin && y >= box.top - margin && y <= box.bottom + margin) n++;
  return n;
}

/**
 * How far down a tool of the view's top row (the camera row, the view cube) moves from its place
 * at the top of the view: 0 while no gizmo handle lies under it there, else to `bottom` (the top
 * of its place above the view's bottom line), unless as many handles would lie under it there.
 */
export function cameraRowShift(home: Box, bottom: number, handles: readonly (readonly [number, number])[]): number {
  const under = pointsUnder(home, handles);
  if (!under) return 0;
  const shift = Math.max(0, bottom - home.top);
  const moved = { ...home, top: home.top + shift, bottom: home.bottom + shift };
  return pointsUnder(moved, handles) < under ? shift : 0;
}

/** Moves a tool of the view's top row aside, on every frame the view draws, while the gizmo's
 * handles would fall under it. */
function useClearOfHandles(panel: ViewportPanelState) {
  const row = useRef<HTMLDivElement>(null);
  const [shift, setShift] = useState(0);
  const { stageRef, made } = panel;
  useEffect(() => {
    const stage = stageRef.current;
    if (!stage) return;
    const place = () => {
      const el = row.current;
      const tools = el?.offsetParent as HTMLElement | null;
      const view = tools?.parentElement;
      const line = view?.querySelector<HTMLElement>(".viewport-bottom");
      if (!el || !tools || !view || !line) return;
      // Offsets leave the shift's transform out: this is the row's own place at the top.
      const left = tools.offsetLeft + el.offsetLeft;
      const top = tools.offsetTop + el.offsetTop;
      const home = { left, top, right: left + el.offsetWidth, bottom: top + el.offsetHeight };
      const next = cameraRowShift(home, line.offsetTop - 8 - el.offsetHeight, stage.tools.handleObstacles());
      setShift((was) => (was === next ? was : next));
    };
    place();
    const stop = stage.tools.onFrame(place);
    return () => {
      stop();
    };
  }, [stageRef, made]);
  return { row, style: shift ? { transform: `translateY(${shift}px)` } : undefined };
}

/** The view cube's place in the top row, moved down above the view's bottom line while a gizmo
 * handle (the end of a rotate ring, as a rule) would lie under the cube. */
export function ClearOfHandles({ panel, children }: { panel: ViewportPanelState; children: ReactNode }) {
  const { row, style } = useClearOfHandles(panel);
  return (
    <div ref={row} className="clear-of-handles" style={style}>
      {children}
    </div>
  );
}

export function CameraTools({ panel }: { panel: ViewportPanelState }) {
  const { stageRef, ortho, toggleOrtho } = panel;
  const { row, style } = useClearOfHandles(panel);
  return (
    <div ref={row} role="group" aria-label="Camera" className="camera-tools" style={style}>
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
