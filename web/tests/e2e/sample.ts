// A sample design in a data folder, laid out before the program starts as the project store
// keeps a design: one revision of a small recipe with one dimension, its model built by the
// test build's quillmere-build. (No command makes sample designs yet.)
import { execFile } from "node:child_process";
import { randomUUID } from "node:crypto";
import { mkdir, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { promisify } from "node:util";
import type { Recipe } from "../../src/recipe/types";
import { builtProgram } from "../built";

export const sampleBuilder = builtProgram("QM_BUILD_TOOL", "tools/quillmere-build/quillmere-build");

export const SAMPLE: Recipe = {
  version: 3,
  title: "Sample box",
  palette: [{ id: "main", name: "Main", color: "#D28F61" }],
  parameters: [{ id: "width", label: "Width", value: 40, min: 10, max: 100, step: 1 }],
  features: [{ id: "body", op: "add", color: "main", shape: { kind: "box", size: ["width", 30, 12] } }],
};

/** A design with one revision of SAMPLE, laid out in the data folder as the store keeps it. */
export async function writeSample(dataDir: string, id: string, recipe: Recipe = SAMPLE) {
  const revision = randomUUID();
  const folder = join(dataDir, "projects", id);
  const revisionFolder = join(folder, "revisions", revision);
  await mkdir(revisionFolder, { recursive: true });
  await writeFile(join(revisionFolder, "recipe.json"), JSON.stringify(recipe));
  const { stdout } = await promisify(execFile)(sampleBuilder.path!, [
    join(revisionFolder, "recipe.json"),
    join(revisionFolder, "model.bin"),
  ]);
  await writeFile(join(revisionFolder, "build.json"), stdout.trim());
  const project = {
    id,
    sessionId: randomUUID(),
    name: recipe.title,
    revisions: [revision],
    cursor: 1,
    epoch: 1,
    messages: [],
    history: [{ label: recipe.title, source: "sample", time: 0 }],
  };
  await writeFile(join(folder, "project.json"), JSON.stringify(project));
}
