// The filament figures of one model, read where a user reads them, in the real program through
// its loopback host: the Colors panel's grams per colour, the status bar's print chip, the Print
// tab's tiles and rows, and the export dialog's estimate each weigh the same printed filament,
// with the Print tab's Infill too, also while the next check runs, and an STL of a coloured model
// counts no colour changes.
// Imported meshes too: a four-colour OBJ counts its four colours in the chip as the print check
// lists them, and a single-colour STL shows its grams beside its time.
// With QM_SCREENSHOTS set to a folder, the screens are photographed there, light and dark.
import { randomUUID } from "node:crypto";
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Recipe } from "../../src/recipe/types";
import { quillmere, type LoopbackApp } from "./loopback";
import { sampleBuilder, writeSample } from "./sample";
import { startPage, until } from "./session";
import { shotsInThemesOn } from "./viewport-page";

const DESIGN: Recipe = {
  version: 3,
  title: "Two tone block",
  palette: [
    { id: "main", name: "Main", color: "#D28F61", material: "PLA" },
    { id: "top", name: "Top", color: "#2E6FD8", material: "PETG" },
  ],
  features: [
    { id: "base", op: "add", color: "main", shape: { kind: "box", size: [40, 30, 20] } },
    { id: "cap", op: "add", color: "top", at: [0, 0, 14], shape: { kind: "box", size: [30, 20, 8] } },
  ],
};

/** An OBJ cube's lines, its corners from `lo` by `size`, its vertices numbered from `first`. */
function cube(lo: number[], size: number, first: number, material: string): string[] {
  const v: string[] = [];
  for (let i = 0; i < 8; i++)
    v.push(`v ${lo[0]! + (i & 1 ? size : 0)} ${lo[1]! + (i & 2 ? size : 0)} ${lo[2]! + (i & 4 ? size : 0)}`);
  const faces = [
    [0, 2, 1],
    [1, 2, 3],
    [4, 5, 6],
    [5, 7, 6],
    [0, 1, 4],
    [1, 5, 4],
    [2, 6, 3],
    [3, 6, 7],
    [0, 4, 2],
    [2, 4, 6],
    [1, 3, 5],
    [3, 7, 5],
  ];
  return [...v, `usemtl ${material}`, ...faces.map((f) => `f ${f.map((i) => i + first).join(" ")}`)];
}

// Four cubes in a row, one material each.
const COLOURS = [
  ["red", "0.8 0.1 0.1"],
  ["green", "0.1 0.7 0.2"],
  ["blue", "0.1 0.2 0.8"],
  ["yellow", "0.9 0.8 0.1"],
] as const;
const OBJ = ["mtllib four.mtl", ...COLOURS.flatMap(([name], i) => cube([i * 15, 0, 0], 10, 1 + i * 8, name)), ""].join(
  "\n",
);
const MTL = COLOURS.map(([name, kd]) => `newmtl ${name}\nKd ${kd}\n`).join("");

/** A 20 mm cube as an ASCII STL. */
function stlCube(): string {
  const p = (i: number) => [(i & 1) * 20, ((i >> 1) & 1) * 20, ((i >> 2) & 1) * 20];
  const faces = [
    [0, 2, 1],
    [1, 2, 3],
    [4, 5, 6],
    [5, 7, 6],
    [0, 1, 4],
    [1, 5, 4],
    [2, 6, 3],
    [3, 6, 7],
    [0, 4, 2],
    [2, 4, 6],
    [1, 3, 5],
    [3, 7, 5],
  ];
  const out = ["solid cube"];
  for (const f of faces) {
    out.push("facet normal 0 0 0", "outer loop", ...f.map((i) => `vertex ${p(i).join(" ")}`), "endloop", "endfacet");
  }
  out.push("endsolid cube", "");
  return out.join("\n");
}

let folder = "";
let app: LoopbackApp;
let page: Page;
const designId = randomUUID();

const shot = (name: string) => shotsInThemesOn(page, "filament-figures", name);

