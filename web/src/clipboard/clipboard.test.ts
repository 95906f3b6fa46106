import { describe, expect, it } from "vitest";
import { findFeature } from "../recipe/tree";
import type { Filament, Recipe } from "../recipe/types";
import { CommandClient } from "../api/client";
import { FakeShell } from "../testing/fake-shell";
import { testSettings, testView } from "../testing/page";
import { createWorkbench } from "../workbench/pipeline";
import {
  copyDocument,
  mapDimensions,
  parseClipboardText,
  pasteDocument,
  readClipboardDocument,
  renameReferences,
} from "./clipboard";
import { createClipboard, placementOnBed, placementOnPlane, pointerShift, stepShift } from "./paste";

const SOURCE: Recipe = {
  version: 3,
  title: "Source",
  palette: [
    { id: "main", name: "Main", color: "#D28F61" },
    { id: "red", name: "Red", color: "#FF0000", material: "PLA" },
  ],
  parameters: [
    { id: "width", label: "Width", value: 30, min: 1, max: 100 },
    { id: "unused", label: "Unused", value: 5, min: 1, max: 10 },
  ],
  features: [
    {
      id: "box",
      name: "Box",
      op: "add",
      color: "red",
      shape: { kind: "box", size: ["width", 10, { param: "width" }] },
    },
    { id: "peg", name: "Peg", op: "add", shape: { kind: "cylinder", radius: 2, height: 5 } },
  ],
};

const valid = () => JSON.parse(JSON.stringify(copyDocument(SOURCE, "p1", ["box"], null)));

describe("clipboard documents", () => {
  const cases: [string, (d: Record<string, unknown>) => unknown, boolean][] = [
    ["a copied document", (d) => d, true],
    ["another format", (d) => ({ ...d, format: "other/parts" }), false],
    ["version 2", (d) => ({ ...d, version: 2 }), false],
    ["no features", (d) => ({ ...d, features: [] }), false],
    ["a feature that is not an object", (d) => ({ ...d, features: ["box"] }), false],
    ["frames not a list", (d) => ({ ...d, frames: {} }), false],
    ["a frame of 15 numbers", (d) => ({ ...d, frames: [Array(15).fill(0)] }), false],
    ["a frame with a non-finite number", (d) => ({ ...d, frames: [[...Array(15).fill(0), "x"]] }), false],
    ["palette not a list", (d) => ({ ...d, palette: null }), false],
    ["a colour without an id", (d) => ({ ...d, palette: [{ name: "Red", color: "#FF0000" }] }), false],
    ["a colour not #RRGGBB", (d) => ({ ...d, palette: [{ id: "red", name: "Red", color: "red" }] }), false],
    ["an asset id that is not text", (d) => ({ ...d, assets: [7] }), false],
    ["an array", () => [], false],
  ];
  it.each(cases)("%s", (_, change, ok) => {
    const doc = readClipboardDocument(change(valid()));
    expect(doc !== null).toBe(ok);
  });

  it("reads text that is not JSON, or too big, as nothing", () => {
    expect(parseClipboardText("hello")).toBeNull();
    expect(parseClipboardText(null)).toBeNull();
    expect(parseClipboardText(JSON.stringify(valid()))).not.toBeNull();
  });

  it("captures the features with their frames, colours and the dimensions they use", () => {
    const doc = copyDocument(SOURCE, "p1", ["box", "peg"], null)!;
    expect(doc.features.map((f) => f.id)).toEqual(["box", "peg"]);
    expect(doc.frames).toHaveLength(2);
    // The peg has no colour of its own, so the design's first filament comes along.
    expect(doc.palette.map((f) => f.id).sort()).toEqual(["main", "red"]);
    expect(doc.parameters.map((p) => p.id)).toEqual(["width"]);
  });
});

