// Photo mode through the real program: the page it embeds, served over the loopback host, on a
// built sample, with the back end's photo commands. The save dialog answers from a script:
// first cancelled, then a file. With QM_SCREENSHOTS set to a folder, the dialog is photographed
// there in both themes.
import { existsSync } from "node:fs";
import { mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { openBoxWithLid } from "./start";
import { quillmere, startLoopbackApp, type LoopbackApp } from "./loopback";

let app: LoopbackApp;
let page: Page;
let folder: string;

async function shot(name: string) {
  const out = process.env.QM_SCREENSHOTS;
  if (!out) return;
  await mkdir(out, { recursive: true });
  await page.screenshot({ path: join(out, `photo-${name}.png`) });
}

const note = () =>
  page
    .locator(".photo-note")
    .textContent({ timeout: 1000 })
    .catch(() => null);

/** PNG width and height from its header. */
function pngSize(bytes: Uint8Array) {
  const view = new DataView(bytes.buffer, bytes.byteOffset);
  return [view.getUint32(16), view.getUint32(20)];
}

describe.skipIf(!quillmere.path)("photo mode against the real back end", () => {
  beforeAll(async () => {
    folder = await mkdtemp(join(tmpdir(), "quillmere-photo-"));
    await writeFile(join(folder, "answers.json"), JSON.stringify([null, join(folder, "box.png")]));
    app = await startLoopbackApp({ args: ["--dialog-answers", join(folder, "answers.json")] });
    page = await app.context.newPage();
    await page.setViewportSize({ width: 1000, height: 640 });
    page.setDefaultTimeout(20_000);
    page.on("pageerror", (e) => console.error("page:", e.stack));
    await page.goto(app.url, { waitUntil: "load" });
    await openBoxWithLid(page);
    await page.locator(".viewport-size").filter({ hasText: " mm" }).filter({ hasNotText: "Z up" }).waitFor();
  }, 240_000);
  afterAll(async () => {
    await app?.close();
    if (folder) await rm(folder, { recursive: true, force: true });
  });

  it("opens with Shift+P, sets up the studio and renders 16 samples", async () => {
    // Every text the progress line shows, as it changes.
    await page.evaluate(() => {
      const seen: string[] = [];
      (window as unknown as { photoTexts: string[] }).photoTexts = seen;
      new MutationObserver(() => {
        const t = document.querySelector(".photo-progress [role=status]")?.textContent;
        if (t && seen.at(-1) !== t) seen.push(t);
      }).observe(document.body, { subtree: true, childList: true, characterData: true });
    });
    await page.locator(".viewport-canvas canvas").click({ position: { x: 5, y: 5 } });
    await page.keyboard.press("Shift+P");
    const dialog = page.getByRole("dialog", { name: "Photo mode" });
    await dialog.waitFor();
    expect(await page.getByRole("button", { name: "Photo mode", exact: true }).getAttribute("aria-pressed")).toBe(
      "true",
    );
    await dialog.getByText(/^Done · 16 samples in \d+:\d\d$/).waitFor({ timeout: 180_000 });
    const texts = await page.evaluate(() => (window as unknown as { photoTexts: string[] }).photoTexts);
    expect(texts[0]).toBe("Setting up the studio…");
    expect(texts.some((t) => /^\d+ of 16 samples · \d+:\d\d/.test(t))).toBe(true);
    await shot("box-light");
  }, 240_000);

  it("sets the picture as the thumbnail, with both headers, and undoes it", { timeout: 60_000 }, async () => {
    const dialog = page.getByRole("dialog", { name: "Photo mode" });
    await dialog.getByRole("button", { name: "Use as thumbnail" }).click();
    await dialog.getByText("Project thumbnail updated.").waitFor();
    const id = await page.evaluate(
      async () => ((await window.__quillmereShell!.invoke("list_projects", {})) as { id: string }[])[0].id,
    );
    const png = new Uint8Array(
      await page.evaluate(async (design) => {
        const bytes = (await window.__quillmereShell!.invoke("read_thumbnail", { id: design })) as ArrayBuffer;
        return [...new Uint8Array(bytes)];
      }, id),
    );
    expect([...png.subarray(1, 4)].map((c) => String.fromCharCode(c)).join("")).toBe("PNG");
    expect(pngSize(png)).toEqual([512, 512]);
    await dialog.getByRole("button", { name: "Undo" }).click();
    await dialog.getByText("Back to the drawn thumbnail.").waitFor();
  });

  it(
    "leaves the note alone when the save dialog is cancelled, and names the file once saved",
    { timeout: 60_000 },
    async () => {
      const dialog = page.getByRole("dialog", { name: "Photo mode" });
      const before = await note();
      await dialog.getByRole("button", { name: "Save image…" }).click();
      await dialog.getByRole("button", { name: "Save image…" }).waitFor();
      await page.waitForTimeout(300);
      expect(await note()).toBe(before);
      await page.keyboard.press("Control+S");
      await dialog.getByText("Saved box.png").waitFor();
      expect(existsSync(join(folder, "box.png"))).toBe(true);
    },
  );

  it("closes with Escape and hands the camera back to the viewport", async () => {
    await page.keyboard.press("Escape");
    await page.getByRole("dialog", { name: "Photo mode" }).waitFor({ state: "detached" });
    expect(await page.getByRole("button", { name: "Photo mode", exact: true }).getAttribute("aria-pressed")).toBe(
      "false",
    );
  });

  it("photographs the dialog in the dark theme", async () => {
    if (!process.env.QM_SCREENSHOTS) return;
    await page.evaluate(() => document.documentElement.setAttribute("data-theme", "dark"));
    await page.keyboard.press("Shift+P");
    await page
      .getByRole("dialog", { name: "Photo mode" })
      .getByText(/^Done · /)
      .waitFor({ timeout: 180_000 });
    await shot("box-dark");
    await page.keyboard.press("Escape");
  }, 240_000);
});
