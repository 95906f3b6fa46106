// The split card's plan: the cut the user set up (object, axis, position and pins) laid out
// against the printer, with the parts it gives, what may go wrong with them, and the edits that
// preview and apply it.
import type { DecodedModel } from "../model/types";
import type { Recipe } from "../recipe/types";
import { fitsOnBed } from "../workbench/printers";
import { sizeText } from "./measure";
import { pinSpots, type Spot } from "./pins";
import {
  AXIS_NAMES,
  DEFAULT_PINS,
  IDENTITY,
  objectBounds,
  splitLayout,
  splitProblem,
  type Bounds,
  type Pins,
  type SplitPlan,
  type V3,
} from "./placement";
import { splitPrintObject } from "./split";

export type PinCount = 0 | 2 | 3 | 4;

export interface SplitSetup {
  axis: 0 | 1 | 2;
  at: number;
  pins: PinCount;
  diameter: number;
  length: number;
  clearance: number;
  /** Where each pin sits along the cut, 0 to 1; null while they are placed automatically. */
  fractions: number[] | null;
}

export const SIDES: Record<0 | 1 | 2, [string, string]> = {
  0: ["left", "right"],
  1: ["front", "back"],
  2: ["bottom", "top"],
};

export const PIN_LIMITS = {
  diameter: { min: 1, max: 50, step: 0.5 },
  length: { min: 1, max: 100, step: 0.5 },
  clearance: { min: 0, max: 2, step: 0.05 },
  fraction: { min: 0.02, max: 0.98 },
} as const;

export const TOO_SMALL = "This print object is too small to split.";
export const WAIT_FOR_SAVED = "Wait until the saved model shows.";

const capital = (s: string) => s[0]!.toUpperCase() + s.slice(1);
const one = (v: number) => v.toFixed(1);

/** The slider's range along the axis: half a millimetre inside the object at either end. */
export function positionRange(bounds: Bounds, axis: 0 | 1 | 2): { min: number; max: number } {
  return { min: bounds.min[axis] + 0.5, max: bounds.max[axis] - 0.5 };
}

/** The setup a fresh card starts with for an object: across Z in its middle, with 2 pins. */
export function startingSetup(bounds: Bounds, axis: 0 | 1 | 2 = 2): SplitSetup {
  return {
    axis,
    at: Math.round(((bounds.min[axis] + bounds.max[axis]) / 2) * 10) / 10,
    pins: DEFAULT_PINS.count,
    diameter: DEFAULT_PINS.diameter,
    length: DEFAULT_PINS.length,
    clearance: DEFAULT_PINS.clearance,
    fractions: null,
  };
}

export const axisHint = (axis: 0 | 1 | 2) =>
  `A plane square to ${AXIS_NAMES[axis]}: ${SIDES[axis][0]} and ${SIDES[axis][1]} parts`;

export const pinsHint = (axis: 0 | 1 | 2, n: PinCount) =>
  n ? `${n} pins on the ${SIDES[axis][0]} part, holes in the ${SIDES[axis][1]} part` : "Glue the parts";

/** "1", "1 and 2", "1, 2 and 3". */
const numbers = (list: number[]) =>
  list.length < 2 ? `${list[0]}` : `${list.slice(0, -1).join(", ")} and ${list[list.length - 1]}`;

/** The warning for the pins (numbered from 1) without enough solid material around them. */
export function pinWarning(weak: number[]): string | null {
  if (!weak.length) return null;
  return weak.length === 1
    ? `Pin ${weak[0]} has too little solid material around it there; move it.`
    : `Pins ${numbers(weak)} have too little solid material around them there; move them.`;
}

export interface SplitPart {
  text: string;
  fits: boolean;
}

export interface SplitCardPlan {
  plan: SplitPlan;
  spots: Spot[];
  parts: SplitPart[];
  warnings: string[];
  /** The plan's own reason it can't be applied, or null. */
  problem: string | null;
  label: string;
}

