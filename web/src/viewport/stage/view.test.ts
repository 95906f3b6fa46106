import { describe, expect, it } from "vitest";
import { activePlane, DEFAULT_VIEW, explodeOffsets, layerOf, layersPlane, mergeView, sectionPlane } from "./view";

const bounds = { min: [-5, -10, 0] as [number, number, number], max: [5, 10, 10] as [number, number, number] };
const keeps = (plane: { normal: number[]; constant: number }, p: number[]) =>
  plane.normal[0] * p[0] + plane.normal[1] * p[1] + plane.normal[2] * p[2] + plane.constant >= 0;

describe("view settings", () => {
  it("replace nested fields one by one", () => {
    const v = mergeView(DEFAULT_VIEW, { mode: "section", section: { axis: "x" } as never });
    expect(v.section).toEqual({ axis: "x", at: 0.5, flip: false });
    expect(DEFAULT_VIEW.section.axis).toBe("y");
  });
});

describe("the section plane", () => {
  it.each([
    // at, flip, a point, kept
    [0.5, false, [0, 0.002, 5], true],
    [0.5, false, [0, 0.0005, 5], false],
    [0.5, true, [0, 0.0005, 5], true],
    [0.5, true, [0, 0.002, 5], false],
    // At 0 nearly the whole model stays, flipped nearly nothing.
    [0, false, [0, -9.99, 5], true],
    [0, true, [0, -9.99, 5], false],
  ])("at %s, flipped %s, keeps %j: %s", (at, flip, point, kept) => {
    expect(keeps(sectionPlane(bounds, { axis: "y", at, flip }), point)).toBe(kept);
  });
});

describe("the layers plane", () => {
  it.each([
    [10, 0.2, 50],
    [10.0000001, 0.2, 50],
    [10.05, 0.2, 51],
    [0.01, 0.32, 1],
  ])("a model %s mm tall in %s mm layers has %s", (z, height, count) => {
    expect(layerOf(z, { height, at: 0.5 }).count).toBe(count);
  });

  it("keeps what lies below the shown layer's top, and sets none at the top layer", () => {
    const plane = layersPlane(10, { height: 0.2, at: 0.5 })!;
    expect(layerOf(10, { height: 0.2, at: 0.5 })).toEqual({ count: 50, index: 25, top: 5 });
    expect(keeps(plane, [0, 0, 4.99])).toBe(true);
    expect(keeps(plane, [0, 0, 5])).toBe(false);
    expect(layersPlane(10, { height: 0.2, at: 1 })).toBeNull();
  });

  it("is only there in its mode, with a model", () => {
    expect(activePlane({ ...DEFAULT_VIEW, mode: "layers" }, bounds)).not.toBeNull();
    expect(activePlane({ ...DEFAULT_VIEW, mode: "xray" }, bounds)).toBeNull();
    expect(activePlane({ ...DEFAULT_VIEW, mode: "section" }, null)).toBeNull();
  });
});

describe("exploded offsets", () => {
  const part = (object: number, min: number[], max: number[], volume: number) => ({
    object,
    min: min as [number, number, number],
    max: max as [number, number, number],
    volume,
    centroid: [0, 1, 2].map((k) => (min[k] + max[k]) / 2) as [number, number, number],
  });

  it("leave an object of one colour region where it is", () => {
    expect(explodeOffsets([part(0, [0, 0, 0], [10, 10, 10], 1000), part(1, [20, 0, 0], [30, 10, 10], 1000)])).toEqual([
      [0, 0, 0],
      [0, 0, 0],
    ]);
  });

  it("stack regions whose centroids coincide by 0.8 × the half-diagonal, the largest staying", () => {
    const [big, small] = explodeOffsets([part(0, [0, 0, 0], [10, 10, 10], 1000), part(0, [4, 4, 4], [6, 6, 6], 8)]);
    expect(big).toEqual([0, 0, 0]);
    expect(small[2]).toBeCloseTo((0.8 * Math.hypot(10, 10, 10)) / 2, 9);
  });

  it("move regions away from the object's centre, lifted so that none goes below the box", () => {
    const offsets = explodeOffsets([part(0, [0, 0, 0], [10, 10, 10], 1000), part(0, [10, 0, 0], [20, 10, 10], 1000)]);
    const o = Math.hypot(20, 10, 10) / 2;
    expect(offsets[0][0]).toBeCloseTo(-5 * (0.9 + (0.1 * o) / 5), 9);
    expect(offsets[1][0]).toBeCloseTo(5 * (0.9 + (0.1 * o) / 5), 9);
    expect(offsets.every((d) => d[2] === 0)).toBe(true);
  });
});
