// The print check in the real program through its loopback host, driven in Chromium: a part
// moved off the printer's bed in the inspector is reported, partly or wholly off, and the report
// goes once it is back on the bed.
// With QM_SCREENSHOTS set to a folder, the screens are photographed there, light and dark.
import { randomUUID } from "node:crypto";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Recipe } from "../../src/recipe/types";
import { quillmere, type LoopbackApp } from "./loopback";
import { sampleBuilder, writeSample } from "./sample";
import { startPage, until } from "./session";
import { shotsInThemesOn } from "./viewport-page";

// A tag resting in the middle of the bed.
const DESIGN: Recipe = {
  version: 3,
  title: "Tag on the bed",
  palette: [{ id: "main", name: "Main", color: "#D28F61" }],
  features: [
    { id: "tag", name: "Tag", op: "add", color: "main", at: [0, 0, 2], shape: { kind: "box", size: [60, 20, 4] } },
  ],
};

let app: LoopbackApp;
let page: Page;
const designId = randomUUID();

describe.skipIf(!quillmere.path || !sampleBuilder.path)("the print check and the bed's area", () => {
  beforeAll(async () => {
    ({ app, page } = await startPage({
      prepare: (dataDir) => writeSample(dataDir, designId, DESIGN),
      width: 1400,
      height: 900,
    }));
    await until(async () => (await page.locator(".design-name").textContent()) === DESIGN.title, "the design opens");
    await until(async () => (await page.locator(".save-status").count()) > 0, "the saved model shows", 60_000);
  });
  afterAll(async () => {
    await app?.close();
  });

  it("reports a part moved off the bed until it is back on it", async () => {
    const right = page.locator(".side.right");
    const issues = right.getByRole("region", { name: "To check" });
    const moveTo = async (y: string) => {
      await page.getByRole("tree", { name: "Parts" }).getByText("Tag", { exact: true }).click();
      await right.getByRole("tab", { name: "Inspector" }).click();
      const field = right.getByRole("group", { name: "Position" }).getByRole("textbox").nth(1);
      await field.fill(y);
      await field.press("Enter");
      await right.getByRole("tab", { name: /^Print/ }).click();
    };
    const clear = () => issues.getByText("No problems found: it should print without supports.").count();
    await right.getByRole("tab", { name: /^Print/ }).click();
    await expect.poll(clear, { timeout: 90_000 }).toBe(1);

    // Each row: where the tag's centre goes in y (the bed reaches ±128 mm), and what the check says.
    const rows: [string, RegExp | null][] = [
      ["-169", /^It lies outside the bed of the .+; move it onto the bed\.$/],
      ["-120", /^It lies partly outside the bed of the .+; move it onto the bed\.$/],
      ["0", null],
    ];
    for (const [y, sentence] of rows) {
      await moveTo(y);
      if (sentence) {
        await expect
          .poll(() => issues.getByRole("listitem").allInnerTexts(), { timeout: 90_000 })
          .toEqual([expect.stringMatching(sentence)]);
        expect(await page.locator(".print-chip-dot").count()).toBe(1);
        if (y === "-120") await shotsInThemesOn(page, "print-bed", "partly-off");
      } else {
        await expect.poll(clear, { timeout: 90_000 }).toBe(1);
        expect(await page.locator(".print-chip-dot").count()).toBe(0);
      }
    }

    // The make-printable card turns and cuts but does not move the part: off the bed, it is not
    // called printable, and the card says what is left to do.
    await moveTo("-120");
    await expect.poll(() => issues.getByRole("listitem").count(), { timeout: 90_000 }).toBe(1);
    await right.getByRole("button", { name: "Make it printable" }).click();
    await right
      .getByText(/^It fits the .+ and this is its best way up; move it onto the bed\.$/)
      .waitFor({ timeout: 60_000 });
    expect(await right.getByText(/already printable/).count()).toBe(0);
  }, 300_000);
});
