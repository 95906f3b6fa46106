import { describe, expect, it } from "vitest";
import { cube, model, region } from "../../../testing/models";
import { measureReadout, snapMeasure, workplaneAt, type MeasurePoint } from "./precision";
import { DEFAULT_FRAME } from "../../../model/frame";
import type { Vec3 } from "../../stage/camera";

describe("the workplane on a face", () => {
  it("on a side face of a box turned 30° about z, x runs along the face's horizontal edge", () => {
    const a = (30 * Math.PI) / 180;
    const axes: Vec3[] = [
      [Math.cos(a), Math.sin(a), 0],
      [-Math.sin(a), Math.cos(a), 0],
      [0, 0, 1],
    ];
    // The face whose normal is the box's −y.
    const normal: Vec3 = [Math.sin(a), -Math.cos(a), 0];
    const f = workplaneAt([1.23456, 2, 3], normal, axes);
    expect(f.z).toEqual(normal.map((v) => Math.round(v * 1e9) / 1e9));
    expect(f.x[0]).toBeCloseTo(Math.cos(a), 9);
    expect(f.x[1]).toBeCloseTo(Math.sin(a), 9);
    expect(f.x[2]).toBeCloseTo(0, 9);
    expect(f.origin).toEqual([1.235, 2, 3]);
  });

  it.each<[string, Vec3, Vec3[], Vec3]>([
    [
      "a level face keeps the part's x",
      [0, 0, 1],
      [
        [1, 0, 0],
        [0, 1, 0],
        [0, 0, 1],
      ],
      [1, 0, 0],
    ],
    ["a slanted face without a laid-in hint: world z × the normal", [0.6, 0, 0.8], [[0.6, 0, 0.8]], [0, 1, 0]],
  ])("%s", (_, normal, axes, x) => {
    const f = workplaneAt([0, 0, 0], normal, axes);
    x.forEach((v, i) => expect(f.x[i]).toBeCloseTo(v, 9));
  });
});

describe("measuring", () => {
  const m = model([region(cube(10), { features: new Array(12).fill(0) })], { features: ["box"] });
  // An orthographic stub looking down from +z: 10 pixels per millimetre.
  const project = (p: Vec3): [number, number] => [p[0] * 10, -p[1] * 10];

  it.each<[string, [number, number], boolean, string, Vec3]>([
    ["a corner within 12 px", [98, -97], false, "vertex", [10, 10, 10]],
    ["the face's middle within 14 px", [52, -48], false, "face", [5, 5, 10]],
    ["no snapping with Alt", [52, -48], true, "point", [5.2, 4.8, 10]],
  ])("%s", (_, pointer, free, snap, at) => {
    // The top face: triangles 2 and 3; the pointer is over 3.
    const hit = {
      point: [pointer[0] / 10, -pointer[1] / 10, 10] as Vec3,
      normal: [0, 0, 1] as Vec3,
      region: 0,
      triangle: 3,
      feature: "box",
    };
    const p = snapMeasure(hit, m, project, pointer, free);
    expect(p.snap).toBe(snap);
    at.forEach((v, i) => expect(p.at[i]).toBeCloseTo(v, 4));
  });

  it("two opposite faces of a cube read parallel, with the size in one leg", () => {
    const a: MeasurePoint = { at: [5, 5, 0], normal: [0, 0, -1], snap: "face", feature: "box" };
    const b: MeasurePoint = { at: [5, 5, 10], normal: [0, 0, 1], snap: "face", feature: "box" };
    expect(measureReadout(a, b, DEFAULT_FRAME)).toEqual({
      distance: "10 mm",
      legs: ["ΔZ 10"],
      angle: "Faces parallel",
    });
  });

  it("faces at an angle read the acute angle", () => {
    const a: MeasurePoint = { at: [0, 0, 0], normal: [1, 0, 0], snap: "point", feature: "a" };
    const b: MeasurePoint = { at: [3, 4, 0], normal: [-Math.SQRT1_2, Math.SQRT1_2, 0], snap: "point", feature: "b" };
    expect(measureReadout(a, b, DEFAULT_FRAME)).toEqual({
      distance: "5 mm",
      legs: ["ΔX 3", "ΔY 4"],
      angle: "Faces at 45°",
    });
  });
});
