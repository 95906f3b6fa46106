// The 3D preview: makes the stage over its canvas, chooses and loads the model to show, and
// surrounds it with the status pill, the camera toolbar, the view cube and the size line.
import type { ReactNode } from "react";
import type { PhotoOpen } from "../../workbench/viewport/photo-state";
import type { CommandClient } from "../../api/client";
import type { PreparedModel } from "../../model/types";
import type { NamedView, Vec3 } from "../stage/camera";
import type { ViewportStage } from "../stage/stage";
import { ViewCube } from "./ViewCube";
import { ModePanel, ViewButton, type HolesSwitch } from "./ViewMenu";
import type { HighlightTarget, PickHit } from "../stage/picking";
import { CameraTools, ClearOfHandles, ViewportBottom } from "./ViewportBars";
import { useViewportPanel } from "./useViewportPanel";

export { cameraKey, PROJECTION_KEY, WEBGL_MISSING } from "./useViewportPanel";
export { sizeText } from "./ViewportBars";

export type ShownKind = "none" | "saved" | "preview" | "draft";

export interface ShownReport {
  key: string;
  draft: boolean;
  preview?: boolean;
}

export interface ViewportHandle {
  stage: ViewportStage | null;
  look(view: NamedView | "fit" | Vec3): void;
  /** Decodes and prepares any model document, one request after the other. */
  prepare(bytes: ArrayBuffer | Uint8Array): Promise<PreparedModel>;
}

export interface ViewportPanelProps {
  client: Pick<CommandClient, "mesh"> & Partial<Pick<CommandClient, "dropReadAhead">>;
  projectId: string | null;
  revision: string | null;
  onShown?: (shown: ShownReport | null) => void;
  empty?: ReactNode;
  savedStatus?: string;
  /**
   * True while something covers the view (no design yet, the home screen): nothing is drawn, and
   * a stage not made yet is made only once a model is to be shown, the view is uncovered or the
   * page is ready.
   */
  covered?: boolean;
  onHandle?: (handle: ViewportHandle | null) => void;
  storage?: Pick<Storage, "getItem" | "setItem"> | null;
  /** Decides what a hover lights up instead of the label's own target (the paint tool's). */
  hoverMap?: (hit: PickHit | null) => HighlightTarget | HighlightTarget[] | null;
  /** Shown over the canvas (the viewport tools). */
  children?: ReactNode;
  /** Whether a camera key is someone else's now (the digits while painting). */
  keyTaken?: (key: string) => boolean;
  /** The View menu's "All holes" switch (the viewport tools'). */
  holes?: HolesSwitch | null;
  /** The View menu's "Photo mode…" opens this (the workbench's); without it the entry is unavailable. */
  photo?: PhotoOpen | null;
  /** Shown beside the status while something is shown (the overlay's legend). */
  beside?: ReactNode;
}

export function ViewportPanel(props: ViewportPanelProps) {
  const { empty, children, holes, photo = null, beside } = props;
  const panel = useViewportPanel(props);
  const { host, stageRef, failed, loadError, kind, loading, status, view, changeView, bounds } = panel;

  return (
    <section className="viewport" aria-label="3D preview">
      <div ref={host} className="viewport-canvas" />
      {children}
      {failed ? (
        <div className="viewport-error" role="alert">
          {failed}
        </div>
      ) : null}
      {loadError ? (
        <div className="viewport-error" role="alert">
          {loadError}
        </div>
      ) : null}
      {kind === "none" && !loading && !failed ? <div className="viewport-empty">{empty}</div> : null}
      {status ? (
        <div className="viewport-top">
          <span className="pill" data-kind={kind}>
            {status}
          </span>
          <ModePanel view={view} change={changeView} bounds={bounds} />
          {kind !== "none" ? beside : null}
        </div>
      ) : null}
      <div className="viewport-tools">
        <ViewButton view={view} change={changeView} disabled={kind === "none"} holes={holes} photo={photo} />
        <CameraTools panel={panel} />
        {!failed ? (
          <ClearOfHandles panel={panel}>
            <ViewCube
              subscribe={panel.subscribeOrientation}
              onLook={(view) => stageRef.current?.look(view)}
              onTurn={(dx, dy) => stageRef.current?.turn(dx, dy)}
            />
          </ClearOfHandles>
        ) : null}
      </div>
      <ViewportBottom panel={panel} />
    </section>
  );
}
