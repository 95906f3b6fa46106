// The make-printable card on a design of two print objects, through the real program in
// Chromium: the warnings chip's "Make it printable" for the bar too long for the bed opens the
// Print tab and starts the card for that bar, named as it is. With QM_SCREENSHOTS set, the
// screens are saved in both themes.
import { randomUUID } from "node:crypto";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Recipe } from "../../src/recipe/types";
import { quillmere, type LoopbackApp } from "./loopback";
import { sampleBuilder, writeSample } from "./sample";
import { startPage, until } from "./session";
import { shotsInThemesOn } from "./viewport-page";

const DESIGN: Recipe = {
  version: 3,
  title: "Two",
  palette: [{ id: "main", name: "Main", color: "#D28F61" }],
  features: [
    { id: "two", op: "add", color: "main", at: [0, -40, 10], shape: { kind: "box", size: [20, 20, 20] } },
    {
      id: "bar",
      name: "Long bar",
      object: true,
      op: "add",
      color: "main",
      at: [0, 40, 5],
      shape: { kind: "box", size: [300, 20, 10] },
    },
  ],
};

let app: LoopbackApp;
let page: Page;
const designId = randomUUID();

describe.skipIf(!quillmere.path || !sampleBuilder.path)("the make-printable card with two print objects", () => {
  beforeAll(async () => {
    ({ app, page } = await startPage({
      prepare: (dataDir) => writeSample(dataDir, designId, DESIGN),
      width: 1400,
      height: 900,
    }));
    await until(async () => (await page.locator(".design-name").textContent()) === "Two", "the design opens");
    await until(async () => (await page.locator(".save-status").count()) > 0, "the saved model shows");
  });
  afterAll(async () => {
    await app?.close();
  });

  it("starts for the bar from the warnings chip, named as it is", async () => {
    // The status bar: the print estimate first, then the warnings.
    await until(async () => (await page.locator(".status-bar .print-chip").count()) > 0, "the estimate shows", 60_000);
    const order = await page
      .locator(".status-bar")
      .evaluate((bar) =>
        [...bar.querySelectorAll(".print-chip, .warnings-chip")].map((e) =>
          e.classList.contains("print-chip") ? "print" : "warnings",
        ),
      );
    expect(order).toEqual(["print", "warnings"]);
    await page.locator(".status-bar .warnings-chip").click();
    await page.locator(".chip-warnings").getByRole("button", { name: "Make it printable" }).click();
    const card = page.getByRole("button", { name: "Make “Long bar” printable" });
    await card.waitFor({ timeout: 60_000 });
    await page.getByText(/Cut it in two across X at 0\.0 mm/).waitFor({ timeout: 60_000 });
    expect(await page.getByRole("tab", { name: /Print/ }).getAttribute("aria-selected")).toBe("true");
    // Split for printing starts folded.
    const split = page.getByRole("region", { name: "Split for printing" });
    expect(await split.getByRole("radiogroup", { name: "Cut across" }).isVisible()).toBe(false);
    await shotsInThemesOn(page, "print-card", "planned");
  });
});
