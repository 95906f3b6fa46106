// The workbench grid's column widths and the resizers' clamps.
import type { Panel } from "../workbench/state";

export const RAIL = 44;
export const STAGE_MIN = 380;
export const NARROW_MAX = 300;
export const NARROW_QUERY = "(max-width: 1023px)";
export const RESIZE_STEP = 16;
export const RESIZE_STEP_FAST = 64;
export const RANGES = { left: { min: 220, max: 420, fallback: 264 }, right: { min: 280, max: 560, fallback: 340 } };

export type Side = "left" | "right";

export function leftColumn(left: Panel, narrow: boolean): number {
  if (narrow) return RAIL;
  return left.open ? left.width : RAIL;
}

export function rightColumn(right: Panel, narrow: boolean): number {
  if (!right.open) return RAIL;
  return narrow ? Math.min(right.width, NARROW_MAX) : right.width;
}

export function gridColumns(left: Panel, right: Panel, narrow: boolean): string {
  return `${leftColumn(left, narrow)}px minmax(0, 1fr) ${rightColumn(right, narrow)}px`;
}

/** A width for the side, within its range and leaving the stage at least its minimum. */
export function clampWidth(side: Side, width: number, windowWidth: number, otherColumn: number): number {
  const { min, max } = RANGES[side];
  const room = windowWidth - otherColumn - STAGE_MIN;
  return Math.max(min, Math.min(max, room, Math.round(width)));
}

/** The width after an arrow key on the side's resizer, or null for another key. */
export function keyedWidth(side: Side, width: number, key: string, shift: boolean): number | null {
  const step = shift ? RESIZE_STEP_FAST : RESIZE_STEP;
  // Towards the stage widens the panel: right for the left panel, left for the right one.
  const grow = side === "left" ? "ArrowRight" : "ArrowLeft";
  const shrink = side === "left" ? "ArrowLeft" : "ArrowRight";
  if (key === grow) return width + step;
  if (key === shrink) return width - step;
  return null;
}
