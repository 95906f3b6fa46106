import { describe, expect, it } from "vitest";
import type { RegionOverlay } from "../model/overlay";
import type { DecodedModel } from "../model/types";
import { colorChangeText, steepnessBands, steepnessText, type Summary } from "./details";

const summary = (filaments: number, colorChanges: number, colorChangeLayers: number): Summary => ({
  printTime: 600,
  filaments: Array.from({ length: filaments }, (_, i) => ({ filament: `c${i}`, grams: 5, meters: 1.6 })),
  height: 10,
  layers: 50,
  colorChanges,
  colorChangeLayers,
  purgeGrams: 2.7,
});
const WARNING = "The model changes color 1 times on 1 layers: about 2.7 g of purge and 6 min of color changes.";

describe("the colour-change line", () => {
  it.each<[string, Summary, string[], { name: string } | null, string[], string | null]>([
    ["one colour", summary(1, 0, 0), [], null, [], "One color: no color changes."],
    ["several colours that never change", summary(2, 0, 0), [], null, [], null],
    [
      "one object whose warning names the time",
      summary(2, 1, 1),
      [WARNING],
      null,
      ["Box"],
      "1 color change on 1 layer use about 2.7 g more filament and add about 6 min.",
    ],
    [
      "a warning without the time",
      summary(3, 4, 2),
      ["The model changes color 4 times on 2 layers."],
      null,
      [],
      "4 color changes on 2 layers use about 2.7 g more filament.",
    ],
    [
      "the whole model of several objects, whose warnings each name an object",
      summary(2, 1, 1),
      [`Bar: ${WARNING}`],
      null,
      ["Bar", "Pin"],
      "1 color change on 1 layer use about 2.7 g more filament.",
    ],
    [
      "the object that owns the warning",
      summary(2, 1, 1),
      [`Pin: ${WARNING.replace("6 min", "1 h 2 min")}`, `Bar: ${WARNING}`],
      { name: "Bar" },
      ["Bar", "Pin"],
      "1 color change on 1 layer use about 2.7 g more filament and add about 6 min.",
    ],
  ])("for %s", (_, s, warnings, object, names, text) => {
    expect(colorChangeText(s, warnings, object, names)).toBe(text);
  });
});

describe("the overhangs by steepness", () => {
  // Two regions of two triangles each, the second of another object.
  const model = {
    regions: [
      { object: 0, indices: new Uint32Array(6) },
      { object: 1, indices: new Uint32Array(6) },
    ],
  } as unknown as DecodedModel;
  const areas = [new Float64Array([150, 50]), new Float64Array([30, 1000])];
  const data = (a: number[], b: number[]) =>
    [
      { overhang: new Uint8Array(a), thickness: new Float32Array(a.length) },
      { overhang: new Uint8Array(b), thickness: new Float32Array(b.length) },
    ] as unknown as RegionOverlay[];

  it("adds each band's area over the chosen object, and names the steepest share", () => {
    const all = steepnessBands(data([1, 200], [64, 0]), model, areas, 45, null)!;
    expect(all.map((b) => [b.label, b.area])).toEqual([
      ["45–56°", 150],
      ["56–68°", 30],
      ["68–79°", 0],
      ["79–90° (flat)", 50],
    ]);
    expect(steepnessText(all)).toEqual({
      label: "Overhangs by steepness: 45–56° 1.5 cm², 56–68° 30 mm², 79–90° (flat) 50 mm²",
      note: "Most at 45–56°",
    });
    expect(steepnessBands(data([1, 200], [64, 0]), model, areas, 45, 1)!.map((b) => b.area)).toEqual([0, 30, 0, 0]);
  });

  it.each([
    ["bytes of another model", data([1, 200, 3], [64, 0]), model],
    ["less than 1 mm² overhanging", data([0, 0], [0, 0]), model],
    ["no model shown", data([1, 200], [64, 0]), null],
  ])("draws no bar for %s", (_, bytes, shown) => {
    expect(steepnessBands(bytes, shown, areas, 45, null)).toBeNull();
  });
});
