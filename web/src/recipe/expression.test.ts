import { describe, expect, it } from "vitest";
import {
  addScalars,
  evaluateExpression,
  expressionNames,
  formatNumber,
  isBound,
  numberText,
  parseNumberInput,
  scalarNames,
  scalarText,
  scalarValue,
} from "./expression";

const values = { width: 10, w: 5, h_2: 3 };

describe("evaluateExpression values", () => {
  it.each([
    ["2*width + 1", 21],
    ["sin(30)", 0.5],
    ["cos(60)", 0.5],
    ["tan(45)", 1],
    ["atan2(1, 1)", 45],
    ["round(-2.5)", -3],
    ["round(2.5)", 3],
    ["round(-2.4)", -2],
    ["clamp(5, 10, 0)", 5],
    ["clamp(-5, 10, 0)", 0],
    ["clamp(50, 0, 10)", 10],
    ["-2^2", -4],
    ["2^3^2", 512],
    ["2^-1", 0.5],
    ["(-2)^2", 4],
    // An infinite exponent on 1 or -1 is 1, as the compiler's pow has it.
    ["1^(0^-1)", 1],
    ["(-1)^(0^-1)", 1],
    ["(-1)^-(0^-1)", 1],
    ["-7 % 3", -1],
    ["7 % -3", 1],
    ["10 - 2 - 3", 5],
    ["12 / 2 / 3", 2],
    ["2 + 3 * 4", 14],
    ["+-+3", -3],
    ["min(3, 1, 2)", 1],
    ["max(3)", 3],
    ["abs(-w)", 5],
    ["sqrt(16)", 4],
    ["floor(-1.5) + ceil(1.2)", 0],
    ["pi", Math.PI],
    [".5 + 1.", 1.5],
    ["1e3 + 2E-1", 1000.2],
    ["h_2 * w", 15],
    ["\u00a0 w\t+\u30001 ", 6],
  ])("%s is %d", (text, expected) => {
    expect(evaluateExpression(text, values)).toBeCloseTo(expected, 12);
  });
});

describe("evaluateExpression messages", () => {
  it.each([
    ["2*width + 1", {}, "unknown dimension `width`"],
    ["1.2.3", {}, "bad number `1.2.3`"],
    ["1e999", {}, "`1e999` is not a finite number"],
    ["3 $ 4", {}, "unexpected `$` in `3 $ 4`"],
    ["3 😀 4", {}, "unexpected `😀` in `3 😀 4`"],
    ["(1+2", {}, "missing `)`"],
    ["max(1,2", {}, "missing `)` after max("],
    ["1 2", {}, "unexpected `2` in `1 2`"],
    ["1 2.50", {}, "unexpected `2.5` in `1 2.50`"],
    ["(1) w", { w: 1 }, "unexpected `w` in `(1) w`"],
    ["1 + ", {}, "incomplete expression"],
    // An "e" without digits after it is no exponent: the number ends and a name follows.
    ["2e", { e: 1 }, "unexpected `e` in `2e`"],
    ["2e+", { e: 1 }, "unexpected `e` in `2e+`"],
    ["", {}, "incomplete expression"],
    ["*3", {}, "unexpected `*`"],
    ["()", {}, "unexpected `)`"],
    ["4 / 0", {}, "division by zero"],
    ["4 % (2 - 2)", {}, "division by zero"],
    ["sqrt(-1)", {}, "sqrt of a negative number"],
    ["abs(1, 2)", {}, "abs() takes 1 argument(s)"],
    ["atan2(1)", {}, "atan2() takes 2 argument(s)"],
    ["clamp(1, 2)", {}, "clamp() takes 3 argument(s)"],
    ["log(2)", {}, "unknown function `log`"],
    ["pi(2)", {}, "unknown function `pi`"],
    ["log(q)", {}, "unknown dimension `q`"],
    ["constructor", {}, "unknown dimension `constructor`"],
    ["1e300 * 1e300", {}, "`1e300 * 1e300` is not a finite number"],
    ["1".repeat(241), {}, "expression longer than 240 characters"],
  ])("%s fails with %s", (text, dims, message) => {
    expect(() => evaluateExpression(text, dims)).toThrow(message);
  });

  it("counts characters, not bytes or code units, against the length cap", () => {
    const text = "1+" + "\u00a0".repeat(237) + "2"; // 240 characters, 476 bytes
    expect(evaluateExpression(text)).toBe(3);
    expect(() => evaluateExpression(text + " ")).toThrow("longer than 240");
  });

  it("a pi dimension never hides π", () => {
    expect(evaluateExpression("pi", { pi: 3 })).toBe(Math.PI);
  });
});

