// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  DEFAULT_PRINTER_CHOICE,
  PRINTERS,
  type Printer,
  type Vec3,
  bedBounds,
  bedSizeText,
  fitWarning,
  fitsOnBed,
  printerName,
  printerOf,
  readPrinter,
  savePrinter,
} from "./printers";

beforeEach(() => localStorage.clear());
afterEach(() => vi.restoreAllMocks());

describe("fitsOnBed", () => {
  it.each<[string, Vec3, Vec3, string]>([
    ["a 250 × 180 object on a 256 cube", [250, 180, 100], [256, 256, 256], "fits"],
    ["260 × 200 on a 256 cube fits on neither axis", [260, 200, 100], [256, 256, 256], "no"],
    ["200 × 260 on a 300 × 210 bed, turned", [200, 260, 100], [300, 210, 300], "turned"],
    ["taller than the bed, though it would stand turned", [200, 260, 301], [300, 210, 300], "no"],
    ["exactly the bed", [256, 256, 256], [256, 256, 256], "fits"],
    ["within the 0.001 mm tolerance", [256.001, 180, 256.001], [256, 256, 256], "fits"],
    ["just past the tolerance", [256.0011, 180, 100], [256, 256, 256], "no"],
    ["turned within the tolerance", [210.0005, 300, 10], [300, 210, 300], "turned"],
  ])("%s: %s", (_, size, bed, fit) => {
    expect(fitsOnBed(size, bed)).toBe(fit);
  });
});

describe("the stored choice", () => {
  it.each([
    ["nothing stored", null, DEFAULT_PRINTER_CHOICE],
    ["damaged JSON", "{", DEFAULT_PRINTER_CHOICE],
    ["a list", "[1]", DEFAULT_PRINTER_CHOICE],
    ["an unknown printer", '{"id":"acme-9000","custom":[100,100,100]}', DEFAULT_PRINTER_CHOICE],
    ["a known printer", '{"id":"prusa-xl","custom":[300,300,300]}', { id: "prusa-xl", custom: [300, 300, 300] }],
    ["a custom size too small", '{"id":"custom","custom":[10,10,10]}', { id: "custom", custom: [300, 300, 300] }],
    ["a custom size too large", '{"id":"custom","custom":[2001,100,100]}', { id: "custom", custom: [300, 300, 300] }],
    ["a custom size of two sides", '{"id":"custom","custom":[100,100]}', { id: "custom", custom: [300, 300, 300] }],
    ["a custom size as text", '{"id":"custom","custom":["100",100,100]}', { id: "custom", custom: [300, 300, 300] }],
    ["a good custom size", '{"id":"custom","custom":[20,2000,150.5]}', { id: "custom", custom: [20, 2000, 150.5] }],
  ])("%s reads back as the rules say", (_, stored, choice) => {
    if (stored !== null) localStorage.setItem("viewport-printer", stored);
    expect(readPrinter()).toEqual(choice);
  });

  it("unreadable storage gives the default", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("blocked");
    });
    expect(readPrinter()).toEqual(DEFAULT_PRINTER_CHOICE);
  });

  it("saving keeps it and tells the page, even when storage refuses", () => {
    const heard: unknown[] = [];
    const listener = (event: Event) => heard.push((event as CustomEvent).detail);
    window.addEventListener("quillmere:printer", listener);
    const choice = { id: "custom", custom: [220, 200, 180] as Vec3 };
    savePrinter(choice);
    expect(readPrinter()).toEqual(choice);
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("full");
    });
    savePrinter(DEFAULT_PRINTER_CHOICE);
    window.removeEventListener("quillmere:printer", listener);
    expect(heard).toEqual([choice, DEFAULT_PRINTER_CHOICE]);
  });
});

describe("printers and names", () => {
  it("the catalogue's printers, the default and the custom one", () => {
    expect(PRINTERS.map((p) => p.id)).toEqual([
      "bambu-a1-mini",
      "bambu-a1",
      "bambu-p1",
      "bambu-p2s",
      "bambu-x1",
      "bambu-h2d",
      "bambu-h2s",
      "prusa-mini",
      "prusa-mk4s",
      "prusa-core-one",
      "prusa-xl",
      "creality-k1",
      "creality-ender-3-v3",
    ]);
    const x1 = printerOf(DEFAULT_PRINTER_CHOICE);
    expect(printerName(x1)).toBe("Bambu Lab X1C / X1E");
    expect(bedSizeText(x1.bed)).toBe("256 × 256 × 256 mm");
    const custom = printerOf({ id: "custom", custom: [220, 200, 180] });
    expect(printerName(custom)).toBe("Custom printer");
    expect(custom.bed).toEqual([220, 200, 180]);
    expect(bedSizeText(printerOf({ id: "bambu-h2d", custom: [300, 300, 300] }).bed)).toBe("325 × 320 × 325 mm");
    expect(bedBounds([250, 210, 220])).toEqual({ min: [-125, -105, 0], max: [125, 105, 220] });
  });
});

describe("fitWarning", () => {
  const x1 = printerOf(DEFAULT_PRINTER_CHOICE);
  const narrow: Printer = printerOf({ id: "custom", custom: [300, 210, 300] });
  const box = (name: string, size: Vec3) => ({ name, size });

  it.each([
    ["everything fits", [box("Box", [100, 100, 100])], x1, null],
    [
      "one object too big",
      [box("Box", [260, 200, 100])],
      x1,
      {
        text: "Too big for this printer",
        detail: "260.0 × 200.0 × 100.0 mm doesn't fit the Bambu Lab X1C / X1E's 256 × 256 × 256 mm build volume.",
      },
    ],
    [
      "one object turned, on a custom printer",
      [box("Box", [200, 260, 100])],
      narrow,
      {
        text: "Fits only turned 90°",
        detail:
          "200.0 × 260.0 × 100.0 mm fits your printer's 300 × 210 × 300 mm build volume only turned 90° on the bed.",
      },
    ],
    [
      "of several, the ones too big win over the turned",
      [box("Lid", [200, 260, 10]), box("Base", [301, 100, 10]), box("Pin", [5, 5, 5])],
      narrow,
      {
        text: "“Base” is too big for this printer",
        detail: "“Base”: 301.0 × 100.0 × 10.0 mm doesn't fit your printer's 300 × 210 × 300 mm build volume.",
      },
    ],
    [
      "several turned",
      [box("Lid", [200, 260, 10]), box("Base", [100, 250, 10])],
      narrow,
      {
        text: "2 objects fit only turned 90°",
        detail:
          "“Lid”: 200.0 × 260.0 × 10.0 mm fits your printer's 300 × 210 × 300 mm build volume only turned 90° on the bed. " +
          "“Base”: 100.0 × 250.0 × 10.0 mm fits your printer's 300 × 210 × 300 mm build volume only turned 90° on the bed.",
      },
    ],
    [
      "several too big",
      [box("A", [300, 300, 300]), box("B", [10, 10, 257])],
      x1,
      {
        text: "2 objects are too big for this printer",
        detail: expect.stringContaining("“B”: 10.0 × 10.0 × 257.0 mm"),
      },
    ],
  ])("%s", (_, objects, printer, warning) => {
    expect(fitWarning(objects, printer)).toEqual(warning);
  });
});
