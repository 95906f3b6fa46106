import { describe, expect, it } from "vitest";
import type { Recipe } from "../recipe/types";
import { box } from "../testing/features";
import { DEFAULT_FRAME } from "../viewport/tools-state";
import {
  DEFAULT_MAKE,
  fieldsOf,
  holeDepth,
  initial,
  madeFeature,
  makeIntent,
  onBed,
  partName,
  toPlane,
  toWorld,
  typedPoint,
  type Typing,
} from "./sketch-tool";
import { cardPlace, sketchHint } from "./SketchLayer";
import { cube, model, region } from "../testing/models";

const typing = (values: (number | null)[], text: string, field = 0, aim: [number, number] = [5, 1]): Typing => ({
  field,
  text,
  values,
  aim,
});

describe("typed values in the sketch", () => {
  it.each<[string, Parameters<typeof fieldsOf>[0], string[]]>([
    [
      "a line with a point: length, then angle",
      { tool: "line", corner: null, points: [[0, 0]], arcEnd: null },
      ["Length", "Angle"],
    ],
    ["a line without points: none", { tool: "line", corner: null, points: [], arcEnd: null }, []],
    [
      "an arc waiting for its through-point: none",
      { tool: "arc", corner: null, points: [[0, 0]], arcEnd: { at: [1, 1], closes: false } },
      [],
    ],
    [
      "a rectangle with its corner",
      { tool: "rectangle", corner: [0, 0], points: [], arcEnd: null },
      ["Width", "Height"],
    ],
    ["a circle with its centre", { tool: "circle", corner: [0, 0], points: [], arcEnd: null }, ["Radius"]],
  ])("%s", (_, s, fields) => expect(fieldsOf(s)).toEqual(fields));

  it.each<[string, Parameters<typeof typedPoint>[0], Typing, [number, number] | null]>([
    ["20, Tab, 90 goes 20 mm up", { tool: "line", corner: null, points: [[3, 4]] }, typing([20], "90", 1), [3, 24]],
    [
      "a length alone runs towards the aim",
      { tool: "line", corner: null, points: [[0, 0]] },
      typing([null, null], "10", 0, [0, -5]),
      [0, -10],
    ],
    [
      "a sum is read as its value",
      { tool: "line", corner: null, points: [[0, 0]] },
      typing([null, null], "10+5", 0, [1, 0]),
      [15, 0],
    ],
    [
      "no length above 0 places nothing",
      { tool: "line", corner: null, points: [[0, 0]] },
      typing([null, null], "-3"),
      null,
    ],
    [
      "a rectangle on the aim's side",
      { tool: "rectangle", corner: [0, 0], points: [] },
      typing([null, null], "30", 0, [-1, -2]),
      [-30, -2],
    ],
    [
      "a rectangle's height typed too",
      { tool: "rectangle", corner: [0, 0], points: [] },
      typing([30, null], "20", 1, [1, 1]),
      [30, 20],
    ],
    ["a circle's radius", { tool: "circle", corner: [1, 1], points: [] }, typing([null], "4"), [5, 1]],
  ])("%s", (_, s, t, p) => expect(typedPoint(s, t)).toEqual(p));
});

describe("the sketch plane", () => {
  const plane = {
    origin: [0, 0, 20] as [number, number, number],
    x: [0, 1, 0] as [number, number, number],
    y: [0, 0, 1] as [number, number, number],
    z: [1, 0, 0] as [number, number, number],
  };
  it("maps plane points to the world and back", () => {
    expect(toWorld(plane, [2, 3])).toEqual([0, 2, 23]);
    expect(toPlane(plane, [7, 2, 23])).toEqual([2, 3]);
  });
  it.each([
    [DEFAULT_FRAME, true],
    [plane, false],
  ])("knows the bed", (p, bed) => expect(onBed(p)).toBe(bed));
});

const recipe: Recipe = { version: 3, title: "T", features: [box("box", { name: "Part 2" }), box("lid")] };

describe("making the part", () => {
  it("names it Part {n} past the names taken", () => expect(partName(recipe)).toBe("Part 3"));

  const square = {
    points: [
      [0, 0],
      [20, 0],
      [20, 20],
      [0, 20],
    ] as [number, number][],
    segs: [{ bulge: 0 }, { bulge: 0 }, { bulge: 0 }, { bulge: 0 }],
  };

  it("extrudes a solid up from the bed and a hole from 1 mm below it", () => {
    const solid = madeFeature(square, DEFAULT_FRAME, DEFAULT_MAKE, { id: "part1", name: "Part 3" });
    expect("feature" in solid && solid.feature).toMatchObject({
      op: "add",
      at: [10, 10, 5],
      shape: { kind: "extrude", height: 10 },
    });
    const hole = madeFeature(
      square,
      DEFAULT_FRAME,
      { ...DEFAULT_MAKE, op: "cut", depth: 6 },
      { id: "part1", name: "Part 3" },
    );
    expect("feature" in hole && hole.feature).toMatchObject({ op: "cut", at: [10, 10, 2.5], shape: { height: 7 } });
  });

  it("refuses an outline without area", () => {
    const flat = {
      points: [
        [0, 0],
        [1, 0],
        [2, 0],
      ] as [number, number][],
      segs: [{ bulge: 0 }, { bulge: 0 }, { bulge: 0 }],
    };
    expect(madeFeature(flat, DEFAULT_FRAME, DEFAULT_MAKE, { id: "p", name: "P" })).toHaveProperty("problem");
  });

  it("appends the part under a fresh id and name when they were taken meanwhile, and selects it", () => {
    const made = madeFeature(square, DEFAULT_FRAME, DEFAULT_MAKE, { id: "lid", name: "Part 2" });
    if (!("feature" in made)) throw new Error("no feature");
    const intent = makeIntent(made.feature, "Part 2", () => null);
    expect(intent.label).toBe('Sketch "Part 2"');
    const out = intent.apply(recipe) as { recipe: Recipe; select: string[] };
    const added = out.recipe.features!.at(-1)!;
    expect([added.id, added.name, out.select]).toEqual(["part1", "Part 3", ["part1"]]);
  });
});

