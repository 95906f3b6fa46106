// What keeps its place and shows whole while what a screen says changes, in the real window's
// font: the welcome screen's buttons stand apart and the screen is as tall as what it holds, at
// the window sizes people use; and the paint bar's "Done" stays where it is while the message
// beside it goes through what the bar says, its longest sentences (a part's name of 60
// characters, a colour's of 40) shown whole, and its swatches stand in a row while it has room.
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { quillmere, type LoopbackApp } from "./loopback";
import { REAL_WINDOW_FONT, startPage } from "./session";
import { openBoxWithLid } from "./start";
import { reachProblems } from "./reach";
import { shotsInThemesOn } from "./viewport-page";

let app: LoopbackApp;
let page: Page;

const settle = () => page.waitForTimeout(450);

const SIZES = [
  { width: 1290, height: 840 },
  { width: 1400, height: 900 },
  { width: 1600, height: 1000 },
];

// The longest names the recipe takes.
const LONG_PART = "Lid with a finger grip, a hinge pin and a snap for the pens.";
const LONG_COLOR = "Translucent sea green, with pearly shine";

describe.skipIf(!quillmere.path)("what keeps its place as a screen's texts change", () => {
  beforeAll(async () => {
    ({ app, page } = await startPage({ width: 1290, height: 840, stepTimeout: 15_000, font: REAL_WINDOW_FONT }));
    await page.waitForFunction(() => (window as { __quillmereReady?: boolean }).__quillmereReady === true, null, {
      timeout: 90_000,
    });
  });
  afterAll(async () => {
    await app?.close();
  });

  // The first start: no recent designs, so the welcome screen holds only its own start.
  it.each(SIZES)("the welcome screen at $width × $height", async ({ width, height }) => {
    await page.setViewportSize({ width, height });
    const home = page.getByRole("dialog").filter({ hasText: "Start from a sample" });
    await home.waitFor();
    await settle();
    await shotsInThemesOn(page, "steady", `welcome-${width}`);
    const looks = await home.evaluate((dialog) => {
      const boxes = [...dialog.querySelectorAll("button")]
        .filter((b) => b.getClientRects().length > 0 && !b.closest(".home-top"))
        .map((b) => ({ name: b.textContent!.trim().slice(0, 30), box: b.getBoundingClientRect() }));
      // Two buttons touch when less than 4 px lies between them across and along.
      const touching: string[] = [];
      for (let i = 0; i < boxes.length; i++)
        for (let j = i + 1; j < boxes.length; j++) {
          const [a, b] = [boxes[i]!.box, boxes[j]!.box];
          const across = Math.max(a.left, b.left) - Math.min(a.right, b.right);
          const along = Math.max(a.top, b.top) - Math.min(a.bottom, b.bottom);
          if (across < 4 && along < 4) touching.push(`“${boxes[i]!.name}” and “${boxes[j]!.name}”`);
        }
      // The empty band under the lowest of what the dialog shows, its own padding left out.
      const shown = [...dialog.querySelectorAll(".home-body > * > *")].filter((e) => e.getClientRects().length > 0);
      const lowest = Math.max(...shown.map((e) => e.getBoundingClientRect().bottom));
      const body = dialog.querySelector(".home-body")!;
      const padding = parseFloat(getComputedStyle(body).paddingBottom);
      return { touching, empty: Math.round(dialog.getBoundingClientRect().bottom - lowest - padding) };
    });
    // An empty band of more than 24 px under it is room the screen keeps for nothing.
    expect({ touching: looks.touching, empty: looks.empty > 24 ? looks.empty : "none" }).toEqual({
      touching: [],
      empty: "none",
    });
    expect(await reachProblems(page)).toEqual([]);
  });

  it("keeps the paint bar's Done in place as its message changes, each message whole", async () => {
    await page.setViewportSize({ width: 1290, height: 840 });
    await openBoxWithLid(page);
    const tree = page.getByRole("tree", { name: "Parts" });
    await tree.locator(".row-name", { hasText: "Lid" }).dblclick();
    await page.locator(".row-rename").fill(LONG_PART);
    await page.locator(".row-rename").press("Enter");
    await tree.locator(".row-name", { hasText: LONG_PART }).waitFor();
    await page.getByRole("button", { name: "Paint", exact: true }).click();
    const bar = page.locator(".paint-bar");
    await bar.getByRole("button", { name: "New color…" }).click();
    const form = page.getByRole("form", { name: "New color to paint with" });
    await form.getByRole("textbox", { name: "Name", exact: true }).fill(LONG_COLOR);
    await form.getByRole("button", { name: "Add and paint" }).click();
    await form.waitFor({ state: "detached" });
    await page.getByText("Saved · just now").waitFor({ timeout: 60_000 });

    const status = bar.locator(".paint-status");
    const done = bar.getByRole("button", { name: "Done", exact: true });
    const seen: { text: string; done: string; overflow: string[] }[] = [];
    const look = async () => {
      await page.waitForTimeout(150);
      const box = (await done.boundingBox())!;
      const overflow = await status.evaluate((el) => {
        const out: string[] = [];
        if (el.scrollWidth > el.clientWidth + 1) out.push(`${el.scrollWidth} px wide in ${el.clientWidth}`);
        if (el.scrollHeight > el.clientHeight + 1) out.push(`${el.scrollHeight} px tall in ${el.clientHeight}`);
        const range = document.createRange();
        range.selectNodeContents(el);
        const r = el.getBoundingClientRect();
        for (const t of range.getClientRects())
          if (
            t.width > 0 &&
            (t.top < r.top - 1 || t.bottom > r.bottom + 1 || t.left < r.left - 1 || t.right > r.right + 1)
          )
            out.push(`a line at ${Math.round(t.top - r.top)} px spills out of its ${Math.round(r.height)} px`);
        return out;
      });
      const text = (await status.textContent()) ?? "";
      overflow.push(...(await reachProblems(page, { within: ".paint-bar" })));
      seen.push({ text, done: [box.x, box.y, box.width, box.height].map(Math.round).join(","), overflow });
    };
    // Away from every row and from the view: over the bar's own title.
    const away = () => bar.locator(".paint-title").hover();
    await away();
    await look();
    const rows = await tree.getByRole("treeitem").count();
    for (const keys of [[], ["Shift"], ["Alt"]]) {
      for (const key of keys) await page.keyboard.down(key);
      for (let i = 0; i < rows; i++) {
        await away();
        await tree.getByRole("treeitem").nth(i).hover();
        await look();
      }
      for (const key of keys) await page.keyboard.up(key);
    }
    // A click paints the long-named part: the result stays for its few seconds.
    await tree.getByRole("treeitem").filter({ hasText: LONG_PART }).click();
    await away();
    await look();
    await shotsInThemesOn(page, "steady", "paint-bar");
    // Two colours leave the bar room for its swatches side by side, in one row.
    const rowsOfSwatches = await bar
      .locator(".paint-swatch")
      .evaluateAll((swatches) => new Set(swatches.map((s) => Math.round(s.getBoundingClientRect().top))).size);
    await page.keyboard.press("v");

    const texts = new Set(seen.map((s) => s.text));
    expect(texts.size, [...texts].join("\n")).toBeGreaterThanOrEqual(5);
    expect(
      [...texts].some((t) => t.includes(LONG_PART) && t.includes(LONG_COLOR)),
      [...texts].join("\n"),
    ).toBe(true);
    expect(new Set(seen.map((s) => s.done)), JSON.stringify(seen, null, 1)).toHaveLength(1);
    expect(seen.filter((s) => s.overflow.length)).toEqual([]);
    expect(rowsOfSwatches).toBe(1);
  });
});
