import { describe, expect, it } from "vitest";
import { allocationSize, drawnSize, JITTER, ScaleController } from "./scale";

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