describe("the sketch's hint line", () => {
  const base = { ...initial("line", DEFAULT_MAKE), phase: "draw" as const, plane: DEFAULT_FRAME };
  it.each<[string, Partial<Parameters<typeof sketchHint>[0]>, string]>([
    ["starting on the bed", {}, "Click to start an outline on the bed · Alt: no snapping"],
    ["the second point", { points: [[0, 0]] }, "Click the next point, or type a length (Tab: an angle)."],
    [
      "three points",
      {
        points: [
          [0, 0],
          [1, 0],
          [1, 1],
        ],
      },
      "Click the first point or press Enter to close the outline · Backspace takes back a point.",
    ],
    ["a rectangle's first corner", { tool: "rectangle" }, "Click a corner of the rectangle on the bed."],
    ["a circle's point", { tool: "circle", corner: [0, 0] }, "Click a point on the circle, or type the radius."],
    [
      "typing",
      { typing: typing([null], "2") },
      "Type a value · Tab: the next one · Enter: place it · Esc: stop typing",
    ],
  ])("%s", (_, change, text) =>
    expect(sketchHint({ ...base, ...change } as Parameters<typeof sketchHint>[0])).toBe(text),
  );
});

describe("the default hole depth", () => {
  // A 10 mm cube over x, y in [0, 10] on the bed, and a 4 mm slab over z in [6, 10] beside it.
  const m = model([
    region(cube(10)),
    region({
      positions: [20, 0, 6, 30, 0, 6, 20, 10, 6, 30, 10, 6, 20, 0, 10, 30, 0, 10, 20, 10, 10, 30, 10, 10],
      indices: cube().indices,
    }),
  ]);
  const square = (x: number, y: number) => ({
    points: [
      [x - 1, y - 1],
      [x + 1, y - 1],
      [x + 1, y + 1],
      [x - 1, y + 1],
    ] as [number, number][],
    segs: [{ bulge: 0 }, { bulge: 0 }, { bulge: 0 }, { bulge: 0 }],
  });
  const top = {
    origin: [0, 0, 10] as [number, number, number],
    x: [1, 0, 0] as [number, number, number],
    y: [0, 1, 0] as [number, number, number],
    z: [0, 0, 1] as [number, number, number],
  };
  it.each<[string, typeof DEFAULT_FRAME, [number, number], number | null]>([
    ["under a part on the bed: its thickness above the outline plus 1 mm", DEFAULT_FRAME, [5, 5], 11],
    ["on the bed with nothing above", DEFAULT_FRAME, [50, 50], null],
    ["on a workplane on top: down into the material below", top, [25, 5], 5],
  ])("%s", (_, plane, at, depth) => expect(holeDepth(m, plane, square(...at))).toBe(depth));
});

describe("the card beside the outline", () => {
  // A 260 × 300 card in an 800 × 600 view.
  it.each<[string, { left: number; right: number; top: number; bottom: number }, { left: number; top: number }]>([
    ["to the right", { left: 100, right: 200, top: 100, bottom: 200 }, { left: 218, top: 100 }],
    [
      "to the right, kept 48 px off the view's top",
      { left: 100, right: 200, top: 10, bottom: 50 },
      { left: 218, top: 48 },
    ],
    [
      "to the right, kept 48 px off the view's bottom",
      { left: 100, right: 200, top: 500, bottom: 560 },
      { left: 218, top: 252 },
    ],
    ["to the left when the right is full", { left: 400, right: 600, top: 100, bottom: 200 }, { left: 122, top: 100 }],
    ["below when neither side fits", { left: 200, right: 600, top: 60, bottom: 200 }, { left: 200, top: 218 }],
    ["above when below is full", { left: 200, right: 600, top: 400, bottom: 500 }, { left: 200, top: 82 }],
    ["at the right edge when nothing fits", { left: 20, right: 780, top: 60, bottom: 560 }, { left: 530, top: 48 }],
  ])("%s", (_, anchor, want) => expect(cardPlace(anchor, 260, 300, 800, 600)).toEqual(want));
});
