// The parts list, the inspector, the Colors section, the clipboard, My shapes and My AMS through
// the real program, driven in Chromium as a user would on the "Box with lid" sample. Every edit
// is read back through `open_project`. With QM_SCREENSHOTS set, the screens are photographed in
// both themes.
import { mkdir } from "node:fs/promises";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Feature, Recipe } from "../../src/recipe/types";
import { quillmere, startLoopbackApp, type LoopbackApp } from "./loopback";

let app: LoopbackApp;
let page: Page;
let sample = "";

async function shot(name: string) {
  const folder = process.env.QM_SCREENSHOTS;
  if (!folder) return;
  await mkdir(folder, { recursive: true });
  for (const scheme of ["dark", "light"] as const) {
    // As the page applies an appearance, without storing it.
    await page.evaluate((theme) => {
      document.documentElement.setAttribute("data-theme", theme);
      document.documentElement.style.colorScheme = theme;
      window.dispatchEvent(new CustomEvent("quillmere:theme", { detail: { theme, accent: "teal" } }));
    }, scheme);
    await page.waitForTimeout(300);
    await page.screenshot({ path: join(folder, `panels-${name}-${scheme}.png`) });
  }
}

async function until(check: () => Promise<boolean>, what: string, ms = 30_000) {
  const end = Date.now() + ms;
  while (!(await check())) {
    if (Date.now() > end) throw new Error(`timed out waiting until ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

async function opened(id = sample): Promise<{ recipe: Recipe; revisionCount: number }> {
  return page.evaluate(
    async (id) =>
      (await window.__quillmereShell!.invoke("open_project", { id })) as { recipe: Recipe; revisionCount: number },
    id,
  );
}

async function storedAs(count: number, id = sample) {
  await until(async () => (await opened(id)).revisionCount === count, `revision ${count} is stored`);
  await page.waitForFunction(() => !(document.querySelector(".status-text")?.textContent ?? "").includes("…"));
  await page.waitForTimeout(300);
}

const find = (r: Recipe, id: string) => r.features!.find((f) => f.id === id) as Feature | undefined;
async function clearSelection() {
  await page.locator(".parts-hint").click();
  await page.keyboard.press("Escape");
  await page.getByText("The whole model. Select a part to edit it.").waitFor();
}

const row = (name: RegExp) => page.getByRole("tree", { name: "Parts" }).getByRole("treeitem", { name });

describe.skipIf(!quillmere.path)("the panels against the real back end", () => {
  beforeAll(async () => {
    app = await startLoopbackApp();
    page = await app.context.newPage();
    await page.setViewportSize({ width: 1600, height: 900 });
    page.setDefaultTimeout(15_000);
    await page.goto(app.url, { waitUntil: "load" });
    await page
      .getByRole("dialog")
      .filter({ hasText: "Start from a sample" })
      .getByRole("button", { name: /^Box with lid/ })
      .click();
    await page.getByText("Saved · just now").waitFor({ timeout: 60_000 });
    sample = await page.evaluate(
      async () => ((await window.__quillmereShell!.invoke("list_projects", {})) as { id: string }[])[0]!.id,
    );
  }, 120_000);
  afterAll(async () => {
    await app?.close();
  });

  it("adds a box from the Shapes tab and sizes it in the inspector as one revision", async () => {
    const before = (await opened()).revisionCount;
    await page.getByRole("tab", { name: "Shapes" }).click();
    await page.locator('.tile[data-item="box"] img').waitFor();
    await shot("shapes");
    await page.locator('.tile[data-item="box"]').click();
    await storedAs(before + 1);
    const added = (await opened()).recipe.features!.at(-1)!;
    expect(added.shape!.kind).toBe("box");
    await page.getByRole("tab", { name: "Parts" }).click();
    await row(/^Box 2,/).click();
    const x = page.getByRole("textbox", { name: "Size X" });
    await x.click();
    await x.fill("30");
    // Typing previews the change before anything is stored.
    await page.getByText("Build report · preview").or(page.locator(".status-text")).first().waitFor();
    await x.press("Enter");
    await storedAs(before + 2);
    expect(find((await opened()).recipe, added.id)!.shape!.size).toEqual([30, 20, 20]);
    await shot("inspector");
  }, 90_000);

  it("adds a colour, paints the box from the parts list and reorders the colours by drag", async () => {
    let { revisionCount: n, recipe } = await opened();
    const box = recipe.features!.at(-1)!.id;
    await clearSelection();
    await page.getByRole("button", { name: "Add a color" }).click();
    await storedAs(++n);
    await page.keyboard.press("Escape");
    const added = (await opened()).recipe.palette!.at(-1)!;
    await page.getByRole("button", { name: `More for ${added.name}` }).click();
    await page.getByRole("menuitem", { name: "Paint with this color" }).click();
    await page.locator(".paint-bar").waitFor();
    await row(/^Box 2,/).hover();
    await shot("paint");
    await row(/^Box 2,/).click();
    await storedAs(++n);
    recipe = (await opened()).recipe;
    expect(find(recipe, box)!.color).toBe(added.id);
    await page.getByRole("button", { name: "Done" }).click();
    // Drag the new colour's row above the first.
    const grips = page.locator(".color-row .grip");
    const from = (await grips.last().boundingBox())!;
    const to = (await grips.first().boundingBox())!;
    await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
    await page.mouse.down();
    await page.mouse.move(from.x + from.width / 2, from.y - 10, { steps: 4 });
    await page.mouse.move(to.x + to.width / 2, to.y + 2, { steps: 6 });
    await page.mouse.up();
    await storedAs(++n);
    recipe = (await opened()).recipe;
    expect(recipe.palette![0]!.id).toBe(added.id);
    expect(find(recipe, box)!.color).toBe(added.id);
    expect(find(recipe, "box")!.color ?? null).not.toBe(added.id);
  }, 90_000);

  it("pastes a copy twice 10 and 20 mm off, and then at the pointer", async () => {
    let { revisionCount: n, recipe } = await opened();
    const box = recipe.features!.at(-1)!;
    const at = (box.at as number[] | undefined) ?? [0, 0, 0];
    await row(/^Box 2,/).click();
    await page.keyboard.press("Control+c");
    await page
      .getByText(/^Copied “Box 2”/)
      .first()
      .waitFor();
    await page.locator(".parts-list .parts-hint").click();
    await page.keyboard.press("Control+v");
    await storedAs(++n);
    await page.keyboard.press("Control+v");
    await storedAs(++n);
    recipe = (await opened()).recipe;
    const copies = recipe.features!.slice(-2);
    expect(copies.map((f) => (f.at as number[]).slice(0, 2))).toEqual([
      [at[0]! + 10, at[1]! + 10],
      [at[0]! + 20, at[1]! + 20],
    ]);
    // Ctrl+Shift+V pastes where the pointer meets the bed: two spots, two places on the bed.
    const canvas = (await page.locator(".stage canvas").first().boundingBox())!;
    for (const fx of [0.35, 0.65]) {
      await page.mouse.move(canvas.x + canvas.width * fx, canvas.y + canvas.height * 0.6);
      await page.keyboard.press("Control+Shift+v");
      await storedAs(++n);
    }
    recipe = (await opened()).recipe;
    const [left, right] = recipe.features!.slice(-2).map((f) => f.at as number[]);
    for (const p of [left!, right!]) {
      // Standing on the bed as the copied box does.
      expect(p[2]).toBe(at[2] ?? 0);
      expect(Math.max(Math.abs(p[0]!), Math.abs(p[1]!))).toBeLessThan(128);
    }
    expect(Math.hypot(right![0]! - left![0]!, right![1]! - left![1]!)).toBeGreaterThan(20);
  }, 60_000);

  it("saves the lid group to My shapes", async () => {
    await page.getByRole("tab", { name: "Inspector" }).click();
    await row(/^Lid,/).click();
    await page.getByRole("button", { name: "Save as my shape" }).click();
    await page.getByText("Saved “Lid” to My shapes.").waitFor();
    const stored = await page.evaluate(
      () => JSON.parse(localStorage.getItem("my-shapes") ?? "[]") as { name: string }[],
    );
    expect(stored.map((s) => s.name)).toEqual(["Lid"]);
  }, 60_000);

  it("pastes into a second design with the colours and dimensions merged", async () => {
    await page.keyboard.press("Control+n");
    await until(
      async () =>
        (await page.evaluate(
          async () => ((await window.__quillmereShell!.invoke("list_projects", {})) as unknown[]).length,
        )) > 1,
      "the new design is listed",
    );
    const other = await page.evaluate(
      async (sample) =>
        ((await window.__quillmereShell!.invoke("list_projects", {})) as { id: string }[]).find((p) => p.id !== sample)!
          .id,
      sample,
    );
    await page.waitForTimeout(800);
    await page.locator(".stage").click({ position: { x: 20, y: 200 } });
    await page.keyboard.press("Control+v");
    await until(async () => ((await opened(other)).recipe.features ?? []).length > 0, "the paste is stored");
    const { recipe } = await opened(other);
    const pasted = recipe.features![0]!;
    expect(recipe.palette!.some((f) => f.id === pasted.color)).toBe(true);
    expect(pasted.shape!.size).toEqual([30, 20, 20]);
    await shot("pasted");
  }, 60_000);

  it("adds the saved lid to the second design, its sizes as numbers and its colour added", async () => {
    const other = await page.evaluate(
      async (sample) =>
        ((await window.__quillmereShell!.invoke("list_projects", {})) as { id: string }[]).find((p) => p.id !== sample)!
          .id,
      sample,
    );
    const before = await opened(other);
    await page.getByRole("tab", { name: "Shapes" }).click();
    const mine = page.getByRole("region", { name: "My shapes" });
    await mine.getByRole("button", { name: "Lid", exact: true }).click();
    await storedAs(before.revisionCount + 1, other);
    const { recipe } = await opened(other);
    const lid = recipe.features!.at(-1)!;
    expect(lid.shape!.kind).toBe("group");
    expect(recipe.features!.filter((f) => f.id === lid.id)).toHaveLength(1);
    // The sample's sizes follow its dimensions; the saved shape carries their values.
    const parts = (lid.shape as { features: Feature[] }).features;
    expect(JSON.stringify(parts.map((part) => part.shape))).not.toMatch(/width|depth|wall|fit/);
    const ids = recipe.palette!.map((f) => f.id);
    expect(parts.every((part) => part.color === undefined || ids.includes(part.color))).toBe(true);
    // The lid keeps the sample's yellow, which this design lacked: one colour is added.
    expect(recipe.palette!.slice(0, before.recipe.palette!.length)).toEqual(before.recipe.palette);
    expect(recipe.palette!.slice(before.recipe.palette!.length).map((f) => f.color.toUpperCase())).toEqual(["#E9B949"]);
    await page.getByRole("tab", { name: "Parts" }).click();
    await row(/^Lid/).waitFor();
  }, 60_000);

  it("saves the trays of My AMS in the settings", async () => {
    await page.getByRole("tab", { name: "Inspector" }).click();
    await clearSelection();
    await page.getByRole("button", { name: "My AMS", exact: true }).click();
    const dialog = page.getByRole("dialog", { name: "My AMS" });
    await dialog.getByRole("checkbox", { name: "Loaded" }).check();
    await until(
      async () =>
        page.evaluate(async () => {
          const s = (await window.__quillmereShell!.invoke("get_settings", {})) as { ams?: { units?: unknown[][] } };
          return !!s.ams?.units?.[0]?.[0];
        }),
      "the settings hold tray A1",
    );
    await shot("my-ams");
    await dialog.getByRole("radio", { name: "Match this model" }).click();
    await dialog.getByRole("table").waitFor();
    await shot("my-ams-match");
    await dialog.getByRole("button", { name: "Cancel" }).click();
  }, 60_000);
});
