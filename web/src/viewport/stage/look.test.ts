import { Scene, type WebGLRenderer } from "three";
import { describe, expect, it, vi } from "vitest";

// The prefilter lays a room of size s in a target 3 × max(s, 112) wide, so a small room's target
// is wider than three times its size; it stands in for the real one, which needs WebGL.
const built = vi.hoisted(() => ({ count: 0 }));
vi.mock("three", async (actual) => ({
  ...(await actual<typeof import("three")>()),
  PMREMGenerator: class {
    fromScene(_scene: unknown, _blur: number, _near: number, _far: number, { size }: { size: number }) {
      built.count++;
      return { width: 3 * Math.max(size, 112), texture: {}, dispose() {} };
    }
    dispose() {}
  },
}));
const { Lights } = await import("./look");

describe("the realistic look's room", () => {
  it.each([64, 128, 256])("is built once at size %i, not before every frame", (size) => {
    built.count = 0;
    const lights = new Lights(new Scene());
    lights.apply("realistic", {} as WebGLRenderer, size);
    for (let frame = 0; frame < 3; frame++) lights.prepare();
    expect(built.count).toBe(1);
    lights.apply("realistic", {} as WebGLRenderer, size * 2);
    lights.prepare();
    expect(built.count).toBe(2);
  });
});
