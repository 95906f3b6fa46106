// The workbench through the real program: the page it embeds, served over the loopback host,
// driven in Chromium as a user would, against the real back end on an empty data folder.
// With QM_SCREENSHOTS set to a folder, the screens are photographed there.
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { quillmere, type LoopbackApp } from "./loopback";
import { startPage, until as untilHolds } from "./session";
import { shotOn } from "./viewport-page";

let app: LoopbackApp;
let page: Page;

const shot = (name: string) => shotOn(page, "workbench", name);

/** The design list as the back end keeps it, through the page's own bridge. */
async function listed(): Promise<{ id: string; name: string }[]> {
  return page.evaluate(
    async () => (await window.__quillmereShell!.invoke("list_projects", {})) as { id: string; name: string }[],
  );
}

const until = (check: () => Promise<boolean>, what: string, ms = 20_000) => untilHolds(check, what, ms);

async function shownDesign() {
  return page.evaluate(() => document.querySelector(".design-name")?.textContent ?? "");
}

async function settled() {
  // No task runs: the status is empty or says which revision is shown.
  await page.waitForFunction(() => !(document.querySelector(".status-text")?.textContent ?? "").includes("…"));
}

/** The canvas colour at the model's projected centre against a corner of the bed. */
async function probe(): Promise<{ centre: number[]; corner: number[] }> {
  const canvas = page.locator(".viewport-canvas canvas");
  const box = (await canvas.boundingBox())!;
  const png = await page.screenshot({ clip: box });
  return page.evaluate(
    async ({ data, w, h }) => {
      const image = await createImageBitmap(new Blob([new Uint8Array(data)], { type: "image/png" }));
      const c = new OffscreenCanvas(image.width, image.height);
      const g = c.getContext("2d")!;
      g.drawImage(image, 0, 0);
      const at = (x: number, y: number) => [...g.getImageData(Math.round(x), Math.round(y), 1, 1).data];
      return { centre: at((image.width * 0.5) | 0, (image.height * 0.5) | 0), corner: at(w * 0.04, h * 0.96) };
    },
    { data: [...png], w: box.width, h: box.height },
  );
}

