// Settings and the chat panel through the loopback host and the real back end: the chat waits
// for an engine and says why, Settings opens from the top bar at its sections, Graphics names
// the software renderer, a theme holds across a reload, and "Check now" shows the back end's
// sentence.
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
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
  }, 120_000);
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
  }, 60_000);

  it("opens Settings from the top bar, at Graphics with the software note", async () => {
    await page.getByRole("button", { name: "Settings", exact: true }).click();
    const dialog = page.getByRole("dialog", { name: "Settings" });
    await dialog.waitFor();
    await shot("settings-appearance");
    await dialog.getByRole("button", { name: "Graphics" }).click();
    await expect.poll(() => dialog.getByText(/^Software rendering: the 3D view will be slow/).count()).toBe(1);
    expect(await dialog.locator(".tier-badge").textContent()).toBe("Basic");
    await page.waitForTimeout(700);
    await shot("settings-graphics");
    for (const name of ["AI", "Printer & filaments", "About"]) {
      await dialog.getByRole("button", { name, exact: true }).click();
      // The tier list, or the back end's sentence saying why there is none: never a lasting "Loading".
      if (name === "AI") await expect.poll(() => dialog.getByText("Loading Vintrel AI’s tiers…").count()).toBe(0);
      await page.waitForTimeout(700);
      await shot(`settings-${name.split(" ")[0]!.toLowerCase()}`);
    }
  }, 60_000);

  it("shows the back end's sentence after Check now", async () => {
    const dialog = page.getByRole("dialog", { name: "Settings" });
    await dialog.getByRole("button", { name: "Check now" }).click();
    const status = dialog.locator(".settings-section#settings-about [role=status]");
    await expect.poll(() => status.textContent(), { timeout: 30_000 }).not.toBe("Checking for updates…");
    expect((await status.textContent())?.length).toBeGreaterThan(5);
    await shot("settings-check-now");
  }, 60_000);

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
  }, 60_000);
});

describe.skipIf(!quillmere.path)("the palette, the sheet, About and the lesson with the back end", () => {
  beforeAll(async () => {
    app = await startLoopbackApp();
    page = await app.openPage();
    await page.setViewportSize({ width: 1680, height: 900 });
    await page.locator(".topbar").waitFor();
    await page.keyboard.press("Escape");
  }, 120_000);
  afterAll(async () => {
    await app?.close();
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
  }, 60_000);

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
  }, 60_000);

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
  }, 120_000);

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
  }, 60_000);
});
