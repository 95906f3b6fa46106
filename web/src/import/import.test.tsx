// @vitest-environment happy-dom
import { fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { cleanup } from "@testing-library/react";
import { inspection, object, palette, twoPlates } from "../testing/imports";
import {
  choiceSummary,
  createImportDialog,
  importButton,
  importingText,
  importNotes,
  objectLine,
  plateChips,
  summaryLine,
} from "./dialog";
import { ImportDialog } from "./ImportDialog";

afterEach(cleanup);

describe("import dialog texts", () => {
  it.each([
    ["one object", inspection(), "1 object · 10.0 × 20.0 × 30.0 mm"],
    [
      "plates and colours",
      twoPlates(),
      "Made with Bambu Studio · 3 objects · 2 plates · 3 colors · 120.0 × 80.3 × 40.0 mm",
    ],
  ])("summary of %s", (_, i, line) => {
    expect(summaryLine(i)).toBe(line);
  });

  it("writes each object's line, with holes, plates, digit grouping and at most 8 swatches", () => {
    const i = twoPlates();
    expect(objectLine(i, 0).detail).toBe("3 parts (1 hole) · 10.0 × 20.0 × 30.0 mm · 1,200 triangles · plate 2");
    expect(objectLine(i, 1).detail).toBe("1 part · 10.0 × 20.0 × 30.0 mm · 48,000 triangles · plate 1");
    const many = inspection({ palette, objects: [object("All", { colors: palette.map((_, k) => k) })] });
    expect(objectLine(many, 0)).toMatchObject({ swatches: palette.slice(0, 8).map((p) => p.color), more: "+2" });
    expect(plateChips(i).map((c) => [c.label, c.count])).toEqual([
      ["Plate 1", 2],
      ["Plate 2", 1],
      ["All", 3],
    ]);
    expect(plateChips(inspection())).toEqual([]);
  });

  it.each([
    [[0, 1, 2], "Importing all 3 objects: 5 parts (1 hole) in 3 colors, 50,400 triangles.", "Import all", false],
    [[1], "Importing 1 of 3 objects: 1 part in 1 color, 48,000 triangles.", "Import 1 object", false],
    [[2], "Importing 1 of 3 objects: 1 part, 1,200 triangles.", "Import 1 object", false],
    [[0, 2], "Importing 2 of 3 objects: 4 parts (1 hole) in 2 colors, 2,400 triangles.", "Import 2 objects", false],
    [[], "Choose at least one object.", "Import 0 objects", true],
  ])("the choice %j", (chosen, summary, label, disabled) => {
    const i = twoPlates();
    expect(choiceSummary(i, chosen)).toBe(summary);
    expect(importButton(i, chosen)).toEqual({ label, disabled });
  });

  it("says what the import does while it runs", () => {
    expect(importingText(twoPlates(), [0, 1])).toBe(
      "Importing 2 objects with 4 parts (1 hole): every part is checked and repaired into a closed solid.",
    );
  });

  const STL_UNITS = "STL files have no units: Quillmere reads them as millimeters. Check the size after importing.";
  // The cases are the back end's marks (`unitNotes`, `smallNotes`), whatever the notes' words.
  it.each([
    {
      what: "a 3MF without a units note",
      format: "3mf",
      notes: ["Repaired 2 holes.", "Repaired 2 holes."],
      expected: ["Repaired 2 holes.", "Sizes in millimeters, as the file states."],
    },
    { what: "an STL", format: "stl", notes: [], expected: [STL_UNITS] },
    {
      what: "a note on units",
      format: "obj",
      notes: ["Repaired 2 holes.", "Scaled from inches."],
      unitNotes: [1],
      expected: ["Repaired 2 holes.", "Scaled from inches."],
    },
    { what: "a note that names units but is not one", format: "stl", notes: ["Units: mm."], expected: ["Units: mm.", STL_UNITS] },
    {
      what: "two small-model notes",
      format: "obj",
      notes: ["Only 0.4 mm tall.", "Repaired 2 holes.", "Only 0.2 mm wide."],
      unitNotes: [0, 2],
      smallNotes: [0, 2],
      expected: ["Only 0.4 mm tall.", "Repaired 2 holes."],
    },
    {
      what: "a note that begins like a small-model note but is not one",
      format: "obj",
      notes: ["The model is only 0.4 mm tall.", "The model is only 0.2 mm wide."],
      unitNotes: [0],
      smallNotes: [0],
      expected: ["The model is only 0.4 mm tall.", "The model is only 0.2 mm wide."],
    },
  ])("notes for $what", ({ format, notes, unitNotes, smallNotes, expected }) => {
    expect(importNotes(inspection({ format, notes, unitNotes, smallNotes }))).toEqual(expected);
  });
});

describe("the import dialog's store", () => {
  it("starts on the lowest plate, keeps choices unique and sorted, and confirms only a choice", async () => {
    const store = createImportDialog();
    const answer = store.chooseImport("/m/kit.3mf", twoPlates());
    expect(store.getState().dialog).toMatchObject({ chosen: [1, 2], phase: "choose" });
    store.setChosen([2, 0, 2, 7]);
    expect(store.getState().dialog!.chosen).toEqual([0, 2]);
    store.setChosen([]);
    store.confirmImport();
    expect(store.getState().dialog!.phase).toBe("choose");
    store.setChosen([1]);
    store.confirmImport();
    expect(store.getState().dialog!.phase).toBe("importing");
    await expect(answer).resolves.toEqual([1]);
  });

  it("answers an older pending choice with none, and keeps progress from going back", async () => {
    const store = createImportDialog();
    const first = store.chooseImport("/m/a.3mf", twoPlates());
    store.chooseImport("/m/b.3mf", twoPlates());
    await expect(first).resolves.toBeNull();
    store.confirmImport();
    store.importProgress({ done: 5, total: 10, text: "Checking parts" });
    store.importProgress({ done: 3, total: 10, text: "late" });
    expect(store.getState().dialog!.progress).toEqual({ done: 5, total: 10, text: "Checking parts" });
    store.importProgress({ done: 1, total: 4, text: "Repairing" });
    expect(store.getState().dialog!.progress).toEqual({ done: 1, total: 4, text: "Repairing" });
  });
});

describe("the import dialog", () => {
  it("chooses by plate chips and check boxes and names the import button by the choice", async () => {
    const store = createImportDialog();
    const answer = store.chooseImport("/m/kit.3mf", twoPlates());
    render(<ImportDialog store={store} status={null} onCancelImport={() => {}} />);
    const dialog = screen.getByRole("dialog", { name: "Import <b>kit</b>" });
    expect(within(dialog).getByRole("button", { name: "Plate 1 2" }).getAttribute("aria-pressed")).toBe("true");
    expect(within(dialog).queryByRole("button", { name: "Import all" })).toBeNull();
    expect(within(dialog).getByRole("button", { name: "Import 2 objects" })).toHaveProperty("disabled", false);
    fireEvent.click(within(dialog).getByRole("button", { name: "All 3" }));
    expect(within(dialog).getByRole("button", { name: "Import all" })).toHaveProperty("disabled", false);
    fireEvent.click(within(dialog).getByRole("checkbox", { name: /Base/ }));
    fireEvent.click(within(dialog).getByRole("checkbox", { name: /Lid/ }));
    expect(screen.getByText("Importing 1 of 3 objects: 1 part, 1,200 triangles.")).toBeTruthy();
    fireEvent.click(within(dialog).getByRole("checkbox", { name: /Clip/ }));
    expect(within(dialog).getByRole("button", { name: "Import 0 objects" })).toHaveProperty("disabled", true);
    expect(screen.getByText("Choose at least one object.")).toBeTruthy();
    fireEvent.click(within(dialog).getByRole("checkbox", { name: /Lid/ }));
    fireEvent.click(within(dialog).getByRole("button", { name: "Import 1 object" }));
    await expect(answer).resolves.toEqual([1]);
    expect(screen.getByRole("button", { name: "Cancel import" })).toBeTruthy();
    expect(screen.getByText("Starting…")).toBeTruthy();
  });
});
