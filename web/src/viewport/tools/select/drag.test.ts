import { describe, expect, it } from "vitest";
import {
  angleText,
  bindingQuestion,
  bodyPlane,
  dominantAxis,
  moveReadout,
  nudgeMove,
  rayLine,
  rayPlane,
  snapAngle,
  snapText,
  typeKey,
  typedLength,
  wrapDegrees,
  gapLines,
  placeGapLabel,
  labelWidth,
  type GapMark,
} from "./drag";
import type { Binding } from "../../../recipe/transform";
import type { Vec3 } from "../../stage/camera";

describe("constraints", () => {
  it.each<[string, Vec3, Vec3, Vec3, Vec3, Vec3 | null]>([
    ["straight down onto z = 0", [3, 4, 10], [0, 0, -1], [0, 0, 0], [0, 0, 1], [3, 4, 0]],
    ["slanted onto z = 2", [0, 0, 10], [0, 0.6, -0.8], [0, 0, 2], [0, 0, 1], [0, 6, 2]],
    ["along the plane: none", [0, 0, 10], [1, 0, 0], [0, 0, 0], [0, 0, 1], null],
    ["plane behind the ray: none", [0, 0, 10], [0, 0, 1], [0, 0, 0], [0, 0, 1], null],
  ])("ray and plane: %s", (_, origin, direction, point, normal, expected) => {
    const hit = rayPlane({ origin, direction }, point, normal);
    if (expected === null) expect(hit).toBeNull();
    else expected.forEach((v, i) => expect(hit![i]).toBeCloseTo(v));
  });

  it.each<[string, Vec3, Vec3, Vec3, Vec3, Vec3 | null]>([
    ["crossing the x axis", [5, -10, 3], [0, 1, 0], [0, 0, 0], [1, 0, 0], [5, 0, 0]],
    ["skew toward the z axis", [2, -10, 7], [0, 1, 0], [0, 0, 0], [0, 0, 1], [0, 0, 7]],
    ["parallel: none", [0, 1, 0], [1, 0, 0], [0, 0, 0], [1, 0, 0], null],
  ])("ray and line: %s", (_, origin, direction, point, dir, expected) => {
    const hit = rayLine({ origin, direction }, point, dir);
    if (expected === null) expect(hit).toBeNull();
    else expected.forEach((v, i) => expect(hit![i]).toBeCloseTo(v));
  });

  it.each<[string, Vec3, boolean]>([
    ["looking down", [0, -1, -1], false],
    ["|view · up| just above 0.12", [0, -Math.sqrt(1 - 0.13 ** 2), -0.13], false],
    ["|view · up| exactly 0.12", [0, -Math.sqrt(1 - 0.12 ** 2), -0.12], true],
    ["level", [0, -1, 0], true],
  ])("the body drag's plane %s is vertical: %s", (_, view, vertical) => {
    const plane = bodyPlane(view, [0, 0, 1], [1, 2, 3]);
    expect(plane.vertical).toBe(vertical);
    if (vertical) {
      expect(plane.normal[2]).toBeCloseTo(0);
      expect(Math.abs(plane.normal[1])).toBeCloseTo(1);
    } else expect(plane.normal).toEqual([0, 0, 1]);
  });
});

describe("turning", () => {
  it.each([
    [190, -170],
    [-190, 170],
    [180, 180],
    [-180, 180],
    [370, 10],
  ])("a step of %s° wraps to %s°", (step, wrapped) => expect(wrapDegrees(step)).toBeCloseTo(wrapped));

  it("steps accumulate across the ±180° seam", () => {
    const samples = [170, -170, -150, 170];
    let total = 0;
    for (let i = 1; i < samples.length; i++) total += wrapDegrees(samples[i]! - samples[i - 1]!);
    expect(total).toBeCloseTo(0);
  });

  it.each<[number, number, boolean, string]>([
    [20.3, 15, false, "15"],
    [20.34, 15, true, "20.3"],
    [23, 15, false, "30"],
    [-7.6, 5, false, "-10"],
    [45, 45, false, "45"],
  ])("%s° with a %s° step (free %s) reads %s", (angle, step, free, text) =>
    expect(angleText(snapAngle(angle, step, free))).toBe(text),
  );
});

