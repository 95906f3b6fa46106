// Turning a print object in the recipe: the object's top-level parts take the turn R and the
// move t (each point p goes to R p + t), as one edit. A part that carries its own placement is
// turned in place; parts that are repeated or mirrored (whose copies are laid out in the parent's
// axes, which a turn of their own placement would not carry along) and several loose parts are
// wrapped in a group that carries the turn instead.
import { checkRecipe, dimensionValues } from "../recipe/check";
import { scalarText, scalarValue, type DimensionValues, type Scalar } from "../recipe/expression";
import { allIds, allNames, countAll, featureName, MAX_PARTS, nestingOf, newId, newName } from "../recipe/tree";
import { offsetScalar } from "../recipe/transform";
import type { Feature, Recipe } from "../recipe/types";
import type { EditIntent } from "../workbench/pipeline";
import { apply, clean, fromEuler, multiply, toEuler, type M3, type Transform, type V3 } from "./placement";

export const TURN_TEXTS = {
  nothing: "There is nothing to turn.",
  gone: "That print object is no longer in the model.",
  tooMany: "A model can have at most 300 parts, counting those inside groups.",
  nested: "Parts repeated or mirrored inside groups nested two deep can’t be turned together. Ungroup one level first.",
} as const;

/** The name of the group that turns the loose parts together. */
export const TURNED_GROUP = "Turned for printing";

/** The print objects of a recipe in model object order: the loose parts first (ref null). */
export function printObjects(recipe: Recipe): { ref: string | null; name: string }[] {
  const visible = (recipe.features ?? []).filter((f) => f.hidden !== true);
  const out: { ref: string | null; name: string }[] = [];
  if (visible.some((f) => f.object !== true)) out.push({ ref: null, name: recipe.title.trim() });
  for (const f of visible) if (f.object === true) out.push({ ref: f.id, name: f.name ?? f.id });
  return out;
}

/** The top-level features a print object is made of (ref null: the loose parts), hidden ones included. */
export function objectTargets(recipe: Recipe, ref: string | null): Feature[] {
  return (recipe.features ?? []).filter((f) => (ref === null ? f.object !== true : f.id === ref && f.object === true));
}

/** Whether a feature's own placement makes copies of it: a pattern or a mirror. */
export function repeats(f: Feature): boolean {
  return f.pattern !== undefined || (Array.isArray(f.mirror) && f.mirror.length > 0) || f.mirrorX === true;
}

/** `base` itself when free, else the tree's numbered id from 2; the id is taken. */
export function freeId(taken: Set<string>, base: string): string {
  if (taken.has(base)) return newId(taken, base, 2);
  taken.add(base);
  return base;
}

const r4 = (v: number) => {
  const r = Math.round(v * 10000) / 10000;
  return r === 0 ? 0 : r;
};
const isIdentity = (r: M3) => r.every((v, i) => v === (i % 4 === 0 ? 1 : 0));

/** The column each row of R takes with its sign, when R only permutes and negates axes. */
function signedPermutation(r: M3): { from: number; sign: number }[] | null {
  const out: { from: number; sign: number }[] = [];
  for (let i = 0; i < 3; i++) {
    const row = [r[3 * i]!, r[3 * i + 1]!, r[3 * i + 2]!];
    const j = row.findIndex((v) => Math.abs(Math.abs(v) - 1) < 1e-12);
    if (j < 0 || row.some((v, k) => k !== j && Math.abs(v) > 1e-12)) return null;
    out.push({ from: j, sign: Math.sign(row[j]!) });
  }
  return out;
}

function negated(s: Scalar): Scalar {
  if (typeof s === "number") return s === 0 ? 0 : -s;
  const text = scalarText(s).trim();
  return /^[A-Za-z0-9_.]+$/.test(text) ? `-${text}` : `-(${text})`;
}

