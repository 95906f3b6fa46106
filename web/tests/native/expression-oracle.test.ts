// The page's expression evaluator against the back end's (tools/quillmere-evaluate): for
// generated expressions over generated dimensions, both give the same value or the same
// message. Each side keeps its own texts where they were written for different readers; those
// known differences are rows of their own below, and a generated case may only differ so.
import { spawn } from "node:child_process";
import { describe, expect, it } from "vitest";
import { checkRecipe } from "../../src/recipe/check";
import { type DimensionValues, expressionValue, numberText } from "../../src/recipe/expression";
import type { Recipe } from "../../src/recipe/types";
import { builtProgram } from "../built";

const oracle = builtProgram("QM_EVALUATE", "tools/quillmere-evaluate/quillmere-evaluate");

type Back = { ok: number } | { err: string } | { nonfinite: string };
type Page = { ok: number } | { err: string };

interface Case {
  expression: string;
  values: DimensionValues;
}

/** One answer per line, in order, from one run of the program. */
async function askBackEnd(cases: Case[]): Promise<Back[]> {
  return ask<Back>(cases);
}

async function ask<Answer>(cases: object[]): Promise<Answer[]> {
  const program = spawn(oracle.path!, [], { stdio: ["pipe", "pipe", "pipe"] });
  let out = "";
  let err = "";
  program.stdout.on("data", (chunk: Buffer) => (out += chunk.toString()));
  program.stderr.on("data", (chunk: Buffer) => (err += chunk.toString()));
  const exited = new Promise<number | null>((done) => program.on("close", done));
  program.stdin.end(cases.map((c) => JSON.stringify(c)).join("\n") + "\n");
  const code = await exited;
  if (code !== 0) throw new Error(`quillmere-evaluate exited ${code}: ${err}`);
  return out
    .trim()
    .split("\n")
    .map((line) => JSON.parse(line) as Answer);
}

function askPage({ expression, values }: Case): Page {
  try {
    return { ok: expressionValue(expression, values) };
  } catch (error) {
    return { err: (error as Error).message };
  }
}

const close = (a: number, b: number) => Math.abs(a - b) <= 1e-9 * Math.max(1, Math.abs(a), Math.abs(b));

/** Whether the two answers agree: the same value (to rounding) or the same message. */
function agree(page: Page, back: Back): boolean {
  if ("ok" in page && "ok" in back) return close(page.ok, back.ok);
  // Infinite or no number: both sides hand the value on, for the range check to word.
  if ("ok" in page && "nonfinite" in back) return numberText(page.ok) === back.nonfinite;
  if ("err" in page && "err" in back) return page.err === back.err;
  return false;
}

/**
 * The differences each side keeps on purpose, by name: the page caps 240 characters where the
 * back end caps 240 bytes. And one neither can help: the two maths libraries may round a power or an angle one bit
 * apart, which the remainder of a much larger value magnifies into a different result.
 */
function knownDifference(c: Case, page: Page, back: Back): string | null {
  if ("ok" in page && "ok" in back && c.expression.includes("%") && /\^|sqrt|sin|cos|tan|atan2/.test(c.expression))
    return "last bit of a power, magnified";
  const bytes = new TextEncoder().encode(c.expression).length;
  if (bytes > 240 && "err" in back && back.err === "expression longer than 240 characters") return "bytes";
  return null;
}

// ---- generated expressions -------------------------------------------------------------------

/** A small seeded generator (mulberry32), so a failure can be made again from its case number. */
function generator(seed: number) {
  let state = seed >>> 0;
  const next = () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const int = (n: number) => Math.floor(next() * n);
  return { int, pick: <T>(list: readonly T[]): T => list[int(list.length)]!, chance: (p: number) => next() < p };
}
type Random = ReturnType<typeof generator>;

const NAMES = ["w", "h", "depth", "wall_2", "_r"];
const FUNCTIONS: [string, number][] = [
  ["min", 0],
  ["max", 0],
  ["abs", 1],
  ["sqrt", 1],
  ["sin", 1],
  ["cos", 1],
  ["tan", 1],
  ["atan2", 2],
  ["round", 1],
  ["floor", 1],
  ["ceil", 1],
  ["clamp", 3],
  ["log", 1],
];
const SPACES = ["", " ", "  ", "\t", "\u00a0", "\u3000"];

function number(r: Random): string {
  return r.pick([
    () => String(r.int(100)),
    () => `${r.int(50)}.${r.int(1000)}`,
    () => `.${r.int(100)}`,
    () => `${r.int(10)}.`,
    () => `${1 + r.int(9)}e${r.pick(["", "+", "-"])}${r.int(4)}`,
    () => `${r.int(5)}E${r.int(3)}`,
    () => "0",
  ])();
}

