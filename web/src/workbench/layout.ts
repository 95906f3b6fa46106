// The workbench grid's column widths and the resizers' clamps.
import type { Panel } from "./state";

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

/** The status bar's steps of shedding detail on its right-hand side, fewest first. */
export const FIT_STEPS = ["colors", "colors grams", "colors grams label"] as const;

/** The room kept for the left-hand side while it (or the status) shows something. */
export const STATUS_LEFT_ROOM = 96;

/** The status bar's data-fit value after `taken` steps. */
export function fitAttribute(taken: number): string {
  return taken > 0 ? FIT_STEPS[Math.min(taken, FIT_STEPS.length) - 1]! : "";
}

/** Whether the right-hand items, with their gaps and the left-hand room, overflow the bar. */
export function statusOverflows(room: number, right: readonly number[], gap: number, leftShown: boolean): boolean {
  const shown = right.filter((w) => w > 0);
  const needed = shown.reduce((n, w) => n + w, 0) + gap * shown.length + (leftShown ? STATUS_LEFT_ROOM : 0);
  return needed > room + 0.5;
}

/**
 * The steps after one measurement, as the bar widths at which each was taken: one more while
 * overflowing, one less once the bar is wider than when the last was taken. Shed items cannot be
 * measured, so the width at the step is what tells that they fit again.
 */
export function nextFit(taken: readonly number[], room: number, overflowing: boolean): number[] {
  if (overflowing && taken.length < FIT_STEPS.length) return [...taken, room];
  if (!overflowing && taken.length && room > taken[taken.length - 1]!) return taken.slice(0, -1);
  return [...taken];
}
