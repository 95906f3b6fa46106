// Photo mode through the real program: the page it embeds, served over the loopback host, on a
// built sample, with the back end's photo commands. The save dialog answers from a script:
// first cancelled, then a file. The viewport's camera is read and placed through the stage's
// debug hook ("viewport-debug"). With QM_SCREENSHOTS set to a folder, the dialog is photographed
// there in both themes.
import { existsSync } from "node:fs";
import { mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { photoCameraPosition } from "../../src/photo/camera";
import { openSample } from "./start";
import { quillmere, type LoopbackApp } from "./loopback";
import { startPage } from "./session";

let app: LoopbackApp;
let page: Page;
let folder: string;
/** Where the photo camera starts: the viewport's camera raised from below the bed to 4°. */
let photoStart: [number, number, number];

type Vec3 = [number, number, number];
type Hooked = {
  __quillmereViewport: {
    stage: {
      setCamera(position: Vec3, target: Vec3): void;
      photoScene(): {
        camera: { position: Vec3; target: Vec3; fov: number; orthographic: boolean; height: number };
      } | null;
    };
  };
};

const viewportCamera = () =>
  page.evaluate(() => (window as unknown as Hooked).__quillmereViewport.stage.photoScene()!.camera);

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

/** The design's thumbnail as the back end answers it. */
async function thumbnail() {
  return new Uint8Array(
    await page.evaluate(async () => {
      const id = ((await window.__quillmereShell!.invoke("list_projects", {})) as { id: string }[])[0].id;
      const bytes = (await window.__quillmereShell!.invoke("read_thumbnail", { id })) as ArrayBuffer;
      return [...new Uint8Array(bytes)];
    }),
  );
}

describe.skipIf(!quillmere.path)("photo mode against the real back end", () => {
  beforeAll(async () => {
    folder = await mkdtemp(join(tmpdir(), "quillmere-photo-"));
    await writeFile(join(folder, "answers.json"), JSON.stringify([null, join(folder, "box.png")]));
    ({ app, page } = await startPage({
      args: ["--dialog-answers", join(folder, "answers.json")],
      width: 1000,
      height: 640,
      viewportDebug: true,
      stepTimeout: 20_000,
      logErrors: true,
    }));
    await openSample(page);
  });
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
    // The viewport looks up from 20° below the bed: the photo camera starts raised to 4°.
    const view = await viewportCamera();
    const d = Math.hypot(...view.position.map((p, i) => p - view.target[i]));
    const below: Vec3 = [
      view.target[0],
      view.target[1] - d * Math.cos(Math.PI / 9),
      view.target[2] - d * Math.sin(Math.PI / 9),
    ];
    await page.evaluate(
      ([position, target]) => (window as unknown as Hooked).__quillmereViewport.stage.setCamera(position, target),
      [below, view.target] as const,
    );
    photoStart = photoCameraPosition(await viewportCamera());
    expect(photoStart[2] - view.target[2]).toBeCloseTo(d * Math.sin((4 * Math.PI) / 180), 3);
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
  });

  it("sets the picture as the thumbnail, with both headers, and undoes it", { timeout: 60_000 }, async () => {
    const dialog = page.getByRole("dialog", { name: "Photo mode" });
    await dialog.getByRole("button", { name: "Use as thumbnail" }).click();
    await dialog.getByText("Project thumbnail updated.").waitFor();
    const png = await thumbnail();
    expect([...png.subarray(1, 4)].map((c) => String.fromCharCode(c)).join("")).toBe("PNG");
    expect(pngSize(png)).toEqual([512, 512]);
    await dialog.getByRole("button", { name: "Undo" }).click();
    await dialog.getByText("Back to the drawn thumbnail.").waitFor();
    // The drawn thumbnail is the back end's own 320 × 240 picture.
    expect(pngSize(await thumbnail())).toEqual([320, 240]);
    // Set once more, for the home card to show at the end.
    await dialog.getByRole("button", { name: "Use as thumbnail" }).click();
    await dialog.getByText("Project thumbnail updated.").waitFor();
    expect(pngSize(await thumbnail())).toEqual([512, 512]);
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
    const back = (await viewportCamera()).position;
    back.forEach((p, i) => expect(p).toBeCloseTo(photoStart[i], 2));
  });

  it("shows the picture on the design's home card", async () => {
    await page.getByRole("button", { name: "Quillmere home" }).click();
    const card = page.locator("dialog.home img.card-thumb").first();
    await card.waitFor();
    await expect
      .poll(() => card.evaluate((img: HTMLImageElement) => [img.complete, img.naturalWidth, img.naturalHeight]))
      .toEqual([true, 512, 512]);
    await page.keyboard.press("Escape");
    await expect.poll(() => page.locator("dialog.home").count()).toBe(0);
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
  });
});
