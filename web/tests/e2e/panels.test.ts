// The parts list, the inspector, the Colors section, the paint bar, the clipboard, My shapes, My
// AMS and inlays through the real program, driven in Chromium as a user would on the "Box with
// lid" sample. Every edit is read back through `open_project`; view points are projected with the
// stage's debug hook ("viewport-debug"). With QM_SCREENSHOTS set, the screens are photographed in
// both themes.
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { colorUses } from "../../src/recipe/palette";
import type { Feature, Recipe } from "../../src/recipe/types";
import { quillmere, type LoopbackApp } from "./loopback";
import { startPage, until } from "./session";
import { openSample } from "./start";
import { openedOn, screenOn, shotsInThemesOn, storedOn, type Vec3 } from "./viewport-page";

let app: LoopbackApp;
let page: Page;
let sample = "";

const shot = (name: string) => shotsInThemesOn(page, "panels", name);
const opened = (id = sample) => openedOn(page, id);
const storedAs = (count: number, id = sample) => storedOn(page, id, count);

/** The design made beside the sample. */
const other = () =>
  page.evaluate(
    async (sample) =>
      ((await window.__quillmereShell!.invoke("list_projects", {})) as { id: string }[]).find((p) => p.id !== sample)!
        .id,
    sample,
  );

const find = (r: Recipe, id: string) => r.features!.find((f) => f.id === id) as Feature | undefined;
async function clearSelection() {
  await page.locator(".parts-hint").click();
  await page.keyboard.press("Escape");
  await page.getByText("The whole model. Select a part to edit it.").waitFor();
}

/** Where a point of the shown model is on the page. */
const screenAt = (p: number[]) => screenOn(page, p as Vec3);

/** The middle of the top of a part as the view shows it, or of its front face. */
async function topOf(path: string, face: "top" | "front" = "top"): Promise<[number, number, number]> {
  const b = await page.evaluate(
    (path) =>
      (
        window as unknown as {
          __quillmereViewport: {
            stage: { tools: { featureBounds(p: string): { min: number[]; max: number[] } | null } };
          };
        }
      ).__quillmereViewport.stage.tools.featureBounds(path),
    path,
  );
  if (!b) throw new Error(`${path} is not in the view`);
  const mid = (i: number) => (b.min[i]! + b.max[i]!) / 2;
  return face === "top" ? [mid(0), mid(1), b.max[2]!] : [mid(0), b.min[1]!, mid(2)];
}

const row = (name: RegExp) => page.getByRole("tree", { name: "Parts" }).getByRole("treeitem", { name });