/**
 * The split the card shows for an object, or the sentence saying why there is none. The cut is
 * made through the object as it stands; a null bed sets no printer limit. `bounds` are the
 * object's, passed in where the caller has worked them out already.
 */
export function splitCardPlan(
  model: DecodedModel,
  object: number,
  setup: SplitSetup,
  printer: { name: string; bed: V3 | null },
  objectName: string,
  bounds = objectBounds(model, object),
): SplitCardPlan | string {
  const { axis, at } = setup;
  if (!bounds || bounds.max[axis] - bounds.min[axis] < 2) return TOO_SMALL;
  let spots: Spot[] = [];
  let pins: Pins | null = null;
  if (setup.pins) {
    const fixed = setup.fractions !== null && setup.fractions.length === setup.pins;
    spots = pinSpots(
      model,
      object,
      axis,
      at,
      { diameter: setup.diameter, clearance: setup.clearance },
      setup.pins,
      undefined,
      fixed,
      fixed ? setup.fractions! : undefined,
    );
    pins = {
      diameter: setup.diameter,
      length: setup.length,
      clearance: setup.clearance,
      at: spots.map((s) => ({ point: s.point, color: s.color })),
    };
  }
  const plan = splitLayout(bounds, axis, Math.round(at * 1000) / 1000, pins, printer.bed);
  const fits = plan.layout.map((s) => !printer.bed || fitsOnBed(s, printer.bed) === "fits");
  const turned = plan.high.r.some((v, i) => v !== IDENTITY[i]);
  const suffix = !turned ? ", as it stands" : axis === 2 ? "" : ", on its cut face";
  const sides = SIDES[axis];
  const parts = plan.layout.map((size, k) => ({
    text: `${capital(sides[k]!)}: ${sizeText(size)}${k === 1 ? suffix : ""}`,
    fits: fits[k]!,
  }));
  const warnings: string[] = [];
  fits.forEach((ok, k) => {
    if (!ok)
      warnings.push(
        `The ${sides[k]} part is still too big for the ${printer.name}. Split it again after this, or cut elsewhere.`,
      );
  });
  if (pins) {
    const weak = pinWarning(spots.flatMap((s, i) => (s.good ? [] : [i + 1])));
    if (weak) warnings.push(weak);
    const depth = bounds.max[axis] - plan.at;
    if (depth < pins.length + pins.clearance + 1.5)
      warnings.push(
        `The ${sides[1]} part is only ${one(depth)} mm deep at the cut; the pin holes may go through. Use shorter pins.`,
      );
  }
  const n = pins?.at.length ?? 0;
  return {
    plan,
    spots,
    parts,
    warnings,
    problem: splitProblem(bounds, axis, plan.at, pins),
    label: `Split “${objectName}” at ${AXIS_NAMES[axis]} ${one(plan.at)} mm` + (n ? ` with ${n} pins` : ""),
  };
}

/** The preview of a split: both halves where they are, the upper one pulled away along the axis. */
export function pulledApart(plan: SplitPlan): SplitPlan {
  const extent = plan.bounds.max[plan.axis] - plan.bounds.min[plan.axis];
  const t: V3 = [0, 0, 0];
  t[plan.axis] = Math.max(6, 0.12 * extent);
  return { ...plan, low: { r: IDENTITY, t: [0, 0, 0] }, high: { r: IDENTITY, t } };
}

/** The edit that splits the print object `ref` by the card's plan; `preview` pulls the parts apart. */
export function splitEdit(
  ref: string | null,
  objectName: string,
  card: SplitCardPlan,
  preview = false,
): { label: string; apply: (recipe: Recipe) => Recipe } {
  const plan = preview ? pulledApart(card.plan) : card.plan;
  return {
    label: preview ? `Preview: ${card.label}` : card.label,
    apply: (recipe) => splitPrintObject(recipe, ref, plan, objectName),
  };
}
