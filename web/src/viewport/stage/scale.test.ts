import { describe, expect, it } from "vitest";
import { allocationSize, drawnSize, grownRect, JITTER, projectedRect, ScaleController, unitedRect } from "./scale";

describe("allocation", () => {
  it.each([
    [1920, 1080, 1.5, [2880, 1620]],
    [3840, 2160, 1.5, [3840, 2160]],
    [800, 600, 1, [800, 600]],
    [800, 600, 1.5, [1200, 900]],
    [2560, 1440, 1.5, [3840, 2160]],
  ])("%i × %i with maxScale %f", (w, h, max, size) => {
    expect(allocationSize(w, h, max)).toEqual(size);
  });

  it("draws a scaled corner while moving and the view when still", () => {
    expect(drawnSize(1000, 500, 1, 0.5, true)).toEqual([500, 250]);
    expect(drawnSize(1000, 500, 1, 0.5, false)).toEqual([1000, 500]);
    expect(drawnSize(1000, 500, 1.5, 1.5, true)).toEqual([1500, 750]);
    expect(drawnSize(1000, 500, 1, 1.5, true)).toEqual([1000, 500]);
  });
});

describe("jitter", () => {
  it("starts at the pixel centre and follows the Halton points", () => {
    expect(JITTER).toHaveLength(32);
    expect(JITTER[0]).toEqual([0, 0]);
    expect(JITTER[1]).toEqual([0, 1 / 3 - 0.5]);
    expect(JITTER[2]).toEqual([-0.25, 2 / 3 - 0.5]);
    expect(JITTER[3][0]).toBeCloseTo(0.25, 12);
    expect(JITTER[3][1]).toBeCloseTo(1 / 9 - 0.5, 12);
    expect(JITTER.every(([x, y]) => Math.abs(x) <= 0.5 && Math.abs(y) <= 0.5)).toBe(true);
  });
});

describe("the scale controller", () => {
  const feed = (c: ScaleController, ms: number, n: number, kind: "gpu" | "interval", from = 1000, step = 100) => {
    for (let i = 0; i < n; i++) c.sample(ms, c.scale, kind, from + i * step);
  };

  it("drops by the floor of the factor when a GPU frame costs 40 ms against 16", () => {
    const c = new ScaleController(16, 0.5, 1);
    feed(c, 40, 4, "gpu");
    expect(c.scale).toBe(0.75);
  });

  it("needs four samples and 200 ms since the last change", () => {
    const c = new ScaleController(16, 0.5, 1);
    feed(c, 40, 3, "gpu");
    expect(c.scale).toBe(1);
    feed(c, 40, 1, "gpu", 1300);
    expect(c.scale).toBe(0.75);
    feed(c, 40, 4, "gpu", 1310, 10);
    expect(c.scale).toBe(0.75);
    c.sample(40, 0.75, "gpu", 1520);
    expect(c.scale).toBe(0.55);
  });

  it("ignores samples taken at another scale and intervals of 250 ms or more", () => {
    const c = new ScaleController(16, 0.5, 1);
    for (let i = 0; i < 10; i++) c.sample(40, 0.5, "gpu", 1000 + 100 * i);
    for (let i = 0; i < 10; i++) c.sample(300, 1, "interval", 1000 + 100 * i);
    expect(c.scale).toBe(1);
  });

  it("raises the scale on cheap GPU frames within the bounds", () => {
    const c = new ScaleController(16, 0.5, 1.5);
    feed(c, 40, 4, "gpu");
    expect(c.scale).toBe(0.75);
    feed(c, 2, 4, "gpu", 2000);
    expect(c.scale).toBe(0.85); // 0.75 × 1.15, rounded to 0.05
  });

  it("lowers on slow intervals and creeps up by 0.05 only after 30 quick ones", () => {
    const c = new ScaleController(22, 0.5, 1);
    feed(c, 60, 4, "interval");
    expect(c.scale).toBe(0.8);
    feed(c, 20, 30, "interval", 2000);
    expect(c.scale).toBe(0.8);
    c.sample(20, 0.8, "interval", 6000);
    expect(c.scale).toBe(0.85);
  });

  it("stays put on frames near the target", () => {
    const c = new ScaleController(16, 0.5, 1);
    feed(c, 15, 40, "gpu");
    feed(c, 17, 40, "interval", 6000);
    expect(c.scale).toBe(1);
  });
});

describe("the pixels a box reaches", () => {
  // An orthographic view down −z of the square −8…8 onto a 200 × 100 image: x and y scale by
  // 1/8 into clip space (column-major, translation last).
  const ortho = [0.125, 0, 0, 0, 0, 0.125, 0, 0, 0, 0, -0.01, 0, 0, 0, 0, 1];
  const perspective = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, -1, 0, 0, -0.2, 0];
  it.each([
    [
      "the box's corners, floored and ceiled",
      ortho,
      [-1, -1, 0],
      [1, 1, 1],
      0,
      { x: 87, y: 43, width: 26, height: 14 },
    ],
    ["grown by the margin", ortho, [-1, -1, 0], [1, 1, 1], 3, { x: 84, y: 40, width: 32, height: 20 }],
    ["clipped to the image", ortho, [-20, 5, 0], [0, 20, 1], 2, { x: 0, y: 79, width: 102, height: 21 }],
    ["empty when off the image", ortho, [30, 30, 0], [40, 40, 1], 2, { x: 200, y: 100, width: 0, height: 0 }],
    [
      "through a perspective, in front of the eye",
      perspective,
      [-1, -1, -2],
      [1, 1, -1],
      0,
      { x: 0, y: 0, width: 200, height: 100 },
    ],
    ["none with a corner behind the eye", perspective, [-1, -1, -2], [1, 1, 1], 0, null],
  ] as const)("%s", (_, matrix, min, max, margin, rect) => {
    expect(projectedRect(matrix, min, max, 200, 100, margin)).toEqual(rect);
  });

  it("grows within the image and unites, an empty rectangle adding nothing", () => {
    expect(grownRect({ x: 2, y: 90, width: 10, height: 5 }, 4, 200, 100)).toEqual({
      x: 0,
      y: 86,
      width: 16,
      height: 13,
    });
    expect(unitedRect({ x: 0, y: 0, width: 10, height: 10 }, { x: 20, y: 5, width: 5, height: 20 })).toEqual({
      x: 0,
      y: 0,
      width: 25,
      height: 25,
    });
    expect(unitedRect({ x: 5, y: 5, width: 0, height: 0 }, { x: 20, y: 5, width: 5, height: 20 })).toEqual({
      x: 20,
      y: 5,
      width: 5,
      height: 20,
    });
  });
});
