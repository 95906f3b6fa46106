// The Print tab's split card through the real program over its loopback host, driven in Chromium
// on a bar too long for the bed: the cut and its pins are set up, the cut is previewed pulled
// apart, and the bar is split into two print objects.
// With QM_SCREENSHOTS set to a folder, the screens are photographed there.
import { randomUUID } from "node:crypto";
import { mkdir } from "node:fs/promises";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Recipe } from "../../src/recipe/types";
import { quillmere, type LoopbackApp } from "./loopback";
import { startPage, until } from "./session";
import { sampleBuilder, writeSample } from "./sample";

const DESIGN: Recipe = {
  version: 3,
  title: "Long bar",
  palette: [{ id: "main", name: "Main", color: "#D28F61" }],
  features: [{ id: "bar", op: "add", color: "main", shape: { kind: "box", size: [300, 20, 10] } }],
};

let app: LoopbackApp;
let page: Page;
const designId = randomUUID();

async function shot(name: string) {
  const out = process.env.QM_SCREENSHOTS;
  if (!out) return;
  await mkdir(out, { recursive: true });
  await page.screenshot({ path: join(out, `print-split-${name}.png`) });
}

const visible = (text: string | RegExp) =>
  page
    .getByText(text)
    .first()
    .isVisible()
    .catch(() => false);

const card = () => page.getByRole("region", { name: "Split for printing" });
const parts = () => card().getByRole("list", { name: "Parts" }).getByRole("listitem").allTextContents();

async function type(name: string, value: string) {
  const field = card().getByRole("spinbutton", { name, exact: true });
  await field.fill(value);
  await field.press("Enter");
}

describe.skipIf(!quillmere.path || !sampleBuilder.path)("the split card in the page", () => {
  beforeAll(async () => {
    ({ app, page } = await startPage({
      prepare: (dataDir) => writeSample(dataDir, designId, DESIGN),
      width: 1400,
      height: 900,
    }));
    await until(
      async () => (await page.locator(".design-name").textContent()) === "Long bar",
      "the design opens",
      60_000,
    );
    await until(async () => (await page.locator(".save-status").count()) > 0, "the saved model shows", 60_000);
  });
  afterAll(async () => {
    await app?.close();
  });

  it("sets up a cut across X with pins and names the pins near the bar's edges", async () => {
    await page.getByRole("tab", { name: /Print/ }).click();
    await card().waitFor({ timeout: 60_000 });
    // The size issue's "Split" brings the card forward, opening its folded section.
    await until(() => visible(/is too big for the/), "the size issue shows", 60_000);
    await page.getByRole("region", { name: "To check" }).getByRole("button", { name: "Split" }).click();
    await until(
      async () => (await card().getByRole("spinbutton", { name: "At" }).count()) > 0,
      "the card has the model",
      60_000,
    );
    await until(() => card().evaluate((el) => el.contains(document.activeElement)), "the split card takes the focus");
    await card().getByRole("radiogroup", { name: "Cut across" }).getByRole("radio", { name: "X" }).click();
    expect(await card().getByRole("spinbutton", { name: "At" }).inputValue()).toBe("0");
    expect(await parts()).toEqual(["Left: 156.0 × 20.0 × 10.0 mm", "Right: 150.0 × 20.0 × 10.0 mm, as it stands"]);
    expect(await visible("2 pins on the left part, holes in the right part")).toBe(true);

    await type("At", "-149.9");
    await until(
      () => visible("Put the cut inside the model: between -149.8 and 149.8 mm along X."),
      "the cut outside the model blocks",
    );
    expect(await card().getByRole("button", { name: "Split into 2 objects" }).isDisabled()).toBe(true);
    await type("At", "0");

    await type("Pin 1 position along the cut", "2");
    await type("Pin 2 position along the cut", "98");
    await until(
      () => visible("Pins 1 and 2 have too little solid material around them there; move them."),
      "the pin warning names both pins",
    );
    await shot("pins");
    // Choosing the count again places the pins by themselves.
    await card().getByRole("radiogroup", { name: "Pins" }).getByRole("radio", { name: "3" }).click();
    await card().getByRole("radiogroup", { name: "Pins" }).getByRole("radio", { name: "2" }).click();
    await until(async () => !(await visible(/too little solid material/)), "the warning goes");
  });

  it("previews the cut pulled apart, then splits the bar into two print objects", async () => {
    await card().getByRole("button", { name: "Preview the cut" }).click();
    await page.getByText("Preview · not saved yet").waitFor({ timeout: 60_000 });
    await until(
      async () => (await card().getByRole("button", { name: "Stop preview" }).getAttribute("aria-pressed")) === "true",
      "the preview is on",
    );
    await until(
      async () => (await page.locator(".status-text").textContent()) === "",
      "the preview model shows",
      60_000,
    );
    await shot("preview");

    await card().getByRole("button", { name: "Split into 2 objects" }).click();
    const view = await (async () => {
      const end = Date.now() + 60_000;
      for (;;) {
        const v = (await page.evaluate((id) => window.__quillmereShell!.invoke("open_project", { id }), designId)) as {
          revisionCount: number;
          recipe: Recipe;
          history: { label: string }[];
        };
        if (v.revisionCount === 2) return v;
        if (Date.now() > end) throw new Error("timed out waiting until the split is saved");
        await new Promise((r) => setTimeout(r, 100));
      }
    })();
    const halves = view.recipe.features!.filter((f) => f.object === true);
    expect(halves.map((f) => f.name)).toEqual(["Long bar (left)", "Long bar (right)"]);
    expect(JSON.stringify(view.history)).toContain("Split “Long bar” at X 0.0 mm with 2 pins");
    await until(
      async () => (await page.getByText("Preview · not saved yet").count()) === 0,
      "the preview ends",
      60_000,
    );
    await until(async () => (await page.locator(".status-text").textContent()) === "", "the split model shows", 60_000);
    await shot("split");
  });
});
