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