describe("renaming dimensions", () => {
  it.each([
    ["width", "width2"],
    ["width * 2 + w.width", "width2 * 2 + w.width"],
    ["width(3) + width", "width(3) + width2"],
    ["max(width, 2)", "max(width2, 2)"],
    ["widthx + x_width", "widthx + x_width"],
  ])("%s", (text, expected) => {
    expect(renameReferences({ size: text }, new Map([["width", "width2"]]))).toEqual({ size: expected });
  });

  it("renames parameter references and leaves names alone", () => {
    const f = { name: "width", size: { param: "width", scale: 2 } };
    expect(renameReferences(f, new Map([["width", "width2"]]))).toEqual({
      name: "width",
      size: { param: "width2", scale: 2 },
    });
  });

  it.each([
    ["the same value is reused", 30, [], "width"],
    ["another value gets the next free id", 40, [], "width2"],
    ["trailing digits are dropped before numbering", 40, ["width2"], "width3"],
  ])("%s", (_, value, extra, expected) => {
    const existing = [
      { id: "width", label: "Width", value, min: 1, max: 100 },
      ...extra.map((id) => ({ id, label: id, value: 1, min: 0, max: 9 })),
    ];
    const { parameters, renames } = mapDimensions(existing, SOURCE.parameters!.slice(0, 1));
    expect(renames.get("width") ?? "width").toBe(expected);
    expect(parameters.some((p) => p.id === expected)).toBe(true);
  });
});

describe("pasting", () => {
  const at = (r: Recipe, path: string) => findFeature(r, path)?.at;

  it("merges colours and dimensions into another design, rewriting the uses", () => {
    const target: Recipe = {
      version: 3,
      title: "Target",
      palette: [{ id: "main", name: "Blue", color: "#0000FF" }],
      parameters: [{ id: "width", label: "Width", value: 12, min: 1, max: 100 }],
      features: [{ id: "box", op: "add", shape: { kind: "box", size: [5, 5, 5] } }],
    };
    const doc = copyDocument(SOURCE, "p1", ["box"], null)!;
    const out = pasteDocument(target, doc, { group: null, offset: [0, 0, 0] });
    const pasted = findFeature(out.recipe, out.select[0]!)!;
    expect(out.select).toEqual(["box2"]);
    expect(out.label).toBe('Paste "Box 2"');
    expect(out.recipe.palette!.map((f) => f.id)).toEqual(["main", "red"]);
    expect(pasted.color).toBe("red");
    expect(pasted.shape!.size).toEqual(["width2", 10, { param: "width2" }]);
    expect(out.recipe.parameters!.map((p) => [p.id, p.value])).toEqual([
      ["width", 12],
      ["width2", 30],
    ]);
  });

  it("maps to the nearest colour when the palette is full, and says so", () => {
    const palette: Filament[] = Array.from({ length: 32 }, (_, i) => ({
      id: `c${i}`,
      name: `C${i}`,
      color: i === 5 ? "#EE1111" : `#00${(i * 7).toString(16).padStart(2, "0")}00`,
    }));
    const target: Recipe = {
      version: 3,
      title: "Full",
      palette,
      features: [{ id: "a", op: "add", shape: { kind: "box", size: [1, 1, 1] } }],
    };
    const doc = copyDocument(SOURCE, "p1", ["box"], null)!;
    const out = pasteDocument(target, doc, { group: null, offset: [0, 0, 0] });
    expect(out.recipe.palette).toHaveLength(32);
    expect(findFeature(out.recipe, out.select[0]!)!.color).toBe("c5");
    expect(out.notes).toContain("The palette is full, so “Red” prints as “C5”.");
  });

  it("offsets two pastes in the same design by 10 and then 20 mm, and puts a cut part back in place", async () => {
    const shell = new FakeShell();
    const workbench = createWorkbench({ client: new CommandClient(shell), storage: null });
    const recipe: Recipe = { ...SOURCE, features: [{ ...SOURCE.features![0]!, at: [1, 2, 0] }] };
    workbench.applyProjectView(testView("p1", { recipe, revision: "r1", revisionNumber: 1 }), false);
    workbench.store.setState({ settings: testSettings() });
    const applied: Recipe[] = [];
    workbench.applyEdit = (intent) => {
      const shown = applied.at(-1) ?? workbench.store.getState().recipe!;
      const r = intent.apply(shown) as { recipe: Recipe; select?: string[] } | Recipe;
      applied.push(
        "recipe" in r && (r as { recipe?: Recipe }).recipe ? (r as { recipe: Recipe }).recipe : (r as Recipe),
      );
      return true;
    };
    const clipboard = createClipboard({ workbench, client: { copyAssets: async () => [] }, system: null });
    workbench.select(["box"]);
    expect(clipboard.copy()).toBe(true);
    await clipboard.paste();
    await clipboard.paste();
    expect(at(applied[0]!, "box2")).toEqual([11, 12, 0]);
    expect(at(applied[1]!, "box3")).toEqual([21, 22, 0]);
    expect(clipboard.copy(true)).toBe(true);
    await clipboard.paste();
    // The cut took the box out, so the pasted one takes its id and its place again.
    expect(at(applied.at(-1)!, "box")).toEqual([1, 2, 0]);
    expect(workbench.store.getState().notice?.text).toBe("Copied “Box”. Paste with Ctrl+V, here or in another model.");
  });

  it("says there is nothing to paste without a copy", async () => {
    const workbench = createWorkbench({ client: new CommandClient(new FakeShell()), storage: null });
    workbench.applyProjectView(testView("p1", { recipe: SOURCE, revision: "r1", revisionNumber: 1 }), false);
    workbench.store.setState({ settings: testSettings() });
    const clipboard = createClipboard({
      workbench,
      client: { copyAssets: async () => [] },
      system: { writeText: async () => {}, readText: async () => '{"format":"other"}' },
    });
    expect(await clipboard.paste()).toBe(false);
    expect(workbench.store.getState().notice?.text).toBe("Nothing to paste yet: select parts and copy them (Ctrl+C).");
  });
});

