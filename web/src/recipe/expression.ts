// Recipe numbers as the page evaluates them: the same grammar and functions as the recipe
// compiler, so the inspector can show values, check typed input and place parts without asking
// the back end. A Scalar is a plain number, an expression text over the design's dimensions, or
// a reference to one dimension with a scale and an offset.

/** The current value of each dimension by its id. */
export type DimensionValues = Readonly<Record<string, number>>;

/** A reference to one dimension: value × scale + offset. */
export interface ParamRef {
  param: string;
  scale?: number;
  offset?: number;
}

export type Scalar = number | string | ParamRef;

/** A refused expression; its message is the sentence shown to the user. */
export class ExpressionError extends Error {
  override name = "ExpressionError";
}

/** Longest expression read at all, in characters. */
export const MAX_EXPRESSION_CHARACTERS = 240;

const DEGREES = Math.PI / 180;
const RADIANS = 180 / Math.PI;

type Token = { kind: "number"; value: number } | { kind: "name"; name: string } | { kind: "symbol"; symbol: string };

const SYMBOLS = "+-*/^(),%";

// The characters Unicode calls white space, as the back end's tokenizer skips them.
function isWhiteSpace(c: number): boolean {
  return (
    (c >= 0x09 && c <= 0x0d) ||
    c === 0x20 ||
    c === 0x85 ||
    c === 0xa0 ||
    c === 0x1680 ||
    (c >= 0x2000 && c <= 0x200a) ||
    c === 0x2028 ||
    c === 0x2029 ||
    c === 0x202f ||
    c === 0x205f ||
    c === 0x3000
  );
}

const isDigit = (c: string | undefined) => c !== undefined && c >= "0" && c <= "9";
const isLetter = (c: string | undefined) => c !== undefined && ((c >= "a" && c <= "z") || (c >= "A" && c <= "Z"));
const isNameChar = (c: string | undefined) => isLetter(c) || isDigit(c) || c === "_";

/**
 * A number as the back end writes it in messages: the shortest text that reads back as the
 * same value, never with an exponent.
 */
export function numberText(value: number): string {
  if (Number.isNaN(value)) return "NaN";
  if (!Number.isFinite(value)) return value > 0 ? "inf" : "-inf";
  const text = String(value);
  const e = text.indexOf("e");
  if (e < 0) return text;
  const sign = text.startsWith("-") ? "-" : "";
  const mantissa = text.slice(sign.length, e);
  const exponent = Number(text.slice(e + 1));
  const digits = mantissa.replace(".", "");
  const point = (mantissa.indexOf(".") < 0 ? mantissa.length : mantissa.indexOf(".")) + exponent;
  if (point <= 0) return `${sign}0.${"0".repeat(-point)}${digits}`;
  if (point >= digits.length) return sign + digits + "0".repeat(point - digits.length);
  return `${sign}${digits.slice(0, point)}.${digits.slice(point)}`;
}

function tokenize(text: string): Token[] {
  const tokens: Token[] = [];
  let at = 0;
  while (at < text.length) {
    const c = text[at]!;
    if (isDigit(c) || (c === "." && isDigit(text[at + 1]))) {
      let end = at;
      while (isDigit(text[end]) || text[end] === ".") end++;
      if (text[end] === "e" || text[end] === "E") {
        let digits = end + 1;
        if (text[digits] === "+" || text[digits] === "-") digits++;
        let past = digits;
        while (isDigit(text[past])) past++;
        if (past > digits) end = past;
      }
      const run = text.slice(at, end);
      const value = Number(run);
      // Only text that is no number is refused here; one too large to hold is infinity, which
      // the range check words with the field's label.
      if (Number.isNaN(value)) throw new ExpressionError(`bad number \`${run}\``);
      tokens.push({ kind: "number", value });
      at = end;
    } else if (isLetter(c) || c === "_") {
      let end = at + 1;
      while (isNameChar(text[end])) end++;
      tokens.push({ kind: "name", name: text.slice(at, end) });
      at = end;
    } else if (SYMBOLS.includes(c)) {
      tokens.push({ kind: "symbol", symbol: c });
      at++;
    } else {
      const point = text.codePointAt(at)!;
      const character = String.fromCodePoint(point);
      if (isWhiteSpace(point)) {
        at += character.length;
        continue;
      }
      throw new ExpressionError(`unexpected \`${character}\` in \`${text}\``);
    }
  }
  return tokens;
}

const tokenText = (t: Token) => (t.kind === "number" ? numberText(t.value) : t.kind === "name" ? t.name : t.symbol);

// The smallest or largest of the arguments that are numbers, as the back end takes them.
function smallest(values: number[]): number {
  let m = Infinity;
  for (const v of values) if (v < m) m = v;
  return m;
}
function largest(values: number[]): number {
  let m = -Infinity;
  for (const v of values) if (v > m) m = v;
  return m;
}