describe.skipIf(!quillmere.path)("the workbench against the real back end", () => {
  beforeAll(async () => {
    ({ app, page } = await startPage({ width: 1400, height: 860, stepTimeout: 15_000 }));
  });
  afterAll(async () => {
    await app?.close();
  });

  it("opens on the home screen with the greeting on an empty data folder", async () => {
    const home = page.getByRole("dialog").filter({ hasText: "Start from a sample" });
    await home.waitFor();
    expect(await home.getByText("Welcome", { exact: true }).isVisible()).toBe(true);
    await page.waitForFunction(() => (window as { __quillmereReady?: boolean }).__quillmereReady === true);
    await shot("home");
  });

  it("builds the Box with lid sample and shows its model", async () => {
    await page
      .getByRole("dialog")
      .filter({ hasText: "Start from a sample" })
      .getByRole("button", { name: /^Box with lid/ })
      .click();
    await page.getByText("Saved · just now").waitFor({ timeout: 60_000 });
    await page.locator(".viewport-size").filter({ hasText: " mm" }).filter({ hasNotText: "Z up" }).waitFor();
    await page.waitForTimeout(600);
    const { centre, corner } = await probe();
    const differs = centre.slice(0, 3).some((v, i) => Math.abs(v - corner[i]!) > 12);
    expect(differs, `centre ${centre} against the bed ${corner}`).toBe(true);
    expect(await shownDesign()).toBe("Box with lid");
    await shot("sample");
  });

  it("folds the top bar to fit the window instead of widening the page", async () => {
    const fits = () =>
      page.evaluate(() => ({
        fold: (document.querySelector(".topbar") as HTMLElement).dataset.fold ?? "",
        page: document.documentElement.scrollWidth,
        window: innerWidth,
      }));
    for (const width of [1400, 1100]) {
      await page.setViewportSize({ width, height: 860 });
      await page.waitForFunction((w) => document.documentElement.scrollWidth <= w, width);
      const seen = await fits();
      expect(seen.page, JSON.stringify(seen)).toBeLessThanOrEqual(width);
    }
    expect((await fits()).fold).toBe("settings precision end");
    await shot("folded-bar");
    // A folded tool keeps its name for the pointer and for assistive technology.
    await page.getByRole("button", { name: "Export" }).hover();
    await page.locator(".tooltip .tip-label").filter({ hasText: "Export" }).waitFor();
    await page.setViewportSize({ width: 1400, height: 860 });
    await page.waitForFunction(() => document.documentElement.scrollWidth <= 1400);
  });

  it("starts a new design with Ctrl+N and shows the empty card", async () => {
    await page
      .locator("body")
      .click({ position: { x: 5, y: 300 } })
      .catch(() => {});
    await page.keyboard.press("Control+n");
    await page.getByText("Start your model").waitFor();
    await settled();
    expect(await shownDesign()).toBe("Untitled model");
  });

  it("reopens, renames, duplicates and deletes through the design popover", async () => {
    await page.getByRole("button", { name: /^Project: / }).click();
    await page
      .getByRole("dialog", { name: "Designs" })
      .getByRole("button", { name: /^Box with lid, edited/ })
      .click();
    await page.waitForFunction(() => document.querySelector(".design-name")?.textContent === "Box with lid");
    await settled();

    await page.getByRole("button", { name: /^Project: / }).click();
    const popover = page.getByRole("dialog", { name: "Designs" });
    await popover.getByRole("button", { name: "Box with lid, open now" }).focus();
    await page.keyboard.press("F2");
    const field = popover.getByRole("textbox", { name: "Design name" });
    await field.fill("My box");
    await field.press("Enter");
    await page.waitForFunction(() => document.querySelector(".design-name")?.textContent === "My box");
    expect((await listed()).map((p) => p.name).sort()).toEqual(["My box", "Untitled model"]);

    await popover.getByRole("button", { name: "My box, open now" }).focus();
    await page.keyboard.press("Shift+F10");
    await page.getByRole("menuitem", { name: "Duplicate" }).click();
    await until(async () => (await listed()).length === 3, "the copy is listed");
    const afterCopy = await listed();
    expect(afterCopy).toHaveLength(3);
    const copy = afterCopy.find((p) => p.name !== "My box" && p.name !== "Untitled model")!;
    // The copy's card holds the focus.
    await page.waitForFunction(
      (name) => document.activeElement?.getAttribute("aria-label")?.startsWith(`${name}, `),
      copy.name,
    );
    await page.keyboard.press("Delete");
    await page.getByRole("dialog", { name: "Delete this design?" }).getByRole("button", { name: "Delete" }).click();
    await until(async () => (await listed()).length === 2, "the copy is gone");
    expect((await listed()).map((p) => p.name).sort()).toEqual(["My box", "Untitled model"]);
    await page.keyboard.press("Escape");
  });

  it("moves through the history with Undo, Redo and the History menu", async () => {
    await page.keyboard.press("Escape");
    await page
      .getByRole("dialog", { name: "Designs" })
      .waitFor({ state: "detached" })
      .catch(() => {});
    const revision = () =>
      page.evaluate(async () => {
        const id = localStorage.getItem("active-project");
        const view = (await window.__quillmereShell!.invoke("open_project", { id })) as { revisionNumber: number };
        return view.revisionNumber;
      });
    const start = await revision();
    expect(start).toBeGreaterThanOrEqual(1);
    await shot("history-start");
    await page.getByRole("button", { name: "Undo", exact: true }).click();
    await page
      .getByText(`Revision ${start - 1} of`)
      .or(page.getByText("Start your model"))
      .first()
      .waitFor({ timeout: 10_000 });
    await settled();
    expect(await revision()).toBe(start - 1);
    // Redo from the keyboard.
    await page.locator(".status-bar").click();
    await page.keyboard.press("Control+y");
    await page.getByText("Saved ·").waitFor();
    await settled();
    expect(await revision()).toBe(start);
    await page.getByRole("button", { name: "History", exact: true }).click();
    const menu = page.getByRole("menu", { name: "History" });
    expect(await menu.getByText("History · newest first").isVisible()).toBe(true);
    await menu.getByRole("menuitemradio", { name: "Empty model" }).click();
    await page.getByText("Start your model").waitFor();
    await settled();
    expect(await revision()).toBe(0);
    await page.getByRole("button", { name: "Redo", exact: true }).click();
    await settled();
  });

  it("restores the design after a reload", async () => {
    const before = await shownDesign();
    await page.reload({ waitUntil: "load" });
    await page.waitForFunction((name) => document.querySelector(".design-name")?.textContent === name, before);
    expect(await shownDesign()).toBe(before);
  });

  it("follows the camera keys on the view cube", async () => {
    await page.getByText("Saved ·").waitFor({ timeout: 30_000 });
    // The model is on screen (showing it frames the camera anew).
    await page.waitForFunction(
      () =>
        / mm$/.test(document.querySelector(".viewport-size")?.textContent ?? "") &&
        !document.querySelector(".viewport-size")?.textContent?.includes("Z up"),
    );
    await page.waitForTimeout(300);
    for (const [key, view] of [
      ["1", "front"],
      ["3", "right"],
      ["7", "top"],
    ] as const) {
      await page.keyboard.press(key);
      await page.waitForFunction((v) => document.querySelector(".view-cube")?.getAttribute("data-view") === v, view);
    }
    await page.keyboard.press("0");
    await page.waitForFunction(() => document.querySelector(".view-cube")?.getAttribute("data-view") === "");
  });

  it("turns Section on from the View menu, and its slider changes the note", async () => {
    await page.getByRole("button", { name: "View", exact: true }).click();
    const menu = page.getByRole("menu", { name: "View" });
    await menu.waitFor();
    // The checked mode takes the focus.
    expect(await page.evaluate(() => document.activeElement?.textContent)).toContain("Normal");
    await shot("view-menu");
    await menu.getByRole("menuitemradio", { name: /^Section/ }).click();
    const note = page.locator(".mode-note");
    const before = await note.textContent();
    expect(before).toMatch(/^Y = -?\d+\.\d+ mm$/);
    const slider = page.getByRole("slider", { name: "Cut position" });
    await slider.focus();
    for (let i = 0; i < 5; i++) await page.keyboard.press("ArrowRight");
    await page.waitForFunction((old) => document.querySelector(".mode-note")?.textContent !== old, before);
    await shot("section");
    await page.getByRole("button", { name: "Leave Section" }).click();
    await note.waitFor({ state: "detached" });
  });

  it("shows the back end's sentence when a design another client deleted is deleted again", async () => {
    const gone = await page.evaluate(async () => {
      const list = (await window.__quillmereShell!.invoke("list_projects", {})) as { id: string; name: string }[];
      const other = list.find((p) => p.name === "Untitled model")!;
      await window.__quillmereShell!.invoke("delete_project", { id: other.id });
      return other.id;
    });
    expect(gone).toBeTruthy();
    await page.getByRole("button", { name: /^Project: / }).click();
    await page
      .getByRole("dialog", { name: "Designs" })
      .getByRole("button", { name: /^Untitled model, edited/ })
      .focus();
    await page.keyboard.press("Delete");
    await page.getByRole("dialog", { name: "Delete this design?" }).getByRole("button", { name: "Delete" }).click();
    const toast = page.locator(".toast[data-kind='error']");
    await toast.waitFor();
    expect((await toast.textContent())?.length).toBeGreaterThan(10);
    await shot("error-toast");
  });

  it("shows the left panel as a drawer in a window 1,000 px wide", async () => {
    await page.setViewportSize({ width: 1000, height: 760 });
    await page.getByRole("navigation", { name: "Parts rail" }).getByRole("button", { name: "Parts" }).click();
    const drawer = page.locator(".panel.drawer");
    await drawer.waitFor();
    expect((await drawer.boundingBox())!.width).toBeLessThanOrEqual(300);
    await shot("drawer");
    await page.keyboard.press("Escape");
    await drawer.waitFor({ state: "detached" });
  });

  it.skipIf(!process.env.QM_SCREENSHOTS)(
    "photographs home in each theme and accent",
    async () => {
      await page.setViewportSize({ width: 1400, height: 860 });
      for (const theme of ["light", "dark"])
        for (const accent of ["teal", "orange"]) {
          await page.evaluate(
            ([t, a]) => {
              localStorage.setItem("appearance", t!);
              localStorage.setItem("accent", a!);
            },
            [theme, accent],
          );
          await page.reload({ waitUntil: "load" });
          await page.getByRole("button", { name: "Quillmere home" }).click();
          await page.getByRole("dialog").filter({ hasText: "Start from a sample" }).waitFor();
          await page.waitForTimeout(400);
          await shot(`home-${theme}-${accent}`);
        }
    },
    90_000,
  );
});
