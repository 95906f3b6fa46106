import { readFileSync, writeFileSync } from "node:fs";
import { deflateSync, inflateSync } from "node:zlib";
import { describe, expect, it } from "vitest";
import { checkRecipe } from "../recipe/check";
import { addLibraryItem, DEFAULT_PLACEMENT, LIBRARY } from "../recipe/library";
import { featureMeshes } from "../recipe/mesh";
import type { Filament, Recipe } from "../recipe/types";
import { librarySections, placeTileTip, sizeText, tileHowTo, tileTipLines } from "./items";
import { mapShapeColors, myShapeItem, readMyShapes, shapeFromGroup, type MyShape } from "./my-shapes";
import { renderPicture } from "./picture";

const group = { id: "g", name: "Pegs", op: "add", shape: { kind: "group", features: [] } };
const entry = { id: "x1", name: "Pegs", feature: group, palette: [], size: [1, 2, 3], saved: 1 };
const storage = (text: string | null) => ({ getItem: () => text });

describe("reading My shapes", () => {
  it.each([
    ["a whole entry", [entry], 1],
    ["no text id", [{ ...entry, id: 7 }], 0],
    ["no name", [{ ...entry, name: undefined }], 0],
    ["a feature that is not a group", [{ ...entry, feature: { ...group, shape: { kind: "box" } } }], 0],
    ["a palette that is not a list", [{ ...entry, palette: {} }], 0],
    ["a size that is not a list", [{ ...entry, size: "big" }], 0],
    ["a good entry beside a bad one", [entry, null], 1],
    ["not a list", { entry }, 0],
  ])("%s", (_, value, n) => {
    expect(readMyShapes(storage(JSON.stringify(value)))).toHaveLength(n);
  });
  it("reads damaged text as none", () => {
    expect(readMyShapes(storage("[{"))).toEqual([]);
    expect(readMyShapes(storage(null))).toEqual([]);
  });
});

const peg = (id: string, color?: string) => ({
  id,
  op: "add",
  ...(color ? { color } : {}),
  at: [10, 0, 0],
  shape: { kind: "cylinder", radius: 2, height: 5 },
});

describe("saving and adding My shapes", () => {
  const source: Recipe = {
    version: 3,
    title: "S",
    palette: [
      { id: "main", name: "Main", color: "#D28F61" },
      { id: "red", name: "Red", color: "#FF0000" },
    ],
    parameters: [{ id: "w", label: "W", value: 4, min: 1, max: 9 }],
    features: [
      {
        id: "pegs",
        name: "Pegs 3",
        op: "add",
        hidden: false,
        pattern: { kind: "linear", count: 3, step: ["w * 2", 0, 0] },
        shape: { kind: "group", features: [peg("a", "red"), peg("b")] },
      },
      { id: "lid", op: "add", shape: { kind: "box", size: [5, 5, 5] } },
    ],
  };

  it("wraps a repeated group, turns expressions into values and drops the trailing number", () => {
    const shape = shapeFromGroup(source, "pegs", [], 1000, "id1") as MyShape;
    expect(typeof shape).toBe("object");
    expect(shape.name).toBe("Pegs");
    expect(shape.feature.pattern).toBeUndefined();
    expect(shape.feature.at).toEqual([0, 0, 0]);
    const inner = shape.feature.shape!.features![0]!;
    expect(inner.op).toBe("add");
    expect(inner.id).not.toBe("pegs");
    expect((inner.pattern as { step: unknown[] }).step).toEqual([8, 0, 0]);
    expect(shape.palette.map((f) => f.id)).toEqual(["red"]);
  });

  it.each([
    ["a part that is gone", "nowhere", "That part is no longer in the model."],
    ["a plain part", "lid", "Only groups can be saved as shapes: select parts and group them first (Ctrl+G)."],
  ])("refuses %s", (_, path, text) => {
    expect(shapeFromGroup(source, path, [])).toBe(text);
  });

  it("adds a saved shape twice with unique ids", () => {
    const shape = shapeFromGroup(source, "pegs", [], 1000, "id1") as MyShape;
    const item = myShapeItem(shape);
    let target: Recipe = {
      version: 3,
      title: "T",
      features: [{ id: "base", op: "add", shape: { kind: "box", size: [50, 50, 2] } }],
    };
    for (let i = 0; i < 2; i++) target = addLibraryItem(target, item, null, DEFAULT_PLACEMENT, null).recipe;
    const ids = target.features!.map((f) => f.id);
    expect(new Set(ids).size).toBe(3);
    expect(checkRecipe(target)).toBeNull();
  });

  it("gives a 31-colour design one new colour, and the other parts none", () => {
    const palette: Filament[] = Array.from({ length: 31 }, (_, i) => ({
      id: `c${i}`,
      name: `C${i}`,
      color: "#101010",
    }));
    const colors = ["#FF0000", "#00FF00", "#0000FF"].map((color, i) => ({ id: `n${i}`, name: `N${i}`, color }));
    const shape: MyShape = {
      id: "s",
      name: "Three",
      feature: { id: "g", op: "add", shape: { kind: "group", features: colors.map((c, i) => peg(`p${i}`, c.id)) } },
      palette: colors,
      size: [1, 1, 1],
      saved: 0,
    };
    const out = mapShapeColors(shape, { version: 3, title: "T", palette, features: [] });
    expect(out.palette.map((f) => f.id)).toEqual(["n0"]);
    expect(out.feature.shape!.features!.map((f) => f.color ?? null)).toEqual(["n0", null, null]);
  });
});

