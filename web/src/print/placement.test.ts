import { describe, expect, it } from "vitest";
import type { Mesh } from "../testing/models";
import { model, region } from "../testing/models";
import {
  areaByFeature,
  areaText,
  countText,
  durationText,
  filamentText,
  floatingFeatures,
  lengthText,
  sizeText,
  triangleAreas,
  weightText,
} from "./measure";
import { pinSpots } from "./pins";
import {
  apply,
  coplanarMarks,
  fromEuler,
  layFlatRotation,
  makePrintable,
  objectBounds,
  placeTurned,
  planSentences,
  splitProblem,
  toEuler,
  type Candidate,
  type PrintablePlan,
  type V3,
} from "./placement";

/** An axis-aligned box from `min` to `max`, 12 triangles with outward winding. */
function box(min: V3, max: V3): Mesh {
  const positions: number[] = [];
  for (let i = 0; i < 8; i++) positions.push(i & 1 ? max[0] : min[0], i & 2 ? max[1] : min[1], i & 4 ? max[2] : min[2]);
  // prettier-ignore
  const indices = [0,2,1, 1,2,3, 4,5,6, 5,7,6, 0,1,4, 1,5,4, 2,6,3, 3,6,7, 0,4,2, 2,4,6, 1,3,5, 3,7,5];
  return { positions, indices };
}

const candidate = (rotate: V3, down: V3, score: number): Candidate => ({
  rotate,
  down,
  overhangArea: score * 10,
  bedContactArea: 100,
  height: 10,
  score,
});
const AS_IT_IS = candidate([0, 0, 0], [0, 0, -1], 5);
const close = (m: readonly number[]) => m.map((v) => Math.round(v * 1e9) / 1e9 + 0);

describe("making an object printable", () => {
  const bed: V3 = [256, 256, 256];
  const plan = (mesh: Mesh, candidates: Candidate[], printer: V3 = bed) =>
    makePrintable(model([region(mesh)]), 0, candidates, printer) as PrintablePlan;

  it.each([
    [
      "no change when the unrotated candidate is best and fits",
      box([0, 0, 0], [20, 20, 20]),
      [AS_IT_IS, candidate([180, 0, 0], [0, 0, 1], 9)],
      [256, 256, 256],
      [],
    ],
    [
      "a turn upside down when it scores best",
      box([0, 0, 0], [20, 20, 20]),
      [AS_IT_IS, candidate([180, 0, 0], [0, 0, 1], 1)],
      [256, 256, 256],
      ["Turn it upside down"],
    ],
    [
      "a turn onto its largest face for an odd normal",
      box([0, 0, 0], [20, 20, 20]),
      [AS_IT_IS, candidate([30, 0, 0], [0, 0.5, 0.866], 1)],
      [256, 256, 256],
      ["Lay it on its largest flat face"],
    ],
    [
      "a quarter turn alone",
      box([0, 0, 0], [170, 250, 10]),
      [AS_IT_IS],
      [256, 180, 256],
      ["Give it a quarter turn on the bed so it fits"],
    ],
    [
      "a turn with a quarter turn",
      box([0, 0, 0], [170, 10, 250]),
      [AS_IT_IS, candidate([90, 0, 0], [0, -1, 0], 1)],
      [256, 180, 256],
      ["Turn it onto its front, then a quarter turn on the bed so it fits"],
    ],
  ] as [string, Mesh, Candidate[], V3, string[]][])("%s", (_, mesh, candidates, printer, sentences) => {
    const p = plan(mesh, candidates, printer);
    expect(planSentences(p)).toEqual(sentences);
    expect(p.split).toBeNull();
    expect(p.after.fits).toBe(true);
    if (!sentences.length) expect(p.turn).toBeNull();
  });

  it("splits an object too long for every orientation across its longest axis with 2 pins", () => {
    const p = plan(box([0, 0, 0], [300, 20, 20]), [AS_IT_IS]);
    expect(p.before).toMatchObject({ sizes: [[300, 20, 20]], fits: false });
    expect(p.split).toMatchObject({ axis: 0, at: 150 });
    expect(p.split!.pins!.at).toHaveLength(2);
    expect(planSentences(p)).toEqual(["Cut it in two across X at 150.0 mm, with 2 pins to join the parts"]);
    // The lower half counts its pins; the halves go side by side along y, which fits.
    expect(p.after).toMatchObject({
      sizes: [
        [156, 20, 20],
        [150, 20, 20],
      ],
      fits: true,
    });
    expect(p.split!.high.t[1]! - p.split!.low.t[1]!).toBeCloseTo(30);
  });

  it("has no plan without an unrotated candidate", () => {
    expect(makePrintable(model([region(box([0, 0, 0], [1, 1, 1]))]), 0, [], bed)).toBe(
      "There is nothing to print in this object.",
    );
  });

  it("puts pins in the middle of a box's section, coloured by its filament", () => {
    const m = model([region(box([0, 0, 0], [300, 20, 20]))], { palette: [{ id: "red", name: "Red", color: "#f00" }] });
    const spots = pinSpots(m, 0, 0, 150, { diameter: 5, clearance: 0.2 }, 2);
    expect(spots.map((s) => [close(s.point), s.color, s.good])).toEqual([
      [[150, 20 / 3, 10].map((v) => Math.round(v * 1e9) / 1e9), "red", true],
      [[150, 40 / 3, 10].map((v) => Math.round(v * 1e9) / 1e9), "red", true],
    ]);
  });
});

