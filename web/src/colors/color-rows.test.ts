import { describe, expect, it } from "vitest";
import { box, group } from "../testing/features";
import { amountText, colorRows, partsText, trayTag } from "./color-rows";
import { colorWarnings, EMPTY_AMS, type Ams, type Tray } from "../recipe/filament";
import type { Feature, Filament, Recipe } from "../recipe/types";

const color = (id: string, hex: string, material?: string): Filament => ({
  id,
  name: id[0]!.toUpperCase() + id.slice(1),
  color: hex,
  ...(material ? { material } : {}),
});
const recipe = (features: Feature[], palette: Filament[]): Recipe => ({ version: 3, title: "T", palette, features });
const ams = (...trays: (Tray | null)[]): Ams => ({
  units: [[...trays, null, null, null, null].slice(0, 4)],
  external: null,
});

const design = recipe(
  [
    box("a", { name: "Base" }),
    box("b", { name: "Lid", color: "red" }),
    group("g", [box("c", { name: "Knob" }), box("d", { name: "Peg" })], { name: "Handle", color: "red" }),
    box("e", { name: "Tab", color: "red" }),
    box("f", { name: "Rim", color: "red" }),
  ],
  [color("main", "#FFFFFF", "PLA"), color("red", "#C12E1F", "PETG"), color("blue", "#0A2989")],
);

describe("colour rows", () => {
  it("lists each colour's topmost parts, slot and amount from the report", () => {
    const report = {
      colors: [
        { filament: "main", volume: 12_345 },
        { filament: "red", volume: 1000 },
        { filament: "red", volume: 500 },
      ],
    };
    const rows = colorRows(design, report, EMPTY_AMS);
    expect(rows.map((r) => [r.color, r.slot, r.used, partsText(r), amountText(r)])).toEqual([
      ["main", 1, true, "Base", "12.3 cm³ · 15 g"],
      ["red", 2, true, "Lid, Handle +2", "1.5 cm³ · 1.9 g"],
      ["blue", 3, false, "Not used", null],
    ]);
    expect(rows[1]!.parts.map((p) => p.path)).toEqual(["b", "g", "e", "f"]);
    // PETG weighs 1.27 g/cm³.
    expect(rows[1]!.grams).toBeCloseTo(1.5 * 1.27, 12);
  });

  it.each([
    {
      name: "the estimate's filament, not the solid",
      printed: [
        { filament: "main", volume: 3710, grams: 4.6 },
        { filament: "red", volume: 710, grams: 0.9 },
      ],
      amounts: ["3.7 cm³ · 4.6 g", "0.7 cm³ · 0.9 g", null],
    },
    {
      name: "a filament's rows added up",
      printed: [
        { filament: "red", volume: 400, grams: 0.6 },
        { filament: "main", volume: 2420, grams: 3 },
        { filament: "red", volume: 400, grams: 0.6 },
      ],
      amounts: ["2.4 cm³ · 3.0 g", "0.8 cm³ · 1.2 g", null],
    },
    {
      name: "a painted colour the report gives no volume",
      report: { colors: [{ filament: "main", volume: 12_345 }] },
      printed: [
        { filament: "main", volume: 8000, grams: 9.9 },
        { filament: "blue", volume: 1200, grams: 1.5 },
      ],
      amounts: ["8.0 cm³ · 9.9 g", null, "1.2 cm³ · 1.5 g"],
    },
    {
      name: "rows without figures",
      printed: [{ filament: "main", volume: null, grams: null }],
      amounts: ["0.0 cm³ · 0.0 g", null, null],
    },
  ])("takes the colours' amounts from the print estimate when it is given: $name", ({ report, printed, amounts }) => {
    const solid = {
      colors: [
        { filament: "main", volume: 12_345 },
        { filament: "red", volume: 1500 },
      ],
    };
    expect(colorRows(design, report ?? solid, EMPTY_AMS, printed).map((r) => amountText(r))).toEqual(amounts);
  });

  it("gives no amounts without a report's colour volumes", () => {
    for (const report of [null, {}, { colors: "x" }])
      expect(colorRows(design, report, EMPTY_AMS).map((r) => r.volume)).toEqual([null, null, null]);
  });

  it("matches used colours to trays first and compares the materials", () => {
    const white = { color: "#FEFEFE", material: "PLA", name: "Jade White" };
    const red = { color: "#C12E1F", material: "PLA", name: "Red" };
    const blue = { color: "#0A2989", material: "PLA", name: "Blue" };
    const rows = colorRows(design, null, ams(blue, white, red));
    expect(rows.map((r) => [r.color, r.tray?.key ?? null, r.fit])).toEqual([
      ["main", "A2", "same"],
      ["red", "A3", "different"],
      ["blue", "A1", "unknown"],
    ]);
    expect(rows[0]!.distance).toBeLessThan(2);
    expect(colorWarnings(rows, ams(blue, white, red))).toEqual(["“Red” is PETG but tray A3 holds PLA."]);
  });

  it.each<[string, Recipe, Ams, string[]]>([
    ["no trays, no tray warnings", design, EMPTY_AMS, []],
    [
      "more used colours than trays, one without a close tray",
      design,
      ams({ color: "#FFFFFF", material: "PLA", name: "" }),
      ["This model uses 2 colors but your AMS has 1 loaded tray.", "No loaded filament is close to “Red”."],
    ],
    [
      "17 colours always warn",
      recipe(
        [box("a")],
        Array.from({ length: 17 }, (_, i) => color(`c${i}`, `#0000${(i * 8).toString(16).padStart(2, "0")}`)),
      ),
      EMPTY_AMS,
      ["17 colors: PrusaSlicer and older slicers take at most 16."],
    ],
  ])("warnings: %s", (_, r, a, warnings) => {
    expect(colorWarnings(colorRows(r, null, a), a)).toEqual(warnings);
  });
});

describe("tray tags", () => {
  const tray = (color: string, material: string, name = "") => ({ key: "A2", color, material, name });
  it.each<[string, Parameters<typeof trayTag>[0], ReturnType<typeof trayTag>]>([
    ["an unused colour without a tray", { used: false, tray: null, distance: null, fit: "unknown" }, null],
    [
      "a used colour without a tray",
      { used: true, tray: null, distance: null, fit: "unknown" },
      { text: "no tray", title: "No loaded filament is close to this color", color: null },
    ],
    [
      "the same colour",
      { used: true, tray: tray("#FEFEFE", "PLA", "Jade White"), distance: 0.4, fit: "same" },
      { text: "A2", title: "Prints from tray A2: Jade White · PLA (the same color)", color: "#FEFEFE" },
    ],
    [
      "a close colour of another material",
      { used: true, tray: tray("#C12E1F", "PETG"), distance: 4.25, fit: "different" },
      { text: "A2", title: "Prints from tray A2: PETG (ΔE 4.3, close) Different material: PETG.", color: "#C12E1F" },
    ],
  ])("%s", (_, row, tag) => {
    expect(trayTag(row)).toEqual(tag);
  });
});