function term(r: Random, depth: number): string {
  const space = () => r.pick(SPACES);
  if (depth <= 0) return r.chance(0.5) ? number(r) : r.chance(0.15) ? "pi" : r.pick(NAMES);
  return r.pick([
    () => number(r),
    () => r.pick(NAMES),
    () => `(${space()}${sum(r, depth - 1)}${space()})`,
    () => `-${term(r, depth - 1)}`,
    () => `+${term(r, depth - 1)}`,
    () => `${term(r, 0)}^${term(r, depth - 1)}`,
    () => {
      const [name, arity] = r.pick(FUNCTIONS);
      // Now and then the wrong number of arguments.
      const count = arity === 0 || r.chance(0.15) ? 1 + r.int(4) : arity;
      return `${name}(${Array.from({ length: count }, () => sum(r, depth - 1)).join(`,${space()}`)})`;
    },
  ])();
}

function sum(r: Random, depth: number): string {
  let text = term(r, depth);
  for (let n = r.int(3); n > 0; n--) {
    text += `${r.pick(SPACES)}${r.pick(["+", "-", "*", "/", "%"])}${r.pick(SPACES)}${term(r, depth)}`;
  }
  return text;
}

/** A faulty version of a good expression: a character dropped, doubled or replaced. */
function damage(r: Random, text: string): string {
  const at = r.int(text.length + 1);
  const junk = r.pick(["(", ")", ",", "$", "1.2.3", "..", "^", "*", "é", "😀", "e", " 2", "q", "()"]);
  return r.pick([
    () => text.slice(0, at) + text.slice(at + 1),
    () => text.slice(0, at) + junk + text.slice(at),
    () => text.slice(0, at),
  ])();
}

function generatedCase(r: Random): Case {
  const values: Record<string, number> = {};
  for (const name of NAMES) if (r.chance(0.8)) values[name] = r.pick([0, 1, 2.5, -3, 10, 120, 0.1]);
  let expression = sum(r, 1 + r.int(3));
  if (r.chance(0.3)) expression = damage(r, expression);
  return { expression, values };
}

// ---- the comparison ---------------------------------------------------------------------------

describe.skipIf(!oracle.path)("expressions against the back end", () => {
  it("agree on generated expressions, or differ only as known", { timeout: 60_000 }, async () => {
    const r = generator(20_240_917);
    const cases = Array.from({ length: 4000 }, () => generatedCase(r));
    const answers = await askBackEnd(cases);
    expect(answers).toHaveLength(cases.length);
    const disagreements: string[] = [];
    const known = new Map<string, number>();
    let values = 0;
    cases.forEach((c, i) => {
      const page = askPage(c);
      const back = answers[i]!;
      if ("ok" in page) values++;
      if (agree(page, back)) return;
      const difference = knownDifference(c, page, back);
      if (difference) known.set(difference, (known.get(difference) ?? 0) + 1);
      else
        disagreements.push(
          `case ${i}: ${JSON.stringify(c)} page ${JSON.stringify(page)} back end ${JSON.stringify(back)}`,
        );
    });
    expect(disagreements.slice(0, 10)).toEqual([]);
    // The generator must reach both sides of the grammar: values and messages alike.
    expect(values).toBeGreaterThan(cases.length / 5);
    expect(values).toBeLessThan(cases.length - cases.length / 5);
  });

  it.each<[string, Case, string | null]>([
    ["the same value", { expression: "2*w + 1", values: { w: 10 } }, null],
    ["the same message", { expression: "max(1,2", values: {} }, null],
    ["a number token written the back end's way", { expression: "1 2.50e1", values: {} }, null],
    ["1 to an infinite power", { expression: "w^0^-3", values: { w: 1 } }, null],
    ["white space of other scripts", { expression: "\u3000w\u00a0+\t1", values: { w: 1 } }, null],
    // 240 characters, 476 bytes: the page reads it, the back end refuses its length.
    ["240 characters but more than 240 bytes", { expression: "1+" + "\u00a0".repeat(237) + "2", values: {} }, "bytes"],
    // Both answer the value; the range check later refuses it under the field's label.
    ["a value that overflows", { expression: "1e300 * 1e300", values: {} }, null],
    ["a value that is no number", { expression: "1e308*10 - 1e308*10", values: {} }, null],
    ["a number too large to read", { expression: "1e999", values: {} }, null],
    ["minus an infinity", { expression: "-1e999", values: {} }, null],
    // 2.5^2.5 is 9.882117688026185 here and 9.882117688026186 in the back end's library.
    ["a remainder of 10^76", { expression: "10^76 % 2.5^2.5", values: {} }, "last bit of a power, magnified"],
  ])("%s", async (_, c, difference) => {
    const [back] = await askBackEnd([c]);
    const page = askPage(c);
    if (difference === null) expect(agree(page, back!), JSON.stringify({ page, back })).toBe(true);
    else {
      expect(agree(page, back!)).toBe(false);
      expect(knownDifference(c, page, back!)).toBe(difference);
    }
  });
});

