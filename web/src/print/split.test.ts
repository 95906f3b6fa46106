import { describe, expect, it } from "vitest";
import { checkRecipe } from "../recipe/check";
import { multiply } from "../recipe/matrix";
import type { Feature, Recipe } from "../recipe/types";
import { box, group, stand } from "../testing/features";
import { model, region } from "../testing/models";
import { matrixGap, moveMatrix, worldParts, type WorldPart } from "../testing/placements";
import {
  clean,
  defaultPins,
  fromEuler,
  IDENTITY,
  makePrintable,
  splitLayout,
  type Candidate,
  type Pins,
  type PrintablePlan,
  type Transform,
  type V3,
} from "./placement";
import { printablePlanEdit, splitPrintObject } from "./split";

/** A box centred on `at`, as the recipe places it, and its mesh. */
function boxMesh(min: V3, max: V3) {
  const positions: number[] = [];
  for (let i = 0; i < 8; i++) positions.push(i & 1 ? max[0] : min[0], i & 2 ? max[1] : min[1], i & 4 ? max[2] : min[2]);
  // prettier-ignore
  const indices = [0,2,1, 1,2,3, 4,5,6, 5,7,6, 0,1,4, 1,5,4, 2,6,3, 3,6,7, 0,4,2, 2,4,6, 1,3,5, 3,7,5];
  return { positions, indices };
}

const BAR: Recipe = {
  version: 3,
  title: "Long bar",
  palette: [{ id: "main", name: "Main", color: "#D28F61" }],
  features: [{ id: "bar", op: "add", color: "main", at: [0, 0, 5], shape: { kind: "box", size: [300, 20, 10] } }],
};
const still: Candidate = {
  rotate: [0, 0, 0],
  down: [0, 0, -1],
  overhangArea: 0,
  bedContactArea: 6000,
  height: 10,
  score: 1,
};

function plan(): PrintablePlan {
  const m = model([region(boxMesh([-150, -10, 0], [150, 10, 10]))], { palette: BAR.palette!.map((p) => ({ ...p })) });
  return makePrintable(m, 0, [still], [256, 256, 256]) as PrintablePlan;
}

const parts = (f: Feature) => (f.shape as { features: Feature[] }).features;

describe("cutting a print object in two", () => {
  it("makes two print objects with their keep boxes, pins and pin holes, side by side", () => {
    const p = plan();
    const edit = printablePlanEdit(null, "Long bar", p.turn?.move ?? null, p.split);
    expect(edit.label).toBe("Make “Long bar” printable (cut in two)");
    const out = edit.apply(BAR);
    expect(checkRecipe(out)).toBeNull();
    const [left, right] = out.features!;
    expect([left!.id, left!.name, left!.object, right!.id, right!.name, right!.object]).toEqual([
      "left",
      "Long bar (left)",
      true,
      "right",
      "Long bar (right)",
      true,
    ]);
    expect(parts(left!).map((f) => [f.name ?? f.id, f.op])).toEqual([
      ["bar", "add"],
      ["Keep the left", "intersect"],
      ["Pin 1", "add"],
      ["Pin 2", "add"],
    ]);
    expect(parts(right!).map((f) => [f.name ?? f.id, f.op])).toEqual([
      ["bar", "add"],
      ["Keep the right", "intersect"],
      ["Pin hole 1", "cut"],
      ["Pin hole 2", "cut"],
    ]);
    // Pins point along the cut axis and start 1 mm below the cut; holes are wider by the clearance.
    const pin = parts(left!)[2]!;
    expect(pin).toMatchObject({
      rotate: [0, 90, 0],
      color: "main",
      shape: { kind: "cylinder", radius: 2.5, height: 7 },
    });
    expect((pin.at as number[])[0]).toBeCloseTo(2.5);
    expect(parts(right!)[2]!.shape).toEqual({ kind: "cylinder", radius: 2.7, height: 7.2 });
    // The halves sit 10 mm apart across y, as laid out.
    expect((right!.at as number[])[1]! - (left!.at as number[])[1]!).toBeCloseTo(30);
  });

  it("refuses a cut outside the object", () => {
    const p = plan();
    expect(() => splitPrintObject(BAR, null, { ...p.split!, at: -149.9 }, "Long bar")).toThrow(
      "Put the cut inside the model: between -149.8 and 149.8 mm along X.",
    );
  });
});