/** A top-level feature with its placement turned by R and moved by t, keeping expressions where R allows. */
function turnInPlace(f: Feature, move: Transform, values: DimensionValues): Feature {
  const out: Feature = { ...f };
  if (!isIdentity(move.r)) {
    const old = Array.isArray(f.rotate) ? f.rotate : [0, 0, 0];
    const own = [0, 1, 2].map((i) => scalarValue(old[i], values) ?? 0);
    const rotate = toEuler(clean(multiply(move.r, fromEuler(own))));
    if (rotate.every((v) => v === 0)) delete out.rotate;
    else out.rotate = rotate;
  }
  const old = (Array.isArray(f.at) ? f.at : [0, 0, 0]) as Scalar[];
  const permutation = signedPermutation(move.r);
  let at: Scalar[];
  if (permutation) {
    at = permutation.map(({ from, sign }, i) => {
      const part = old[from] ?? 0;
      return offsetScalar(sign < 0 ? negated(part) : part, move.t[i]!, values, 4);
    });
  } else {
    const p = apply(
      move.r,
      [0, 1, 2].map((i) => scalarValue(old[i], values) ?? 0),
    );
    at = p.map((v, i) => r4(v + move.t[i]!));
  }
  if (at.every((v) => v === 0)) delete out.at;
  else out.at = at;
  return out;
}

function withoutMark(f: Feature): Feature {
  const { object: _, ...rest } = f;
  return rest as Feature;
}

/**
 * The recipe with a print object turned, and the print object's ref afterwards (a print object
 * wrapped to carry the turn is "{ref}_turned"). Throws the sentence of a refusal.
 */
export function turnObject(
  recipe: Recipe,
  ref: string | null,
  move: Transform,
): { recipe: Recipe; ref: string | null } {
  const features = recipe.features ?? [];
  if (ref !== null && !features.some((f) => f.id === ref && f.object === true)) throw new Error(TURN_TEXTS.gone);
  const targets = objectTargets(recipe, ref);
  if (!targets.some((f) => f.hidden !== true)) throw new Error(TURN_TEXTS.nothing);
  const values = dimensionValues(recipe);
  let list: Feature[];
  let after = ref;
  if (targets.length === 1 && !repeats(targets[0]!)) {
    list = features.map((f) => (f === targets[0] ? turnInPlace(f, move, values) : f));
  } else if (targets.every((f) => nestingOf(f) <= 1)) {
    const ids = allIds(recipe);
    const object = ref === null ? null : targets[0]!;
    const group: Feature = {
      id: freeId(ids, object ? `${object.id}_turned` : "turned"),
      name: object ? featureName(object) : newName(recipe, TURNED_GROUP, allNames(recipe)),
      op: "add",
      ...(object ? { object: true } : {}),
      shape: { kind: "group", features: targets.map(withoutMark) },
    };
    const rotate = toEuler(move.r);
    if (rotate.some((v) => v !== 0)) group.rotate = rotate;
    const at = move.t.map(r4) as V3;
    if (at.some((v) => v !== 0)) group.at = at;
    if (object) after = group.id;
    list = features.flatMap((f) => (f === targets[0] ? [group] : targets.includes(f) ? [] : [f]));
  } else if (!targets.some(repeats)) {
    list = features.map((f) => (targets.includes(f) ? turnInPlace(f, move, values) : f));
  } else throw new Error(TURN_TEXTS.nested);
  const next = { ...recipe, features: list };
  if (countAll(list) > MAX_PARTS) throw new Error(TURN_TEXTS.tooMany);
  const problem = checkRecipe(next);
  if (problem) throw new Error(problem);
  return { recipe: next, ref: after };
}

/** The recipe with a print object turned (ref null: the loose parts). */
export function turnPrintObject(recipe: Recipe, ref: string | null, move: Transform): Recipe {
  return turnObject(recipe, ref, move).recipe;
}

/** The lay-flat edit of a print object. */
export function layFlatIntent(ref: string | null, name: string, move: Transform): EditIntent {
  return { label: `Lay “${name}” flat on a face`, apply: (recipe) => turnPrintObject(recipe, ref, move) };
}