/** Grams in a text like "25 g" or "4.6 g". */
const gramsIn = (text: string, where: string) => {
  const m = /([\d.,]+) g\b/.exec(text);
  if (!m) throw new Error(`no grams in ${where}: “${text}”`);
  return Number(m[1]!.replace(/,/g, ""));
};

/** What the print chip under the view says: its grams (null when it shows none) and colours. */
async function chip(): Promise<{ text: string; grams: number | null; colors: number }> {
  const text = (await page.locator(".status-bar .print-chip").getAttribute("aria-label")) ?? "";
  const colors = /(\d+) colors?$/.exec(text);
  return { text, grams: / g · /.test(text) ? gramsIn(text, "the chip") : null, colors: colors ? Number(colors[1]) : 0 };
}

/** Waits for the chip to show an estimate of the saved model (not faded). */
async function estimated() {
  await until(
    async () =>
      (await page.locator(".status-bar .print-chip:not([data-faded])").count()) > 0 &&
      /·/.test((await page.locator(".status-bar .print-chip").textContent()) ?? ""),
    "the print estimate shows",
    90_000,
  );
}

/** The Colors panel's rows: each colour's usage line, with nothing selected. */
async function colorsPanel(): Promise<{ name: string; usage: string }[]> {
  await page.keyboard.press("Escape");
  await page
    .getByRole("tab", { name: /Inspector|Properties/ })
    .first()
    .click()
    .catch(() => undefined);
  const rows = page
    .getByRole("list", { name: "Colors in slot order" })
    .or(page.locator("[aria-label='Colors in slot order']"));
  await rows.first().waitFor({ timeout: 30_000 });
  return page.evaluate(() =>
    [...document.querySelectorAll<HTMLElement>("[aria-label='Colors in slot order'] [data-color]")].map((row) => ({
      name: row.querySelector<HTMLInputElement>("input")?.value ?? "",
      usage: row.querySelector<HTMLElement>(".usage")?.innerText ?? "",
    })),
  );
}

/** The Print tab's Filament tile and its rows per colour. */
async function printTab(): Promise<{ tile: number; rows: { name: string; grams: number }[] }> {
  await page.getByRole("tab", { name: /Print/ }).click();
  await until(async () => (await page.locator(".print-tile").count()) > 1, "the print tiles show", 60_000);
  const tile = await page.locator(".print-tile", { hasText: "Filament" }).locator("strong").innerText();
  const details = page.locator("details", { hasText: "Filament and details" }).first();
  if (!(await details.evaluate((d) => (d as HTMLDetailsElement).open))) await details.locator("summary").click();
  const rows = await page.evaluate(() =>
    [...document.querySelectorAll<HTMLElement>("[aria-label='Filament per color'] li")].map((li) => ({
      name: li.querySelector<HTMLElement>(".print-filament-name")?.innerText ?? "",
      amount: li.querySelector<HTMLElement>(".print-filament-amount")?.innerText ?? "",
    })),
  );
  return {
    tile: gramsIn(tile, "the Filament tile"),
    rows: rows.map((r) => ({ name: r.name, grams: gramsIn(r.amount, r.name) })),
  };
}

/** The export dialog's estimate line for a format, read once it has its figures. */
async function exportEstimate(format: string): Promise<string> {
  await page.getByRole("button", { name: "Export", exact: true }).click();
  const dialog = page.getByRole("dialog", { name: "Export" });
  await dialog.waitFor();
  await dialog.getByRole("radio", { name: format, exact: true }).check();
  const line = dialog.locator(".export-estimate");
  await until(async () => /^≈ /.test((await line.textContent()) ?? ""), "the export estimate shows", 60_000);
  return (await line.textContent()) ?? "";
}

async function closeExport() {
  const dialog = page.getByRole("dialog", { name: "Export" });
  await dialog.getByRole("button", { name: "Cancel" }).click();
  await until(async () => (await dialog.count()) === 0, "the export dialog closes");
}

