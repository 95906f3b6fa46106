// Settings and the chat panel through the loopback host and the real back end: the chat waits
// for an engine and says why, Settings opens from the top bar at its sections, Graphics names
// the software renderer, a theme holds across a reload, and "Check now" shows the back end's
// sentence.
import type { Locator, Page } from "playwright-core";
import { mkdtemp, rm, stat, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { shotsInThemesOn } from "./viewport-page";
import { quillmere, startLoopbackApp, type LoopbackApp } from "./loopback";

let app: LoopbackApp;
let page: Page;
const shots = process.env.QM_SCREENSHOTS ?? null;
const shot = async (name: string) => {
  if (shots) await page.screenshot({ path: `${shots}/${name}.png` });
};

describe.skipIf(!quillmere.path)("settings and chat with the back end", () => {
  beforeAll(async () => {
    app = await startLoopbackApp();
    page = await app.openPage();
    await page.setViewportSize({ width: 1680, height: 900 });
    await page.locator(".topbar").waitFor();
  });
  afterAll(async () => {
    await app?.close();
  });

  it("shows the chat as not ready and cannot send", async () => {
    await page.keyboard.press("Escape");
    await page.getByRole("tab", { name: "Chat" }).click();
    const box = page.getByRole("textbox", { name: "Describe a model or a change" });
    await box.waitFor();
    await expect.poll(() => box.getAttribute("placeholder"), { timeout: 20_000 }).not.toBe("Starting…");
    expect(await box.isDisabled()).toBe(true);
    expect(await page.getByRole("button", { name: "Send" }).getAttribute("aria-disabled")).toBe("true");
    await shot("chat-not-ready");
  });

  it("opens Settings from the top bar, at Graphics with the software note", async () => {
    await page.getByRole("button", { name: "Settings", exact: true }).click();
    const dialog = page.getByRole("dialog", { name: "Settings" });
    await dialog.waitFor();
    await shot("settings-appearance");
    await dialog.getByRole("button", { name: "Graphics" }).click();
    await expect
      .poll(() => dialog.getByText(/^Software rendering: the 3D view will be slow/).count(), { timeout: 20_000 })
      .toBe(1);
    expect(await dialog.locator(".tier-badge").textContent()).toBe("Basic");
    await page.waitForTimeout(700);
    await shot("settings-graphics");
    for (const name of ["AI", "Printer & filaments", "About"]) {
      await dialog.getByRole("button", { name, exact: true }).click();
      // The tier list, or the back end's sentence saying why there is none: never a lasting "Loading".
      if (name === "AI")
        await expect.poll(() => dialog.getByText("Loading Vintrel AI’s tiers…").count(), { timeout: 30_000 }).toBe(0);
      await page.waitForTimeout(700);
      await shot(`settings-${name.split(" ")[0]!.toLowerCase()}`);
    }
  });

  it("shows the back end's sentence after Check now", async () => {
    const dialog = page.getByRole("dialog", { name: "Settings" });
    await dialog.getByRole("button", { name: "Check now" }).click();
    const status = dialog.locator(".settings-section#settings-about [role=status]");
    await expect.poll(() => status.textContent(), { timeout: 30_000 }).not.toBe("Checking for updates…");
    expect((await status.textContent())?.length).toBeGreaterThan(5);
    await shot("settings-check-now");
  });

  it("switches the theme at once and keeps it after a reload", async () => {
    const dialog = page.getByRole("dialog", { name: "Settings" });
    await dialog.getByRole("button", { name: "Appearance" }).click();
    await dialog.getByText("Dark", { exact: true }).click();
    expect(await page.evaluate(() => document.documentElement.dataset.theme)).toBe("dark");
    await shot("settings-dark");
    await page.reload();
    await page.locator(".topbar").waitFor();
    expect(await page.evaluate(() => document.documentElement.dataset.theme)).toBe("dark");
    await page.evaluate(() => localStorage.setItem("appearance", "light"));
  });
});

describe.skipIf(!quillmere.path)("the palette, the sheet, About and the lesson with the back end", () => {
  let folder: string;
  beforeAll(async () => {
    // The lesson's export saves where the save dialog's scripted answer says.
    folder = await mkdtemp(join(tmpdir(), "quillmere-lesson-"));
    await writeFile(join(folder, "answers.json"), JSON.stringify([join(folder, "Name tag.3mf")]));
    app = await startLoopbackApp({ args: ["--dialog-answers", join(folder, "answers.json")] });
    page = await app.openPage();
    await page.setViewportSize({ width: 1680, height: 900 });
    await page.locator(".topbar").waitFor();
    await page.keyboard.press("Escape");
  });
  afterAll(async () => {
    await app?.close();
    if (folder) await rm(folder, { recursive: true, force: true });
  });

  it("opens Settings at Graphics from Ctrl+K and from the home screen", async () => {
    await page.keyboard.press("Control+k");
    const palette = page.getByRole("dialog", { name: "Command palette" });
    await palette.waitFor();
    await page.keyboard.type("settings graphics");
    await shot("palette-query");
    await page.keyboard.press("Enter");
    const dialog = page.getByRole("dialog", { name: "Settings" });
    await dialog.waitFor();
    await expect.poll(() => dialog.getByRole("button", { name: "Graphics" }).getAttribute("aria-current")).toBe("true");
    await page.keyboard.press("Escape");
    await page.getByRole("button", { name: "Quillmere home" }).click();
    const home = page.locator("dialog.home");
    await home.getByRole("button", { name: "Start the lesson" }).waitFor();
    await shot("home");
    await home.getByRole("button", { name: "Settings", exact: true }).click();
    await dialog.waitFor();
    await page.keyboard.press("Escape");
    await expect.poll(() => dialog.count()).toBe(0);
    await page.keyboard.press("Escape");
    await expect.poll(() => page.locator("dialog.home").count()).toBe(0);
  });

  it("shows the version from system_info in About and copies the version info", async () => {
    await page.context().grantPermissions(["clipboard-read", "clipboard-write"]);
    await page.keyboard.press("Control+k");
    await page.keyboard.type("about quillmere");
    await page.keyboard.press("Enter");
    const about = page.getByRole("dialog", { name: "About Quillmere" });
    await about.waitFor();
    const version = await page.evaluate(() =>
      (window as unknown as { __quillmereShell: { invoke(c: string): Promise<{ version: string }> } }).__quillmereShell
        .invoke("system_info")
        .then((s) => s.version),
    );
    await expect.poll(() => about.getByText(`Version ${version}`, { exact: true }).count()).toBe(1);
    await about.getByRole("button", { name: "Copy version info" }).click();
    await expect.poll(() => about.getByRole("status").textContent()).toBe("Copied to the clipboard.");
    const copied = await page.evaluate(() => navigator.clipboard.readText());
    expect(copied.split("\n")[0]).toBe(`Quillmere ${version}`);
    expect(copied.split("\n")[2]).toMatch(/^WebKitGTK /);
    await shot("about");
    await page.keyboard.press("Escape");
  });

  it("undoes from Ctrl+K udo and opens the sheet with ?", async () => {
    // A sample gives the design a revision to undo.
    await page.locator(".empty-samples").getByRole("button", { name: "Box with lid" }).click();
    await expect
      .poll(() => page.evaluate(() => document.querySelector(".status-text")?.textContent ?? ""), { timeout: 60_000 })
      .toBe("");
    await expect
      .poll(() => page.getByRole("button", { name: "Undo" }).first().getAttribute("aria-disabled"))
      .toBeNull();
    await page.keyboard.press("Control+k");
    await page.keyboard.type("udo");
    await page.keyboard.press("Enter");
    await expect
      .poll(() => page.getByRole("button", { name: "Redo" }).first().getAttribute("aria-disabled"), { timeout: 30_000 })
      .toBeNull();
    await page.locator("body").click({ position: { x: 5, y: 600 } });
    await page.keyboard.press("?");
    const sheet = page.getByRole("dialog", { name: "Keyboard and mouse" });
    await sheet.waitFor();
    await shot("help-sheet");
    await page.keyboard.press("Escape");
  });

  it("starts the lesson on a new design and points at the shapes", async () => {
    await page.getByRole("button", { name: "Quillmere home" }).click();
    await page.locator("dialog.home").getByRole("button", { name: "Start the lesson" }).click();
    const coach = page.getByRole("dialog", { name: "Lesson: Make a name tag" });
    await coach.waitFor();
    expect(await coach.getByText("Step 1 of 5").count()).toBe(1);
    await shot("coach-step-1");
    const name = await page
      .locator(".topbar .design-button, .topbar button[aria-label^='Project:']")
      .first()
      .textContent();
    expect(name).toMatch(/Name tag/);
    await page.keyboard.press("Escape");
    await expect.poll(() => coach.count()).toBe(0);
    expect(await page.getByText("Lesson skipped. You can take it again from Help or Home.").count()).toBe(1);
  });

  it("resumes the lesson and takes it through every step to the export", async () => {
    const coach = page.getByRole("dialog", { name: "Lesson: Make a name tag" });
    const sentence = coach.locator("[aria-live]");
    const atStep = async (n: number, said: RegExp) => {
      await expect.poll(() => coach.locator(".coach-step").textContent(), { timeout: 60_000 }).toBe(`Step ${n} of 5`);
      await expect.poll(() => sentence.textContent(), { timeout: 30_000 }).toMatch(said);
      await shot(`coach-step-${n}`);
    };
    const ringCentreIn = async (target: Locator) => {
      const ring = await page.locator(".coach-ring").boundingBox();
      const box = await target.boundingBox();
      if (!ring || !box) return false;
      const [x, y] = [ring.x + ring.width / 2, ring.y + ring.height / 2];
      return x >= box.x && x <= box.x + box.width && y >= box.y && y <= box.y + box.height;
    };
    await page.getByRole("button", { name: "Resume" }).click();
    await atStep(1, /^Click Box\./);

    // 1: the box from the Shapes tab.
    await page.getByRole("tab", { name: "Shapes" }).click();
    await page.locator('.tile[data-item="box"]').click();
    // 2: sized into a tag in the inspector; the added box is selected.
    await atStep(2, /^(Open the Inspector to type the box's size|Type 60, 20 and 4 into Size)/);
    await page.getByRole("tab", { name: "Inspector" }).click();
    await atStep(2, /^Type 60, 20 and 4 into Size/);
    const size = (axis: string) => page.getByRole("textbox", { name: `Size ${axis}` });
    for (const [axis, value] of [
      ["X", "60"],
      ["Y", "20"],
      ["Z", "4"],
    ] as const) {
      await size(axis).click();
      await size(axis).fill(value);
      await size(axis).press("Enter");
    }
    // 3: the name as text on the selected box, typed in the inspector.
    await atStep(3, /^Click Text\./);
    // The ring is on the Text tile, not on the "Text" category chip.
    const textTile = page.locator('.side.left .tile[data-item="text"]');
    await textTile.scrollIntoViewIfNeeded();
    await expect.poll(() => ringCentreIn(textTile), { timeout: 30_000 }).toBe(true);
    await textTile.click();
    await atStep(3, /^(Open the Inspector to type your name|Type your name here)/);
    await page.getByRole("tab", { name: "Inspector" }).click();
    await atStep(3, /^Type your name here/);
    const name = page.locator(".side.right").getByRole("textbox", { name: "Text", exact: true });
    await expect.poll(() => ringCentreIn(name), { timeout: 30_000 }).toBe(true);
    await name.fill("Ada");
    await name.press("Enter");
    // 4: a colour of its own for the name.
    await atStep(4, /^Choose New color…/);
    const color = page.locator(".side.right").getByRole("button", { name: /^Color: / });
    await expect.poll(() => ringCentreIn(color), { timeout: 30_000 }).toBe(true);
    await color.click();
    await page.getByRole("option", { name: "New color…" }).click();
    // A pink typed as hex is no filament of the catalogue: it drops the suggested filament's name
    // for the palette's plain one, which the Print tab's filament rows then show.
    const form = page.getByRole("form", { name: "New color" });
    const colorName = form.getByRole("textbox", { name: "Name" });
    expect(await colorName.inputValue()).toBe("Bambu Green");
    // The form opens over the colour button; the coach's card and ring keep off it, so that
    // every field of it can be reached.
    const popover = page.locator(".popover").filter({ has: form });
    const onForm = async (selector: string) => {
      const coach = page.locator(selector);
      const [a, b] = [await popover.boundingBox(), (await coach.count()) ? await coach.boundingBox() : null];
      return !!a && !!b && a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
    };
    await expect.poll(async () => [await onForm(".coach-card"), await onForm(".coach-ring")]).toEqual([false, false]);
    await form.getByRole("textbox", { name: "Hex color" }).fill("#FF66CC");
    await form.getByRole("textbox", { name: "Hex color" }).press("Enter");
    await expect.poll(() => colorName.inputValue()).toBe("Color 2");
    await shotsInThemesOn(page, "lesson", "new-color-typed");
    await page.getByRole("button", { name: "Add color" }).click();
    // 5: the export, saved where the save dialog's answer says.
    await atStep(5, /^Click Export, then Export…/);
    await page.locator(".topbar .export-button").click();
    await page
      .getByRole("dialog", { name: /Export/ })
      .getByRole("button", { name: "Export…" })
      .click();
    const done = page.getByRole("dialog", { name: "Lesson complete" });
    await done.waitFor({ timeout: 120_000 });
    expect((await stat(join(folder, "Name tag.3mf"))).size).toBeGreaterThan(0);
    // The tag sized in step 2 still rests on the bed, so the lesson ends with no warning showing.
    expect(await page.locator(".warnings-chip").count()).toBe(0);
    // Spots of the name's 10 mm letters measure thinner than a 0.4 mm nozzle's walls, so the check
    // of the exported tag lists them; the card then says there is something to check rather than
    // "ready to print", and agrees with the Print tab's badge.
    const printTab = page.locator(".side.right").getByRole("tab", { name: /^Print/ });
    await expect.poll(() => printTab.locator(".badge.count").textContent(), { timeout: 60_000 }).toBe("1");
    await expect.poll(() => done.locator(".coach-title").textContent()).toBe("Your name tag is exported");
    expect(await done.innerText()).toContain("The Print tab lists 1 thing to check before you print.");
    expect(await done.getByText(/ready to print/).count()).toBe(0);
    await shot("coach-complete");
    await shotsInThemesOn(page, "lesson", "complete");
    await done.getByRole("button", { name: "Done" }).click();
    await expect.poll(() => done.count()).toBe(0);
    await printTab.click();
    const check = page.locator(".side.right").getByRole("region", { name: "To check" });
    await expect
      .poll(() => check.locator("li").allInnerTexts())
      .toEqual([expect.stringMatching(/^Walls as thin as 0\.\d+ mm near “Text” may not print/)]);
    expect(await page.locator(".side.right").getByText("Color 2", { exact: true }).count()).toBeGreaterThan(0);
  }, 300_000);
});
