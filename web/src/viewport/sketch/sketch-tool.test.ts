import { describe, expect, it } from "vitest";
import type { Recipe } from "../../recipe/types";
import { box } from "../../testing/features";
import { DEFAULT_FRAME } from "../../model/frame";
import {
  axisLine,
  DEFAULT_MAKE,
  madeFeature,
  makeAxis,
  onBed,
  pickedEdge,
  rimProblem,
  rimRoom,
  withMakeRim,
  withMakeRimSize,
  type MakeAxis,
  type MakeSettings,
} from "./make";
import {
  fieldsOf,
  holeDepth,
  initial,
  makeIntent,
  partName,
  toPlane,
  toWorld,
  typedPoint,
  type Typing,
} from "./sketch-tool";
import type { EditableOutline, P2 } from "./geometry";
import { cardPlace, hintPlace, sketchHint } from "./SketchLayer";
import { cube, model, region } from "../../testing/models";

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

// A 20 × 10 outline whose top is an arc: segments 0, 1 and 3 are straight.
const domed: EditableOutline = {
  points: [
    [0, 0],
    [20, 0],
    [20, 10],
    [0, 10],
  ],
  segs: [{ bulge: 0 }, { bulge: 0 }, { bulge: 0.4 }, { bulge: 0 }],
};
const part = { id: "part9", name: "Part 9" };

describe("the axis a revolve turns about", () => {
  it.each<[string, MakeAxis, { at: P2; dir: P2 }]>([
    ["the left edge: the vertical line through the leftmost point", { kind: "left" }, { at: [0, 0], dir: [0, 1] }],
    ["a picked straight segment: from its start to its end", { kind: "edge", index: 1 }, { at: [20, 0], dir: [0, 1] }],
    ["the closing segment runs back to the first point", { kind: "edge", index: 3 }, { at: [0, 10], dir: [0, -1] }],
    ["an arc is no axis: the left edge", { kind: "edge", index: 2 }, { at: [0, 0], dir: [0, 1] }],
    ["a segment the outline no longer has: the left edge", { kind: "edge", index: 7 }, { at: [0, 0], dir: [0, 1] }],
  ])("%s", (_, axis, want) => expect(makeAxis(domed, axis)).toEqual(want));

  it.each<[string, MakeAxis, [P2, P2]]>([
    [
      "the left edge, 8 mm past the outline's bottom and the arc's top",
      { kind: "left" },
      [
        [0, -8],
        [0, 18],
      ],
    ],
    [
      "the bottom edge, 8 mm past both sides",
      { kind: "edge", index: 0 },
      [
        [-8, 0],
        [28, 0],
      ],
    ],
  ])("draws %s", (_, axis, want) => {
    const [a, b] = axisLine({ ...domed, segs: domed.segs.map(() => ({ bulge: 0 })) }, axis);
    expect([a.map((v) => v + 0), b.map((v) => v + 0)]).toEqual(want);
  });

  // One millimetre is two pixels; the view's y runs down.
  const project = (p: P2): P2 => [100 + p[0] * 2, 100 - p[1] * 2];
  it.each<[string, [number, number], number | null]>([
    ["on the bottom edge", [120, 101], 0],
    ["10 px right of the right edge", [150, 90], 1],
    ["11 px right of the right edge: none", [151, 90], null],
    ["on the arc: none, an arc turns nothing", [120, 81], null],
    ["near two edges: the nearer", [139, 98], 1],
  ])("picks the straight edge %s", (_, at, want) => expect(pickedEdge(domed, project, at)).toBe(want));
});

describe("what the make settings put in the recipe", () => {
  const made = (make: Partial<MakeSettings>, outline: EditableOutline = domed) => {
    const out = madeFeature(outline, DEFAULT_FRAME, { ...DEFAULT_MAKE, ...make }, part);
    if ("problem" in out) throw new Error(out.problem);
    return out;
  };
  const rims = { top: { kind: "fillet", size: 1 }, bottom: { kind: "chamfer", size: 0.5 } } as const;
  it.each<[string, Partial<MakeSettings>, Record<string, unknown>]>([
    [
      "a solid keeps its finished rims",
      { edges: rims },
      { op: "add", shape: { kind: "extrude", height: 10, edges: rims } },
    ],
    ["a solid without rims has no edges", {}, { op: "add", shape: { kind: "extrude", height: 10 } }],
    ["a hole drops the rims", { op: "cut", edges: rims }, { op: "cut", shape: { kind: "extrude", height: 6 } }],
    [
      "a revolve about the left edge rests on the bed, lifted by the width",
      { kind: "revolve" },
      { op: "add", at: [0, 6.991, 20], shape: { kind: "revolve" } },
    ],
    [
      "a revolve about the bottom edge rests on the bed, lifted by the height",
      { kind: "revolve", axis: { kind: "edge", index: 0 } },
      { op: "add", at: [10, 0, 13.982], shape: { kind: "revolve" } },
    ],
    [
      "a revolve left where it was drawn",
      { kind: "revolve", axis: { kind: "edge", index: 0 }, rest: false },
      { op: "add", at: [10, 0, 0], shape: { kind: "revolve" } },
    ],
  ])("%s", (_, make, want) => expect(made(make).feature).toMatchObject(want));

  it("a revolve takes no rims", () =>
    expect((made({ kind: "revolve", edges: rims }).feature.shape as Record<string, unknown>).edges).toBeUndefined());

  it.each<[string, Partial<MakeSettings>, number]>([
    ["an extrusion reaches nothing below", {}, 0],
    ["about the left edge, the width", { kind: "revolve" }, 20],
    [
      "about the bottom edge, the height with the arc drawn out",
      { kind: "revolve", axis: { kind: "edge", index: 0 } },
      13.982,
    ],
    ["whether it rests or not", { kind: "revolve", rest: false }, 20],
  ])("how far it would reach below the bed: %s", (_, make, below) => expect(made(make).below).toBe(below));

  it("the recipe check takes a solid with rims, and refuses rims taller than the part", () => {
    const ok = makeIntent(made({ edges: rims }).feature, "Part 9", () => null);
    expect(() => ok.apply(recipe)).not.toThrow();
    const tall = made({ height: 1, edges: rims });
    expect(() => makeIntent(tall.feature, "Part 9", () => null).apply(recipe)).toThrow(/at most the height/);
  });
});

