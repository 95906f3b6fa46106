import { describe, expect, it } from "vitest";
import { cube, model, region } from "../testing/models";
import { parseColor, triangleFilament } from "./colors";
import { readOverlay } from "./overlay";

/** An overlay document: per region, overhang bytes padded to 4, then thicknesses. */
function overlay(regions: { overhang: number[]; thickness: number[] }[], cut = 0): Uint8Array {
  const parts: number[] = [];
  const push32 = (v: number) => parts.push(v & 255, (v >> 8) & 255, (v >> 16) & 255, (v >>> 24) & 255);
  parts.push(..."TA01".split("").map((c) => c.charCodeAt(0)));
  push32(regions.length);
  for (const r of regions) push32(r.overhang.length);
  for (const r of regions) {
    parts.push(...r.overhang);
    while (parts.length % 4) parts.push(0);
    const f = new Uint8Array(new Float32Array(r.thickness).buffer);
    parts.push(...f);
  }
  return new Uint8Array(parts.slice(0, parts.length - cut));
}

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
