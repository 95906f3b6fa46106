// The page's change sets against the back end's own reading of them: for generated edits of
// generated recipes, the back end's apply_changes (tools/quillmere-apply-changes) of
// changesBetween(old, new) on old gives new, as the back end reads new.
import { spawn } from "node:child_process";
import { describe, expect, it } from "vitest";
import { changesBetween } from "../../src/recipe/changes";
import type { Feature, Filament, Parameter, Recipe } from "../../src/recipe/types";
import { builtProgram } from "../built";

const oracle = builtProgram("QM_APPLY_CHANGES", "tools/quillmere-apply-changes/quillmere-apply-changes");

type Answer = { ok: unknown } | { err: string };

/** One answer per line, in order, from one run of the program. */
async function askOracle(lines: object[]): Promise<Answer[]> {
  const program = spawn(oracle.path!, [], { stdio: ["pipe", "pipe", "pipe"] });
  let out = "";
  let err = "";
  program.stdout.on("data", (chunk: Buffer) => (out += chunk.toString()));
  program.stderr.on("data", (chunk: Buffer) => (err += chunk.toString()));
  const exited = new Promise<number | null>((done) => program.on("close", done));
  program.stdin.end(lines.map((line) => JSON.stringify(line)).join("\n") + "\n");
  const code = await exited;
  if (code !== 0) throw new Error(`quillmere-apply-changes exited ${code}: ${err}`);
  return out
    .trim()
    .split("\n")
    .map((line) => JSON.parse(line) as Answer);
}

// ---- generated recipes and edits -----------------------------------------------------------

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

const COLORS = ["#D28F61", "#C0392B", "#2255CC", "#1F7D44", "#F5A524", "#6D58A8"];
let fresh = 0;
const newId = (prefix: string) => `${prefix}${++fresh}`;

const box = (r: Random, id = newId("f")): Feature => ({
  id,
  op: "add",
  shape: { kind: "box", size: [1 + r.int(30), 1 + r.int(30), 1 + r.int(30)] },
  ...(r.chance(0.4) ? { at: [r.int(20), r.int(20), 0] } : {}),
  // Only "main" is painted with: it is never removed, so every edited recipe stays valid.
  ...(r.chance(0.3) ? { color: "main" } : {}),
});

const group = (r: Random, depth: number): Feature => ({
  id: newId("g"),
  op: "add",
  ...(r.chance(0.5) ? { name: "Group of parts" } : {}),
  shape: {
    kind: "group",
    features: Array.from({ length: 1 + r.int(3) }, () => (depth > 0 && r.chance(0.3) ? group(r, depth - 1) : box(r))),
  },
});

const parameter = (r: Random): Parameter => {
  const min = r.int(10);
  const max = min + 10 + r.int(90);
  return { id: newId("p"), label: "Length", value: min + r.int(max - min + 1), min, max };
};

function recipeOf(r: Random): Recipe {
  return {
    version: 3,
    title: r.pick(["Box", "Lid", "Bracket"]),
    palette: [
      { id: "main", name: "Main", color: COLORS[0]! },
      ...Array.from({ length: r.int(3) }, (_, i): Filament => ({
        id: newId("c"),
        name: `Colour ${i}`,
        color: r.pick(COLORS),
      })),
    ],
    parameters: Array.from({ length: r.int(3) }, () => parameter(r)),
    // Groups nest two deep at most.
    features: Array.from({ length: 1 + r.int(4) }, () => (r.chance(0.35) ? group(r, 1) : box(r))),
  };
}

const parts = (f: Feature) => f.shape!.features!;
const isGroup = (f: Feature) => f.shape?.kind === "group";

/** A feature list somewhere in the tree: the top level or a group's parts, at random. */
function someList(r: Random, features: Feature[]): Feature[] {
  let list = features;
  while (true) {
    const groups = list.filter(isGroup);
    if (!groups.length || r.chance(0.4)) return list;
    list = parts(r.pick(groups));
  }
}

function move<T>(r: Random, list: T[]) {
  if (list.length < 2) return;
  const [item] = list.splice(r.int(list.length), 1);
  list.splice(r.int(list.length + 1), 0, item!);
}

