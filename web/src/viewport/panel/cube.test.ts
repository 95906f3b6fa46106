import { describe, expect, it } from "vitest";
import { cameraKey } from "./ViewportPanel";
import { cellView, CUBE_FACES, cubeTransform } from "./cube";

const face = (id: string) => CUBE_FACES.find((f) => f.id === id)!;

describe("view cube cells", () => {
  it.each([
    ["front centre", "front", 0, 0, "front"],
    ["front top edge", "front", 0, 1, [0, -1, 1]],
    ["front top-right corner", "front", 1, 1, [1, -1, 1]],
    ["right left edge", "right", -1, 0, [1, -1, 0]],
    ["back right edge", "back", 1, 0, [-1, 1, 0]],
    ["top bottom edge (towards the front)", "top", 0, -1, [0, -1, 1]],
    ["bottom corner", "bottom", 1, 1, [1, -1, -1]],
  ] as const)("%s", (_name, id, dx, dy, expected) => {
    expect(cellView(face(id), dx, dy)).toEqual(expected);
  });
});

describe("the cube's transform", () => {
  it("shows the world's z up as CSS's y down from the front", () => {
    // The camera looking from the front: its x is the world's x, its y the world's z.
    const front = "matrix3d(1,0,0,0,0,0,1,0,0,-1,0,0,0,0,0,1)";
    // World +x stays right, +y (away from the camera) goes into the screen, +z goes up (CSS −y).
    expect(cubeTransform(front)).toBe("matrix3d(1,0,0,0,0,0,-1,0,0,-1,0,0,0,0,0,1)");
  });
  it("refuses other text", () => {
    expect(cubeTransform("none")).toBeNull();
  });
});

const key = (k: string, mods: Partial<Record<"ctrlKey" | "shiftKey" | "altKey" | "metaKey", boolean>> = {}) =>
  cameraKey({ key: k, ctrlKey: false, shiftKey: false, altKey: false, metaKey: false, ...mods });

describe("camera keys", () => {
  it.each([
    ["Home", key("Home"), "fit"],
    ["Shift+F", key("F", { shiftKey: true }), "fit"],
    ["1", key("1"), "front"],
    ["Ctrl+1", key("1", { ctrlKey: true }), "back"],
    ["3", key("3"), "right"],
    ["Ctrl+3", key("3", { ctrlKey: true }), "left"],
    ["7", key("7"), "top"],
    ["Ctrl+7", key("7", { ctrlKey: true }), "bottom"],
    ["0", key("0"), "iso"],
    ["Ctrl+0 does nothing", key("0", { ctrlKey: true }), null],
    ["Alt+1 does nothing", key("1", { altKey: true }), null],
    ["plain f fits everything (a selection's F is the select tool's)", key("f"), "fit"],
    ["plain F fits everything", key("F"), "fit"],
    ["Ctrl+F does nothing", key("f", { ctrlKey: true }), null],
  ])("%s", (_name, got, expected) => {
    expect(got).toBe(expected);
  });
});