describe("cutting a grouped object keeps its look", () => {
  const recipe = (features: Feature[]): Recipe => ({
    version: 3,
    title: "Tower",
    palette: [
      { id: "main", name: "Main", color: "#D28F61" },
      { id: "red", name: "Red", color: "#C0282A" },
    ],
    features,
  });
  /** A group two deep: `stand` inside another, scaled, turned and coloured again. */
  const nested = (id: string, extra: Partial<Feature> = {}) =>
    group(id, [stand(`${id}_stand`), box(`${id}_foot`, { at: [20, 0, 5] })], {
      scale: 1.5,
      rotate: [0, 0, 90],
      at: [3, 4, 0],
      color: "main",
      ...extra,
    });
  const pins = (points: V3[]): Pins => ({
    ...defaultPins(),
    at: points.map((point, i) => ({ point, color: i === 0 ? "red" : null })),
  });
  const BOUNDS = { min: [-40, -40, 0] as V3, max: [40, 40, 60] as V3 };
  const quarter: Transform = { r: clean(fromEuler([0, 90, 0])), t: [0, 0, 30] };

  interface Row {
    features: Feature[];
    ref: string | null;
    turn: Transform | null;
    axis: 0 | 1 | 2;
    at: number;
    /** The halves' own scale and colour: the cut group's, when its parts are cut in its frame. */
    carries: [unknown, unknown];
  }
  const rows: [string, Row][] = [
    [
      "an ungrouped part",
      {
        features: [box("bar", { at: [0, 0, 5], color: "red", shape: { kind: "box", size: [60, 20, 10] } })],
        ref: null,
        turn: null,
        axis: 0,
        at: 0,
        carries: [undefined, undefined],
      },
    ],
    [
      "a scaled, turned and coloured group, cut in world space",
      {
        features: [stand("s", { object: true })],
        ref: "s",
        turn: null,
        axis: 2,
        at: 20,
        carries: [undefined, undefined],
      },
    ],
    [
      "a scaled, turned and coloured group two deep, cut in its own frame",
      {
        features: [box("a"), nested("n", { object: true })],
        ref: "n",
        turn: null,
        axis: 1,
        at: 2,
        carries: [1.5, "main"],
      },
    ],
    [
      "a repeated group turned, then cut in the frame of the group that turned it",
      {
        features: [stand("s", { object: true, pattern: { kind: "linear", count: 2, step: [15, 0, 0] } })],
        ref: "s",
        turn: quarter,
        axis: 0,
        at: 5,
        carries: [undefined, undefined],
      },
    ],
  ];

  it.each(rows)("%s", (_, row) => {
    const before = recipe(row.features);
    const spots = pins([
      [0, -5, 10],
      [0, 5, 20],
    ]).at.map((s) => {
      const point = [...s.point] as V3;
      point[row.axis] = row.at;
      return { ...s, point };
    });
    const plan = splitLayout(BOUNDS, row.axis, row.at, { ...defaultPins(), at: spots }, null);
    const out = printablePlanEdit(row.ref, "Tower", row.turn, plan).apply(before);
    expect(checkRecipe(out)).toBeNull();
    const halves = out.features!.filter((f) => f.object === true);
    expect(halves.map((h) => [h.name, h.scale, h.color])).toEqual(
      SIDES[row.axis]!.map((side) => [`Tower (${side})`, ...row.carries]),
    );
    const turnM = row.turn ? moveMatrix(row.turn.r, row.turn.t) : moveMatrix(IDENTITY, [0, 0, 0]);
    const old = new Map(worldParts(before).map((p) => [p.feature.id, p]));
    const now = worldParts(out);
    halves.forEach((half, k) => {
      const layout = k === 0 ? plan.low : plan.high;
      const L = moveMatrix(layout.r, layout.t);
      const own = now.filter((p) => p.path.startsWith(`${half.id}/`));
      const copies = own.filter((p) => old.has(p.feature.id));
      expect(copies.length).toBe([...old.values()].filter((p) => !row.ref || p.path.startsWith(`${row.ref}/`)).length);
      for (const part of copies) {
        const was = old.get(part.feature.id)!;
        expect(part.color, part.path).toBe(was.color);
        part.placements.forEach((p, c) =>
          expect(matrixGap(p, multiply(L, multiply(turnM, was.placements[c]!))), part.path).toBeLessThan(1e-3),
        );
      }
      // The keep box covers the object grown on every side but the cut, wherever the frame is.
      const keep = own.find((p) => p.feature.op === "intersect")!;
      const grow = 2 + 0.05 * 80;
      const min = BOUNDS.min.map((v) => v - grow) as V3;
      const max = BOUNDS.max.map((v) => v + grow) as V3;
      (k === 0 ? max : min)[row.axis] = row.at;
      expectBox(keep, L, min, max);
      // Pins stand on the cut along its axis; holes are wider by the clearance.
      const cylinders = own.filter((p) => p.feature.shape?.kind === "cylinder" && /^Pin/.test(p.feature.name ?? ""));
      expect(cylinders.map((p) => p.feature.name)).toEqual(k === 0 ? ["Pin 1", "Pin 2"] : ["Pin hole 1", "Pin hole 2"]);
      cylinders.forEach((p, n) => {
        const height = k === 0 ? 7 : 7.2;
        const centre = [...spots[n]!.point];
        centre[row.axis] = row.at - 1 + height / 2;
        const m = p.placements[0]!;
        expect(matrixGap(applyAt(m), applyAt(multiply(L, translate(centre))))).toBeLessThan(1e-3);
        const axis = [m[2]!, m[6]!, m[10]!];
        const scale = Math.hypot(...axis);
        const want = [layout.r[row.axis]!, layout.r[3 + row.axis]!, layout.r[6 + row.axis]!];
        expect(axis.map((v) => v / scale).map((v, i) => Math.abs(v - want[i]!) < 1e-6)).toEqual([true, true, true]);
        const radius = (p.feature.shape!.radius as number) * scale;
        expect(radius).toBeCloseTo(k === 0 ? 2.5 : 2.7, 3);
      });
    });
  });

  it.each([
    [
      "a group two deep stretched unevenly",
      [nested("n", { object: true, name: "Tower", scale: [1, 2, 1] })],
      "n",
      "“Tower” is stretched unevenly, so it can’t be split here. Ungroup it first.",
    ],
    [
      "a repeated group two deep",
      [nested("n", { pattern: { kind: "linear", count: 2, step: [0, 90, 0] } })],
      null,
      "Groups nested two deep can’t be split here. Ungroup one level first.",
    ],
    [
      "a mirrored group two deep",
      [nested("n", { object: true, mirror: ["x"] })],
      "n",
      "Groups nested two deep can’t be split here. Ungroup one level first.",
    ],
    [
      "loose parts beside a group two deep",
      [nested("n"), box("a")],
      null,
      "Groups nested two deep can’t be split here. Ungroup one level first.",
    ],
    ["nothing visible", [box("a", { hidden: true })], null, "There is nothing to split."],
  ] as const)("refuses %s", (_, features, ref, sentence) => {
    const plan = splitLayout(BOUNDS, 2, 20, null, null);
    expect(() => splitPrintObject(recipe([...features]), ref, plan, "Tower")).toThrow(sentence);
  });
});

const SIDES: Record<number, string[]> = { 0: ["left", "right"], 1: ["front", "back"], 2: ["bottom", "top"] };
const translate = (p: readonly number[]) => moveMatrix(IDENTITY, p);
const applyAt = (m: number[]) => [m[3]!, m[7]!, m[11]!];

/** A box part's world box is the laid-out box between min and max. */
function expectBox(part: WorldPart, L: number[], min: V3, max: V3) {
  const m = part.placements[0]!;
  const size = part.feature.shape!.size as number[];
  const centre = [0, 1, 2].map((i) => (min[i]! + max[i]!) / 2);
  expect(matrixGap(applyAt(m), applyAt(multiply(L, translate(centre))))).toBeLessThan(1e-3);
  // World extents of the part against those of the laid-out box.
  const extent = (r: number[], s: number[]) =>
    [0, 1, 2].map((i) => [0, 1, 2].reduce((sum, j) => sum + Math.abs(r[i * 4 + j]!) * s[j]!, 0));
  const got = extent(m, size);
  const want = extent(
    L,
    [0, 1, 2].map((i) => max[i]! - min[i]!),
  );
  got.forEach((v, i) => expect(v).toBeCloseTo(want[i]!, 3));
}
