// The design popover's "Import…" offers drawings as well as models, as its detail says: the file
// dialog lists SVG, and a chosen drawing lands on the open design as an outline, as the Shapes
// tab's SVG drawing tile adds one, through the real program in Chromium.
import { mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { quillmere, type LoopbackApp } from "./loopback";
import { startPage } from "./session";
import { openBoxWithLid } from "./start";
import { shotsInThemesOn } from "./viewport-page";

const DRAWING =
  '<svg xmlns="http://www.w3.org/2000/svg" width="40mm" height="20mm" viewBox="0 0 40 20">' +
  '<path d="M0 0 H40 V20 H0 Z"/></svg>\n';

let app: LoopbackApp;
let page: Page;
let folder = "";

describe.skipIf(!quillmere.path)("Import… with a drawing", () => {
  beforeAll(async () => {
    folder = await mkdtemp(join(tmpdir(), "quillmere-import-drawing-"));
    await writeFile(join(folder, "badge.svg"), DRAWING);
    await writeFile(join(folder, "answers.json"), JSON.stringify([[join(folder, "badge.svg")]]));
    ({ app, page } = await startPage({
      args: ["--dialog-answers", join(folder, "answers.json")],
      width: 1400,
      height: 900,
      stepTimeout: 15_000,
    }));
    await openBoxWithLid(page);
  });
  afterAll(async () => {
    await app?.close();
    if (folder) await rm(folder, { recursive: true, force: true });
  });

  it("lists SVG in the dialog and adds the chosen drawing to the open design", async () => {
    const parts = page.getByRole("tree", { name: "Parts" });
    await page.getByRole("tab", { name: "Parts", exact: true }).click();
    const before = await parts.getByRole("treeitem").count();
    await page.locator(".design-button").click();
    await page.locator(".popover").getByRole("button", { name: /^Import…/ }).click();
    await parts.getByRole("treeitem").nth(before).waitFor({ timeout: 60_000 });
    // Into the sample, not a new design.
    expect(await page.locator(".design-name").textContent()).toBe("Box with lid");
    expect(await page.getByText("Quillmere imports STL, 3MF and OBJ files.").count()).toBe(0);
    await shotsInThemesOn(page, "import-drawing", "added");
    const asked = (await readFile(join(folder, "answers.json.asked"), "utf8"))
      .split("\n")
      .filter((l) => l.trim())
      .map((l) => JSON.parse(l) as { filters: { extensions: string[] }[] });
    expect(asked).toHaveLength(1);
    expect(asked[0]!.filters.flatMap((f) => f.extensions)).toEqual(["stl", "3mf", "obj", "svg"]);
  });
});
