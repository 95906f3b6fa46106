import { describe, expect, it } from "vitest";
import { checkRecipe, featureInstances, multiply, normalizedShape, rotation, threadPitch, type Matrix } from "./check";
import type { Feature, Recipe } from "./types";
import { group } from "../testing/features";

const box = (id: string, extra: Partial<Feature> = {}): Feature => ({
  id,
  op: "add",
  shape: { kind: "box", size: [20, 10, 5] },
  ...extra,
});

const base = (features: Feature[], extra: Partial<Recipe> = {}): Recipe => ({
  version: 3,
  title: "Test",
  parameters: [{ id: "w", label: "Width", value: 10, min: 1, max: 100 }],
  features,
  ...extra,
});

type Row = { name: string; recipe: Recipe; answer: string | null };
const row = (name: string, recipe: Recipe, answer: string | null): Row => ({ name, recipe, answer });

describe("checkRecipe structure", () => {
  it.each<Row>([
    row("a plain box passes", base([box("a")]), null),
    row("no version passes", { title: "T", features: [box("a")] }, null),
    row("version 4", base([box("a")], { version: 4 }), "Unsupported recipe version."),
    row("blank title", base([box("a")], { title: "   " }), "The title needs 1 to 90 characters."),
    row("title of 90 code points with accents", base([box("a")], { title: "é".repeat(90) }), null),
    row("title of 91", base([box("a")], { title: "x".repeat(91) }), "The title needs 1 to 90 characters."),
    row("title trimmed to 90", base([box("a")], { title: ` ${"x".repeat(90)} ` }), null),
    row("empty palette", base([box("a")], { palette: [] }), "The palette needs 1 to 32 colors (or leave it out)."),
    row(
      "palette id invalid",
      base([box("a")], { palette: [{ id: "1a", name: "A", color: "#000000" }] }),
      "`1a` is not a valid ID",
    ),
    row(
      "palette twice",
      base([box("a")], {
        palette: [
          { id: "a", name: "A", color: "#000000" },
          { id: "a", name: "B", color: "#000000" },
        ],
      }),
      "Color `a` is defined twice.",
    ),
    row(
      "palette colour lower case passes",
      base([box("a", { color: "p" })], { palette: [{ id: "p", name: "P", color: "#abcdef" }] }),
      null,
    ),
    row(
      "palette colour not hex",
      base([box("a")], { palette: [{ id: "p", name: "P", color: "red" }] }),
      "Color `p` must be #RRGGBB, not `red`.",
    ),
    row(
      "palette material blank",
      base([box("a")], { palette: [{ id: "p", name: "P", color: "#000000", material: " " }] }),
      "Color `p` needs a material of 1 to 20 characters.",
    ),
    row(
      "palette unknown key",
      base([box("a")], { palette: [{ id: "p", name: "P", color: "#000000", shine: 1 } as never] }),
      "Color `p` has an unknown field `shine`.",
    ),
    row(
      "dimension out of range",
      base([box("a")], { parameters: [{ id: "w", label: "W", value: 0, min: 1, max: 2 }] }),
      "Dimension `w` must satisfy min < max and min <= value <= max.",
    ),
    row(
      "dimension above 10000",
      base([box("a")], { parameters: [{ id: "w", label: "W", value: 1, min: 0, max: 10001 }] }),
      "Dimension `w` must satisfy min < max and min <= value <= max.",
    ),
    row(
      "dimension step zero",
      base([box("a")], { parameters: [{ id: "w", label: "W", value: 1, min: 0, max: 2, step: 0 }] }),
      "Dimension `w` has an invalid step.",
    ),
    row(
      "dimension twice",
      base([box("a")], {
        parameters: [
          { id: "w", label: "W", value: 1, min: 0, max: 2 },
          { id: "w", label: "W", value: 1, min: 0, max: 2 },
        ],
      }),
      "Dimension `w` is defined twice.",
    ),
    row(
      "61 dimensions",
      base([box("a")], {
        parameters: Array.from({ length: 61 }, (_, i) => ({ id: `d${i}`, label: "D", value: 1, min: 0, max: 2 })),
      }),
      "Use at most 60 dimensions.",
    ),
    row("feature twice", base([box("a"), box("a")]), "Feature `a` is defined twice."),
    row("same id in two lists passes", base([box("a"), group("g", [box("a")])]), null),
    row("unknown feature key", base([box("a", { size: 1 } as never)]), "`a`: unknown field `size`"),
    row("unknown op", base([box("a", { op: "glue" })]), "`a`: unknown op glue"),
    row(
      "blend with a shape",
      base([box("a"), box("b", { op: "blend" })]),
      "`b`: add, cut, intersect and paint features need a shape; blend steps take voxel and no shape.",
    ),
    row(
      "add with voxel",
      base([box("a", { voxel: 1 })]),
      "`a`: add, cut, intersect and paint features need a shape; blend steps take voxel and no shape.",
    ),
    row(
      "cut with colour",
      base([box("a"), box("b", { op: "cut", color: "main" })]),
      "`b`: cut and intersect features take no `color`.",
    ),
    row(
      "paint without colour",
      base([box("a"), box("b", { op: "paint" })]),
      "`b`: a paint feature needs a `color` from the palette.",
    ),
    row(
      "object in a group",
      base([group("g", [box("a", { object: true })])]),
      "In group `g`: `a`: only top-level add features can be separate objects.",
    ),
    row(
      "colour outside palette",
      base([box("a", { color: "red" })]),
      "Feature `a` uses color `red`, which isn't in the palette.",
    ),
    row("mirror z", base([box("a", { mirror: ["z"] })]), '`a`: mirror takes "x" and "y".'),
    row("unknown kind", base([{ id: "a", op: "add", shape: { kind: "blob" } }]), "`a`: unknown shape kind `blob`"),
    row(
      "field outside kind",
      base([{ id: "a", op: "add", shape: { kind: "sphere", radius: 1, height: 2 } }]),
      "`a`: a sphere has no field `height`",
    ),
    row(
      "missing field",
      base([{ id: "a", op: "add", shape: { kind: "cylinder", radius: 1 } }]),
      "`a`: a cylinder needs `height`",
    ),
    row("empty group", base([group("g", [])]), "Group `g` has no features."),
    row(
      "all hidden group",
      base([group("g", [box("a", { hidden: true })])]),
      "Group `g` has no visible features; hide the group instead.",
    ),
    row("two deep passes", base([group("a", [group("b", [box("x")])])]), null),
    row(
      "three deep",
      base([group("a", [group("b", [group("c", [box("x")])])])]),
      "In group `a`: In group `b`: In group `c`: Groups can nest at most 2 deep.",
    ),
    row("hidden cut first is skipped", base([box("h", { op: "cut", hidden: true }), box("a")]), null),
    row("visible cut first", base([box("h", { op: "cut" }), box("a")]), "The first feature must add material."),
    row("separate object first is skipped", base([box("o", { object: true }), box("a")]), null),
    row(
      "first in group",
      base([box("a"), group("g", [box("c", { op: "cut" }), box("b")])]),
      "In group `g`: The first feature must add material.",
    ),
    row(
      "301 features",
      base(Array.from({ length: 301 }, (_, i) => box(`a${i}`))),
      "Use at most 300 features in total, counting those inside groups.",
    ),
    row(
      "300 counting the group's parts",
      base([...Array.from({ length: 298 }, (_, i) => box(`a${i}`)), group("g", [box("x"), box("y")])]),
      "In group `g`: Use at most 300 features in total, counting those inside groups.",
    ),
  ])("$name", ({ recipe, answer }) => {
    expect(checkRecipe(recipe)).toBe(answer);
  });
});

