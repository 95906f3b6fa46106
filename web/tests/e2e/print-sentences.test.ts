// The print check's sentences in the real program through its loopback host, driven in Chromium:
// the part under an overhang and the part near a thin wall are named as the parts list shows
// them (a part's own name, else the name the list makes), never by their ids.
// With QM_SCREENSHOTS set to a folder, the screens are photographed there, light and dark.
import { randomUUID } from "node:crypto";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Recipe } from "../../src/recipe/types";
import { quillmere, type LoopbackApp } from "./loopback";
import { sampleBuilder, writeSample } from "./sample";
import { startPage, until } from "./session";
import { shotsInThemesOn } from "./viewport-page";

// A 20 mm box hollowed to 0.5 mm walls: the hollow's roof overhangs, the walls are thin.
const DESIGN: Recipe = {
  version: 3,
  title: "Thin shell",
  palette: [{ id: "main", name: "Main", color: "#D28F61" }],
  features: [
    { id: "imported", op: "add", color: "main", shape: { kind: "box", size: [20, 20, 20] } },
    { id: "part3", name: "Part 5", op: "cut", shape: { kind: "box", size: [19, 19, 19] } },
  ],
};

let app: LoopbackApp;
let page: Page;
const designId = randomUUID();

describe.skipIf(!quillmere.path || !sampleBuilder.path)("the print check's sentences", () => {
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

  it("name the parts as the parts list does", async () => {
    const listed = await page.getByRole("tree", { name: "Parts" }).locator(".row-name").allInnerTexts();
    expect(listed).toEqual(["Box", "Part 5"]);
    await page.getByRole("tab", { name: /Print/ }).click();
    const issues = page.getByRole("region", { name: "To check" });
    await until(async () => (await issues.getByRole("listitem").count()) > 1, "the issues show", 90_000);
    const texts = await issues.getByRole("listitem").locator("p, span").allInnerTexts();
    await shotsInThemesOn(page, "print-sentences", "issues");
    const all = texts.join("\n");
    expect(all).toContain("need supports, mostly under “Part 5”.");
    expect(all).toContain("Walls as thin as 0.5 mm near “Box” may not print;");
    expect(all).not.toMatch(/part3|imported|under the|near the/);
  });
});
