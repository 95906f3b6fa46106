// The page's recipe checks against the back end's reading of the same recipes: generated
// mutations of every catalogue item (ids, nesting, counts, fields, colours and value rules), of
// the back end's four samples (dimensions, palette, title, patterns and each part) and of each
// number of the catalogue's shapes (out of range and at its edge) go through checkRecipe and
// through the back end's recipe reader (tools/quillmere-apply-changes with a recipe alone). They
// agree on pass or fail; the settled differences are the named rows of KNOWN, checked apart.
import { spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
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

/** The back end's four sample designs, read from the source that keeps them as recipe text. */
function samples(): { name: string; recipe: Recipe }[] {
  const source = readFileSync(resolve(import.meta.dirname, "../../../src/editor/samples.cpp"), "utf8");
  return [...source.matchAll(/constexpr std::string_view (\w+) = R"json\(([\s\S]*?)\)json";/g)].map((m) => ({
    name: m[1]!,
    recipe: JSON.parse(m[2]!) as Recipe,
  }));
}

const clone = <T>(value: T): T => structuredClone(value);

/** Mutations of each sample: its dimensions, palette and title, and each top-level part. */
function sampleCases(): Case[] {
  const out: Case[] = [];
  for (const { name, recipe } of samples()) {
    const change = (what: string, edit: (r: Recipe) => void) => {
      const r = clone(recipe);
      edit(r);
      out.push({ name: `sample ${name}: ${what}`, recipe: r });
    };
    out.push({ name: `sample ${name}`, recipe });
    const dims = recipe.parameters ?? [];
    dims.forEach((d, i) => {
      change(`dimension ${d.id} above its max`, (r) => void (r.parameters![i]!.value = (d.max as number) + 1));
      change(`dimension ${d.id} below its min`, (r) => void (r.parameters![i]!.value = (d.min as number) - 1));
      change(`dimension ${d.id} min above max`, (r) => {
        r.parameters![i]!.min = (d.max as number) + 1;
      });
      change(`dimension ${d.id} dropped`, (r) => void r.parameters!.splice(i, 1));
      change(`dimension ${d.id} step 0`, (r) => void (r.parameters![i]!.step = 0));
      change(`dimension ${d.id}: bad id`, (r) => void (r.parameters![i]!.id = "Width!"));
      change(`dimension ${d.id} twice`, (r) => void r.parameters!.push(clone(d)));
    });
    change("no dimensions", (r) => void delete r.parameters);
    (recipe.palette ?? []).forEach((c, i) => {
      change(`colour ${c.id} bad hex`, (r) => void (r.palette![i]!.color = "#12345"));
      change(`colour ${c.id} twice`, (r) => void r.palette!.push(clone(c)));
      change(`colour ${c.id} blank name`, (r) => void (r.palette![i]!.name = " "));
    });
    change("title of 91 letters", (r) => void (r.title = "é".repeat(91)));
    change("title of 90 letters", (r) => void (r.title = "é".repeat(90)));
    (recipe.features ?? []).forEach((f, i) => {
      change(`${f.id}: bad id`, (r) => void (r.features![i]!.id = "9x"));
      change(`${f.id}: twice`, (r) => void r.features!.push(clone(f)));
      change(`${f.id}: unknown op`, (r) => void (r.features![i]!.op = "glue" as Feature["op"]));
      change(`${f.id}: unknown name in at`, (r) => void (r.features![i]!.at = ["nowhere", 0, 0]));
      change(`${f.id}: at out of range`, (r) => void (r.features![i]!.at = [20000, 0, 0]));
      change(`${f.id}: moved`, (r) => void (r.features![i]!.at = ["1 + 2", 0, 0]));
      change(`${f.id}: linear pattern of 0`, (r) => {
        r.features![i]!.pattern = { kind: "linear", count: 0, step: [10, 0, 0] };
      });
      change(`${f.id}: linear pattern of 3`, (r) => {
        r.features![i]!.pattern = { kind: "linear", count: 3, step: [10, 0, 0] };
      });
      change(`${f.id}: linear pattern of 101`, (r) => {
        r.features![i]!.pattern = { kind: "linear", count: 101, step: [10, 0, 0] };
      });
      change(`${f.id}: grid pattern of 51`, (r) => {
        r.features![i]!.pattern = { kind: "grid", count: [51, 1], step: [10, 10] };
      });
      change(`${f.id}: polar pattern of 6`, (r) => {
        r.features![i]!.pattern = { kind: "polar", count: 6 };
      });
      change(`${f.id}: nested twice more`, (r) => void (r.features![i] = nest(nest(nest(f)))));
    });
  }
  return out;
}

/** Each number of a catalogue item's first shape outside the range it may take, and at its edge. */
function rangeCases(): Case[] {
  const out: Case[] = [];
  for (const item of LIBRARY) {
    const { recipe } = addLibraryItem(base, item, null, DEFAULT_PLACEMENT, null);
    const first = recipe.features![1]!;
    const shape = first.shape as Record<string, unknown> | undefined;
    if (!shape || shape.kind === "group") continue;
    for (const [field, value] of Object.entries(shape)) {
      const values: unknown[] =
        typeof value === "number"
          ? [0, -1, 0.001, 10001, Math.round(value) + 0.5, 1000]
          : Array.isArray(value) && value.every((v) => typeof v === "number")
            ? [
                value.map(() => 0),
                value.map((v, k) => (k === 0 ? -1 : v)),
                value.map((v, k) => (k === value.length - 1 ? -1 : v)),
                value.map(() => 10001),
                [...value, 1],
              ]
            : [];
      for (const v of values)
        out.push({
          name: `${item.id}: ${field} ${JSON.stringify(v)}`,
          recipe: {
            ...recipe,
            features: [
              recipe.features![0]!,
              { ...first, shape: { ...shape, [field]: v } },
              ...recipe.features!.slice(2),
            ],
          } as Recipe,
        });
    }
  }
  return out;
}

const nest = (f: Feature): Feature => ({
  id: `g${f.id}`.slice(0, 40),
  op: "add",
  shape: { kind: "group", features: [{ ...f, op: "add" }] },
});

type Verdict = "passes" | "refuses";

// The settled differences: recipes on which the page and the back end give different answers,
// each as the two answer it today, so that a change on either side shows.
const KNOWN: readonly { name: string; recipe: Recipe; page: Verdict; back: Verdict }[] = [
  {
    // The page caps an expression at 240 characters, the back end at 240 bytes.
    name: "240 characters against bytes",
    recipe: { ...base, features: [{ ...base.features![0]!, at: ["1+" + "\u00a0".repeat(237) + "2", 0, 0] }] },
    page: "passes",
    back: "refuses",
  },
  {
    // The page counts the title's letters trimmed, the back end as written.
    name: "trimmed against untrimmed title",
    recipe: { ...base, title: ` ${"é".repeat(90)} ` },
    page: "passes",
    back: "refuses",
  },
  {
    // The back end takes at most 32 paint colours on a mesh; the page has no such limit.
    name: "no mesh-paint limit",
    recipe: {
      ...base,
      palette: [{ id: "main", name: "Main", color: "#D28F61" }],
      features: [{ id: "scan", op: "add", shape: { kind: "mesh", asset: "scan", paint: Array(33).fill("main") } }],
    },
    page: "passes",
    back: "refuses",
  },
];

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
    mutation: /: (size|base|from|to) \[[-\d.,]+\]$/,
    page: /: (size|base|from|to) must be \d numbers$/,
    back: /^Invalid recipe at `.*shape`: invalid length \d, expected \d elements in sequence$/,
  },
  // An outline's first unknown name: the page names the outline, the reader the arc within it.
  {
    mutation: /: dimension \w+ dropped$/,
    page: /: (outline|profile): unknown dimension `\w+`$/,
    back: /: arc (radius|center): unknown dimension `\w+`$/,
  },
  {
    mutation: /^301 features$/,
    page: /counting those inside groups\.$/,
    back: /inside groups; use patterns for repeats\.$/,
  },
];

describe.skipIf(!oracle.path)("checkRecipe against the back end's reader", () => {
  it("agrees on pass or fail for every generated recipe", async () => {
    const list = [...cases(), ...sampleCases(), ...rangeCases()];
    const answers = await askOracle(list.map((c) => c.recipe));
    const disagreements: string[] = [];
    list.forEach((c, i) => {
      const page = checkRecipe(c.recipe);
      const back = answers[i]!;
      const backFails = "err" in back;
      if ((page !== null) !== backFails)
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

  it("gives each settled difference's two answers as recorded", async () => {
    const answers = await askOracle(KNOWN.map((k) => k.recipe));
    const got = KNOWN.map((k, i) => ({
      name: k.name,
      page: checkRecipe(k.recipe) === null ? "passes" : "refuses",
      back: "err" in answers[i]! ? "refuses" : "passes",
    }));
    expect(got).toEqual(KNOWN.map(({ name, page, back }) => ({ name, page, back })));
  }, 60_000);
});
