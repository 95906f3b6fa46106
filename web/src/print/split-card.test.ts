import { describe, expect, it } from "vitest";
import type { Mesh } from "../testing/models";
import { model, region } from "../testing/models";
import type { V3 } from "./placement";
import {
  axisHint,
  pinsHint,
  pinWarning,
  pulledApart,
  splitCardPlan,
  startingSetup,
  TOO_SMALL,
  type SplitCardPlan,
  type SplitSetup,
} from "./split-card";

function box(min: V3, max: V3): Mesh {
  const positions: number[] = [];
  for (let i = 0; i < 8; i++) positions.push(i & 1 ? max[0] : min[0], i & 2 ? max[1] : min[1], i & 4 ? max[2] : min[2]);
  // prettier-ignore
  const indices = [0,2,1, 1,2,3, 4,5,6, 5,7,6, 0,1,4, 1,5,4, 2,6,3, 3,6,7, 0,4,2, 2,4,6, 1,3,5, 3,7,5];
  return { positions, indices };
}

const PRINTER = { name: "Bambu Lab X1 Carbon", bed: [256, 256, 256] as V3 };
const setupOf = (size: V3, patch: Partial<SplitSetup>): SplitSetup => ({
  ...startingSetup({ min: [0, 0, 0], max: size }, patch.axis ?? 2),
  ...patch,
});
const plan = (size: V3, patch: Partial<SplitSetup>) =>
  splitCardPlan(model([region(box([0, 0, 0], size))]), 0, setupOf(size, patch), PRINTER, "Bar");
const made = (size: V3, patch: Partial<SplitSetup>) => plan(size, patch) as SplitCardPlan;

