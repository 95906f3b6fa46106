import { describe, expect, it } from "vitest";
import { snapMove, type Box } from "./snap";

const box = (x0: number, x1: number, y0 = 0, y1 = 10, z0 = 0, z1 = 10): Box => ({
  min: [x0, y0, z0],
  max: [x1, y1, z1],
});
const all = [true, true, true];

describe("snapMove", () => {
  it("answers the delta as given without a grid", () => {
    expect(snapMove(box(0, 10), [1.23, 0, 0], all, [box(20, 30)], 2, 0, [0, 0, 0]).delta).toEqual([1.23, 0, 0]);
  });

  it("snaps flush to a neighbour and shows no zero gap", () => {
    const out = snapMove(box(0, 10), [-9.4, 0, 0], [true, false, false], [box(-20, -10)], 1, 1, [0, 0, 0]);
    expect(out.delta[0]).toBe(-10);
    expect(out.snaps).toEqual([{ axis: 0, kind: "edge", other: 0 }]);
    expect(out.gaps).toEqual([]);
    expect(out.guides[0]).toEqual({ axis: 0, from: [-10, -8, 0], to: [-10, 18, 0] });
  });

  it("drops onto the bed on z", () => {
    const out = snapMove(box(0, 10, 0, 10, 5, 15), [0, 0, -4.5], [false, false, true], [], 1, 1, [0, 0, 5]);
    expect(out.delta[2]).toBe(-5);
    expect(out.snaps).toEqual([{ axis: 2, kind: "edge", other: null }]);
  });

  it("prefers a centre over an edge at the same distance", () => {
    // My centre and my max are both 0.5 away from the other's centre and max (the same sizes).
    const out = snapMove(box(0, 10), [20.5, 0, 0], [true, false, false], [box(20, 30, 50, 60)], 1, 1, [0, 0, 0]);
    expect(out.snaps[0]?.kind).toBe("center");
  });

  it("falls back to the grid from the reference point", () => {
    const out = snapMove(box(0, 10), [3.3, 0, 0], [true, false, false], [], 0.1, 0.5, [0.2, 0, 0]);
    expect(out.delta[0]).toBe(3.3);
    const coarse = snapMove(box(0, 10), [3.3, 0, 0], [true, false, false], [], 0.1, 2, [0.2, 0, 0]);
    expect(coarse.delta[0]).toBe(3.8);
  });

  it("repeats the spacing of the neighbours and marks both gaps equal", () => {
    // Neighbours at [-30,-20] and [-15,-5]: their gap is 5, so my box starts at 0.
    const out = snapMove(
      box(1, 11),
      [-0.8, 0, 0],
      [true, false, false],
      [box(-30, -20), box(-15, -5)],
      1.5,
      1,
      [0, 0, 0],
    );
    expect(out.delta[0]).toBe(-1);
    expect(out.snaps[0]?.kind).toBe("spacing");
    expect(out.gaps.map((g) => [g.length, g.equal])).toEqual([
      [5, true],
      [5, true],
    ]);
  });

  it("centres between two neighbours", () => {
    const out = snapMove(box(0, 10), [4.6, 0, 0], [true, false, false], [box(-10, 0), box(20, 30)], 1, 1, [0, 0, 0]);
    expect(out.delta[0]).toBe(5);
    expect(out.snaps[0]?.kind).toBe("spacing");
  });

  it("shows the gap to the nearest neighbour", () => {
    const out = snapMove(box(0, 10), [0, 0, 0], [true, false, false], [box(-30, -7, 2, 8)], 0.5, 1, [0, 0, 0]);
    expect(out.gaps).toEqual([{ axis: 0, from: [-7, 5, 5], to: [0, 5, 5], length: 7, equal: false }]);
  });
});
