import { describe, expect, it } from "vitest";
import { dimensionValues, featureInstances, multiply, rotation, type Matrix } from "./check";
import { scalarValue } from "./expression";
import { findFeature } from "./tree";
import {
  axisAngle,
  axisRotation,
  lengthText,
  moveParts,
  offsetScalar,
  parseLength,
  placementMatrix,
  placementOf,
  relativeTransform,
  rotatePart,
  scalePart,
  scaleParts,
  snapSize,
  solveDimension,
  transformParts,
} from "./transform";
import type { Feature, Recipe } from "./types";
import { box } from "../testing/features";

const recipe = (features: Feature[], w = 10): Recipe => ({
  version: 3,
  title: "T",
  parameters: [{ id: "w", label: "Width", value: w, min: 1, max: 20 }],
  features,
});
const values = { w: 10 };

describe("offsetScalar", () => {
  it.each<[string, unknown, number, unknown]>([
    ["an expression", "w/2", 5, "w/2 + 5"],
    ["back again", "w/2 + 5", -5, "w/2"],
    ["folds", "w/2 + 5", 2.5, "w/2 + 7.5"],
    ["folds through zero", "w/2 + 5", -7, "w/2 - 2"],
    ["an exponent is not folded", "1e+5", 1, "1e+5 + 1"],
    ["a product is not folded", "w*2", -1, "w*2 - 1"],
    ["a sum inside a product is not folded", "2*w-3", 1, "2*w - 2"],
    ["a power keeps its sign", "w^-2", 1, "w^-2 + 1"],
    ["a number", 3, 0.1234, 3.123],
    ["absent", undefined, 2, 2],
    ["a zero delta", "w", 0.0001, "w"],
    ["a reference", { param: "w", offset: 2 }, -2, { param: "w" }],
    ["a reference gains an offset", { param: "w", scale: 2 }, 1.5, { param: "w", scale: 2, offset: 1.5 }],
    ["an unknown dimension still folds", "q + 1", 1, "q + 2"],
  ])("%s", (_n, scalar, delta, out) => {
    expect(offsetScalar(scalar, delta, values)).toEqual(out);
  });

  it("moving by d and by −d gives back the same text", () => {
    let seed = 3;
    const random = () => (seed = (seed * 16807) % 2147483647) / 2147483647;
    const texts = ["w", "w/2", "w/2 + 5", "(w + 1) * 2", "w - 3", "max(w, 2)", "w*2 + 0.5", "2 + w"];
    for (let i = 0; i < 300; i++) {
      const text = texts[i % texts.length]!;
      const d = Math.round((random() - 0.5) * 2000) / 100;
      const there = offsetScalar(text, d, values);
      const back = offsetScalar(there, -d, values);
      // A text that ends in its own number comes back folded to the same value; the others exactly.
      if (/[+-]\s*[\d.]+$/.test(text)) expect(scalarValue(back, values)).toBeCloseTo(scalarValue(text, values)!, 9);
      else expect(back).toBe(text);
    }
  });
});

describe("solving dimensions", () => {
  it.each<[string, unknown, number, { id: string; value: number } | null]>([
    ["a product", "w*2", 30, { id: "w", value: 15 }],
    ["an offset", "w + 5", 7, { id: "w", value: 2 }],
    ["out of range", "w*2", 100, null],
    ["no dimension", "2*3", 6, null],
    ["flat", "w*0 + 3", 5, null],
    ["a reference", { param: "w", scale: 2, offset: 1 }, 11, { id: "w", value: 5 }],
  ])("%s", (_n, scalar, target, answer) => {
    expect(solveDimension(recipe([]), scalar, target)).toEqual(answer);
  });
});

describe("moving", () => {
  it("moves in the parent frame, keeping expressions", () => {
    const r = recipe([
      box("a", { at: ["w/2", 0, 0] }),
      { id: "g", op: "add", rotate: [0, 0, 90], shape: { kind: "group", features: [box("b")] } },
    ]);
    const out = moveParts(r, ["a", "g/b"], [5, 0, 0]);
    expect(findFeature(out, "a")?.at).toEqual(["w/2 + 5", 0, 0]);
    expect(findFeature(out, "g/b")?.at).toEqual([0, -5, 0]);
  });
  it("drops an at that comes back to zero", () => {
    const out = moveParts(recipe([box("a", { at: [5, 0, 0] })]), ["a"], [-5, 0, 0]);
    expect(findFeature(out, "a")).not.toHaveProperty("at");
  });
  it("moves a polar pattern's centre with the part", () => {
    const out = moveParts(recipe([box("a", { pattern: { kind: "polar", count: 3 } })]), ["a"], [1, 2, 0]);
    expect(findFeature(out, "a")?.pattern).toEqual({ kind: "polar", count: 3, center: [1, 2] });
  });
});

