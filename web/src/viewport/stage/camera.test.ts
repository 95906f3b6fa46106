import { describe, expect, it } from "vitest";
import { clipPlanes, fitDistance, includeSphere, namedViewOf, viewRadius } from "./camera";

describe("camera arithmetic", () => {
  it("fits a sphere by the narrower half field of view", () => {
    const d = fitDistance(10, 32, 2);
    expect(d).toBeCloseTo((1.22 * 10) / Math.sin((16 * Math.PI) / 180), 9);
    expect(viewRadius(d, 32, 2)).toBeCloseTo(10, 9);
    expect(fitDistance(10, 32, 0.5)).toBeGreaterThan(d);
    expect(fitDistance(0.1, 32, 1)).toBe(fitDistance(0.5, 32, 1));
  });

  it("includes a sphere by widening just enough", () => {
    expect(includeSphere([0, 0, 0], 10, [0, 0, 0], 5)).toEqual({ target: [0, 0, 0], radius: 10 });
    expect(includeSphere([0, 0, 0], 1, [0, 0, 0], 5)).toEqual({ target: [0, 0, 0], radius: 5 });
    const wide = includeSphere([0, 0, 0], 10, [20, 0, 0], 5);
    expect(wide.radius).toBe(17.5);
    expect(wide.target).toEqual([7.5, 0, 0]);
  });

  it("sets near and far from the bed, the model and the camera", () => {
    const planes = clipPlanes([256, 256, 256], null, [110, -190, 120], 250, false);
    expect(planes.near).toBeCloseTo(0.625, 9);
    expect(planes.far).toBeCloseTo(Math.hypot(110, -190, 120) + Math.hypot(128, 128, 256) + 100, 9);
    expect(clipPlanes([256, 256, 256], null, [0, 0, 100], 100000, false).near).toBe(50);
    const ortho = clipPlanes([256, 256, 256], { center: [1000, 0, 0], radius: 10 }, [0, 0, 0], 10, true);
    expect(ortho).toEqual({ near: -1110, far: 1110 });
  });

  it("names the view within 0.99995, never iso", () => {
    expect(namedViewOf([0, -5, 0.0005])).toBe("front");
    expect(namedViewOf([0, 0, 3])).toBe("top");
    expect(namedViewOf([0.82, -1.65, 0.93])).toBeNull();
    expect(namedViewOf([0.1, -1, 0])).toBeNull();
  });
});
