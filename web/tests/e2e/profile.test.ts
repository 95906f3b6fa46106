// An outline from the page through the loopback host: the page's shell bridge adds a real icon
// of the Adwaita theme to a sample design as a profile, and after the page reloads the viewport
// shows the raised outline beside the model.
import { randomUUID } from "node:crypto";
import { mkdir } from "node:fs/promises";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { installed } from "../built";
import { quillmere, type LoopbackApp } from "./loopback";
import { startPage } from "./session";
import { sampleBuilder, writeSample } from "./sample";

const icon = "/usr/share/icons/Adwaita/scalable/actions/action-unavailable-symbolic.svg";

describe.skipIf(
  !quillmere.path || !sampleBuilder.path || !installed(icon, "scripts/setup installs adwaita-icon-theme"),
)("outlines from the page", () => {
  const sampleId = randomUUID();
  let app: LoopbackApp;
  let page: Page;

  beforeAll(async () => {
    ({ app, page } = await startPage({
      prepare: (dataDir) => writeSample(dataDir, sampleId),
      width: 1400,
      height: 860,
      stepTimeout: 30_000,
    }));
  });
  afterAll(async () => {
    await app?.close();
  });

  it("adds an icon as a raised outline beside the model", async () => {
    await page.waitForFunction(() => document.querySelector(".design-name")?.textContent === "Sample box");
    const added = (await page.evaluate(
      async ({ sampleId, icon }) => {
        const shell = window.__quillmereShell!;
        const opened = (await shell.invoke("open_project", { id: sampleId })) as { epoch: number };
        return shell.invoke("add_profile", {
          id: sampleId,
          epoch: opened.epoch,
          path: icon,
          height: 4,
          width: null,
          beside: { min: [-20, -15, -6], max: [20, 15, 6], bed: [256, 256] },
        });
      },
      { sampleId, icon },
    )) as { feature: string; asset: { size: number[]; name: string }; view: { revisionCount: number } };
    expect(added.feature).toBe("action_unavailable_symbolic");
    expect(added.asset.size[0]).toBe(60);
    expect(added.view.revisionCount).toBe(2);
    const listed = (await page.evaluate(
      (id) => window.__quillmereShell!.invoke("list_profiles", { id }),
      sampleId,
    )) as {
      name: string;
    }[];
    // The stored profile keeps the drawing's display name, extension and all.
    expect(listed.map((p) => p.name)).toEqual(["action-unavailable-symbolic.svg"]);

    await page.reload({ waitUntil: "load" });
    await page.waitForFunction(() => document.querySelector(".design-name")?.textContent === "Sample box");
    await page.locator(".viewport-size").filter({ hasText: " mm" }).filter({ hasNotText: "Z up" }).waitFor();
    await page.waitForTimeout(800);
    const folder = process.env.QM_SCREENSHOTS ?? join(app.dataDir, "..");
    await mkdir(folder, { recursive: true });
    await page.screenshot({ path: join(folder, "profile-beside-model.png") });
    const size = await page.locator(".viewport-size").first().textContent();
    // The 40 × 30 × 12 mm box centred on the origin and the 60 mm outline 10 mm right of it (x
    // from 30 to 90), standing on the bed.
    expect(size).toContain("110.0 × 60.0 × 12.0 mm");
  });
});