describe("readouts and typing", () => {
  it.each<[number[], string]>([
    [[1.5, -2, 0], "X +1.5 · Y -2"],
    [[0.004, 0, 0], "0 mm"],
    [[0, 0, 12.345], "Z +12.35"],
  ])("move %j reads %s", (delta, text) => expect(moveReadout(delta)).toBe(text));

  it("the dominant allowed axis", () => {
    expect(dominantAxis([3, -5, 9], [0, 1])).toBe(1);
    expect(dominantAxis([3, -5, 9], [2])).toBe(2);
  });

  it.each<[string[], string, number | null]>([
    [["1", "2"], "12", 12],
    [["1", ",", "5"], "1.5", 1.5],
    [["3", "-"], "-3", -3],
    [["3", "-", "-"], "3", 3],
    [["1", "2", "Backspace"], "1", 1],
    [["-"], "-", null],
    [[".", "."], "..", null],
  ])("keys %j type %s", (keys, text, length) => {
    const typed = keys.reduce((t, k) => typeKey(t, k)!, "");
    expect(typed).toBe(text);
    expect(typedLength(typed)).toBe(length);
  });

  it("other keys are not typing", () => expect(typeKey("1", "a")).toBeNull());
});

describe("snap texts", () => {
  const names = { others: ["Lid", ""], workplane: false };
  it.each<[string, Parameters<typeof snapText>[0], boolean, string | null]>([
    ["nothing", [], false, null],
    ["the bed", [{ axis: 2, kind: "edge", other: null }], false, "Snapped to the bed"],
    ["the workplane", [{ axis: 2, kind: "edge", other: null }], true, "Snapped to the workplane"],
    ["the bed's centre", [{ axis: 0, kind: "center", other: null }], false, "Snapped to the bed’s center"],
    [
      "two named targets, a third dropped",
      [
        { axis: 0, kind: "edge", other: 0 },
        { axis: 1, kind: "center", other: 0 },
        { axis: 2, kind: "edge", other: null },
      ],
      false,
      "Snapped to “Lid” edge and “Lid” center",
    ],
    ["an unnamed part", [{ axis: 0, kind: "center", other: 1 }], false, "Snapped to a part center"],
    ["spacing alone", [{ axis: 0, kind: "spacing", other: 0 }], false, "Equal spacing"],
    [
      "spacing and an edge",
      [
        { axis: 0, kind: "spacing", other: 0 },
        { axis: 1, kind: "edge", other: 1 },
      ],
      false,
      "Snapped to a part edge · equal spacing",
    ],
  ])("%s", (_, snaps, workplane, text) => expect(snapText(snaps, { ...names, workplane })).toBe(text));
});

describe("the binding question", () => {
  const b = (expr: string, value: number, what: Binding["what"] = "size"): Binding => ({
    path: "box",
    keys: ["shape", "size", 0],
    what,
    expr,
    value,
    adjustable: true,
  });
  it.each<[string, Binding[], { name: string; value: number }[] | null, string, string, string | null]>([
    [
      "one size, solvable",
      [b("w*2", 30.456)],
      [{ name: "w", value: 15.228 }],
      "This size follows `w*2`. Replace it with a number, or adjust the dimension?",
      "Replace with 30.46",
      "Set w to 15.23",
    ],
    [
      "two sizes, not solvable",
      [b("w", 30), b("d+1", 20)],
      null,
      "Its size follows `w` and `d+1`. Replace them with numbers?",
      "Replace with numbers",
      null,
    ],
    [
      "three expressions",
      [b("a", 1), b("b", 2), b("c", 3)],
      null,
      "Its size follows `a`, `b` and more. Replace them with numbers?",
      "Replace with numbers",
      null,
    ],
    [
      "a rotation",
      [b("t", 45, "rotation")],
      null,
      "This rotation follows `t`. Replace it with a number?",
      "Replace with 45",
      null,
    ],
  ])("%s", (_, bound, solved, text, replace, adjust) => {
    const q = bindingQuestion(bound, solved);
    expect(q).toEqual({ text, replace, adjust });
  });
});

describe("nudges", () => {
  const bed = { x: [1, 0, 0] as Vec3, y: [0, 1, 0] as Vec3, z: [0, 0, 1] as Vec3 };
  // On the front face of a box: z toward the viewer, y up.
  const front = { x: [1, 0, 0] as Vec3, y: [0, 0, 1] as Vec3, z: [0, -1, 0] as Vec3 };
  const fromTop = { direction: [0, 0, -1] as Vec3, up: [0, 1, 0] as Vec3, right: [1, 0, 0] as Vec3 };
  const fromFront = { direction: [0, 1, 0] as Vec3, up: [0, 0, 1] as Vec3, right: [1, 0, 0] as Vec3 };
  const fromLeftFront = {
    direction: [0.6, 0.7, -0.39] as Vec3,
    up: [0, 0, 1] as Vec3,
    right: [0.76, -0.65, 0] as Vec3,
  };
  it.each<[string, string, boolean, typeof fromTop, typeof bed, Vec3 | null]>([
    ["Up from the top goes along the screen's up", "ArrowUp", false, fromTop, bed, [0, 1, 0]],
    ["Left from the top", "ArrowLeft", false, fromTop, bed, [-1, 0, 0]],
    ["Up from an angle takes the nearer horizontal axis", "ArrowUp", false, fromLeftFront, bed, [0, 1, 0]],
    ["Right from an angle", "ArrowRight", false, fromLeftFront, bed, [1, 0, 0]],
    ["Page Up lifts", "PageUp", false, fromTop, bed, [0, 0, 1]],
    ["Ctrl+Down lowers", "ArrowDown", true, fromTop, bed, [0, 0, -1]],
    ["Up on a front workplane seen face on goes along its y", "ArrowUp", false, fromFront, front, [0, 0, 1]],
    ["Right on it goes along its x", "ArrowRight", false, fromFront, front, [1, 0, 0]],
    ["Page Up on it lifts off the face", "PageUp", false, fromFront, front, [0, -1, 0]],
    ["Page Down on it goes into the face", "PageDown", false, fromFront, front, [0, 1, 0]],
    ["Ctrl+Left nudges nothing", "ArrowLeft", true, fromTop, bed, null],
    ["a letter nudges nothing", "a", false, fromTop, bed, null],
  ])("%s", (_, key, ctrl, camera, plane, expected) => {
    const got = nudgeMove(key, ctrl, 1, camera, plane);
    expect(got && got.map((v) => v + 0)).toEqual(expected);
  });
});

