import { describe, expect, it } from "vitest";
import { cube, model, region } from "../testing/models";
import { parseColor, triangleFilament } from "./colors";
import { writeOverlay } from "../testing/analysis";
import { readOverlay } from "./overlay";

const overlay = writeOverlay;

describe("reading analysis overlays", () => {
  it("reads each region's overhangs and thicknesses", () => {
    const regions = readOverlay(
      overlay([
        { overhang: [0, 255, 7], thickness: [1.5, 0.25, 3] },
        { overhang: [9, 9, 9, 9, 1], thickness: [1, 2, 3, 4, 5] },
      ]),
    );
    expect(regions.map((r) => [...r.overhang])).toEqual([
      [0, 255, 7],
      [9, 9, 9, 9, 1],
    ]);
    expect(regions.map((r) => [...r.thickness])).toEqual([
      [1.5, 0.25, 3],
      [1, 2, 3, 4, 5],
    ]);
  });

  it.each([0, 1, 2, 4])("reads the same from bytes that start %i bytes into their buffer", (shift) => {
    const bytes = overlay([
      { overhang: [3, 0, 250], thickness: [0.5, 1.25, 7] },
      { overhang: [1], thickness: [2.5] },
    ]);
    const held = new Uint8Array(bytes.length + shift);
    held.set(bytes, shift);
    const regions = readOverlay(held.subarray(shift));
    expect(regions.map((r) => [[...r.overhang], [...r.thickness]])).toEqual([
      [
        [3, 0, 250],
        [0.5, 1.25, 7],
      ],
      [[1], [2.5]],
    ]);
  });

  it.each([
    ["too short", new Uint8Array([0x54, 0x41, 0x30, 0x31, 0, 0, 0])],
    ["another magic", new Uint8Array([0x54, 0x41, 0x30, 0x32, 0, 0, 0, 0])],
    ["counts past the end", overlay([{ overhang: [1], thickness: [1] }]).slice(0, 11)],
    [
      "the last thickness past the end",
      overlay(
        [
          { overhang: [1], thickness: [1] },
          { overhang: [1, 2], thickness: [1, 2] },
        ],
        1,
      ),
    ],
  ])("refuses %s", (_, bytes) => {
    expect(() => readOverlay(bytes)).toThrow("The analysis data is damaged.");
  });
});

describe("colours and painted triangles", () => {
  it.each([
    ["#D28F61", [210, 143, 97]],
    ["#c0ffee", [192, 255, 238]],
    ["#FFF", null],
    ["D28F61", null],
    ["#D28F6G", null],
  ])("%s", (text, rgb) => {
    expect(parseColor(text)).toEqual(rgb);
  });

  it("gives a triangle's paint entry, else its region's filament", () => {
    const m = model([
      region(cube(), { filament: 1, paint: [2, 65535, ...new Array(10).fill(0)] }),
      region(cube(), { filament: 1 }),
    ]);
    expect([0, 1, 2].map((t) => triangleFilament(m, 0, t))).toEqual([2, 1, 0]);
    expect(triangleFilament(m, 1, 0)).toBe(1);
  });
});