describe("pasting at the pointer", () => {
  // A view whose client and local coordinates are offset by (100, 50) and whose ray is given.
  const view = (origin: number[], direction: number[]) =>
    placementOnBed({
      local: (x, y) => [x - 100, y - 50],
      ray: () => ({ origin, direction }),
    });
  it.each([
    ["straight down", [12.345, -7, 50], [0, 0, -1], [12.35, -7, 0]],
    ["slanting down", [0, 0, 10], [0.6, 0, -0.8], [7.5, 0, 0]],
    ["level with the bed", [0, 0, 10], [1, 0, 0], null],
    ["looking up from above", [0, 0, 10], [0, 0, 1], null],
  ])("meets the bed %s", (_name, origin, direction, expected) => {
    expect(view(origin, direction)(150, 80)).toEqual(expected);
  });
});

describe("pasting on a workplane", () => {
  const bed = {
    origin: [0, 0, 0] as [number, number, number],
    x: [1, 0, 0] as [number, number, number],
    y: [0, 1, 0] as [number, number, number],
    z: [0, 0, 1] as [number, number, number],
  };
  // The front face of a box 10 mm in front of the origin: y up, z toward the viewer.
  const front = {
    origin: [0, -10, 0] as [number, number, number],
    x: [1, 0, 0] as [number, number, number],
    y: [0, 0, 1] as [number, number, number],
    z: [0, -1, 0] as [number, number, number],
  };
  const box = { min: [0, 0, 0], max: [10, 10, 5] };
  it.each<[string, typeof bed, number[], number, number[]]>([
    ["on the bed, centred and rounded to 1 mm", bed, [12.3, -7.6, 0], 1, [7, -13, 0]],
    ["on the bed, rounded to 0.25 mm", bed, [12.3, -7.6, 0], 0.25, [7.25, -12.5, 0]],
    ["on the bed with no grid, exactly", bed, [12.3, -7.6, 0], 0, [7.3, -12.6, 0]],
    // In the face's frame the box spans x 0–10, y 0–5 and lies 10 to 20 mm behind the face.
    ["on a front face: centred on it and its back put on the face", front, [3, -10, 7], 1, [-2, -20, 5]],
  ])("%s", (_, plane, point, grid, expected) => {
    expect(pointerShift(box, point, plane, grid)).toEqual(expected);
  });

  it("steps along the workplane's x and y", () => {
    const turned = { ...bed, x: [0, 1, 0] as [number, number, number], y: [-1, 0, 0] as [number, number, number] };
    expect(stepShift(10, bed)).toEqual([10, 10, 0]);
    expect(stepShift(20, turned)).toEqual([-20, 20, 0]);
  });

  it("meets the workplane's plane, not the bed's", () => {
    const place = placementOnPlane(
      { local: (x, y) => [x, y], ray: () => ({ origin: [3, -50, 7], direction: [0, 1, 0] }) },
      () => front,
    );
    expect(place(0, 0)).toEqual([3, -10, 7]);
  });
});
