// The page's recipe checks against the back end's reading of the same recipes: generated
// mutations of every catalogue item (ids, nesting, counts, fields, colours and value rules) go
// through checkRecipe and through the back end's recipe reader (tools/quillmere-apply-changes
// with a recipe alone). They agree on pass or fail, except in the rows below, each a known
// difference between the two, named so that a new one shows.
import { spawn } from "node:child_process";
import { describe, expect, it } from "vitest";
import { checkRecipe } from "../../src/recipe/check";
import { addLibraryItem, DEFAULT_PLACEMENT, LIBRARY } from "../../src/recipe/library";
import type { Feature, Recipe } from "../../src/recipe/types";
import { builtProgram } from "../built";

const oracle = builtProgram("QM_APPLY_CHANGES", "tools/quillmere-apply-changes/quillmere-apply-changes");

type Answer = { ok: unknown } | { err: string };

async function askOracle(recipes: Recipe[]): Promise<Answer[]> {
  const program = spawn(oracle.path!, [], { stdio: ["pipe", "pipe", "pipe"] });
  let out = "";
  let err = "";
  program.stdout.on("data", (chunk: Buffer) => (out += chunk.toString()));
  program.stderr.on("data", (chunk: Buffer) => (err += chunk.toString()));
  const exited = new Promise<number | null>((done) => program.on("close", done));
  program.stdin.end(recipes.map((recipe) => JSON.stringify({ recipe })).join("\n") + "\n");
  const code = await exited;
  if (code !== 0) throw new Error(`quillmere-apply-changes exited ${code}: ${err}`);
  return out
    .trim()
    .split("\n")
    .map((line) => JSON.parse(line) as Answer);
}

interface Case {
  name: string;
  recipe: Recipe;
}

const base: Recipe = {
  version: 3,
  title: "Check",
  features: [{ id: "base", op: "add", shape: { kind: "box", size: [60, 60, 20] } }],
};

/** Every catalogue item added to a small design, and mutations of each. */
function cases(): Case[] {
  const out: Case[] = [];
  for (const item of LIBRARY) {
    const { recipe } = addLibraryItem(base, item, null, DEFAULT_PLACEMENT, null);
    out.push({ name: `${item.id}`, recipe });
    const first = recipe.features![1]!;
    const withFeature = (f: Feature): Recipe => ({
      ...recipe,
      features: [recipe.features![0]!, f, ...recipe.features!.slice(2)],
    });
    out.push({ name: `${item.id}: bad id`, recipe: withFeature({ ...first, id: "9x" }) });
    out.push({
      name: `${item.id}: duplicate id`,
      recipe: { ...recipe, features: [...recipe.features!, { ...first }] },
    });
    out.push({ name: `${item.id}: unknown field`, recipe: withFeature({ ...first, glow: 1 } as Feature) });
    out.push({ name: `${item.id}: unknown op`, recipe: withFeature({ ...first, op: "glue" }) });
    out.push({
      name: `${item.id}: colour outside the palette`,
      recipe: withFeature({ ...first, op: "add", color: "nope" }),
    });
    out.push({
      name: `${item.id}: unknown kind`,
      recipe: withFeature({ ...first, shape: { ...first.shape!, kind: "blob" } }),
    });
    out.push({
      name: `${item.id}: shape field`,
      recipe: withFeature({ ...first, shape: { ...first.shape!, extra: 1 } }),
    });
    out.push({ name: `${item.id}: mirror z`, recipe: withFeature({ ...first, mirror: ["z"] }) });
    out.push({ name: `${item.id}: nested twice more`, recipe: withFeature(nest(nest(nest(first)))) });
  }
  out.push({ name: "version 4", recipe: { ...base, version: 4 } });
  out.push({ name: "blank title", recipe: { ...base, title: "  " } });
  out.push({
    name: "301 features",
    recipe: { ...base, features: Array.from({ length: 301 }, (_, i) => ({ ...base.features![0]!, id: `b${i}` })) },
  });
  out.push({
    name: "61 dimensions",
    recipe: {
      ...base,
      parameters: Array.from({ length: 61 }, (_, i) => ({ id: `d${i}`, label: "D", value: 1, min: 0, max: 2 })),
    },
  });
  out.push({
    name: "visible cut first",
    recipe: { ...base, features: [{ ...base.features![0]!, id: "c", op: "cut" }, ...base.features!] },
  });
  return out;
}

const nest = (f: Feature): Feature => ({
  id: `g${f.id}`.slice(0, 40),
  op: "add",
  shape: { kind: "group", features: [{ ...f, op: "add" }] },
});

// Cases where the two may disagree on pass or fail (none are known today).
const KNOWN: readonly RegExp[] = [];

// Where both refuse, the page's sentence and the back end's differ in these kinds of problem:
// the reader names the field's place and lists what it expects, the page says it in its words.
const DIFFERENT_SENTENCES: readonly { mutation: RegExp; page: RegExp; back: RegExp }[] = [
  { mutation: /: bad id$/, page: /^`.*` is not a valid ID$/, back: /is not a valid ID: use a letter/ },
  { mutation: /: unknown field$/, page: /: unknown field `glow`$/, back: /^Invalid recipe at `.*glow`: unknown field/ },
  { mutation: /: unknown op$/, page: /: unknown op glue$/, back: /^Invalid recipe at `.*op`: unknown variant `glue`/ },
  {
    mutation: /: unknown kind$/,
    page: /: unknown shape kind `blob`$/,
    back: /^Invalid recipe at `.*kind`: unknown variant `blob`/,
  },
  {
    mutation: /: shape field$/,
    page: /has no field `extra`$/,
    back: /^Invalid recipe at `.*shape`: unknown field `extra`/,
  },
  {
    mutation: /: mirror z$/,
    page: /mirror takes "x" and "y"\.$/,
    back: /^Invalid recipe at `.*mirror\[0\]`: unknown variant `z`/,
  },
  {
    mutation: /^301 features$/,
    page: /counting those inside groups\.$/,
    back: /inside groups; use patterns for repeats\.$/,
  },
];

describe.skipIf(!oracle.path)("checkRecipe against the back end's reader", () => {
  it("agrees on pass or fail for every generated recipe", async () => {
    const list = cases();
    const answers = await askOracle(list.map((c) => c.recipe));
    const disagreements: string[] = [];
    list.forEach((c, i) => {
      const page = checkRecipe(c.recipe);
      const back = answers[i]!;
      const backFails = "err" in back;
      if ((page !== null) !== backFails && !KNOWN.some((k) => k.test(c.name)))
        disagreements.push(
          `${c.name}: page ${page ?? "passes"}; back end ${backFails ? (back as { err: string }).err : "passes"}`,
        );
    });
    expect(disagreements).toEqual([]);
    // Both sides refuse some and take others: the mutations reach both answers.
    const refused = answers.filter((a) => "err" in a).length;
    expect(refused).toBeGreaterThan(LIBRARY.length * 5);
    expect(answers.length - refused).toBeGreaterThanOrEqual(LIBRARY.length);
    const unrecorded = list
      .map((c, i) => [c, checkRecipe(c.recipe), answers[i]!] as const)
      .filter(([, page, back]) => page !== null && "err" in back && back.err !== page)
      .filter(
        ([c, page, back]) =>
          !DIFFERENT_SENTENCES.some(
            (row) => row.mutation.test(c.name) && row.page.test(page!) && row.back.test((back as { err: string }).err),
          ),
      )
      .map(([c, page, back]) => `${c.name}\n  page: ${page}\n  back: ${(back as { err: string }).err}`);
    expect(unrecorded).toEqual([]);
  }, 60_000);
});