// A field's number as both sides resolve it inside a whole recipe: its label, the ±10000 test
// that every value passes first (counts included), then the field's own range, with numbers
// written out in full however large.
const BIG = "100000000000000000000";
describe.skipIf(!oracle.path)("field values against the back end", () => {
  const feature = (rest: object) => ({
    title: "Counts",
    parameters: [{ id: "w", label: "Width", value: 10, min: 1, max: 100 }],
    features: [{ id: "s", op: "add", ...rest }],
  });
  const sphere = { kind: "sphere", radius: 2 };
  const arc = (segments: unknown) => ({
    kind: "extrude",
    height: 2,
    outline: [[0, 0], { arc: { center: [0, 0], radius: 5, from: 0, to: 90, segments } }],
  });
  it.each<[string, object, string | null]>([
    [
      "pyramid sides",
      { shape: { kind: "pyramid", sides: 100000, radius: 10, height: 10 } },
      "sides evaluates to 100000, outside ±10000 mm",
    ],
    [
      "pyramid sides of 1e20",
      { shape: { kind: "pyramid", sides: 1e20, radius: 10, height: 10 } },
      `sides evaluates to ${BIG}, outside ±10000 mm`,
    ],
    [
      "polygon sides past their range",
      { shape: { kind: "polygon", sides: 65, radius: 10, height: 2 } },
      "sides must be between 3 and 64",
    ],
    [
      "star points as an expression",
      { shape: { kind: "star", points: "w*1e19", outer: 10, inner: 5, height: 2 } },
      `points evaluates to ${BIG}, outside ±10000 mm`,
    ],
    [
      "cylinder segments",
      { shape: { kind: "cylinder", radius: 5, height: 5, segments: 1e6 } },
      "segments evaluates to 1000000, outside ±10000 mm",
    ],
    ["arc segments", { shape: arc(1e20) }, `arc segments evaluates to ${BIG}, outside ±10000 mm`],
    ["arc segments past their range", { shape: arc(129) }, "arc segments must be between 1 and 128"],
    ["arc segments of an unknown dimension", { shape: arc("q") }, "arc segments: unknown dimension `q`"],
    [
      "gear teeth",
      { shape: { kind: "gear", teeth: 1e20, module: 1, thickness: 3 } },
      `teeth evaluates to ${BIG}, outside ±10000 mm`,
    ],
    [
      "thread starts",
      { shape: { kind: "thread", diameter: 10, length: 10, starts: "10^20" } },
      `starts evaluates to ${BIG}, outside ±10000 mm`,
    ],
    [
      "linear pattern count",
      { shape: sphere, pattern: { kind: "linear", count: 1e20, step: [5, 0, 0] } },
      `pattern count evaluates to ${BIG}, outside ±10000 mm`,
    ],
    [
      "polar pattern count that is no number",
      { shape: sphere, pattern: { kind: "polar", count: "(-8)^(1/3)" } },
      "pattern count evaluates to NaN, outside ±10000 mm",
    ],
    [
      "polar pattern count of an infinity",
      { shape: sphere, pattern: { kind: "polar", count: "1e400" } },
      "pattern count evaluates to inf, outside ±10000 mm",
    ],
    [
      "grid count",
      { shape: sphere, pattern: { kind: "grid", count: [2, -1e20], step: [5, 5] } },
      `grid count evaluates to -${BIG}, outside ±10000 mm`,
    ],
    ["a radius of 1e20", { shape: { kind: "sphere", radius: 1e20 } }, `radius evaluates to ${BIG}, outside ±10000 mm`],
    ["a count within every range", { shape: { kind: "polygon", sides: "w/2", radius: 10, height: 2 } }, null],
  ])("%s", async (_, rest, sentence) => {
    const recipe = feature(rest);
    const [back] = await ask<{ ok: null } | { err: string }>([{ recipe }]);
    const expected = sentence === null ? null : `Feature \`s\`: ${sentence}`;
    expect(back).toEqual(expected === null ? { ok: null } : { err: expected });
    expect(checkRecipe(recipe as unknown as Recipe)).toBe(expected);
  });
});

it.skipIf(oracle.path)("expressions against the back end need the program", () => {
  console.warn(`skipped: ${oracle.missing}`);
});