describe("tile size texts", () => {
  const item = (id: string) => LIBRARY.find((i) => i.id === id)!;
  it.each([
    ["box", "20 × 20 × 20 mm"],
    ["cylinder-hole", "through the part"],
  ])("%s", (id, text) => {
    expect(sizeText(item(id), item(id).variant)).toContain(text);
  });
});

// ---- the one-box picture against the PNG kept beside this test --------------------------------

const FIXTURE = new URL("./box-picture.png", import.meta.url).pathname;

function crc32(bytes: Uint8Array): number {
  let c = ~0;
  for (const b of bytes) {
    c ^= b;
    for (let k = 0; k < 8; k++) c = (c >>> 1) ^ (0xedb88320 & -(c & 1));
  }
  return ~c >>> 0;
}

function encodePng(width: number, height: number, rgba: Uint8ClampedArray): Buffer {
  const raw = Buffer.alloc((width * 4 + 1) * height);
  for (let y = 0; y < height; y++)
    Buffer.from(rgba.buffer, rgba.byteOffset + y * width * 4, width * 4).copy(raw, y * (width * 4 + 1) + 1);
  const chunk = (type: string, data: Buffer) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(type, 4, "ascii");
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
    return Buffer.concat([head, data, crc]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr.set([8, 6, 0, 0, 0], 8);
  return Buffer.concat([
    Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]),
    chunk("IHDR", ihdr),
    chunk("IDAT", deflateSync(raw)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

/** Decodes an 8-bit RGBA PNG without interlacing, undoing each row's filter. */
function decodePng(png: Buffer): { width: number; height: number; data: Uint8Array } {
  let at = 8;
  let width = 0;
  let height = 0;
  const idat: Buffer[] = [];
  while (at < png.length) {
    const length = png.readUInt32BE(at);
    const type = png.toString("ascii", at + 4, at + 8);
    const data = png.subarray(at + 8, at + 8 + length);
    if (type === "IHDR") [width, height] = [data.readUInt32BE(0), data.readUInt32BE(4)];
    if (type === "IDAT") idat.push(data);
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(idat));
  const stride = width * 4;
  const out = new Uint8Array(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)]!;
    for (let x = 0; x < stride; x++) {
      const v = raw[y * (stride + 1) + 1 + x]!;
      const a = x >= 4 ? out[y * stride + x - 4]! : 0;
      const b = y ? out[(y - 1) * stride + x]! : 0;
      const c = x >= 4 && y ? out[(y - 1) * stride + x - 4]! : 0;
      const p = a + b - c;
      const paeth =
        Math.abs(p - a) <= Math.abs(p - b) && Math.abs(p - a) <= Math.abs(p - c)
          ? a
          : Math.abs(p - b) <= Math.abs(p - c)
            ? b
            : c;
      out[y * stride + x] = (v + [0, a, b, (a + b) >> 1, paeth][filter]!) & 255;
    }
  }
  return { width, height, data: out };
}

describe("the tile renderer", () => {
  const scene = featureMeshes([{ id: "b", op: "add", shape: { kind: "box", size: [20, 20, 20] } }], {}, "main");

  it("draws the one-box picture exactly as the PNG kept in the tree", () => {
    const picture = renderPicture(scene);
    if (process.env.QM_WRITE_PICTURES === "1")
      writeFileSync(FIXTURE, encodePng(picture.width, picture.height, picture.data));
    const kept = decodePng(readFileSync(FIXTURE));
    expect([kept.width, kept.height]).toEqual([96, 84]);
    let differ = 0;
    for (let i = 0; i < kept.data.length; i++) if (kept.data[i] !== picture.data[i]) differ++;
    expect(differ).toBe(0);
  });

  it("covers the middle and leaves the corners clear", () => {
    const { data, width } = renderPicture(scene);
    const alpha = (x: number, y: number) => data[(y * width + x) * 4 + 3]!;
    expect(alpha(48, 42)).toBe(255);
    expect(alpha(0, 0)).toBe(0);
    expect(alpha(95, 83)).toBe(0);
  });
});

const libraryItem = (id: string) => LIBRARY.find((i) => i.id === id)!;

describe("the tile tip's how-to line", () => {
  it.each([
    ["a solid with one part selected", "box", "Lid", true, "Click: add on top of “Lid” · Drag: drop it on a face"],
    ["a solid beside a model", "box", null, true, "Click: add beside the model · Drag: drop it on a face"],
    ["a solid on an empty bed", "box", null, false, "Click: add to the middle of the bed · Drag: drop it on a face"],
    ["a bed item with a part selected", "hinge", "Lid", true, "Click: add beside the model · Drag: drop it on the bed"],
    ["a bed item on an empty bed", "hinge", null, false, "Click: add beside the model · Drag: drop it on the bed"],
    [
      "a hole with one part selected",
      "thread-hole",
      "Lid",
      true,
      "Click: cut into the top of “Lid” · Drag: cut into a face",
    ],
    [
      "a hole with nothing selected",
      "thread-hole",
      null,
      true,
      "Click: cut down through the middle · Drag: cut into a face",
    ],
  ])("%s", (_, id, part, solid, line) => {
    expect(tileHowTo(libraryItem(id), part, solid)).toBe(line);
  });

  it("gives the variant's hint a capital and lets a reason take the how-to line's place", () => {
    const hole = libraryItem("thread-hole");
    const tip = tileTipLines(hole, "M3", {
      selectedPart: null,
      solid: false,
      reason: "Add a solid first: a hole needs material to cut.",
      size: "Ø 3 mm, 8 mm deep",
    });
    expect(tip).toEqual({
      title: hole.name,
      lines: [hole.hint, "Too fine to print well as threads; an insert hole holds better", "Ø 3 mm, 8 mm deep"],
      use: "Add a solid first: a hole needs material to cut.",
      refused: true,
    });
    expect(tileTipLines(hole, "M8", { selectedPart: null, solid: true, reason: null, size: null }).lines).toEqual([
      hole.hint,
    ]);
  });
});

describe("placing the tile tip", () => {
  const view = { width: 1000, height: 600 };
  const tip = { width: 200, height: 100 };
  it.each([
    ["right of the tile when it fits", { left: 100, top: 50, right: 180 }, { left: 190, top: 50, side: "right" }],
    [
      "right when it ends exactly 8 px from the edge",
      { left: 700, top: 50, right: 782 },
      { left: 792, top: 50, side: "right" },
    ],
    [
      "left when it would come closer than 8 px",
      { left: 700, top: 50, right: 783 },
      { left: 490, top: 50, side: "left" },
    ],
    [
      "kept 8 px above the window's bottom",
      { left: 100, top: 560, right: 180 },
      { left: 190, top: 492, side: "right" },
    ],
    ["kept 8 px below the window's top", { left: 100, top: -30, right: 180 }, { left: 190, top: 8, side: "right" }],
  ])("%s", (_, tile, place) => {
    expect(placeTileTip(tile, tip, view)).toEqual(place);
  });
});

describe("the library's extra tiles", () => {
  const extras = (query: string, category = "all") =>
    librarySections(query, category, []).flatMap((s) => s.extras.map((t) => `${s.id}:${t.name}`));
  it.each([
    ["no query shows both", "", "all", ["basic:Sketch…", "text:SVG drawing…"]],
    ["spaces alone count as no query", "   ", "all", ["basic:Sketch…", "text:SVG drawing…"]],
    ["svg", "svg", "all", ["text:SVG drawing…"]],
    ["a word's start", "vec", "all", ["text:SVG drawing…"]],
    ["upper case and accents fold", "LOGÓ", "all", ["text:SVG drawing…"]],
    ["a word both have", "outline", "all", ["basic:Sketch…", "text:SVG drawing…"]],
    ["the start of two of their words", "draw", "all", ["basic:Sketch…", "text:SVG drawing…"]],
    ["every word must match", "logo outline", "all", ["text:SVG drawing…"]],
    ["one word that matches neither", "outline gear", "all", []],
    ["a sketch word", "lathe", "all", ["basic:Sketch…"]],
    ["the basic category's own name", "basic", "all", ["basic:Sketch…"]],
    ["a word inside, not at the start, is no match", "tline", "all", []],
    ["a category keeps only its own", "", "basic", ["basic:Sketch…"]],
    ["a category without extras", "outline", "holes", []],
  ])("%s", (_, query, category, shown) => {
    expect(extras(query, category)).toEqual(shown);
  });
});