describe("gap marks", () => {
  const colours = { equal: "#111111", other: "#999999" };
  const gap = (equal: boolean, from: Vec3 = [10, 0, 5], to: Vec3 = [16, 0, 5]): GapMark => ({
    from,
    to,
    length: 6,
    equal,
  });

  it.each<[string, GapMark, Vec3, number, string]>([
    ["a gap to the nearest part, on the bed", gap(false), [0, 0, 1], 0.5, "#999999"],
    ["an equal gap, seen from afar", gap(true), [0, 0, 1], 2, "#111111"],
    ["a gap on a tilted workplane", gap(false, [0, 0, 0], [0, 6, 0]), [1, 0, 0], 1, "#999999"],
  ])("%s: the line and a 4 px tick across each end", (_name, g, up, mmPerPixel, colour) => {
    const lines = gapLines([g], up, () => mmPerPixel, colours);
    expect(lines.length).toBe(3);
    expect(lines.every((l) => l.color === colour && l.width === 1.6)).toBe(true);
    expect(lines[0]).toMatchObject({ from: g.from, to: g.to });
    for (const [tick, end] of [
      [lines[1]!, g.from],
      [lines[2]!, g.to],
    ] as const) {
      const d = tick.to.map((v, i) => v - tick.from[i]!);
      expect(Math.hypot(...d)).toBeCloseTo(4 * mmPerPixel, 9);
      expect(d.map((v) => v / (4 * mmPerPixel))).toEqual(up.map((v) => expect.closeTo(v, 9)));
      expect(tick.from.map((v, i) => (v + tick.to[i]!) / 2)).toEqual(end.map((v) => expect.closeTo(v, 9)));
    }
  });

  it("gives no lines without gaps", () => {
    expect(gapLines([], [0, 0, 1], () => 1)).toEqual([]);
  });
});

describe("gap labels beside the readouts", () => {
  const meet = (a: { x: number; y: number; text: string }, b: { x: number; y: number; text: string }) =>
    Math.abs(a.x - b.x) < (labelWidth(a.text) + labelWidth(b.text)) / 2 && Math.abs(a.y - b.y) < 20;
  const readout = { x: 300, y: 218, text: "X +12 · Y -3" };
  const snap = { x: 300, y: 240, text: "Snapped to “lid” edge" };

  it.each<
    [
      string,
      [number, number],
      { x: number; y: number; text: string }[],
      { x: number; y: number; text: string }[],
      [number, number] | "clear",
    ]
  >([
    ["over its gap when nothing is near", [100, 100], [readout, snap], [], [100, 86]],
    ["over its gap without readouts", [300, 232], [], [], [300, 218]],
    ["moved off the readouts it would cover", [300, 232], [readout, snap], [], "clear"],
    ["moved off a gap label placed before it", [300, 232], [readout], [{ x: 300, y: 196, text: "8 mm" }], "clear"],
  ])("%s", (_name, mid, readouts, placed, expected) => {
    const [x, y] = placeGapLabel(mid, "6 mm", readouts, placed);
    if (expected === "clear") {
      for (const other of [...readouts, ...placed]) expect(meet({ x, y, text: "6 mm" }, other)).toBe(false);
      const top = Math.min(...readouts.map((r) => r.y)) - 10;
      const bottom = Math.max(...readouts.map((r) => r.y)) + 10;
      const left = Math.min(...readouts.map((r) => r.x - labelWidth(r.text) / 2));
      // Above, below or to the left of the readouts.
      expect(y + 10 <= top || y - 10 >= bottom || x + labelWidth("6 mm") / 2 <= left).toBe(true);
    } else expect([x, y]).toEqual(expected);
  });
});
