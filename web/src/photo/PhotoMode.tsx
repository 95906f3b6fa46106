// The photo mode's dialog: the traced picture with orbit, zoom and focus, and the side panel of
// light, finish, layer lines, depth of field, size and quality, progress, saving and the
// thumbnail. Loaded on first use, as a chunk of its own with its stylesheet.
import type { ShellBridge } from "../api/bridge";
import type { ProjectSummary } from "../api/types";
import type { BusyEntry } from "../workbench/busy";
import type { Vec3 } from "./studio";
import type { photoSceneOf } from "./session";
import type { PhotoTier } from "./settings";
import { PhotoControls } from "./PhotoControls";
import { PhotoView } from "./PhotoView";
import { usePhotoMode } from "./usePhotoMode";
import "./photo.css";

export interface PhotoStage {
  photoScene: Parameters<typeof photoSceneOf>[0]["photoScene"];
  pause(on: boolean): void;
  setCamera(position: Vec3, target: Vec3): void;
}

export interface PhotoModeProps {
  host: HTMLElement;
  stage: PhotoStage;
  /** Only while the saved revision is shown. */
  thumbnailTarget: { id: string; revision: string } | null;
  designName: string;
  bridge: ShellBridge | null;
  tier: PhotoTier;
  adapterName: string;
  dark: boolean;
  storage: Pick<Storage, "getItem" | "setItem"> | null;
  registerBusy(entry: BusyEntry): () => void;
  onSummary(summary: ProjectSummary): void;
  onClose(): void;
}

export default function PhotoMode(props: PhotoModeProps) {
  const photo = usePhotoMode(props);
  const { dialog, top, collapsed } = photo;
  return (
    <dialog
      ref={dialog}
      className="photo-mode"
      aria-label="Photo mode"
      style={{ top, height: `calc(100% - ${top}px)` }}
    >
      <div className="photo-layout" data-collapsed={collapsed || undefined}>
        <PhotoView photo={photo} />
        <aside className="photo-panel" aria-label="Photo settings">
          <div className="photo-head">
            <h2>Photo</h2>
            <button type="button" className="small" aria-expanded={!collapsed} onClick={photo.toggleCollapsed}>
              {collapsed ? "Show photo settings" : "Hide photo settings"}
            </button>
            <button
              type="button"
              className="small photo-close"
              aria-label="Close Photo mode (Esc)"
              title="Close (Esc)"
              onClick={photo.close}
            >
              ×
            </button>
          </div>
          {collapsed ? null : <PhotoControls photo={photo} />}
        </aside>
      </div>
    </dialog>
  );
}
