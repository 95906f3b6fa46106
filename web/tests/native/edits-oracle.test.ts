// The page's tree, transform, palette and dimension edits against the back end's apply_changes
// (tools/quillmere-apply-changes): for each edit of a small design, the change set the page
// sends, applied by the back end to the old recipe, gives the edited recipe as the back end
// reads it.
import { spawn } from "node:child_process";
import { describe, expect, it } from "vitest";
import { changesBetween } from "../../src/recipe/changes";
import * as palette from "../../src/recipe/palette";
import * as transform from "../../src/recipe/transform";
import * as tree from "../../src/recipe/tree";
import type { Recipe } from "../../src/recipe/types";
import { builtProgram } from "../built";

const oracle = builtProgram("QM_APPLY_CHANGES", "tools/quillmere-apply-changes/quillmere-apply-changes");

type Answer = { ok: unknown } | { err: string };

async function askOracle(lines: object[]): Promise<Answer[]> {
  const program = spawn(oracle.path!, [], { stdio: ["pipe", "pipe", "pipe"] });
  let out = "";
  program.stdout.on("data", (chunk: Buffer) => (out += chunk.toString()));
  const exited = new Promise<number | null>((done) => program.on("close", done));
  program.stdin.end(lines.map((line) => JSON.stringify(line)).join("\n") + "\n");
  if ((await exited) !== 0) throw new Error("quillmere-apply-changes failed");
  return out
    .trim()
    .split("\n")
    .map((line) => JSON.parse(line) as Answer);
}

const design: Recipe = {
  version: 3,
  title: "Bracket",
  palette: [
    { id: "main", name: "Main", color: "#D28F61" },
    { id: "red", name: "Red", color: "#C0392B" },
    { id: "white", name: "White", color: "#FFFFFF" },
    { id: "white2", name: "White 2", color: "#FFFFFF" },
  ],
  parameters: [
    { id: "w", label: "Width", value: 20, min: 5, max: 80 },
    { id: "spare", label: "Spare", value: 1, min: 0, max: 2 },
  ],
  features: [
    { id: "base", op: "add", shape: { kind: "box", size: ["w", 20, 5] } },
    {
      id: "lid",
      name: "Lid",
      op: "add",
      at: [0, 0, 10],
      color: "red",
      shape: { kind: "cylinder", radius: 5, height: 4 },
    },
    { id: "hole1", op: "cut", at: ["w/2", 0, 0], shape: { kind: "cylinder", radius: 2, height: 20 } },
    {
      id: "tray",
      op: "add",
      at: [30, 0, 0],
      shape: {
        kind: "group",
        features: [
          { id: "floor", op: "add", color: "white2", shape: { kind: "box", size: [10, 10, 2] } },
          { id: "wall", op: "add", at: [0, 5, 2], shape: { kind: "box", size: [10, 1, 5] } },
        ],
      },
    },
  ],
};

const EDITS: [string, (r: Recipe) => Recipe][] = [
  ["rename", (r) => tree.renamePart(r, "lid", "Top")],
  ["hide", (r) => tree.setHidden(r, ["lid"], true)],
  ["lock a part inside a group", (r) => tree.setLocked(r, ["tray/wall"], true)],
  ["separate object", (r) => tree.setSeparateObject(r, "lid", true)],
  ["make a hole", (r) => tree.setOperation(r, ["lid"], "cut")],
  ["colour", (r) => tree.setColor(r, ["base", "tray/wall"], "red")],
  ["delete", (r) => tree.deleteParts(r, ["hole1", "tray/wall"]).recipe],
  ["duplicate", (r) => tree.duplicateParts(r, ["lid", "tray"]).recipe],
  ["reorder", (r) => tree.reorderPart(r, "hole1", 1).recipe],
  ["group", (r) => tree.groupSelection(r, ["lid", "hole1"]).recipe],
  ["ungroup", (r) => tree.ungroup(r, "tray").recipe],
  ["add", (r) => tree.addFeature(r, { id: "box", op: "add", shape: { kind: "box", size: [1, 1, 1] } }).recipe],
  ["move", (r) => transform.moveParts(r, ["hole1", "tray/wall"], [5, 0, 1])],
  ["turn", (r) => transform.rotatePart(r, "lid", [1, 0, 0], 30, [0, 0, 0], "replace").recipe],
  ["resize natively", (r) => transform.scalePart(r, "lid", [2, 2, 1], [0, 0, 0], "replace").recipe],
  ["resize by scale", (r) => transform.scalePart(r, "lid", [2, 1, 1], [0, 0, 0], "replace").recipe],
  ["resize adjusting a dimension", (r) => transform.scalePart(r, "base", [1.5, 1, 1], [0, 0, 0], "adjust").recipe],
  ["add a colour", (r) => palette.addColor(r, { name: "Sky", color: "#00aaff" }).recipe],
  ["change a colour", (r) => palette.updateColor(r, "red", { name: "Cherry", material: "PETG" })],
  ["replace a colour", (r) => palette.replaceColor(r, "red", "main")],
  ["delete a colour", (r) => palette.deleteColor(r, "red", "white")],
  ["reorder the palette", (r) => palette.reorderPalette(r, ["red", "main", "white", "white2"])],
  ["merge duplicates", (r) => palette.mergeColors(r, ["white", "white2"])],
  ["set a dimension", (r) => palette.setDimension(r, "w", 40)],
  ["add a dimension", (r) => palette.saveDimension(r, { label: "Wall thickness", value: 2, min: 1, max: 5 }).recipe],
  ["delete a dimension", (r) => palette.deleteDimension(r, "spare")],
];

describe.skipIf(!oracle.path)("edits against the back end's apply_changes", () => {
  it("every edit's change set reproduces the edited recipe", async () => {
    const cases = EDITS.map(([name, edit]) => ({ name, before: design, after: edit(design) }));
    const edits = cases.map(({ before, after }) => changesBetween(before, after));
    expect(cases.filter((_, i) => edits[i] === null).map((c) => c.name)).toEqual([]);
    const answers = await askOracle(
      cases.flatMap(({ before, after }, i) => {
        const e = edits[i]!;
        return [{ recipe: after }, "changes" in e ? { recipe: before, changes: e.changes } : { recipe: e.recipe }];
      }),
    );
    const failures = cases
      .map(({ name }, i) => [name, answers[2 * i]!, answers[2 * i + 1]!] as const)
      .filter(([, wanted, got]) => "err" in wanted || JSON.stringify(got) !== JSON.stringify(wanted))
      .map(([name, wanted, got]) => `${name}: ${JSON.stringify(got)} against ${JSON.stringify(wanted)}`);
    expect(failures).toEqual([]);
  });
});
