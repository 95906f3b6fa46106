import { describe, expect, it } from "vitest";
import { parseLength } from "../../../recipe/transform";
import type { Vec3 } from "../../stage/camera";
import {
  axisLength,
  chipPlace,
  CHIP,
  inRuler,
  nearSide,
  readingLabel,
  rulerAt,
  rulerBox,
  rulerDrawing,
  rulerValue,
  type RulerBox,
} from "./ruler";
import { DEFAULT_FRAME, type Frame } from "../../../model/frame";
import { nextFolds, wantsFold } from "../../../shell/fold";

const corners = (min: Vec3, max: Vec3): Vec3[] => {
  const out: Vec3[] = [];
  for (const x of [min[0], max[0]])
    for (const y of [min[1], max[1]]) for (const z of [min[2], max[2]]) out.push([x, y, z]);
  return out;
};

describe("the ruler", () => {
  it("lands rounded to 2 decimals in the workplane's axes", () => {
    const plane: Frame = { origin: [5, 5, 5], x: [0, 1, 0], y: [-1, 0, 0], z: [0, 0, 1] };
    const r = rulerAt([1.23456, -2.006, 3], plane);
    expect(r.origin).toEqual([1.23, -2.01, 3]);
    expect([r.x, r.y, r.z, r.to]).toEqual([plane.x, plane.y, plane.z, "near"]);
    inRuler(r, [1.23, 0.99, 3]).forEach((v, i) => expect(v).toBeCloseTo([3, 0, 0][i]!, 9));
  });

  it.each<[string, number | null, number]>([
    ["no selection", null, 40],
    ["a near side within 5 mm", 4.9, 40],
    ["a near side 63 mm out", 63, 60],
    ["a near side 12 mm out stays at 20", 12, 20],
    ["a near side 87 mm out on the negative side", -87, 80],
  ])("axis length with %s", (_, near, length) => expect(axisLength(near)).toBe(length));

  it.each<[number, number, number]>([
    [10, 20, 10],
    [-20, -10, -10],
    [-3, 8, -3],
    [-8, 3, 3],
  ])("the near side of [%d, %d] is %d", (lo, hi, near) => expect(nearSide(lo, hi)).toBe(near));

  const box: RulerBox = { min: [63, -10, 4], max: [83, 20, 14] };
  it.each<[string, "near" | "center", number]>([
    ["d0", "near", 63],
    ["d0", "center", 73],
    ["d1", "near", -10],
    ["s0", "near", 20],
    ["s1", "center", 30],
    ["d2", "near", 4],
    ["d2", "center", 9],
    ["s2", "near", 10],
  ])("%s measuring to %s reads %d", (key, to, value) => expect(rulerValue(box, key, to)).toBe(value));

  it("draws 60 mm axes to a selection 63 mm out, with its readings and titles", () => {
    const r = rulerAt([0, 0, 0], DEFAULT_FRAME);
    const d = rulerDrawing(r, rulerBox(r, corners([63, 10, 0], [83, 30, 10])), 1);
    const xAxis = d.lines[0]!;
    expect(xAxis.to).toEqual([60, 0, 0]);
    expect(d.ticks.filter((t) => t[1] === 0 && t[0] > 0)).toHaveLength(6);
    // The bottom is on the ruler: no z distance.
    expect(d.readings.map((x) => [x.key, x.text])).toEqual([
      ["d0", "63"],
      ["s0", "20"],
      ["d1", "10"],
      ["s1", "20"],
      ["s2", "10"],
    ]);
    expect(d.readings[0]!.title).toBe("Near side along the ruler’s X: 63 mm. Click to type a new value");
    expect(d.readings[4]!.title).toBe("Height: 10 mm. Click to type a new value");
    expect(readingLabel(d.readings[0]!)).toBe("Distance along X from the ruler (mm): 63");
    expect(readingLabel(d.readings[1]!)).toBe("Size along the ruler's X (mm): 20");
    // The distance line sits 3c outside the box on the side toward the other axis.
    expect(d.readings[0]!.at).toEqual([31.5, 7, 0]);
  });

  it("reads a floating part's bottom above the ruler", () => {
    const r = { ...rulerAt([0, 0, 0], DEFAULT_FRAME), to: "center" as const };
    const d = rulerDrawing(r, rulerBox(r, corners([-5, -5, 2], [5, 5, 6])), 1);
    const z = d.readings.find((x) => x.key === "d2")!;
    expect([z.value, z.title]).toEqual([4, "Middle above the ruler: 4 mm. Click to type a new value"]);
  });

  it("reads typed sums", () => expect(parseLength("10+5")).toBe(15));

  it("puts the chip where it covers nothing, inside the view", () => {
    const free = chipPlace([300, 300], { width: 800, height: 600 }, { labels: [], handles: [], ticks: [] });
    expect(free).toEqual({ x: 300 - CHIP.width, y: 300 - 29 - CHIP.height / 2 });
    const edge = chipPlace([10, 10], { width: 800, height: 600 }, { labels: [], handles: [], ticks: [] });
    expect(edge.x).toBeGreaterThanOrEqual(4);
    expect(edge.y).toBeGreaterThanOrEqual(4);
    const blocked = chipPlace(
      [300, 300],
      { width: 800, height: 600 },
      { labels: [{ x: 0, y: 240, width: 800, height: 40 }], handles: [], ticks: [] },
    );
    expect(blocked.y).toBeGreaterThan(300);
  });
});

describe("the top bar's folding", () => {
  it.each<[string, number[], number, boolean, number[]]>([
    ["overflowing takes a step", [], 900, true, [900]],
    ["still overflowing takes the next", [900], 880, true, [900, 880]],
    ["all steps taken stays", [900, 880, 870], 860, true, [900, 880, 870]],
    ["wider than when taken undoes one", [900, 880], 1000, false, [900]],
    ["not wider keeps it", [900, 880], 880, false, [900, 880]],
  ])("%s", (_, taken, width, over, next) => expect(nextFolds(taken, width, over)).toEqual(next));

  // overflowing, name cut off, design button's width, steps taken, one more step asked
  it.each<[string, boolean, boolean, number, number, boolean]>([
    ["overflowing asks, whatever the name", true, false, 300, 2, true],
    ["a name cut off in a button under 200 px asks", false, true, 150, 0, true],
    ["and again for the second step", false, true, 199, 1, true],
    ["but never for the last step", false, true, 150, 2, false],
    ["a name cut off in a wider button does not", false, true, 200, 0, false],
    ["a whole name in a narrow button does not", false, false, 120, 0, false],
  ])("%s", (_, over, cut, button, taken, asks) => expect(wantsFold(over, cut, button, taken)).toBe(asks));
});
