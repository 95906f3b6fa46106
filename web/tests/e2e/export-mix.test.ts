// A Bambu Studio project with a mixed colour, exported from the page through the real program
// over its loopback host: QUILLMERE_BAMBU_STUDIO names a fixture installation (Bambu Studio
// 2.9.1, which mixes), the dialog asks `mix_options` for the colour chosen as a mix, and the
// package the save dialog's scripted path receives marks that colour as mixed. With
// QM_SCREENSHOTS set to a folder, the dialog is photographed there.
import { execFile } from "node:child_process";
import { randomUUID } from "node:crypto";
import { mkdir, mkdtemp, readFile, rm, stat, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { promisify } from "node:util";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Recipe } from "../../src/recipe/types";
import { builtProgram } from "../built";
import { quillmere, type LoopbackApp } from "./loopback";
import { startPage, until as untilHolds } from "./session";
import { sampleBuilder, writeSample } from "./sample";

const fixtureTool = builtProgram("QM_BAMBU_FIXTURE", "tools/quillmere-bambu-fixture/quillmere-bambu-fixture");
const run = promisify(execFile);

const DESIGN: Recipe = {
  version: 3,
  title: "Lamp",
  palette: [
    { id: "red", name: "Red", color: "#FF0000", material: "PLA" },
    { id: "green", name: "Green", color: "#00FF00", material: "PLA" },
    { id: "teal", name: "Teal", color: "#008080", material: "PLA" },
  ],
  features: [
    { id: "base", op: "add", color: "red", shape: { kind: "box", size: [40, 40, 4] } },
    { id: "stem", op: "add", color: "green", at: [0, 0, 12], shape: { kind: "box", size: [8, 8, 16] } },
    { id: "shade", op: "add", color: "teal", at: [0, 0, 24], shape: { kind: "box", size: [30, 30, 8] } },
  ],
};

const until = (check: () => Promise<boolean>, what: string, ms = 60_000) => untilHolds(check, what, ms);

describe.skipIf(!quillmere.path || !sampleBuilder.path || !fixtureTool.path)("a mixed colour exported", () => {
  const designId = randomUUID();
  let folder: string;
  let program: string;
  let app: LoopbackApp;
  let page: Page;

  const visible = (text: string | RegExp) =>
    page
      .getByText(text)
      .first()
      .isVisible()
      .catch(() => false);

  beforeAll(async () => {
    folder = await mkdtemp(join(tmpdir(), "quillmere-export-mix-"));
    const spec = join(folder, "spec.json");
    await writeFile(spec, JSON.stringify({ version: "2.9.1.0" }));
    program = (await run(fixtureTool.path!, [join(folder, "Bambu Studio"), "--spec", spec])).stdout.trim();
    await writeFile(join(folder, "answers.json"), JSON.stringify([join(folder, "lamp.3mf")]));
    ({ app, page } = await startPage({
      prepare: (dataDir) => writeSample(dataDir, designId, DESIGN),
      args: ["--dialog-answers", join(folder, "answers.json")],
      env: { QUILLMERE_BAMBU_STUDIO: program },
      width: 1400,
      height: 1000,
    }));
    await until(async () => (await page.locator(".design-name").textContent()) === "Lamp", "the design opens", 120_000);
    await until(async () => (await page.locator(".save-status").count()) > 0, "the saved model shows");
  });
  afterAll(async () => {
    await app?.close();
    await rm(folder, { recursive: true, force: true });
  });

  it("mixes “Teal” from the PLA Palette kit and exports a project that marks it mixed", async () => {
    await page.getByRole("button", { name: "Export", exact: true }).click();
    const dialog = page.getByRole("dialog", { name: "Export" });
    await dialog.waitFor();
    await until(
      async () => (await dialog.getByRole("radio", { name: /ready to print/ }).isChecked()) === true,
      "the project format is chosen",
    );
    await dialog.getByRole("group", { name: "How Teal prints" }).waitFor();
    await dialog.getByRole("group", { name: "How Teal prints" }).getByRole("radio", { name: "Mix" }).check();
    await until(() => visible(/^Prints #[0-9A-F]{6} · ΔE \d+\.\d · /), "the kit's mix shows");
    await until(() => visible(/^About \d+ extra filament changes? on its \d+ layers: /), "the mix's cost shows");
    await until(() => visible(/The mixes add \d+ PLA Palette spools? to the project \(/), "the kit spools warn");
    const components = (await dialog.locator(".export-mix-result > span:not(.swatch)").first().textContent()) ?? "";
    expect(components).toMatch(/^\w+ \(PLA Palette\) \d+ %( \+ \w+ \(PLA Palette\) \d+ %)+$/);
    const out = process.env.QM_SCREENSHOTS;
    if (out) {
      await mkdir(out, { recursive: true });
      await page.screenshot({ path: join(out, "export-mix-kit.png") });
    }
    await dialog.getByRole("checkbox", { name: "Open in Bambu Studio after saving" }).uncheck();
    await dialog.getByRole("button", { name: "Export…" }).click();
    const file = join(folder, "lamp.3mf");
    await until(() => visible(`Saved — ${file}`), "the saved notice shows", 120_000);
    expect((await stat(file)).size).toBeGreaterThan(0);

    // The project's settings: the spools first, then the kit's spools, then the mix.
    const settings = JSON.parse(
      (await run("unzip", ["-p", file, "Metadata/project_settings.config"], { maxBuffer: 1 << 26 })).stdout,
    ) as { filament_is_mixed: string[]; filament_colour: string[]; filament_settings_id: string[] };
    const n = settings.filament_is_mixed.length;
    expect(n).toBeGreaterThanOrEqual(5);
    expect(settings.filament_is_mixed).toEqual([...Array<string>(n - 1).fill("0"), "1"]);
    expect(settings.filament_colour.slice(0, 2)).toEqual(["#FF0000", "#00FF00"]);
    expect(settings.filament_settings_id.slice(2, n - 1).every((id) => /PLA Palette/.test(id))).toBe(true);
    // Nothing was launched: the box was unticked.
    await expect(readFile(join(dirname(program), "launched.txt"), "utf8")).rejects.toThrow();
  });
});