/** Opens an imported file from the design popover's Import…, and waits for its estimate. */
async function importFile(name: string) {
  const before = await page.locator(".design-name").textContent();
  await page.getByRole("button", { name: /^Project:/ }).click();
  await page.getByRole("button", { name: /^Import…/ }).click();
  await until(async () => (await page.locator(".design-name").textContent()) !== before, `${name} opens`, 60_000);
  const dialog = page.getByRole("dialog", { name: /^Import / });
  if (await dialog.count()) await dialog.getByRole("button", { name: /^Import (all|\d)/ }).click();
  await until(async () => (await page.locator(".save-status").count()) > 0, `${name} shows`, 60_000);
  await estimated();
}

describe.skipIf(!quillmere.path || !sampleBuilder.path)("the filament figures of one model", () => {
  beforeAll(async () => {
    folder = await mkdtemp(join(tmpdir(), "quillmere-filament-figures-"));
    await writeFile(join(folder, "four.obj"), OBJ);
    await writeFile(join(folder, "four.mtl"), MTL);
    await writeFile(join(folder, "cube.stl"), stlCube());
    await writeFile(
      join(folder, "answers.json"),
      JSON.stringify([[join(folder, "four.obj")], [join(folder, "cube.stl")]]),
    );
    ({ app, page } = await startPage({
      prepare: (dataDir) => writeSample(dataDir, designId, DESIGN),
      args: ["--dialog-answers", join(folder, "answers.json")],
      width: 1500,
      height: 950,
      stepTimeout: 30_000,
    }));
    await until(async () => (await page.locator(".design-name").textContent()) === DESIGN.title, "the design opens");
    await until(async () => (await page.locator(".save-status").count()) > 0, "the saved model shows", 60_000);
    await estimated();
  });
  afterAll(async () => {
    await app?.close();
    if (folder) await rm(folder, { recursive: true, force: true });
  });

  it("weighs each colour the same in the Colors panel, the chip, the Print tab and the export dialog", async () => {
    const shown = await chip();
    expect(shown.grams, shown.text).not.toBeNull();
    expect(shown.colors, shown.text).toBe(2);

    const printed = await printTab();
    await shot("print-tab");
    expect(printed.tile).toBe(shown.grams);
    expect(printed.rows.map((r) => r.name)).toEqual(["Main", "Top"]);

    const rows = await colorsPanel();
    await shot("colors-panel");
    expect(rows.map((r) => r.name)).toEqual(["Main", "Top"]);
    const perColour = rows.map((r) => gramsIn(r.usage, `the row of ${r.name}`));
    // The rows write grams as the Print tab does: a decimal under 10 g.
    perColour.forEach((g, i) => expect(g, rows[i]!.usage).toBe(printed.rows[i]!.grams));
    const sum = perColour.reduce((n, g) => n + g, 0);
    expect(Math.abs(sum - shown.grams!), `${sum} g in the rows, ${shown.text}`).toBeLessThanOrEqual(rows.length * 0.5);

    const line = await exportEstimate("Bambu Studio / OrcaSlicer 3MF");
    await shot("export");
    expect(gramsIn(line.split(" · ")[1]!, "the export estimate"), line).toBe(shown.grams);
    await closeExport();

    // An STL of the same two colours prints from one filament: no colour changes, no purge.
    const stl = await exportEstimate("STL");
    await shot("export-stl");
    expect(stl, stl).not.toMatch(/color change|purge/);
    expect(gramsIn(stl.split(" · ")[1]!, "the STL estimate"), stl).toBe(shown.grams);
    await closeExport();
  });

  it("weighs each colour as the chip does while the next check runs", async () => {
    const before = await chip();
    // The next check is held back, so that the chip shows the earlier revision's, faded.
    let release = () => {};
    const held = new Promise<void>((resolve) => (release = resolve));
    const passed: Promise<void>[] = [];
    await page.route("**/analyze_model", (route) => {
      const pass = held.then(() => route.continue());
      passed.push(pass);
      return pass;
    });
    try {
      await colorsPanel();
      const name = page.getByRole("textbox", { name: "Name of color 2" });
      await name.fill("Top coat");
      await name.press("Enter");
      await until(
        async () => (await page.locator(".status-bar .print-chip[data-faded]").count()) > 0,
        "the chip shows the earlier check, faded",
        60_000,
      );
      const rows = await colorsPanel();
      await shot("colors-panel-checking");
      expect(rows.map((r) => r.name)).toEqual(["Main", "Top coat"]);
      const perColour = rows.map((r) => gramsIn(r.usage, `the row of ${r.name}`));
      const sum = perColour.reduce((n, g) => n + g, 0);
      expect(Math.abs(sum - before.grams!), `${sum} g in the rows, ${before.text}`).toBeLessThanOrEqual(
        rows.length * 0.05,
      );
      expect(await page.locator("[aria-label='Colors in slot order'] .usage .amount[data-faded]").count()).toBe(2);
    } finally {
      release();
      await Promise.all(passed);
      await page.unroute("**/analyze_model");
    }
    await estimated();
    expect((await chip()).grams).toBe(before.grams);
  });

  it("weighs the new infill in the chip, the Print tab and the export dialog alike", async () => {
    const before = await chip();
    await page.getByRole("tab", { name: /Print/ }).click();
    const settings = page.getByText("Print settings", { exact: true });
    await settings.click();
    const infill = page.getByRole("textbox", { name: "Infill", exact: true });
    await infill.waitFor();
    await infill.fill("60");
    await page.keyboard.press("Enter");
    await until(async () => (await chip()).grams !== before.grams, "the chip weighs the new infill", 90_000);
    await estimated();
    const shown = await chip();
    expect(shown.grams!, `${before.text} then ${shown.text}`).toBeGreaterThan(before.grams!);
    const printed = await printTab();
    expect(printed.tile).toBe(shown.grams);
    const line = await exportEstimate("Bambu Studio / OrcaSlicer 3MF");
    expect(gramsIn(line.split(" · ")[1]!, "the export estimate"), line).toBe(shown.grams);
    await closeExport();
    // The infill goes back for the imports below.
    await page.getByRole("tab", { name: /Print/ }).click();
    await infill.fill("15");
    await page.keyboard.press("Enter");
    await until(async () => (await chip()).grams === before.grams, "the chip weighs 15 % again", 90_000);
    await estimated();
  });

  it("counts a four-colour OBJ's colours in the chip as the print check lists them", async () => {
    await importFile("four");
    const shown = await chip();
    const printed = await printTab();
    await shot("obj-print-tab");
    expect(printed.rows.length, JSON.stringify(printed.rows)).toBe(4);
    expect(shown.colors, shown.text).toBe(printed.rows.length);
    for (const r of printed.rows) expect(r.grams, r.name).toBeGreaterThan(0);
    expect(shown.grams).toBe(printed.tile);
    const rows = await colorsPanel();
    await shot("obj-colors-panel");
    const used = rows.filter((r) => / g$/.test(r.usage));
    expect(used.length, JSON.stringify(rows)).toBe(4);
    // Each row reads the Print tab's figure for its colour, under a gram too.
    expect(used.map((r) => gramsIn(r.usage, r.name))).toEqual(printed.rows.map((r) => r.grams));
  });

  it("shows an imported STL's grams beside its time", async () => {
    await importFile("cube");
    const shown = await chip();
    await shot("stl-chip");
    expect(shown.grams, shown.text).not.toBeNull();
    expect(shown.grams!).toBeGreaterThan(0);
    expect(shown.colors, shown.text).toBe(1);
    const printed = await printTab();
    expect(printed.tile).toBe(shown.grams);
    const rows = await colorsPanel();
    await shot("stl-colors-panel");
    expect(rows.length).toBe(1);
    expect(
      Math.abs(gramsIn(rows[0]!.usage, "the STL's colour row") - shown.grams!),
      rows[0]!.usage,
    ).toBeLessThanOrEqual(0.5);
    const line = await exportEstimate("STL");
    expect(gramsIn(line.split(" · ")[1]!, "the export estimate"), line).toBe(shown.grams);
    await closeExport();
  });
});
