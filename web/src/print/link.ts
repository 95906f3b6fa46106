// The print check's side of the viewport: the stage that paints its overlay, linked when the
// stage panel mounts. Kept here so that the check's store never holds a component.
import type { ViewportHandle } from "../viewport/panel/ViewportPanel";
import type { OverlaySpec } from "./overlay";

let handle: ViewportHandle | null = null;
const listeners = new Set<() => void>();

export function linkViewport(next: ViewportHandle | null) {
  handle = next;
  for (const l of listeners) l();
}

export const linkedViewport = () => handle;

/** Called whenever the linked viewport changes. */
export function onViewportLinked(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

const painted = new Set<() => void>();

/** Called after each overlay painted or taken away, for the legends to follow. */
export function onOverlayPainted(listener: () => void): () => void {
  painted.add(listener);
  return () => painted.delete(listener);
}

/** Paints a spec on the linked stage (false when it refuses it, or when there is no stage). */
export function paintOverlay(spec: OverlaySpec | null): boolean {
  const stage = handle?.stage;
  if (!stage) return spec === null;
  const done = stage.overlay(spec);
  for (const l of painted) l();
  return done;
}
