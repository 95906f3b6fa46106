// Inspections of model files as `inspect_import` answers them, for tests.
import type { ImportObject, Inspection } from "../import/dialog";

export const object = (name: string, fields: Partial<ImportObject> = {}): ImportObject => ({
  name,
  parts: 1,
  negative: 0,
  colors: [],
  size: [10, 20, 30],
  triangles: 1200,
  plate: null,
  ...fields,
});

export const inspection = (fields: Partial<Inspection> = {}): Inspection => ({
  name: "bracket",
  format: "3mf",
  madeBy: null,
  palette: [],
  objects: [object("Bracket")],
  plates: [],
  notes: [],
  size: [10, 20, 30],
  triangles: 1200,
  ...fields,
});

export const palette = [
  "#ff0000",
  "#00ff00",
  "#0000ff",
  "#111111",
  "#222222",
  "#333333",
  "#444444",
  "#555555",
  "#666666",
  "#777777",
].map((color, i) => ({ id: `c${i}`, name: `Color ${i}`, color }));

export const twoPlates = () =>
  inspection({
    name: "<b>kit</b>",
    madeBy: "Bambu Studio",
    palette: palette.slice(0, 3),
    objects: [
      object("Base", { plate: 2, colors: [0, 1], parts: 3, negative: 1 }),
      object("Lid", { plate: 1, colors: [2], triangles: 48000 }),
      object("Clip", { plate: 1 }),
    ],
    plates: [2, 1],
    size: [120, 80.25, 40],
    triangles: 50400,
  });
