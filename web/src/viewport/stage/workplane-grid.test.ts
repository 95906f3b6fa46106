import { describe, expect, it } from "vitest";
import { gridHalfSize, gridLines, liftAlongNormal, WORKPLANE_GRID } from "./workplane-grid";
import type { Vec3 } from "./camera";

describe("the workplane grid's size", () => {
  it.each<[string, [number, number, number], number]>([
    ["the default 256 mm bed", [256, 256, 256], 90],
    ["a bed whose y is the longer side", [180, 300, 200], 110],
    ["0.35 of the side on a 10 mm step stays", [200, 200, 200], 70],
    ["a small bed keeps 40 mm", [80, 80, 80], 40],
    ["just over a step rounds up", [286, 100, 100], 110],
  ])("%s", (_name, bed, half) => {
    expect(gridHalfSize(bed)).toBe(half);
  });
});

describe("the workplane grid's lines", () => {
  const lines = gridLines(90);
  const grid = lines.filter((l) => l.colour === WORKPLANE_GRID.colour);
  const across = (u: number) => grid.find((l) => l.from[0] === u && l.to[0] === u && l.from[1] === -90);

  it("runs every 10 mm both ways over the whole square", () => {
    expect(grid.length).toBe(2 * 19);
    expect(grid.every((l) => [l.from, l.to].every((p) => Math.abs(p[0]) <= 90 && Math.abs(p[1]) <= 90))).toBe(true);
  });

  it.each<[number, number]>([
    [0, 0.5],
    [10, 0.22],
    [-40, 0.22],
    [50, 0.5],
    [-50, 0.5],
    [90, 0.22],
  ])("the line at %s mm has opacity %s", (u, opacity) => {
    expect(across(u)?.opacity).toBe(opacity);
  });

  it.each<[string, string, [number, number]]>([
    ["x", "#E0503C", [24, 0]],
    ["y", "#2FA25B", [0, 24]],
  ])("the %s axis line is 24 mm from the origin", (_axis, colour, to) => {
    const line = lines.find((l) => l.colour === colour)!;
    expect(line).toEqual({ from: [0, 0], to, colour, opacity: 0.95 });
  });
});

describe("the lift toward the camera", () => {
  const face = { origin: [0, -30, 20] as Vec3, z: [0, -1, 0] as Vec3 };
  it.each<[string, { position: Vec3; direction: Vec3; orthographic: boolean }, number, number]>([
    ["in front of a front face", { position: [0, -200, 50], direction: [0, 1, 0], orthographic: false }, 0.5, 0.375],
    ["behind it", { position: [0, 100, 50], direction: [0, -1, 0], orthographic: false }, 0.5, -0.375],
    [
      "orthographic, by its direction alone",
      { position: [0, 100, 50], direction: [0, 1, 0], orthographic: true },
      2,
      1.5,
    ],
    [
      "orthographic, looking the other way",
      { position: [0, -100, 50], direction: [0, -1, 0], orthographic: true },
      2,
      -1.5,
    ],
  ])("%s", (_name, camera, mmPerPixel, lift) => {
    expect(liftAlongNormal(face, camera, mmPerPixel)).toBeCloseTo(lift, 12);
  });
});