const shaped = (shape: Record<string, unknown>, extra: Partial<Feature> = {}) =>
  base([{ id: "a", op: "add", shape: shape as Feature["shape"], ...extra }]);

describe("checkRecipe values", () => {
  it.each<Row>([
    row("expression with a dimension", shaped({ kind: "box", size: ["w", "w/2", 5] }), null),
    row("unknown dimension", shaped({ kind: "box", size: ["q", 1, 1] }), "Feature `a`: size: unknown dimension `q`"),
    row("param ref", shaped({ kind: "sphere", radius: { param: "w", scale: 2, offset: 1 } }), null),
    row(
      "param ref missing",
      shaped({ kind: "sphere", radius: { param: "z" } }),
      "Feature `a`: radius: unknown dimension `z`",
    ),
    row(
      "not a number",
      shaped({ kind: "sphere", radius: true }),
      "Feature `a`: radius must be a number or an expression",
    ),
    row(
      "too large",
      shaped({ kind: "sphere", radius: "w*2000" }),
      "Feature `a`: radius evaluates to 20000, outside ±10000 mm",
    ),
    row("vector length", shaped({ kind: "box", size: [1, 2] }), "Feature `a`: size must be 3 numbers"),
    row(
      "box fillet at half width",
      shaped({ kind: "box", size: [20, 10, 5], edges: { top: { kind: "fillet", size: 5 } } }),
      "Feature `a`: edge size must be less than 5 mm, half the shape's narrowest width",
    ),
    row(
      "box edges over height",
      shaped({
        kind: "box",
        size: [20, 10, 5],
        edges: { top: { kind: "fillet", size: 3 }, bottom: { kind: "chamfer", size: 3 } },
      }),
      "Feature `a`: the top and bottom edges together must be at most the height (5 mm)",
    ),
    row(
      "negative cylinder height without edges",
      shaped({ kind: "cylinder", radius: 5, height: -1 }),
      "Feature `a`: the top and bottom edges together must be at most the height (-1 mm)",
    ),
    row("zero box height without edges", shaped({ kind: "box", size: [20, 10, 0] }), null),
    row(
      "box bevel and corners",
      shaped({ kind: "box", size: [20, 10, 5], bevel: 1, corners: 1 }),
      "Feature `a`: a box takes either bevel or edges and corners",
    ),
    row(
      "edge kind",
      shaped({ kind: "cylinder", radius: 5, height: 5, edges: { top: { kind: "round", size: 1 } } }),
      "Feature `a`: an edge is a fillet or a chamfer",
    ),
    row(
      "edges key",
      shaped({ kind: "cylinder", radius: 5, height: 5, edges: { side: {} } }),
      "Feature `a`: edges has no field `side`",
    ),
    row(
      "edges list",
      shaped({ kind: "cylinder", radius: 5, height: 5, edges: [] }),
      'Feature `a`: edges must be {"top":…, "bottom":…}',
    ),
    row(
      "edge size zero",
      shaped({ kind: "cylinder", radius: 5, height: 5, edges: { top: { kind: "fillet", size: 0 } } }),
      "Feature `a`: edge size must be positive",
    ),
    row(
      "corners negative",
      shaped({
        kind: "extrude",
        outline: [
          [0, 0],
          [1, 0],
          [0, 1],
        ],
        height: 2,
        corners: -1,
      }),
      "Feature `a`: corners must be 0 or more",
    ),
    row(
      "polygon corners over its width",
      shaped({ kind: "polygon", sides: 4, radius: 10, height: 2, corners: 7.1 }),
      "Feature `a`: corners must be less than 7.07 mm, half the shape's narrowest width",
    ),
    row(
      "outline repeating its first point",
      shaped({
        kind: "extrude",
        outline: [
          [0, 0],
          [1, 0],
          [0, 1],
          [0, 0],
        ],
        height: 2,
      }),
      null,
    ),
    row(
      "outline of two points",
      shaped({
        kind: "extrude",
        outline: [
          [0, 0],
          [1, 0],
        ],
        height: 2,
      }),
      "Feature `a`: outline needs 3 to 256 points after expanding arcs (has 2)",
    ),
    row(
      "outline entry",
      shaped({ kind: "extrude", outline: [[0, 0], [1, 0], "x"], height: 2 }),
      "Feature `a`: outline points must be [x, y] or arcs",
    ),
    row(
      "outline not a list",
      shaped({ kind: "extrude", outline: 5, height: 2 }),
      "Feature `a`: outline must be a list of points",
    ),
    row(
      "arc expands",
      shaped({
        kind: "extrude",
        outline: [[0, 0], { arc: { center: [0, 0], radius: 5, from: 0, to: 90 } }],
        height: 2,
      }),
      null,
    ),
    row(
      "arc without a sweep",
      shaped({ kind: "extrude", outline: [[0, 0], { arc: { center: [0, 0], radius: 5, from: 0, to: 0 } }], height: 2 }),
      "Feature `a`: an arc needs a positive radius and a sweep of up to 360°",
    ),
    row(
      "arc segments",
      shaped({
        kind: "extrude",
        outline: [[0, 0], { arc: { center: [0, 0], radius: 5, from: 0, to: 90, segments: 200 } }],
        height: 2,
      }),
      "Feature `a`: arc segments must be between 1 and 128",
    ),
    row(
      "loft one ring",
      shaped({
        kind: "loft",
        rings: [
          {
            z: 0,
            outline: [
              [0, 0],
              [1, 0],
              [0, 1],
            ],
          },
        ],
      }),
      "Feature `a`: a loft needs 2 to 48 rings",
    ),
    row(
      "loft subdivision",
      shaped({
        kind: "loft",
        rings: [
          {
            z: 0,
            outline: [
              [0, 0],
              [1, 0],
              [0, 1],
            ],
          },
          {
            z: 1,
            outline: [
              [0, 0],
              [1, 0],
              [0, 1],
            ],
          },
        ],
        subdivision: 3,
      }),
      "Feature `a`: subdivision must be 0, 1 or 2",
    ),
    row(
      "sweep one section",
      shaped({ kind: "sweep", sections: [{ center: [0, 0, 0], radius: 1 }] }),
      "Feature `a`: a sweep needs 2 to 64 sections",
    ),
    row(
      "segments low",
      shaped({ kind: "cylinder", radius: 5, height: 5, segments: 7 }),
      "Feature `a`: segments must be between 8 and 256",
    ),
    row("segments rounded in", shaped({ kind: "cylinder", radius: 5, height: 5, segments: 7.6 }), null),
    row(
      "polygon sides",
      shaped({ kind: "polygon", sides: 2, radius: 5, height: 5 }),
      "Feature `a`: sides must be between 3 and 64",
    ),
    row(
      "pyramid both",
      shaped({ kind: "pyramid", height: 5, base: [1, 1], sides: 4 }),
      "Feature `a`: a pyramid needs `base` [x, y], or `sides` and `radius`",
    ),
    row(
      "pyramid sides only",
      shaped({ kind: "pyramid", height: 5, sides: 4 }),
      "Feature `a`: a pyramid needs `base` [x, y], or `sides` and `radius`",
    ),
    row("pyramid sides and radius", shaped({ kind: "pyramid", height: 5, sides: 4, radius: 3 }), null),
    row(
      "gear pressure",
      shaped({ kind: "gear", teeth: 20, module: 1, thickness: 5, pressure: 10 }),
      "Feature `a`: pressure must be between 14.5 and 30 degrees",
    ),
    row(
      "gear teeth",
      shaped({ kind: "gear", teeth: 5, module: 1, thickness: 5 }),
      "Feature `a`: teeth must be between 6 and 200",
    ),
    row(
      "gear helix",
      shaped({ kind: "gear", teeth: 20, module: 1, thickness: 5, helix: -46 }),
      "Feature `a`: helix must be between -45 and 45 degrees",
    ),
    row(
      "thread internal",
      shaped({ kind: "thread", diameter: 6, length: 10, internal: "yes" }),
      "Feature `a`: internal must be true or false",
    ),
    row(
      "thread profile",
      shaped({ kind: "thread", diameter: 6, length: 10, profile: "acme" }),
      "Feature `a`: profile must be iso or trapezoid",
    ),
    row(
      "thread clearance",
      shaped({ kind: "thread", diameter: 6, length: 10, clearance: 2 }),
      "Feature `a`: clearance must be between 0 and 1 mm",
    ),
    row(
      "thread starts",
      shaped({ kind: "thread", diameter: 6, length: 10, starts: 9 }),
      "Feature `a`: starts must be between 1 and 8",
    ),
    row(
      "spring ends",
      shaped({ kind: "spring", radius: 5, wire: 1, pitch: 3, turns: 5, ends: "flat" }),
      "Feature `a`: ends must be ground or open",
    ),
    row(
      "spring turns not rounded",
      shaped({ kind: "spring", radius: 5, wire: 1, pitch: 3, turns: 100.4 }),
      "Feature `a`: turns must be between 1 and 100",
    ),
    row(
      "text blank",
      shaped({ kind: "text", text: "  ", size: 5, depth: 1 }),
      "Feature `a`: text needs 1 to 60 printable characters on one line",
    ),
    row(
      "text two lines",
      shaped({ kind: "text", text: "a\nb", size: 5, depth: 1 }),
      "Feature `a`: text needs 1 to 60 printable characters on one line",
    ),
    row(
      "text font",
      shaped({ kind: "text", text: "a", size: 5, depth: 1, font: "comic" }),
      "Feature `a`: unknown font comic: use sans, serif, mono, rounded, stencil or script",
    ),
    row(
      "text align",
      shaped({ kind: "text", text: "a", size: 5, depth: 1, align: "top" }),
      "Feature `a`: unknown text alignment top",
    ),
    row(
      "mesh paint",
      shaped({ kind: "mesh", asset: "x", paint: ["main", "red"] }),
      "Feature `a`: color `red` isn't in the palette",
    ),
    row(
      "scale zero",
      shaped({ kind: "sphere", radius: 1 }, { scale: 0 }),
      "Feature `a`: scale must be between 0.001 and 1000 on every axis (negative flips along that axis)",
    ),
    row("scale negative flips", shaped({ kind: "sphere", radius: 1 }, { scale: [-1, 1, 1] }), null),
    row(
      "unknown pattern",
      shaped({ kind: "sphere", radius: 1 }, { pattern: { kind: "spiral" } }),
      "Feature `a`: unknown pattern spiral",
    ),
    row(
      "pattern field",
      shaped({ kind: "sphere", radius: 1 }, { pattern: { kind: "linear", count: 2, step: [1, 0, 0], axes: "xz" } }),
      "Feature `a`: unknown pattern field `axes`",
    ),
    row(
      "pattern count",
      shaped({ kind: "sphere", radius: 1 }, { pattern: { kind: "polar", count: 101 } }),
      "Feature `a`: pattern count must be between 1 and 100",
    ),
    row(
      "grid count",
      shaped({ kind: "sphere", radius: 1 }, { pattern: { kind: "grid", count: [2, 51], step: [1, 1] } }),
      "Feature `a`: grid count must be between 1 and 50",
    ),
    row(
      "blend voxel",
      base([box("a"), { id: "b", op: "blend", voxel: 6 }]),
      "Feature `b`: blend needs voxel 0.1-5 mm and smooth 0-30",
    ),
    row("blend passes", base([box("a"), { id: "b", op: "blend", voxel: 1, smooth: 30.4 }]), null),
    row(
      "hidden features are checked too",
      base([box("a"), box("b", { hidden: true, at: ["nope", 0, 0] })]),
      "Feature `b`: at: unknown dimension `nope`",
    ),
    row(
      "a part inside groups",
      base([group("g", [group("h", [box("x", { rotate: [1, 2] })])])]),
      "Feature `g` › `h` › `x`: rotate must be 3 numbers",
    ),
    row("expression failure", shaped({ kind: "sphere", radius: "1/0" }), "Feature `a`: radius: division by zero"),
  ])("$name", ({ recipe, answer }) => {
    expect(checkRecipe(recipe)).toBe(answer);
  });
});

