// An export from the page through the loopback host started with --dialog-answers: the page's
// commands export the displayed revision as GLB and ask its model facts; the Khronos validator
// reads the file without errors or warnings, and the facts equal what --ipc-stdio answers for
// the same revision.
import { execFile, spawn } from "node:child_process";
import { randomUUID } from "node:crypto";
import { cp, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { promisify } from "node:util";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { quillmere, startLoopbackApp, type LoopbackApp } from "./loopback";
import { sampleBuilder, writeSample } from "./sample";

const checker = resolve(import.meta.dirname, "../../../tests/formats/check_glb.mjs");

/** The answer of one command through `quillmere --ipc-stdio` on `dataDir`. */
async function overStdio(dataDir: string, cmd: string, args: unknown): Promise<unknown> {
  const env: NodeJS.ProcessEnv = { ...process.env, QUILLMERE_DATA_DIR: dataDir };
  delete env.TINKERLOOM_DATA_DIR;
  const program = spawn(quillmere.path!, ["--ipc-stdio"], { env, stdio: ["pipe", "pipe", "ignore"] });
  let output = "";
  program.stdout!.on("data", (chunk: Buffer) => (output += chunk.toString()));
  const exited = new Promise((done) => program.once("exit", done));
  program.stdin!.end(JSON.stringify({ id: 1, cmd, args }) + "\n");
  await exited;
  const line = output.split("\n").find((l) => l.startsWith('{"id":1'));
  return JSON.parse(line!);
}

describe.skipIf(!quillmere.path || !sampleBuilder.path)("exports from the page", () => {
  const sampleId = randomUUID();
  let folder: string;
  let app: LoopbackApp;

  beforeAll(async () => {
    folder = await mkdtemp(join(tmpdir(), "quillmere-export-"));
    await writeFile(join(folder, "answers.json"), JSON.stringify([join(folder, "sample.glb")]));
    app = await startLoopbackApp({
      prepare: (dataDir) => writeSample(dataDir, sampleId),
      args: ["--dialog-answers", join(folder, "answers.json")],
    });
  });
  afterAll(async () => {
    await app?.close();
    await rm(folder, { recursive: true, force: true });
  });

  it("exports the displayed revision as GLB and its facts match the stdio host's", async () => {
    const page = await app.openPage();
    const result = await page.evaluate(async (sampleId) => {
      const shell = window.__quillmereShell!;
      const opened = (await shell.invoke("open_project", { id: sampleId })) as { revision: string };
      const exported = await shell.invoke("export_model", {
        id: sampleId,
        revision: opened.revision,
        format: "glb",
        launch: false,
        project: null,
        slots: null,
      });
      const facts = await shell.invoke("model_facts", { id: sampleId, revision: opened.revision });
      return { revision: opened.revision, exported, facts };
    }, sampleId);
    const glb = join(folder, "sample.glb");
    expect(result.exported).toEqual({ path: glb, files: [glb], warning: null });

    const { stdout } = await promisify(execFile)(process.execPath, [checker, glb]);
    const report = JSON.parse(stdout) as { errors: number; warnings: number; meshes: number; triangles: number };
    expect(report.errors).toBe(0);
    expect(report.warnings).toBe(0);
    expect(report.triangles).toBeGreaterThan(0);

    // The stdio host reads a copy of the data folder, as the loopback host still holds it.
    const copy = join(folder, "data");
    await cp(app.dataDir, copy, { recursive: true });
    await rm(join(copy, "instance.lock"), { force: true });
    const answer = (await overStdio(copy, "model_facts", { id: sampleId, revision: result.revision })) as {
      ok: unknown;
    };
    expect(result.facts).toEqual(answer.ok);
    expect(answer.ok).toMatchObject({ objects: [{ size: [40, 30, 12] }], layers: 60 });
  });
});
