// The view cube: turns with the camera; a click on a cell looks from there, a drag turns the view.
// It turns by setting its transform itself, so that an orbit makes no React render per frame.
import { useEffect, useRef, useState } from "react";
import { tipAttributes } from "../../controls/tooltip";
import type { NamedView, Vec3 } from "../stage/camera";
import { cellView, CUBE_FACES, cubeTransform, faceTransform } from "./cube";
import type { Orientation } from "../stage/stage";

const HALF = 28;
const DRAG_PX = 4;

export interface ViewCubeProps {
  /** Calls the listener with the camera's rotation as the stage reports it; answers the stop. */
  subscribe: (listener: (o: Orientation) => void) => () => void;
  onLook: (view: NamedView | Vec3) => void;
  onTurn: (dx: number, dy: number) => void;
}

export function ViewCube({ subscribe, onLook, onTurn }: ViewCubeProps) {
  const drag = useRef<{ x: number; y: number; moved: boolean } | null>(null);
  const suppress = useRef(false);
  const body = useRef<HTMLDivElement>(null);
  const [view, setView] = useState<NamedView | null>(null);
  const shownView = useRef<NamedView | null>(null);
  useEffect(
    () =>
      subscribe((o) => {
        if (body.current) body.current.style.transform = cubeTransform(o.matrix) ?? "";
        // Only a change of the named view renders.
        if (o.view === shownView.current) return;
        shownView.current = o.view;
        setView(o.view);
      }),
    [subscribe],
  );
  return (
    <div
      className="view-cube"
      data-view={view ?? ""}
      {...tipAttributes("Drag to turn the view", null, "Click a side, edge or corner to look from there", "left")}
      onPointerDown={(e) => {
        if (e.button !== 0) return;
        drag.current = { x: e.clientX, y: e.clientY, moved: false };
        suppress.current = false;
        e.currentTarget.setPointerCapture?.(e.pointerId);
      }}
      onPointerMove={(e) => {
        const d = drag.current;
        if (!d) return;
        const dx = e.clientX - d.x;
        const dy = e.clientY - d.y;
        if (!d.moved && Math.hypot(dx, dy) <= DRAG_PX) return;
        d.moved = true;
        suppress.current = true;
        onTurn(dx, dy);
        d.x = e.clientX;
        d.y = e.clientY;
      }}
      onPointerUp={() => (drag.current = null)}
      onPointerCancel={() => (drag.current = null)}
      onClickCapture={(e) => {
        if (suppress.current) {
          e.stopPropagation();
          e.preventDefault();
          suppress.current = false;
        }
      }}
    >
      <div ref={body} className="view-cube-body" style={{ width: HALF * 2, height: HALF * 2 }}>
        {CUBE_FACES.map((face) => (
          <div
            key={face.id}
            className="view-cube-face"
            data-face={face.id}
            style={{ transform: faceTransform(face, HALF), width: HALF * 2, height: HALF * 2 }}
          >
            <span className="view-cube-label">{face.label}</span>
            {[1, 0, -1].map((dy) =>
              [-1, 0, 1].map((dx) => (
                <button
                  key={`${dx},${dy}`}
                  type="button"
                  tabIndex={-1}
                  className="view-cube-cell"
                  aria-label={dx === 0 && dy === 0 ? `Look from ${face.label.toLowerCase()}` : undefined}
                  aria-hidden={dx === 0 && dy === 0 ? undefined : true}
                  onClick={() => onLook(cellView(face, dx, dy))}
                />
              )),
            )}
          </div>
        ))}
      </div>
    </div>
  );
}