describe("names and scalars", () => {
  it.each([
    ["2*w + max(w, h_2) - pi", ["w", "h_2"]],
    ["a + b + a", ["a", "b"]],
    ["min(1)", []],
    ["w $", []],
    ["1.2.3 + w", []],
  ])("expressionNames(%s)", (text, names) => {
    expect(expressionNames(text)).toEqual(names);
  });

  it.each([
    [4, 4],
    ["w * 2", 10],
    ["q", null],
    [{ param: "w" }, 5],
    [{ param: "w", scale: 2, offset: -1 }, 9],
    [{ param: "missing" }, null],
    [undefined, null],
  ] as const)("scalarValue(%j) is %s", (scalar, expected) => {
    expect(scalarValue(scalar, values)).toBe(expected);
  });

  it("names, binding and texts of each kind", () => {
    expect(scalarNames(3)).toEqual([]);
    expect(scalarNames("w + h_2")).toEqual(["w", "h_2"]);
    expect(scalarNames({ param: "w" })).toEqual(["w"]);
    expect([3, "w", { param: "w" }, undefined].map(isBound)).toEqual([false, true, true, false]);
  });

  it.each([
    [undefined, ""],
    [2.5, "2.5"],
    [1 / 3, "0.333333"],
    ["w*2", "w*2"],
    [{ param: "w" }, "w"],
    [{ param: "w", scale: 0.5 }, "w * 0.5"],
    [{ param: "w", offset: 2 }, "w + 2"],
    [{ param: "w", scale: 2, offset: -1.5 }, "w * 2 - 1.5"],
  ] as const)("scalarText(%j) is %s", (scalar, text) => {
    expect(scalarText(scalar)).toBe(text);
  });
});

describe("formatNumber and numberText", () => {
  it.each([
    [2.5, 3, "2.5"],
    [-0.0001, 3, "0"],
    [Infinity, 3, "–"],
    [NaN, 3, "–"],
    [12, 3, "12"],
    [1.23456, 2, "1.23"],
    [-1.5, 0, "-2"],
    [100.0004, 3, "100"],
  ])("formatNumber(%d, %d) is %s", (value, digits, text) => {
    expect(formatNumber(value, digits)).toBe(text);
  });

  it.each([
    [10000, "10000"],
    [-45, "-45"],
    [0.30000000000000004, "0.30000000000000004"],
    [1e-7, "0.0000001"],
    [-1.5e-9, "-0.0000000015"],
    [1e21, "1000000000000000000000"],
    [1.25e22, "12500000000000000000000"],
  ])("numberText(%d) is %s", (value, text) => {
    expect(numberText(value)).toBe(text);
  });
});

describe("parseNumberInput", () => {
  it.each([
    [" 12.50 ", 12.5],
    ["-3", -3],
    ["+.5E1", 5],
    ["10/3", 3.333333333],
    ["2^0.5", 1.414213562],
    ["w/2", "w/2"],
    [" w * 2 ", "w * 2"],
    ["pi", 3.141592654],
  ])("%j answers %j", (text, expected) => {
    expect(parseNumberInput(text, values)).toBe(expected);
  });

  it.each([
    ["", "Enter a number or an expression."],
    ["   ", "Enter a number or an expression."],
    ["abc(", "Can't use “abc(”: incomplete expression."],
    ["max(1,2", "Can't use “max(1,2”: missing `)` after max(."],
    [" q + 1 ", "Can't use “q + 1”: unknown dimension `q`."],
    ["1e999", "Can't use “1e999”: `1e999` is not a finite number."],
  ])("%j fails with %s", (text, message) => {
    expect(() => parseNumberInput(text, values)).toThrow(message);
  });
});

describe("addScalars", () => {
  it.each([
    [5, "w", "5 + w"],
    ["w * 2", 3, "(w * 2) + 3"],
    [undefined, undefined, 0],
    [0, "w", "w"],
    ["w", 0, "w"],
    [0.1, 0.2, 0.3],
    [1, -1, 0],
    [{ param: "w", scale: 2 }, 1.5, "(w * 2) + 1.5"],
    ["w", -2, "w + (-2)"],
    ["w_2", "h.x", "w_2 + h.x"],
  ] as const)("addScalars(%j, %j) is %j", (a, b, sum) => {
    expect(addScalars(a, b)).toBe(sum);
  });
});