// Powers as C's pow takes them, which the compiler uses: 1 to any power, and -1 to an infinite
// one, is 1 (Math.pow answers NaN there).
function power(base: number, exponent: number): number {
  if (base === 1) return 1;
  if (base === -1 && (exponent === Infinity || exponent === -Infinity)) return 1;
  return Math.pow(base, exponent);
}

const UNARY: Record<string, (x: number) => number> = {
  abs: Math.abs,
  sqrt: Math.sqrt,
  sin: (x) => Math.sin(x * DEGREES),
  cos: (x) => Math.cos(x * DEGREES),
  tan: (x) => Math.tan(x * DEGREES),
  // Halves away from zero, as the compiler rounds.
  round: (x) => Math.sign(x) * Math.round(Math.abs(x)),
  floor: Math.floor,
  ceil: Math.ceil,
};

function callFunction(name: string, args: number[]): number {
  const arity = (n: number) => {
    if (args.length !== n) throw new ExpressionError(`${name}() takes ${n} argument(s)`);
  };
  switch (name) {
    case "min":
      return smallest(args);
    case "max":
      return largest(args);
    case "atan2":
      arity(2);
      return Math.atan2(args[0]!, args[1]!) * RADIANS;
    case "clamp": {
      arity(3);
      const low = smallest([args[1]!, args[2]!]);
      const high = largest([args[1]!, args[2]!]);
      if (low > high) return NaN;
      return Math.min(Math.max(args[0]!, low), high);
    }
  }
  const apply = Object.hasOwn(UNARY, name) ? UNARY[name] : undefined;
  if (!apply) throw new ExpressionError(`unknown function \`${name}\``);
  arity(1);
  if (name === "sqrt" && args[0]! < 0) throw new ExpressionError("sqrt of a negative number");
  return apply(args[0]!);
}

class Parser {
  next = 0;
  constructor(
    readonly tokens: Token[],
    readonly values: DimensionValues,
  ) {}

  private isSymbol(symbol: string, at = this.next): boolean {
    const t = this.tokens[at];
    return t?.kind === "symbol" && t.symbol === symbol;
  }

  sum(): number {
    let value = this.product();
    while (this.isSymbol("+") || this.isSymbol("-")) {
      const minus = this.isSymbol("-");
      this.next++;
      const rhs = this.product();
      value = minus ? value - rhs : value + rhs;
    }
    return value;
  }

  product(): number {
    let value = this.unary();
    while (this.isSymbol("*") || this.isSymbol("/") || this.isSymbol("%")) {
      const op = (this.tokens[this.next++] as { symbol: string }).symbol;
      const rhs = this.unary();
      if (op === "*") value *= rhs;
      else if (rhs === 0) throw new ExpressionError("division by zero");
      else value = op === "/" ? value / rhs : value % rhs;
    }
    return value;
  }

  // A leading sign takes the whole power, so "^" binds tighter: -2^2 is -4.
  unary(): number {
    if (this.isSymbol("-")) {
      this.next++;
      return -this.unary();
    }
    if (this.isSymbol("+")) {
      this.next++;
      return this.unary();
    }
    const base = this.primary();
    if (!this.isSymbol("^")) return base;
    this.next++;
    return power(base, this.unary());
  }

  primary(): number {
    const t = this.tokens[this.next];
    if (!t) throw new ExpressionError("incomplete expression");
    this.next++;
    if (t.kind === "number") return t.value;
    if (t.kind === "symbol") {
      if (t.symbol !== "(") throw new ExpressionError(`unexpected \`${t.symbol}\``);
      const value = this.sum();
      if (!this.isSymbol(")")) throw new ExpressionError("missing `)`");
      this.next++;
      return value;
    }
    if (this.isSymbol("(")) {
      this.next++;
      const args = [this.sum()];
      while (this.isSymbol(",")) {
        this.next++;
        args.push(this.sum());
      }
      if (!this.isSymbol(")")) throw new ExpressionError(`missing \`)\` after ${t.name}(`);
      this.next++;
      return callFunction(t.name, args);
    }
    if (t.name === "pi") return Math.PI;
    const value = Object.hasOwn(this.values, t.name) ? this.values[t.name] : undefined;
    if (typeof value !== "number") throw new ExpressionError(`unknown dimension \`${t.name}\``);
    return value;
  }
}

const characterCount = (text: string) => {
  let n = 0;
  for (const _ of text) n++;
  return n;
};

/**
 * The expression's value as the recipe compiler computes it, before any range: infinite or not
 * a number when the arithmetic makes it so. Throws an `ExpressionError` with the user's message.
 */
export function expressionValue(text: string, values: DimensionValues = {}): number {
  if (characterCount(text) > MAX_EXPRESSION_CHARACTERS) {
    throw new ExpressionError("expression longer than 240 characters");
  }
  const parser = new Parser(tokenize(text), values);
  const value = parser.sum();
  const left = parser.tokens[parser.next];
  if (left) throw new ExpressionError(`unexpected \`${tokenText(left)}\` in \`${text}\``);
  return value;
}

