// The build's warnings as the inspector words them, with what each one offers; and the slider
// step of a dimension.

/** The event the warnings chip sends to reveal the build report's warnings. */
export const REVEAL_WARNINGS = "quillmere:reveal-warnings";

export type WarningKind = "pieces" | "bed" | "thin" | "size" | "no-effect" | "other";

export interface ShownWarning {
  kind: WarningKind;
  text: string;
  /** The print object the warning names, or null. */
  object: string | null;
  /** The lowest z of a bed warning. */
  z?: number;
  /** The part a no-effect warning names. */
  part?: string;
}

const mm = (n: number) => `${Number(Math.abs(n).toFixed(2))} mm`;

interface Pattern {
  kind: WarningKind;
  match: RegExp;
  shown: (m: RegExpMatchArray, raw: string) => { text: string; z?: number; part?: string };
}

const PATTERNS: readonly Pattern[] = [
  {
    kind: "pieces",
    match: /^(\d+) separate bodies; parts that should connect must overlap\.$/,
    shown: (m) => ({
      text: `It's in ${m[1]} separate pieces. Parts that should be joined need to overlap a little (0.5 mm is enough).`,
    }),
  },
  {
    kind: "bed",
    match: /^The lowest point is at z = (-?[\d.]+(?:e[+-]?\d+)?) mm; slicers drop the model onto the bed\.$/,
    shown: (m) => {
      const z = Number(m[1]);
      return {
        z,
        text:
          z > 0
            ? `It floats ${mm(z)} above the bed; your slicer will drop it down onto the bed.`
            : `It sinks ${mm(z)} into the bed; your slicer will lift it up onto the bed.`,
      };
    },
  },
  {
    kind: "thin",
    match: /^At least one overall dimension is under 0\.8 mm; check it in your slicer\.$/,
    shown: () => ({ text: "It’s thinner than 0.8 mm in one direction, which may be too thin to print." }),
  },
  {
    kind: "size",
    match: /^The model is larger than 250 mm along one axis; check your printer's build volume\.$/,
    shown: () => ({ text: "It’s more than 250 mm long in one direction: check that it fits your printer." }),
  },
  {
    kind: "no-effect",
    match: /^“(.+?)” doesn't (?:cut anything|trim anything|change any color) — /s,
    shown: (m, raw) => ({ text: raw, part: m[1] }),
  },
];

function byPattern(text: string): Omit<ShownWarning, "object"> | null {
  for (const p of PATTERNS) {
    const m = text.match(p.match);
    if (m) return { kind: p.kind, ...p.shown(m, text) };
  }
  return null;
}

/** A build warning rewritten: first as "{object}: {rest}", then as a whole. */
export function rewriteWarning(warning: string): ShownWarning {
  const prefixed = warning.match(/^([^:]{1,80}): (.*)$/s);
  if (prefixed) {
    const [, object, rest] = prefixed;
    const shown = byPattern(rest!);
    if (shown) return { ...shown, object: object!, text: `${object}: ${shown.text}` };
  }
  const whole = byPattern(warning);
  if (whole) return { ...whole, object: null };
  return { kind: "other", text: warning, object: null };
}

/** A dimension slider's step: its own, else a 200th of the range raised to 1, 2, 5 or 10 × 10ⁿ. */
export function sliderStep(min: number, max: number, step?: number | null): number {
  if (typeof step === "number" && step > 0 && Number.isFinite(step)) return step;
  const raw = (max - min) / 200;
  if (!(raw > 0) || !Number.isFinite(raw)) return 1;
  const power = 10 ** Math.floor(Math.log10(raw));
  for (const m of [1, 2, 5, 10]) {
    const s = m * power;
    if (s >= raw * (1 - 1e-12)) return Number(s.toPrecision(12));
  }
  return 10 * power;
}