describe("the split card's plan", () => {
  it.each([
    [
      "a bar cut across X: the pins stick out of the left part, the right one stands",
      [300, 20, 10],
      { axis: 0 },
      ["Left: 156.0 × 20.0 × 10.0 mm", "Right: 150.0 × 20.0 × 10.0 mm, as it stands"],
    ],
    [
      "a tower cut across X: the right part lies on its cut face",
      [30, 20, 40],
      { axis: 0, at: 20 },
      ["Left: 26.0 × 20.0 × 40.0 mm", "Right: 40.0 × 20.0 × 10.0 mm, on its cut face"],
    ],
    [
      "a block cut across Z: the top lies on its cut, said without words",
      [40, 40, 30],
      { axis: 2 },
      ["Bottom: 40.0 × 40.0 × 21.0 mm", "Top: 40.0 × 40.0 × 15.0 mm"],
    ],
    [
      "glued parts across Y",
      [20, 60, 10],
      { axis: 1, pins: 0 },
      ["Front: 20.0 × 30.0 × 10.0 mm", "Back: 20.0 × 30.0 × 10.0 mm, as it stands"],
    ],
  ] as [string, V3, Partial<SplitSetup>, string[]][])("names the parts: %s", (_, size, patch, parts) => {
    const p = made(size, patch);
    expect(p.parts.map((x) => x.text)).toEqual(parts);
    expect(p.parts.every((x) => x.fits)).toBe(true);
    expect(p.warnings).toEqual([]);
    expect(p.problem).toBeNull();
  });

  it.each([
    [[300, 20, 10], { axis: 0 }, "Split “Bar” at X 150.0 mm with 2 pins"],
    [[300, 20, 10], { axis: 0, pins: 3 }, "Split “Bar” at X 150.0 mm with 3 pins"],
    [[40, 40, 30], { axis: 2, pins: 0, at: 12.25 }, "Split “Bar” at Z 12.3 mm"],
  ] as [V3, Partial<SplitSetup>, string][])("labels the edit %#", (size, patch, label) => {
    expect(made(size, patch).label).toBe(label);
  });

  it("names both pins with too little material around them near a thin edge", () => {
    // A 20 mm wide slab 8 mm thick: at 2 % and 98 % each pin is 0.4 mm from the end.
    const p = made([200, 20, 8], { axis: 0, fractions: [0.02, 0.98] });
    expect(p.spots.map((s) => s.fraction)).toEqual([0.02, 0.98]);
    expect(p.warnings).toEqual(["Pins 1 and 2 have too little solid material around them there; move them."]);
  });

  it("names one pin alone, and places pins that were not moved by themselves", () => {
    const p = made([200, 20, 8], { axis: 0, fractions: [0.5, 0.98] });
    expect(p.warnings).toEqual(["Pin 2 has too little solid material around it there; move it."]);
    expect(made([200, 20, 8], { axis: 0 }).spots.every((s) => s.good)).toBe(true);
  });

  it.each([
    [[], null],
    [[3], "Pin 3 has too little solid material around it there; move it."],
    [[1, 2], "Pins 1 and 2 have too little solid material around them there; move them."],
    [[1, 2, 4], "Pins 1, 2 and 4 have too little solid material around them there; move them."],
  ] as [number[], string | null][])("words weak pins %j", (weak, text) => {
    expect(pinWarning(weak)).toBe(text);
  });

  it.each([
    // depth beyond the cut against length + clearance + 1.5 = 7.7
    [20, 7.6, "The top part is only 7.6 mm deep at the cut; the pin holes may go through. Use shorter pins."],
    [20, 7.8, null],
  ] as [number, number, string | null][])(
    "warns when the holes may go through: %s mm high cut %s mm below the top",
    (height, depth, text) => {
      const p = made([40, 40, height], { axis: 2, at: height - depth });
      expect(p.warnings.find((w) => w.includes("deep at the cut")) ?? null).toBe(text);
    },
  );

  it("marks and warns about parts still too big for the printer", () => {
    const p = made([700, 20, 10], { axis: 0, pins: 0 });
    expect(p.parts.map((x) => x.fits)).toEqual([false, false]);
    expect(p.warnings).toEqual([
      "The left part is still too big for the Bambu Lab X1 Carbon. Split it again after this, or cut elsewhere.",
      "The right part is still too big for the Bambu Lab X1 Carbon. Split it again after this, or cut elsewhere.",
    ]);
  });

  it.each([
    [{ at: 0.1 }, "Put the cut inside the model: between 0.2 and 9.8 mm along Z."],
    [{ at: 9.85 }, "Put the cut inside the model: between 0.2 and 9.8 mm along Z."],
    [{ diameter: 60 }, "Pins need a diameter of 1 to 50 mm."],
    [{ pins: 0, diameter: 60 }, null],
  ] as [Partial<SplitSetup>, string | null][])("checks the plan: %j", (patch, problem) => {
    expect(made([40, 40, 10], patch).problem).toBe(problem);
  });

  it("has no plan for an object thinner than 2 mm along the axis", () => {
    expect(plan([40, 40, 1.5], { axis: 2 })).toBe(TOO_SMALL);
    expect(typeof plan([40, 40, 1.5], { axis: 0 })).toBe("object");
  });

  it("pulls the preview's parts apart along the axis by 12 % of the extent, at least 6 mm", () => {
    expect(pulledApart(made([300, 20, 10], { axis: 0 }).plan).high.t).toEqual([36, 0, 0]);
    const short = pulledApart(made([40, 40, 30], { axis: 2 }).plan);
    expect(short.high).toEqual({ r: [1, 0, 0, 0, 1, 0, 0, 0, 1], t: [0, 0, 6] });
    expect(short.low.t).toEqual([0, 0, 0]);
  });

  it.each([
    [0, "A plane square to X: left and right parts", "3 pins on the left part, holes in the right part"],
    [1, "A plane square to Y: front and back parts", "3 pins on the front part, holes in the back part"],
    [2, "A plane square to Z: bottom and top parts", "3 pins on the bottom part, holes in the top part"],
  ] as [0 | 1 | 2, string, string][])("hints the sides of axis %s", (axis, a, p) => {
    expect(axisHint(axis)).toBe(a);
    expect(pinsHint(axis, 3)).toBe(p);
    expect(pinsHint(axis, 0)).toBe("Glue the parts");
  });
});