describe("split checks", () => {
  const bounds = { min: [0, 0, 0] as V3, max: [40, 20, 10] as V3 };
  const pins = (fields: Partial<{ diameter: number; length: number; clearance: number; count: number }> = {}) => ({
    diameter: fields.diameter ?? 5,
    length: fields.length ?? 6,
    clearance: fields.clearance ?? 0.2,
    at: Array.from({ length: fields.count ?? 2 }, () => ({ point: [0, 0, 0] as V3, color: null })),
  });
  it.each([
    ["a cut 0.1 mm above the bottom", 2, 0.1, pins(), "Put the cut inside the model: between 0.2 and 9.8 mm along Z."],
    ["a cut beyond the end", 0, 41, pins(), "Put the cut inside the model: between 0.2 and 39.8 mm along X."],
    ["thin pins", 0, 20, pins({ diameter: 0.5 }), "Pins need a diameter of 1 to 50 mm."],
    ["long pins", 0, 20, pins({ length: 101 }), "Pins need a length of 1 to 100 mm."],
    ["a wide clearance", 0, 20, pins({ clearance: 2.5 }), "The pin clearance must be 0 to 2 mm."],
    ["nine pins", 0, 20, pins({ count: 9 }), "Use at most 8 pins."],
    ["a good cut", 1, 10, pins(), null],
    ["a cut without pins", 2, 5, null, null],
  ] as const)("%s", (_, axis, at, p, expected) => {
    expect(splitProblem(bounds, axis, at, p)).toBe(expected);
  });
});

describe("rotations and lay flat", () => {
  it.each([[[0, 0, 0]], [[30, 0, 0]], [[10, 20, 30]], [[180, 0, 0]], [[-45, 60, 120]]] as V3[][])(
    "angles %j read back from their matrix",
    (angles) => {
      expect(toEuler(fromEuler(angles))).toEqual(angles);
    },
  );

  it.each([
    ["the top face", [0, 0, 1]],
    ["a side face", [1, 0, 0]],
    ["a slanted face", [0, 0.6, 0.8]],
  ])("turns %s onto the bed", (_, normal) => {
    expect(close(apply(layFlatRotation(normal)!, normal))).toEqual([0, 0, -1]);
  });

  it("turns a cube laid on its top face by 180° about x and keeps its x, y centre", () => {
    const m = model([region(box([5, 5, 3], [15, 15, 13]))]);
    const r = layFlatRotation([0, 0, 1])!;
    expect(toEuler(r)).toEqual([180, 0, 0]);
    const move = placeTurned(m, 0, r)!;
    const moved = objectBounds(m, 0, r)!;
    const shifted = [0, 1, 2].map((k) => [moved.min[k]! + move.t[k]!, moved.max[k]! + move.t[k]!]);
    expect(shifted.map(close)).toEqual([
      [5, 15],
      [5, 15],
      [0, 10],
    ]);
  });

  it("marks the faces that lie in the clicked face's plane, in its object only", () => {
    const m = model([
      region(box([0, 0, 0], [10, 10, 10])),
      region(box([20, 0, 0], [30, 10, 10])),
      region(box([40, 0, 0], [50, 10, 10]), { object: 1 }),
    ]);
    const marks = coplanarMarks(m, 0, [5, 5, 10], [0, 0, 1]);
    expect(marks.map((v) => (v ? [...v].reduce((a, b) => a + b, 0) : null))).toEqual([2, 2, null]);
    expect([...marks[0]!].flatMap((v, t) => (v ? [t] : []))).toEqual([2, 3]);
  });

  it("has nothing to do for a face already on the bed", () => {
    expect(layFlatRotation([0, 0, -1])).toBeNull();
  });
});