describe.skipIf(!quillmere.path)("the panels against the real back end", () => {
  beforeAll(async () => {
    ({ app, page } = await startPage({ width: 1600, height: 900, viewportDebug: true, stepTimeout: 15_000 }));
    sample = await openSample(page);
  });
  afterAll(async () => {
    await app?.close();
  });

  it("adds a box from the Shapes tab and sizes it in the inspector as one revision", async () => {
    const before = (await opened()).revisionCount;
    await page.getByRole("tab", { name: "Shapes" }).click();
    await page.locator('.tile[data-item="box"] img').waitFor();
    await shot("shapes");
    // The tile's tip says what a click and a drag will do, beside the tile.
    await page.locator('.tile[data-item="box"]').hover();
    const tip = page.locator(".tile-tip");
    await tip.waitFor();
    expect(await tip.locator(".tile-tip-use").textContent()).toBe(
      "Click: add beside the model · Drag: drop it on a face",
    );
    const [tile, box] = await Promise.all([page.locator('.tile[data-item="box"]').boundingBox(), tip.boundingBox()]);
    expect(box!.x).toBeCloseTo(tile!.x + tile!.width + 10, 0);
    await shot("tile-tip");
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
    await page.locator(".viewport-top", { hasText: "Preview · not saved yet" }).waitFor();
    expect((await opened()).revisionCount).toBe(before + 1);
    await x.press("Enter");
    await storedAs(before + 2);
    expect(find((await opened()).recipe, added.id)!.shape!.size).toEqual([30, 20, 20]);
    await shot("inspector");
  });

  it("adds a colour, paints the box in the view from the bar and reorders the colours by drag", async () => {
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
    // Pointing at the box in the view, the bar and the tip say what a click does.
    const [px, py] = await screenAt(await topOf(box));
    await page.mouse.move(px, py - 4);
    await page.mouse.move(px, py);
    const sentence = `“Box 2” → ${added.name}`;
    await expect.poll(() => page.locator(".paint-bar .paint-status").textContent(), { timeout: 15_000 }).toBe(sentence);
    await page.locator(".paint-tip", { hasText: sentence }).waitFor();
    await shot("paint");
    await page.mouse.click(px, py);
    // Right after the click the bar and the pointer say what it did, not what the painted part
    // would answer now ("… already").
    await page.locator(".tool-hint", { hasText: sentence }).waitFor();
    expect(await page.locator(".paint-bar .paint-status").textContent()).toBe(sentence);
    expect(await page.locator(".paint-tip").count()).toBe(0);
    await shot("painted");
    await storedAs(++n);
    // Saved, with the pointer still: the bar keeps to what was done (for its few seconds), never
    // "… already".
    expect(await page.locator(".paint-bar .paint-status").textContent()).not.toContain("already");
    // Moving on over the part shows its plan again.
    await page.mouse.move(px + 12, py + 2, { steps: 3 });
    await page.locator(".paint-tip", { hasText: `“Box 2” is ${added.name} already` }).waitFor();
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
  });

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
  });

  it("saves the lid group to My shapes from the view's menu", async () => {
    await page.getByRole("tab", { name: "Inspector" }).click();
    await page.mouse.click(...(await screenAt(await topOf("lid"))), { button: "right" });
    await page
      .getByRole("menu", { name: "Actions for Lid" })
      .getByRole("menuitem", { name: "Save to My shapes" })
      .click();
    await page.getByText("Saved “Lid” to My shapes.").waitFor();
    const stored = await page.evaluate(
      () => JSON.parse(localStorage.getItem("my-shapes") ?? "[]") as { name: string }[],
    );
    expect(stored.map((s) => s.name)).toEqual(["Lid"]);
  });

  it("pastes into a second design what the view's menu copied, with the colours and dimensions merged", async () => {
    const source = (await opened()).recipe;
    const boxShape = find(source, "box")!.shape!;
    const uses = (source.parameters ?? []).filter((d) => JSON.stringify(boxShape).includes(`"${d.id}`));
    expect(uses.length).toBeGreaterThan(0);
    await page.getByRole("tab", { name: "Parts" }).click();
    await row(/^Box 2,/).click();
    await row(/^Box,/).click({ modifiers: ["Control"] });
    // A right-click on a selected part: the menu acts on the whole selection.
    // The box is open at the top: its front wall is what the pointer meets.
    await page.mouse.click(...(await screenAt(await topOf("box", "front"))), { button: "right" });
    const menu = page.getByRole("menu", { name: /^Actions for Box/ });
    await menu.getByRole("menuitem", { name: /^Copy/ }).click();
    await page
      .getByText(/^Copied /)
      .first()
      .waitFor();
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
    await until(async () => ((await opened(other)).recipe.features ?? []).length === 2, "both parts are stored");
    const { recipe } = await opened(other);
    const pasted = recipe.features!.find((f) => JSON.stringify(f.shape!.size) === "[30,20,20]")!;
    expect(pasted).toBeDefined();
    expect(recipe.palette!.some((f) => f.id === pasted.color)).toBe(true);
    // The sample's box came with the dimensions it follows, at their values.
    for (const d of uses) expect(recipe.parameters!.find((p) => p.id === d.id)?.value).toBe(d.value);
    await shot("pasted");
  });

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
    // The lid keeps the sample's yellow, which the pasted box brought along: no colour is added.
    expect(recipe.palette).toEqual(before.recipe.palette);
    const yellow = recipe.palette!.filter((f) => f.color.toUpperCase() === "#E9B949").map((f) => f.id);
    expect(yellow).toHaveLength(1);
    expect(parts.every((part) => part.color === undefined || part.color === yellow[0])).toBe(true);
    await page.getByRole("tab", { name: "Parts" }).click();
    await row(/^Lid/).waitFor();
  });

  it("saves the trays of My AMS in the settings", async () => {
    // A part in the default colour, which prints in whichever colour comes first.
    const second = await opened(await other());
    await page.getByRole("tab", { name: "Shapes" }).click();
    await page.locator('.tile[data-item="box"] img').waitFor();
    await page.locator('.tile[data-item="box"]').click();
    await storedAs(second.revisionCount + 1, await other());
    await page.getByRole("tab", { name: "Inspector" }).click();
    await page
      .locator(".side.right")
      .getByRole("button", { name: /^Color: / })
      .click();
    await page.getByRole("option", { name: /^Default/ }).click();
    await storedAs(second.revisionCount + 2, await other());
    expect((await opened(await other())).recipe.features!.at(-1)!.color).toBeUndefined();
    await page.getByRole("tab", { name: "Parts" }).click();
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
    // A colour no filament has, typed in, leaves the tray no filament's name; a filament picked
    // again brings its name back.
    const hex = dialog.getByRole("textbox", { name: "Hex color" });
    const trayName = dialog.getByRole("textbox", { name: "Name" });
    expect(await trayName.inputValue()).toBe("Jade White");
    await hex.fill("#FF66CC");
    await hex.press("Enter");
    await expect.poll(() => trayName.inputValue()).toBe("");
    expect(await dialog.getByRole("button", { name: "Tray A1: PLA" }).count()).toBe(1);
    const storedA1 = () =>
      page.evaluate(async () => {
        const s = (await window.__quillmereShell!.invoke("get_settings", {})) as {
          ams?: { units?: ({ color: string; name?: string } | null)[][] };
        };
        const t = s.ams?.units?.[0]?.[0];
        return t ? `${t.color.toUpperCase()} ${t.name ?? ""}`.trim() : null;
      });
    await expect.poll(storedA1).toBe("#FF66CC");
    await dialog.getByRole("button", { name: "Jade White, PLA" }).click();
    await expect.poll(() => trayName.inputValue()).toBe("Jade White");
    await expect.poll(storedA1).toBe("#FFFFFF Jade White");
    await shot("my-ams");
    await dialog.getByRole("radio", { name: "Match this model" }).click();
    await dialog.getByRole("table").waitFor();
    await shot("my-ams-match");
    const tray = await page.evaluate(async () => {
      const s = (await window.__quillmereShell!.invoke("get_settings", {})) as {
        ams: { units: ({ color: string; material?: string } | null)[][] };
      };
      return s.ams.units[0]![0]!;
    });
    const id = await other();
    const { revisionCount, recipe } = await opened(id);
    const users = (r: Recipe) => r.palette!.map((f) => [f.id, colorUses(r, f.id).map((u) => u.path)]);
    // The yellow, in the last slot, takes tray A1.
    const yellow = recipe.palette!.find((f) => f.color.toUpperCase() === "#E9B949")!;
    expect(recipe.palette!.indexOf(yellow)).toBeGreaterThan(0);
    await dialog.getByRole("combobox", { name: `Tray for ${yellow.name}` }).selectOption({ index: 1 });
    await dialog.getByRole("button", { name: "Apply" }).click();
    await storedAs(revisionCount + 1, id);
    // The palette follows the trays: slot 1 now prints from tray A1's filament.
    const first = (await opened(id)).recipe.palette![0]!;
    expect(first.id).toBe(yellow.id);
    expect(first.color.toUpperCase()).toBe(tray.color.toUpperCase());
    expect(first.material ?? "").toBe(tray.material ?? "");
    // Only the matched colour takes the tray: the parts of the colours kept, those in the
    // default colour among them, keep theirs although the yellow now takes the first slot.
    expect(Object.fromEntries(users((await opened(id)).recipe))).toEqual(Object.fromEntries(users(recipe)));
    expect(await page.getByText(/isn't used by any part/).count()).toBe(0);
  });

  it("shows two colours of the same filament as a duplicate notice, and merges them", async () => {
    const id = await other();
    let { revisionCount: n, recipe } = await opened(id);
    const first = recipe.palette![0]!;
    await page.getByRole("button", { name: "Add a color" }).click();
    await storedAs(++n, id);
    const hex = page.getByLabel("Hex color");
    await hex.fill(first.color);
    await hex.press("Enter");
    // Closing the popover keeps the recolouring.
    await page.getByRole("button", { name: "Done", exact: true }).click();
    await hex.waitFor({ state: "detached" });
    await until(
      async () => (await opened(id)).recipe.palette!.at(-1)!.color.toUpperCase() === first.color.toUpperCase(),
      "the new colour takes the first one's",
    );
    recipe = (await opened(id)).recipe;
    n = (await opened(id)).revisionCount;
    const twin = recipe.palette!.at(-1)!;
    if ((twin.material ?? "") !== (first.material ?? "")) {
      const material = page
        .getByRole("combobox", { name: `Material of ${twin.name}` })
        .or(page.getByRole("textbox", { name: `Material of ${twin.name}` }));
      await material.fill(first.material ?? "");
      await material.press("Enter");
      await storedAs(++n, id);
    }
    const notice = page.getByText(`“${first.name}” and “${twin.name}” are the same filament: they take 2 slots.`);
    await notice.waitFor();
    await shot("colors-duplicate");
    await page.getByRole("button", { name: "Merge" }).click();
    await storedAs(++n, id);
    await page.waitForFunction(() => !(document.querySelector(".status-text")?.textContent ?? "").includes("…"));
    expect(await page.locator(".status-text").textContent()).not.toMatch(/Can't build/);
    expect((await opened(id)).recipe.palette!.some((f) => f.id === twin.id)).toBe(false);
  });

  it("colours an inlay into the face the user clicked", async () => {
    const id = await other();
    const { revisionCount: n, recipe } = await opened(id);
    const part = recipe.features!.find((f) => JSON.stringify(f.shape!.size) === "[30,20,20]")!;
    const top = await topOf(part.id);
    await page.getByRole("tab", { name: "Inspector" }).click();
    await page.mouse.click(...(await screenAt(top)));
    await page.getByRole("button", { name: "Add inlay…" }).click();
    const dialog = page.getByRole("dialog", { name: "Add inlay" });
    const where = dialog.getByRole("combobox", { name: "Where" });
    expect(await where.locator("option:checked").textContent()).toBe("Where you clicked");
    await dialog.getByRole("button", { name: "Add inlay" }).click();
    await storedAs(n + 1, id);
    const inlay = (await opened(id)).recipe.features!.at(-1)!;
    expect([inlay.op, inlay.name, inlay.shape!.kind]).toEqual(["paint", "Inlay “ABC”", "text"]);
    // Standing on the clicked top face, where the pointer was.
    const at = inlay.at as number[];
    expect(at[2]).toBeCloseTo(top[2], 1);
    expect(Math.hypot(at[0]! - top[0], at[1]! - top[1])).toBeLessThan(2);
    await page.waitForFunction(() => !(document.querySelector(".status-text")?.textContent ?? "").includes("…"));
    // Framed on the new inlay, then with nothing selected so that the gizmo leaves the face in sight.
    await page.mouse.move(...(await screenAt(top)));
    await page.keyboard.press("f");
    await page.waitForTimeout(800);
    await page.keyboard.press("Escape");
    await page.getByText("The whole model. Select a part to edit it.").waitFor();
    await shot("inlay");
  });
});