describe("turning", () => {
  it("turns about z by adding to the angle", () => {
    const out = rotatePart(recipe([box("a", { rotate: [0, 0, 30] })]), "a", [0, 0, 1], 15, [0, 0, 0], "replace");
    expect(findFeature(out.recipe, "a")?.rotate).toEqual([0, 0, 45]);
  });
  it("keeps an expression angle about z", () => {
    const out = rotatePart(recipe([box("a", { rotate: [0, 0, "w"] })]), "a", [0, 0, -1], 15, [0, 0, 0], "adjust");
    expect(findFeature(out.recipe, "a")?.rotate).toEqual([0, 0, "w - 15"]);
  });
  it("writes −180 as 180 and drops a rotate of zeros", () => {
    const half = rotatePart(recipe([box("a", { rotate: [0, 0, 90] })]), "a", [0, 0, 1], -270, [0, 0, 0], "replace");
    expect(findFeature(half.recipe, "a")?.rotate).toEqual([0, 0, 180]);
    const none = rotatePart(recipe([box("a", { rotate: [0, 0, 90] })]), "a", [0, 0, 1], -90, [0, 0, 0], "replace");
    expect(findFeature(none.recipe, "a")).not.toHaveProperty("rotate");
  });
  it("recomputes every angle about x when the part is turned about z", () => {
    const out = rotatePart(recipe([box("a", { rotate: [0, 0, 30] })]), "a", [1, 0, 0], 90, [0, 0, 0], "replace");
    const rotate = findFeature(out.recipe, "a")!.rotate as number[];
    const expected = multiply(axisRotation([1, 0, 0], 90), rotation([0, 0, 30]));
    rotation(rotate).forEach((v, i) => expect(v).toBeCloseTo(expected[i]!, 9));
    expect(rotate[0]).not.toBe(0);
  });
  it("moves the position about the pivot", () => {
    const out = rotatePart(recipe([box("a", { at: [10, 0, 0] })]), "a", [0, 0, 1], 90, [0, 0, 0], "replace");
    expect(findFeature(out.recipe, "a")?.at).toEqual([0, 10, 0]);
  });
  it("composing two turns matches the matrix product", () => {
    let seed = 11;
    const random = () => (seed = (seed * 16807) % 2147483647) / 2147483647;
    for (let i = 0; i < 100; i++) {
      const axis = [random() - 0.5, random() - 0.5, random() - 0.5];
      const len = Math.hypot(...axis);
      const unit = axis.map((v) => v / len);
      const [a, b] = [random() * 300 - 150, random() * 300 - 150];
      const first = rotatePart(recipe([box("p", { rotate: [10, 20, 30] })]), "p", unit, a, [0, 0, 0], "replace");
      const second = rotatePart(first.recipe, "p", [0, 1, 0], b, [0, 0, 0], "replace");
      const got = rotation(placementOf(findFeature(second.recipe, "p")!, {}).rotate);
      const want = multiply(axisRotation([0, 1, 0], b), multiply(axisRotation(unit, a), rotation([10, 20, 30])));
      // The angles are written with 6 decimals, so the product holds to that precision.
      got.forEach((v, k) => expect(Math.abs(v - want[k]!)).toBeLessThan(1e-6));
    }
  });
});