const point = (m: Matrix, p: number[]) =>
  [0, 1, 2].map((r) => m[r * 4]! * p[0]! + m[r * 4 + 1]! * p[1]! + m[r * 4 + 2]! * p[2]! + m[r * 4 + 3]!);

describe("featureInstances", () => {
  it("places polar copies evenly over a full turn and end to end over part of one", () => {
    const angleOf = (m: Matrix) => Math.round((Math.atan2(m[4]!, m[0]!) * 180) / Math.PI);
    const half = featureInstances(box("a", { pattern: { kind: "polar", count: 4, angle: 180 } }), {});
    expect(half.map(angleOf)).toEqual([0, 60, 120, 180]);
    const full = featureInstances(box("a", { pattern: { kind: "polar", count: 4 } }), {});
    expect(full.map(angleOf)).toEqual([0, 90, 180, -90]);
  });

  it("turns polar copies about the centre", () => {
    const copies = featureInstances(
      box("a", { at: [10, 0, 0], pattern: { kind: "polar", count: 2, center: [5, 0] } }),
      {},
    );
    expect(point(copies[1]!, [0, 0, 0]).map((v) => Math.round(v * 1e9) / 1e9)).toEqual([0, 0, 0]);
  });

  it("mirrors in x then y after the copies", () => {
    const m = featureInstances(box("a", { at: [1, 2, 3], mirror: ["x", "y"] }), {});
    expect(m.map((x) => point(x, [0, 0, 0]))).toEqual([
      [1, 2, 3],
      [-1, 2, 3],
      [1, -2, 3],
      [-1, -2, 3],
    ]);
  });

  it("adds x for mirrorX once", () => {
    expect(featureInstances(box("a", { mirror: ["x"], mirrorX: true }), {})).toHaveLength(2);
    expect(featureInstances(box("a", { mirror: ["y"], mirrorX: true }), {})).toHaveLength(4);
  });

  it("runs grid copies row by row on the chosen plane", () => {
    const m = featureInstances(box("a", { pattern: { kind: "grid", count: [2, 2], step: [3, 4], axes: "xz" } }), {});
    expect(m.map((x) => point(x, [0, 0, 0]))).toEqual([
      [0, 0, 0],
      [3, 0, 0],
      [0, 0, 4],
      [3, 0, 4],
    ]);
  });

  it("writes exact quarter turns", () => {
    expect(rotation([0, 0, 90])).toEqual([0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]);
    expect(rotation([-270, 0, 0])).toEqual(rotation([90, 0, 0]));
  });

  it("orders translation, rotation and scale", () => {
    const [m] = featureInstances(box("a", { at: [10, 0, 0], rotate: [0, 0, 90], scale: 2 }), {});
    expect(point(m!, [1, 0, 0])).toEqual([10, 2, 0]);
  });

  it("composes rotations like the matrix product", () => {
    let seed = 7;
    const random = () => ((seed = (seed * 16807) % 2147483647) / 2147483647) * 720 - 360;
    for (let i = 0; i < 200; i++) {
      const a = [random(), random(), random()];
      const m = rotation(a);
      const expected = multiply(
        [
          Math.cos((a[2]! * Math.PI) / 180),
          -Math.sin((a[2]! * Math.PI) / 180),
          0,
          0,
          Math.sin((a[2]! * Math.PI) / 180),
          Math.cos((a[2]! * Math.PI) / 180),
          0,
          0,
          0,
          0,
          1,
          0,
          0,
          0,
          0,
          1,
        ],
        multiply(rotation([0, a[1]!, 0]), rotation([a[0]!, 0, 0])),
      );
      m.forEach((v, k) => expect(Math.abs(v - expected[k]!)).toBeLessThan(1e-9));
    }
  });
});

