// The photo mode's place in the workbench: availability from the shown model, Shift+P, and the
// dialog itself, loaded on first use as a chunk of its own.
import { lazy, Suspense, useEffect } from "react";
import { useStore } from "zustand";
import { graphics } from "../graphics/state";
import { usePage, useWorkbench } from "../workbench/context";
import { usePageTheme } from "../brand/theme";
import type { PhotoStage } from "./PhotoMode";
import { listenPhotoShortcut } from "./store";
import { photoTier } from "./settings";

const PhotoMode = lazy(() => import("./PhotoMode"));

/** The view photo mode photographs: its stage, while one is drawn. */
export interface PhotoViewport {
  stage: PhotoStage | null;
}

export function PhotoMount({ handle, host }: { handle: PhotoViewport | null; host: HTMLElement | null }) {
  const { workbench, actions, bridge, storage } = usePage();
  const shown = useWorkbench((s) => s.shown);
  const project = useWorkbench((s) => s.project);
  const photo = workbench.viewport.photo;
  const open = useStore(photo.store, (s) => s.open);
  const theme = usePageTheme();

  useEffect(() => photo.setAvailable(!!shown && !!handle?.stage), [photo, shown, handle]);
  useEffect(() => listenPhotoShortcut(photo), [photo]);
  useEffect(() => () => photo.close(), [photo]);

  if (!open || !handle?.stage || !host) return null;
  // The thumbnail belongs to the saved revision only: not to a preview or a draft.
  const saved = shown && !shown.draft && !shown.preview ? shown.key.split(":") : null;
  const thumbnailTarget =
    saved && project && saved[0] === project.id && saved.length === 2 ? { id: saved[0], revision: saved[1] } : null;
  const state = graphics().get();
  return (
    <Suspense fallback={null}>
      <PhotoMode
        host={host}
        stage={handle.stage}
        thumbnailTarget={thumbnailTarget}
        designName={project?.name ?? ""}
        bridge={bridge}
        tier={photoTier(state.preset, state.gpu)}
        adapterName={state.gpu.name}
        dark={theme === "dark"}
        storage={storage}
        registerBusy={workbench.registerBusy}
        onSummary={actions.updateSummary}
        onClose={photo.close}
      />
    </Suspense>
  );
}