describe("resizing", () => {
  const bounds = (r: Recipe, id: string) => {
    const f = findFeature(r, id)!;
    const size = (f.shape!.size as unknown[]).map((v) => scalarValue(v, dimensionValues(r))!);
    const [m] = featureInstances(f, dimensionValues(r));
    const corners = [0, 1].flatMap((x) =>
      [0, 1].flatMap((y) => [0, 1].map((z) => [x * size[0]!, y * size[1]!, z * size[2]!])),
    );
    const world = corners.map((c) =>
      [0, 1, 2].map(
        (row) => m![row * 4]! * c[0]! + m![row * 4 + 1]! * c[1]! + m![row * 4 + 2]! * c[2]! + m![row * 4 + 3]!,
      ),
    );
    return [0, 1, 2].map((i) => [Math.min(...world.map((w) => w[i]!)), Math.max(...world.map((w) => w[i]!))]);
  };

  it("resizes a cylinder natively only in proportion across", () => {
    const cyl: Feature = { id: "c", op: "add", shape: { kind: "cylinder", radius: 5, height: 10 } };
    const wide = scalePart(recipe([cyl]), "c", [2, 1, 1], [0, 0, 0], "replace");
    expect(wide.native).toBe(false);
    expect(findFeature(wide.recipe, "c")?.scale).toEqual([2, 1, 1]);
    const both = scalePart(recipe([cyl]), "c", [2, 2, 1], [0, 0, 0], "replace");
    expect(both.native).toBe(true);
    expect(findFeature(both.recipe, "c")?.shape).toEqual({ kind: "cylinder", radius: 10, height: 10 });
  });

  it("a native resize and a scale give the same bounds", () => {
    let seed = 5;
    const random = () => (seed = (seed * 16807) % 2147483647) / 2147483647;
    for (let i = 0; i < 50; i++) {
      const f = [0.5 + random() * 2, 0.5 + random() * 2, 0.5 + random() * 2].map((v) => Math.round(v * 1000) / 1000);
      const anchor = [random() * 10, random() * 10, random() * 10].map((v) => Math.round(v));
      const start = box("b", { at: [3, 4, 5], rotate: [0, 0, 90] });
      const native = scalePart(recipe([start]), "b", f, anchor, "replace");
      const scaled = scalePart(
        recipe([{ ...start, shape: { kind: "sphere", radius: 1 }, size: undefined } as Feature]),
        "b",
        f,
        anchor,
        "replace",
      );
      expect(native.native).toBe(true);
      expect(scaled.native).toBe(false);
      const viaScale = { ...findFeature(scaled.recipe, "b")!, shape: start.shape };
      const a = bounds(native.recipe, "b");
      const b = bounds({ ...recipe([viaScale]) }, "b");
      a.forEach((axis, k) => axis.forEach((v, j) => expect(v).toBeCloseTo(b[k]![j]!, 2)));
    }
  });

  it("adjusts the dimension a bound size follows, within its range", () => {
    const r = recipe([box("b", { shape: { kind: "box", size: ["w*2", 10, 10] } })]);
    const out = scalePart(r, "b", [1.5, 1, 1], [0, 0, 0], "adjust");
    expect(findFeature(out.recipe, "b")?.shape?.size).toEqual(["w*2", 10, 10]);
    expect(out.recipe.parameters![0]!.value).toBe(15);
    expect(() => scalePart(r, "b", [3, 1, 1], [0, 0, 0], "adjust")).toThrow(
      "Those values can’t all be reached by changing the dimensions they follow.",
    );
    const replaced = scalePart(r, "b", [3, 1, 1], [0, 0, 0], "replace");
    expect(findFeature(replaced.recipe, "b")?.shape?.size).toEqual([60, 10, 10]);
  });

  it("refuses sizes at zero", () => {
    expect(() => scalePart(recipe([box("b")]), "b", [0, 1, 1], [0, 0, 0], "replace")).toThrow(
      "Sizes must stay above zero.",
    );
  });

  it("refuses non-uniform factors on a turned part in a shared frame", () => {
    const identity: Matrix = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1];
    const r = recipe([box("a", { name: "Lid", rotate: [0, 0, 30] }), box("b")]);
    expect(() => scaleParts(r, ["a", "b"], [2, 1, 1], identity, [0, 0, 0], "replace")).toThrow(
      "“Lid” is turned, so these parts can only resize in proportion: hold Shift.",
    );
    const out = scaleParts(r, ["a", "b"], [2, 2, 2], identity, [0, 0, 0], "replace");
    expect(findFeature(out.recipe, "a")?.shape?.size).toEqual([20, 20, 20]);
    const quarter = scaleParts(
      recipe([box("q", { rotate: [0, 0, 90], at: [10, 0, 0] })]),
      ["q"],
      [2, 1, 1],
      identity,
      [0, 0, 0],
      "replace",
    );
    expect(findFeature(quarter.recipe, "q")).toMatchObject({ at: [20, 0, 0], shape: { size: [10, 20, 10] } });
  });
});

describe("relative transforms", () => {
  it("finds the turn and move between placements and applies it", () => {
    const a = placementOf(box("a", { at: [1, 0, 0] }), {});
    const b = placementOf(box("b", { at: [0, 1, 0], rotate: [0, 0, 90] }), {});
    const m = relativeTransform(a, b)!;
    expect(axisAngle(m)).toEqual({ axis: [0, 0, 1], angle: 90 });
    expect(relativeTransform(a, a)).toBeNull();
    expect(axisAngle(axisRotation([1, 0, 0], 180))).toEqual({ axis: [1, 0, 0], angle: 180 });
    const moved = transformParts(
      recipe([box("c", { at: [1, 0, 0] })]),
      ["c"],
      placementMatrix({ at: [2, 0, 0], rotate: [0, 0, 0], scale: [1, 1, 1] }),
      "replace",
    );
    expect(findFeature(moved.recipe, "c")?.at).toEqual([3, 0, 0]);
  });
});

describe("steps and lengths", () => {
  it.each<[number, number, number]>([
    [0.004, 0, 0.01],
    [3.14159, 0, 3.14],
    [7.3, 5, 5],
    [1, 5, 5],
    [0.37, 0.25, 0.25],
  ])("snapSize(%s, %s) is %s", (v, step, out) => {
    expect(snapSize(v, step)).toBe(out);
  });
  it.each<[string, number | null]>([
    ["12.5 mm", 12.5],
    ["12.5MM", 12.5],
    ["45°", 45],
    ["2*3", 6],
    ["w", null],
    ["", null],
  ])("parseLength(%s)", (text, out) => {
    expect(parseLength(text)).toBe(out);
  });
  it("writes lengths with 2 decimals", () => {
    expect(lengthText(12.345)).toBe("12.35");
    expect(lengthText(-0.001)).toBe("0");
  });
});