describe("normalizedShape", () => {
  it("evaluates numbers and fills the defaults", () => {
    expect(normalizedShape({ kind: "box", size: ["w", 2, 3] }, { w: 4 })).toEqual({
      kind: "box",
      size: [4, 2, 3],
      bevel: 0,
    });
    expect(
      normalizedShape(
        {
          kind: "extrude",
          outline: [[0, 0], { arc: { center: [0, 0], radius: 1, from: 0, to: 90, segments: 2 } }],
          height: 1,
        },
        {},
      ),
    ).toMatchObject({
      outline: [
        [0, 0],
        [1, 0],
        [expect.closeTo(Math.SQRT1_2, 12), expect.closeTo(Math.SQRT1_2, 12)],
        [0, 1],
      ],
    });
  });
});

describe("threadPitch", () => {
  it.each<[number, "iso" | "trapezoid", number]>([
    [7.9, "iso", 1],
    [3, "iso", 0.5],
    [8, "iso", 1.25],
    [12, "iso", 1.75],
    [24, "iso", 3],
    [0.5, "iso", 0.25],
    [100, "iso", 6],
    [6, "trapezoid", 1.2],
    [2, "trapezoid", 0.5],
    [10, "trapezoid", 2],
    [70, "trapezoid", 10],
  ])("%s %s is %s", (d, profile, pitch) => {
    expect(threadPitch(d, profile)).toBe(pitch);
  });
});