/** One random edit of the recipe, in place. */
const EDITS: ((r: Random, recipe: Recipe) => void)[] = [
  (r, x) => (x.title = r.pick(["Box", "Lid", "Bracket", "Stand"])),
  (r, x) => (r.pick(x.palette!).color = r.pick(COLORS)),
  (r, x) => x.palette!.push({ id: newId("c"), name: "Added", color: r.pick(COLORS) }),
  (r, x) => x.palette!.length > 1 && x.palette!.splice(1 + r.int(x.palette!.length - 1), 1),
  (r, x) => move(r, x.palette!),
  (r, x) => {
    if (!x.parameters!.length) return;
    const p = r.pick(x.parameters!);
    p.value = (p.min as number) + r.int((p.max as number) - (p.min as number) + 1);
  },
  (r, x) => x.parameters!.push(parameter(r)),
  (r, x) => x.parameters!.length && x.parameters!.splice(r.int(x.parameters!.length), 1),
  (r, x) => move(r, x.parameters!),
  (r, x) => {
    const boxes = someList(r, x.features!).filter((f) => !isGroup(f));
    if (boxes.length) r.pick(boxes).shape!.size = [1 + r.int(30), 1 + r.int(30), 1 + r.int(30)];
  },
  (r, x) => {
    const list = someList(r, x.features!);
    const grouped = list === x.features && r.chance(0.2);
    list.splice(r.int(list.length + 1), 0, grouped ? group(r, 0) : box(r));
  },
  (r, x) => {
    const list = someList(r, x.features!);
    // A group keeps one part at least, and the recipe one feature.
    if (list.length > 1) list.splice(r.int(list.length), 1);
  },
  (r, x) => move(r, someList(r, x.features!)),
  (r, x) => (r.pick(someList(r, x.features!)).at = [r.int(20), r.int(20), r.int(5)]),
];

function edited(r: Random, recipe: Recipe): Recipe {
  const next = structuredClone(recipe);
  for (let i = 1 + r.int(3); i > 0; i--) r.pick(EDITS)(r, next);
  return next;
}

describe.skipIf(!oracle.path)("changesBetween against the back end's apply_changes", () => {
  it("the back end applying the change set to the old recipe gets the new one", async () => {
    const r = generator(20261217);
    const cases = Array.from({ length: 400 }, () => {
      const before = recipeOf(r);
      return { before, after: edited(r, before) };
    });
    const edits = cases.map(({ before, after }) => changesBetween(before, after));
    // Each case asks for the new recipe's normal form and for the old one with the edit applied.
    const answers = await askOracle(
      cases.flatMap(({ before, after }, i) => {
        const edit = edits[i];
        const applied =
          edit === null
            ? { recipe: before }
            : "changes" in edit
              ? { recipe: before, changes: edit.changes }
              : { recipe: edit.recipe };
        return [{ recipe: after }, applied];
      }),
    );
    expect(answers).toHaveLength(cases.length * 2);
    const failures: string[] = [];
    cases.forEach((_, i) => {
      const [wanted, got] = [answers[2 * i]!, answers[2 * i + 1]!];
      if ("err" in wanted) failures.push(`case ${i}: the generated recipe is refused: ${wanted.err}`);
      else if (JSON.stringify(got) !== JSON.stringify(wanted))
        failures.push(
          `case ${i}: ${JSON.stringify(edits[i])} gives ${JSON.stringify(got)}, not ${JSON.stringify(wanted)}`,
        );
    });
    expect(failures.slice(0, 5)).toEqual([]);
    // The generated edits exercise change sets, not only whole recipes.
    const kinds = edits.map((e) => (e === null ? "none" : "changes" in e ? "changes" : "recipe"));
    expect(kinds.filter((k) => k === "changes").length).toBeGreaterThan(cases.length / 2);
  });
});

if (!oracle.path) {
  describe("changesBetween against the back end's apply_changes", () => {
    it.skip(`skipped: ${oracle.missing}`, () => {});
  });
}
