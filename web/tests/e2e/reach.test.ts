// Every screen of the real page, as a person with a pointer meets it: on each one, every enabled
// control is the element under its centre, nothing is cut off by its container and no two
// sibling labels are drawn over each other (`reachProblems`). The empty card offers its starts,
// and on a new design the Sketch tool's palette is clicked with the mouse at three window sizes,
// with the empty card out of the sketch's way. With QM_SCREENSHOTS set, the top bar, the empty
// card and the sketch are photographed in both themes.
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { quillmere, type LoopbackApp } from "./loopback";
import { startPage } from "./session";
import { openBoxWithLid } from "./start";
import { reachProblems } from "./reach";
import { shotsInThemesOn } from "./viewport-page";

let app: LoopbackApp;
let page: Page;

const shots = (name: string) => shotsInThemesOn(page, "reach", name);

async function closeDialog() {
  await page.keyboard.press("Escape");
  await page
    .locator("dialog:modal")
    .waitFor({ state: "detached", timeout: 5_000 })
    .catch(() => {});
}

/** Lets the page's entry animations end before anything is measured. */
const settle = () => page.waitForTimeout(450);

interface Screen {
  name: string;
  /** Brings the screen up from the workbench with the sample open. */
  open: () => Promise<void>;
  /** Takes it down again, back to the plain workbench. */
  close?: () => Promise<void>;
  /** Controls the check leaves out on this screen, each with its reason beside it. */
  skip?: string[];
}

const tab = (name: string) => async () => {
  await page.getByRole("tab", { name, exact: true }).click();
  await page.getByRole("tabpanel", { name }).waitFor();
};

const SCREENS: Screen[] = [
  { name: "workbench with a model", open: async () => {} },
  { name: "Shapes tab", open: tab("Shapes"), close: tab("Parts") },
  { name: "Parts tab", open: tab("Parts") },
  { name: "Chat tab", open: tab("Chat"), close: tab("Inspector") },
  { name: "Print tab", open: tab("Print"), close: tab("Inspector") },
  {
    name: "Inspector tab with a part selected",
    open: async () => {
      await tab("Inspector")();
      await page.getByRole("tree", { name: "Parts" }).getByRole("treeitem").first().click();
    },
  },
  {
    name: "paint",
    open: async () => {
      await page.getByRole("button", { name: "Paint", exact: true }).click();
      await page.locator('[data-tool="paint"][aria-pressed="true"]').waitFor();
    },
    close: async () => page.keyboard.press("v"),
  },
  {
    name: "precision tools (Align)",
    open: async () => {
      await page.getByRole("tree", { name: "Parts" }).getByRole("treeitem").first().click();
      const align = page.getByRole("button", { name: "Align", exact: true });
      if (await align.isVisible()) await align.click();
      else {
        await page.getByRole("button", { name: "Precision tools", exact: true }).click();
        await page.getByRole("menuitemcheckbox", { name: /^Align/ }).click();
      }
      await page.locator(".tool-banner").waitFor();
    },
    close: async () => page.keyboard.press("Escape"),
    // The dots of two axes stand where the arrange tool projects the box's sides, and from some
    // views two of them fall on one spot; the banner and the rest of the page are checked.
    skip: [".align-dot"],
  },
  {
    name: "export dialog",
    open: async () => {
      await page.getByRole("button", { name: "Export", exact: true }).click();
      await page.getByRole("dialog", { name: "Export" }).waitFor();
    },
    close: closeDialog,
  },
  {
    name: "settings dialog",
    open: async () => {
      await page.getByRole("button", { name: "Settings", exact: true }).click();
      await page.locator("dialog:modal").waitFor();
    },
    close: closeDialog,
  },
];

describe.skipIf(!quillmere.path)("what a person can reach on each screen", () => {
  beforeAll(async () => {
    ({ app, page } = await startPage({ width: 1400, height: 900, stepTimeout: 15_000 }));
  });
  afterAll(async () => {
    await app?.close();
  });

  it("home screen", async () => {
    await page.getByRole("dialog").filter({ hasText: "Start from a sample" }).waitFor();
    await page.waitForFunction(() => (window as { __quillmereReady?: boolean }).__quillmereReady === true, null, {
      timeout: 90_000,
    });
    await settle();
    expect(await reachProblems(page)).toEqual([]);
    await openBoxWithLid(page);
    await page.locator(".viewport-size").filter({ hasText: " mm" }).filter({ hasNotText: "Z up" }).waitFor();
    await shots("top-bar");
  });

  it.each(SCREENS)("$name", async ({ open, close, skip }) => {
    await open();
    await settle();
    const problems = await reachProblems(page, { skip });
    await close?.();
    expect(problems).toEqual([]);
  });

  it("the empty card offers its three starts in order", async () => {
    await page.keyboard.press("Control+n");
    const card = page.locator(".empty-card").filter({ hasText: "Start your model" });
    await card.waitFor();
    await page.waitForFunction(() => !(document.querySelector(".status-text")?.textContent ?? "").includes("…"));
    const buttons = await card.locator(".empty-actions button").allTextContents();
    expect(buttons).toEqual(["Add a shape", "Describe it", "Import…"]);
    await settle();
    await shots("empty-card");
    expect(await reachProblems(page)).toEqual([]);
    await card.getByRole("button", { name: "Add a shape" }).click();
    await page.getByRole("tab", { name: "Shapes", exact: true, selected: true }).waitFor();
    await tab("Parts")();
  });

  it.each([
    { width: 1400, height: 900 },
    { width: 1600, height: 1000 },
    // Both panels open leave a narrow view, whose camera buttons stand in a column.
    { width: 1100, height: 800 },
  ])("sketch on a new design at $width × $height", async ({ width, height }) => {
    await page.setViewportSize({ width, height });
    // V leaves a sketch that an earlier row left on.
    await page.keyboard.press("v");
    await page.getByText("Start your model").waitFor();
    await page.keyboard.press("k");
    const palette = page.getByRole("toolbar", { name: "Sketch" });
    await palette.waitFor();
    // The tool stays the one last chosen: the line, so that the click below is what chooses.
    await page.keyboard.press("l");
    await page.getByText("Click to start an outline on the bed · Alt: no snapping").waitFor();
    await settle();
    await shots(`sketch-${width}`);
    expect(await reachProblems(page)).toEqual([]);
    // The sketch draws on the middle of the bed: the empty card gives way to it.
    expect(await page.getByText("Start your model").isVisible()).toBe(false);
    const rectangle = palette.getByRole("button", { name: /^Rectangle/ });
    expect(await rectangle.getAttribute("aria-pressed")).toBe("false");
    const box = (await rectangle.boundingBox())!;
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    expect(await rectangle.getAttribute("aria-pressed")).toBe("true");
    await page.keyboard.press("v");
    await page.getByText("Start your model").waitFor();
  });
});
