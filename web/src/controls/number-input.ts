// The rules a number field applies to what the user types, steps or drags, kept apart from the
// component so that each rule reads on its own.
import {
  type DimensionValues,
  type Scalar,
  formatNumber,
  isBound,
  parseNumberInput,
  scalarValue,
} from "../recipe/expression";

/** The limits a number field puts on its values. */
export interface NumberLimits {
  min?: number;
  max?: number;
  integer?: boolean;
  keepSign?: boolean;
  /** A sentence refusing the value, or nothing to take it. */
  check?: (value: Scalar) => string | null | undefined;
}

export type Accepted = { value: Scalar; error?: undefined } | { value?: undefined; error: string };

const UNSIGNED_NUMBER = /^(\d+(\.\d*)?|\.\d+)(e[+-]?\d+)?$/i;

/** Rounded to 6 decimals, -0 written 0. */
export const round6 = (value: number) => {
  const rounded = Number(value.toFixed(6));
  return rounded === 0 ? 0 : rounded;
};

/**
 * What typed text means for a field whose current value is `current`: the value to send, or
 * the sentence that refuses it.
 */
export function acceptInput(
  text: string,
  current: Scalar | undefined,
  values: DimensionValues,
  limits: NumberLimits,
): Accepted {
  let value: Scalar;
  try {
    value = parseNumberInput(text, values);
  } catch (error) {
    return { error: error instanceof Error ? error.message : String(error) };
  }
  const now = current === undefined ? null : scalarValue(current, values);
  // Typing "4" where the value is -3 keeps the side of the origin it was on.
  if (
    limits.keepSign &&
    typeof value === "number" &&
    value > 0 &&
    now !== null &&
    now < 0 &&
    UNSIGNED_NUMBER.test(text.trim())
  ) {
    value = -value;
  }
  const number = scalarValue(value, values);
  if (number !== null) {
    if (limits.integer && !Number.isInteger(number)) return { error: "Use a whole number." };
    if (limits.min !== undefined && number < limits.min) return { error: `Use at least ${formatNumber(limits.min)}.` };
    if (limits.max !== undefined && number > limits.max) return { error: `Use at most ${formatNumber(limits.max)}.` };
  }
  const refused = limits.check?.(value);
  if (refused) return { error: refused };
  return { value };
}

/** A stepped or dragged value brought within the limits: clamped, then whole for integers. */
export function limitValue(value: number, limits: NumberLimits): number {
  let v = value;
  if (limits.min !== undefined && v < limits.min) v = limits.min;
  if (limits.max !== undefined && v > limits.max) v = limits.max;
  if (limits.integer) v = Math.round(v);
  return round6(v);
}

/** The increment of one arrow press or 4 px of drag: Shift ten times, Alt a tenth. */
export function increment(step: number, modifiers: { shiftKey: boolean; altKey: boolean }): number {
  return step * (modifiers.shiftKey ? 10 : modifiers.altKey ? 0.1 : 1);
}

/** `value` rounded to a whole number of `unit`s, to 6 decimals. */
export const roundTo = (value: number, unit: number) => round6(Math.round(value / unit) * unit);

/** The value after one arrow press in `direction` (+1 or -1). */
export function arrowStep(base: number, direction: number, by: number, limits: NumberLimits): number {
  return limitValue(roundTo(base + direction * by, by), limits);
}

/** The value after dragging `pixels` from `start`: one increment per 4 px. */
export function dragValue(start: number, pixels: number, step: number, by: number, limits: NumberLimits): number {
  const increments = Math.trunc(pixels / 4);
  return limitValue(roundTo(start + increments * by, Math.min(step, by)), limits);
}

/** Whether two field values are the same value. */
export function sameScalar(a: Scalar | undefined, b: Scalar | undefined): boolean {
  if (typeof a === "number" && typeof b === "number") return Math.abs(a - b) <= 1e-9;
  if (a === undefined || b === undefined) return a === b;
  return JSON.stringify(a) === JSON.stringify(b);
}

/** Whether a field holding `value` follows the dimensions (and so takes no steps or drags). */
export const followsDimensions = (value: Scalar | undefined) => value !== undefined && isBound(value);