describe("measures", () => {
  it.each([
    [0.03, []],
    [0.06, [1]],
  ])("a part %s mm above the lowest point", (gap, floating) => {
    const m = model([
      region(box([0, 0, 0], [10, 10, 10]), { features: Array(12).fill(0) }),
      region(box([20, 0, gap], [30, 10, 10]), { features: Array(12).fill(1) }),
    ]);
    expect(floatingFeatures(m, 0)).toEqual(floating);
  });

  it("joins parts whose boxes touch, and pieces sharing vertices, before judging them", () => {
    const m = model([
      region(box([0, 0, 0], [10, 10, 10]), { features: Array(12).fill(0) }),
      // Resting on the first part's top: not floating although far above the bed.
      region(box([2, 2, 10.005], [8, 8, 20]), { features: Array(12).fill(1) }),
      region(box([40, 0, 5], [50, 10, 10]), { features: Array(12).fill(2) }),
    ]);
    expect(floatingFeatures(m, 0)).toEqual([2]);
  });

  it("joins a part that touches only the box of two parts already joined", () => {
    const m = model([
      region(box([0, 0, 0], [10, 10, 10]), { features: Array(12).fill(0) }),
      region(box([10.005, 0, 5], [20, 10, 10]), { features: Array(12).fill(1) }),
      // Clear of both parts above, inside the box they make together.
      region(box([12, 2, 1], [18, 8, 4]), { features: Array(12).fill(2) }),
      region(box([40, 0, 5], [50, 10, 10]), { features: Array(12).fill(3) }),
    ]);
    expect(floatingFeatures(m, 0)).toEqual([3]);
  });

  it("sums triangle areas per feature", () => {
    const m = model([region(box([0, 0, 0], [10, 20, 30]), { features: [0, 0, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3] })]);
    const areas = triangleAreas(m);
    expect(areas[0]![0]).toBeCloseTo(100);
    const sums = areaByFeature(m, areas, (_, t) => t < 4);
    expect([...sums.entries()]).toEqual([
      [0, 200],
      [1, 200],
    ]);
  });

  it.each([
    [durationText(20), "≈ 1 min"],
    [durationText(59 * 60 + 20), "≈ 59 min"],
    [durationText(3600), "≈ 1 h"],
    [durationText(3600 * 2 + 65 * 5), "≈ 2 h 5 min"],
    [weightText(9.94), "9.9 g"],
    [weightText(12.5), "13 g"],
    [filamentText(0.456), "0.46 m"],
    [filamentText(12.34), "12.3 m"],
    [areaText(99.4), "99 mm²"],
    [areaText(1234), "12.3 cm²"],
    [lengthText(3.25), "3.3 mm"],
    [sizeText([1, 2.25, 300]), "1.0 × 2.3 × 300.0 mm"],
    [countText(1, "issue"), "1 issue"],
    [countText(1200, "issue"), "1,200 issues"],
  ])("writes %s", (text, expected) => {
    expect(text).toBe(expected);
  });
});
