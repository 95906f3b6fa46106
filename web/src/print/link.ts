// The print check's side of the viewport: the stage that paints its overlay, linked when the
// stage panel mounts. Kept here so that the check's store never holds a component.
import type { DecodedModel, PreparedModel } from "../model/types";
import type { Vec3 } from "../recipe/vector";
import type { OverlaySpec } from "./overlay";

/** What the check asks of the stage: the shown model, picking, its overlay and the tools' ghosts. */
export interface CheckStage {
  readonly canvas: HTMLCanvasElement;
  model(): DecodedModel | null;
  pick(clientX: number, clientY: number): { object: number; point: Vec3; normal: Vec3; cut?: true } | null;
  overlay(spec: OverlaySpec | null): boolean;
  overlayState(): { spec: OverlaySpec | null; hidden: boolean };
  readonly tools: {
    ghost(key: string, prepared: PreparedModel | null, style?: "solid"): void;
    moveGhost(key: string, matrix: number[]): void;
  };
}

/** The viewport as the check links it: its stage, while one is drawn. */
export interface CheckViewport {
  stage: CheckStage | null;
}

let handle: CheckViewport | null = null;
const listeners = new Set<() => void>();

export function linkViewport(next: CheckViewport | null) {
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