/** The expression's finite value; throws an `ExpressionError` with the user's message. */
export function evaluateExpression(text: string, values: DimensionValues = {}): number {
  const value = expressionValue(text, values);
  if (!Number.isFinite(value)) throw new ExpressionError(`\`${text}\` is not a finite number`);
  return value;
}

/** The dimension ids the text uses, each once, in order of first use. */
export function expressionNames(text: string): string[] {
  let tokens: Token[];
  try {
    tokens = tokenize(text);
  } catch {
    return [];
  }
  const names: string[] = [];
  tokens.forEach((t, i) => {
    if (t.kind !== "name" || t.name === "pi" || names.includes(t.name)) return;
    const next = tokens[i + 1];
    if (next?.kind === "symbol" && next.symbol === "(") return;
    names.push(t.name);
  });
  return names;
}

export function isParamRef(scalar: unknown): scalar is ParamRef {
  return (
    scalar !== null &&
    typeof scalar === "object" &&
    !Array.isArray(scalar) &&
    typeof (scalar as ParamRef).param === "string"
  );
}

/** The scalar's value, or null when it is missing, fails, or names a missing dimension. */
export function scalarValue(scalar: unknown, values: DimensionValues): number | null {
  if (typeof scalar === "number") return scalar;
  if (typeof scalar === "string") {
    try {
      return evaluateExpression(scalar, values);
    } catch {
      return null;
    }
  }
  if (isParamRef(scalar)) {
    const value = Object.hasOwn(values, scalar.param) ? values[scalar.param] : undefined;
    if (typeof value !== "number") return null;
    return value * (scalar.scale ?? 1) + (scalar.offset ?? 0);
  }
  return null;
}

export function scalarNames(scalar: unknown): string[] {
  if (typeof scalar === "string") return expressionNames(scalar);
  if (isParamRef(scalar)) return [scalar.param];
  return [];
}

/** True for a value that follows the dimensions: an expression or a reference. */
export function isBound(scalar: unknown): boolean {
  return typeof scalar === "string" || isParamRef(scalar);
}

/** The value with `digits` decimals and no trailing zeros; "–" when it is not finite. */
export function formatNumber(value: number, digits = 3): string {
  if (!Number.isFinite(value)) return "–";
  let text = value.toFixed(digits);
  if (text.includes(".") && !text.includes("e")) text = text.replace(/0+$/, "").replace(/\.$/, "");
  return text === "-0" ? "0" : text;
}

/** The scalar as a number field shows it. */
export function scalarText(scalar: unknown): string {
  if (scalar === undefined || scalar === null) return "";
  if (typeof scalar === "number") return formatNumber(scalar, 6);
  if (typeof scalar === "string") return scalar;
  if (!isParamRef(scalar)) return "";
  let text = scalar.param;
  const scale = scalar.scale ?? 1;
  const offset = scalar.offset ?? 0;
  if (scale !== 1) text += ` * ${formatNumber(scale, 6)}`;
  if (offset > 0) text += ` + ${formatNumber(offset, 6)}`;
  else if (offset < 0) text += ` - ${formatNumber(-offset, 6)}`;
  return text;
}

/** Rounded to 9 decimals, -0 written 0: the form of computed numbers the page stores. */
export function round9(value: number): number {
  const rounded = Math.abs(value) < 1e12 ? Number(value.toFixed(9)) : value;
  return rounded === 0 ? 0 : rounded;
}

const PLAIN_NUMBER = /^[+-]?(\d+(\.\d*)?|\.\d+)(e[+-]?\d+)?$/i;

/**
 * What the user typed into a number field: a number, or the trimmed text when it names a
 * dimension (it stays an expression). Throws an `ExpressionError` with the finished sentence.
 */
export function parseNumberInput(text: string, values: DimensionValues): number | string {
  const trimmed = text.trim();
  if (!trimmed) throw new ExpressionError("Enter a number or an expression.");
  if (PLAIN_NUMBER.test(trimmed)) {
    const value = Number(trimmed);
    if (Number.isFinite(value)) return value;
  }
  try {
    const value = evaluateExpression(trimmed, values);
    return expressionNames(trimmed).length ? trimmed : round9(value);
  } catch (error) {
    const message = error instanceof Error ? error.message : String(error);
    throw new ExpressionError(`Can't use “${trimmed}”: ${message}.`);
  }
}

const SIMPLE_OPERAND = /^[A-Za-z0-9_.]+$/;

/** The sum of two scalars: a number when both are numbers, else an expression text. */
export function addScalars(a: Scalar | null | undefined, b: Scalar | null | undefined): Scalar {
  const absent = (s: Scalar | null | undefined) => s === undefined || s === null || s === 0;
  if (absent(a) && absent(b)) return 0;
  if (absent(a)) return b!;
  if (absent(b)) return a!;
  if (typeof a === "number" && typeof b === "number") return round9(a + b);
  const side = (s: Scalar) => {
    const text = scalarText(s);
    return SIMPLE_OPERAND.test(text) ? text : `(${text})`;
  };
  return `${side(a!)} + ${side(b!)}`;
}
