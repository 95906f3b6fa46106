// The Print tab's settings, details and filament slots through the real program over its
// loopback host, in Chromium: a number typed key by key into Infill starts one check, with the
// finished number, and a cleared field starts none. With QM_SCREENSHOTS set to a folder, the
// panel is photographed there in the light and the dark theme.
import { randomUUID } from "node:crypto";
import { mkdir } from "node:fs/promises";
import { join } from "node:path";
import type { Locator, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Recipe } from "../../src/recipe/types";
import { quillmere, type LoopbackApp } from "./loopback";
import { startPage, until } from "./session";
import { sampleBuilder, writeSample } from "./sample";

const DESIGN: Recipe = {
  version: 3,
  title: "Two-tone box",
  palette: [
    { id: "main", name: "Main", color: "#D28F61", material: "PLA" },
    { id: "lid", name: "Lid", color: "#0086D6", material: "PETG" },
  ],
  features: [
    { id: "body", op: "add", color: "main", shape: { kind: "box", size: [40, 30, 12] } },
    { id: "top", op: "add", color: "lid", at: [0, 0, 13], shape: { kind: "box", size: [40, 30, 2] } },
  ],
};

let app: LoopbackApp;
let page: Page;
/** The settings of every check the page asked for, in order, as sent on the wire. */
const checks: unknown[] = [];

/** The Print tab scrolled to a text, photographed in both themes. */
async function shots(name: string, at: Locator) {
  const out = process.env.QM_SCREENSHOTS;
  if (!out) return;
  await mkdir(out, { recursive: true });
  await at.first().evaluate((el) => el.scrollIntoView({ block: "start" }));
  const tab = page.getByRole("tabpanel", { name: /Print/ });
  for (const scheme of ["light", "dark"] as const) {
    await page.evaluate((theme) => document.documentElement.setAttribute("data-theme", theme), scheme);
    await page.waitForTimeout(100);
    await tab.screenshot({ path: join(out, `print-settings-${name}-${scheme}.png`) });
  }
}

const visible = (text: string | RegExp) =>
  page
    .getByText(text)
    .first()
    .isVisible()
    .catch(() => false);

const upToDate = () => visible(/^Up to date · /);

describe.skipIf(!quillmere.path || !sampleBuilder.path)("the print settings in the page", () => {
  beforeAll(async () => {
    ({ app, page } = await startPage({
      prepare: (dataDir) => writeSample(dataDir, randomUUID(), DESIGN),
      width: 1400,
      height: 900,
      logErrors: true,
    }));
    page.on("request", (r) => {
      if (r.url().endsWith("/analyze_model")) checks.push((r.postDataJSON() as { settings: unknown }).settings);
    });
    await until(async () => (await page.locator(".design-name").textContent()) === "Two-tone box", "the design opens");
    await until(async () => (await page.locator(".save-status").count()) > 0, "the saved model shows");
    await page.getByRole("tab", { name: /Print/ }).click();
    await until(upToDate, "the first check is up to date", 60_000);
  });
  afterAll(async () => {
    await app?.close();
  });

  it("shows the filament per colour and the slots they print from", async () => {
    const perColor = page.getByRole("list", { name: "Filament per color" });
    await until(async () => (await perColor.getByRole("listitem").count()) === 2, "both colours are listed");
    expect(await perColor.getByRole("listitem").first().textContent()).toMatch(/^Main\d/);
    expect(await visible(/^Together /)).toBe(true);
    const slots = page.getByRole("region", { name: "Filament slots" });
    expect(await slots.getByRole("button", { name: "Paint with Lid" }).count()).toBe(1);
    expect(
      await slots
        .getByText("Tell Quillmere what’s loaded in your AMS to see which tray each slot prints from.")
        .count(),
    ).toBe(1);
    // Beside the palette, the same slots without their amounts.
    await page.getByRole("button", { name: "Colors: 2 filament slots" }).click();
    const popover = page.getByRole("dialog", { name: "Colors" });
    await popover.getByRole("region", { name: "Filament slots" }).waitFor();
    expect(await popover.locator(".filament-slot .muted").first().textContent()).toBe("PLA · Body");
    const out = process.env.QM_SCREENSHOTS;
    if (out) {
      await mkdir(out, { recursive: true });
      await page.waitForTimeout(400);
      await page.screenshot({
        path: join(out, "print-settings-colors-popover.png"),
        clip: { x: 900, y: 0, width: 500, height: 420 },
      });
    }
    await page.keyboard.press("Escape");
    await until(async () => (await popover.count()) === 0, "the Colors popover closes");
  });

  it("checks once with 50 after Infill is typed key by key, and not at all for a cleared field", async () => {
    await page.getByText("Print settings", { exact: true }).click();
    const infill = page.getByRole("textbox", { name: "Infill", exact: true });
    await infill.waitFor();
    expect(await infill.inputValue()).toBe("15");
    checks.length = 0;
    await infill.click();
    await page.keyboard.press("ControlOrMeta+a");
    await page.keyboard.press("5");
    // Longer than the settings' pause before a check: a "5" taken while typing would start one.
    await page.waitForTimeout(800);
    expect(checks).toEqual([]);
    await page.keyboard.press("0");
    await page.waitForTimeout(800);
    expect(checks).toEqual([]);
    await page.keyboard.press("Enter");
    await until(
      async () => checks.length > 0 && (await upToDate()),
      "the check with 50 % infill is up to date",
      60_000,
    );
    expect(checks).toEqual([{ sparseInfillDensity: 0.5 }]);
    expect(await infill.inputValue()).toBe("50");

    await infill.click();
    await page.keyboard.press("ControlOrMeta+a");
    await page.keyboard.press("Backspace");
    await until(() => visible("Enter a number or an expression."), "the empty field says what it needs");
    await page.keyboard.press("Tab");
    await page.waitForTimeout(800);
    expect(await infill.inputValue()).toBe("50");
    expect(checks).toEqual([{ sparseInfillDensity: 0.5 }]);
    await shots("details", page.getByText("Filament and details", { exact: true }));
    await shots("slots", page.getByRole("region", { name: "Filament slots" }));
    await shots("settings", page.getByText("Print settings", { exact: true }));
  });
});