describe("the rims of a solid on the make card", () => {
  const make = (height: number, edges: MakeSettings["edges"] = {}): MakeSettings => ({
    ...DEFAULT_MAKE,
    height,
    edges,
  });
  it.each<[string, MakeSettings, "top" | "bottom", "sharp" | "fillet" | "chamfer", MakeSettings["edges"]]>([
    ["a top fillet starts at 1 mm", make(10), "top", "fillet", { top: { kind: "fillet", size: 1 } }],
    ["a bottom chamfer starts at 0.5 mm", make(10), "bottom", "chamfer", { bottom: { kind: "chamfer", size: 0.5 } }],
    [
      "a rim made a chamfer keeps its size",
      make(10, { top: { kind: "fillet", size: 2.5 } }),
      "top",
      "chamfer",
      { top: { kind: "chamfer", size: 2.5 } },
    ],
    [
      "on a low part the rim takes what the other leaves",
      make(1.2, { top: { kind: "fillet", size: 1 } }),
      "bottom",
      "chamfer",
      { top: { kind: "fillet", size: 1 }, bottom: { kind: "chamfer", size: 0.2 } },
    ],
    ["a sharp rim is left out", make(10, { top: { kind: "fillet", size: 1 } }), "top", "sharp", {}],
  ])("%s", (_, m, t, kind, want) => expect(withMakeRim(m, t, kind)).toEqual(want));

  it.each<[string, MakeSettings, "top" | "bottom", number]>([
    ["room for a full top rim", make(10), "top", 1],
    ["no room when the other rim takes the whole height", make(1, { top: { kind: "fillet", size: 1 } }), "bottom", 0],
  ])("%s", (_, m, t, room) => expect(rimRoom(m, t)).toBe(room));

  it.each<[string, number, string | null]>([
    ["a size that fits beside the other rim", 9, null],
    ["a size that does not", 9.6, "The top and bottom rims together can be at most the height, 10.00 mm."],
  ])("a top rim of %s", (_, size, problem) =>
    expect(rimProblem(make(10, { bottom: { kind: "chamfer", size: 0.5 } }), "top", size)).toBe(problem),
  );

  it("resizes a set rim and leaves the other alone", () =>
    expect(
      withMakeRimSize(make(10, { top: { kind: "fillet", size: 1 }, bottom: { kind: "chamfer", size: 0.5 } }), "top", 3),
    ).toEqual({ top: { kind: "fillet", size: 3 }, bottom: { kind: "chamfer", size: 0.5 } }));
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
      "picking an axis on the make card",
      { phase: "make", make: { ...DEFAULT_MAKE, kind: "revolve", picking: true } },
      "Click a straight edge of the outline to turn the outline about it.",
    ],
    ["the make card otherwise", { phase: "make", make: { ...DEFAULT_MAKE, kind: "revolve" } }, ""],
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

describe("the hint line beside the card", () => {
  // An 800 × 600 view whose hint line (centred, 22 px high) ends 44 px above its bottom.
  const hint = { left: 200, right: 600, top: 534, bottom: 556 };
  const card = (left: number, top: number, width = 260, height = 300) => ({
    left,
    top,
    right: left + width,
    bottom: top + height,
  });
  it.each<[string, ReturnType<typeof card>, ReturnType<typeof hintPlace>]>([
    ["a card above the line leaves it", card(300, 100), null],
    ["a card beside the line leaves it", card(620, 300), null],
    [
      "a card down to the view's bottom margin on the right: the hint on its left",
      card(480, 252),
      { left: 12, right: 328 },
    ],
    ["a card on the left: the hint on its right", card(60, 252), { left: 328, right: 12 }],
    [
      "a wide card with no room on either side: the hint above it",
      card(150, 352, 500, 200),
      { left: 12, right: 12, bottom: 256 },
    ],
  ])("%s", (_, box, want) => expect(hintPlace(box, hint, 800, 600)).toEqual(want));
});
