// My AMS through the loopback host and the real back end: an older local copy moves into the
// settings once, a save answers the stored form, and a failed write is shown with the back
// end's own sentence after "Couldn't save My AMS: ". Without Bambu Studio there are no colour lines.
import { mkdir, rm } from "node:fs/promises";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { pageScript } from "./page-script";
import { quillmere, startLoopbackApp, type LoopbackApp } from "./loopback";
import type { MyAmsFlow } from "./my-ams-page";

declare global {
  interface Window {
    __quillmereMyAms?: { start(local: Record<string, string>): MyAmsFlow };
  }
}

const older = { units: [[null, { color: "c12e1f", material: " PLA ", name: "Red   tray" }]], external: null };
const stored = {
  units: [[null, { color: "#C12E1F", material: "PLA", name: "Red tray" }, null, null]],
  external: null,
};

let app: LoopbackApp;
let page: Page;

describe.skipIf(!quillmere.path)("My AMS with the back end", () => {
  beforeAll(async () => {
    app = await startLoopbackApp();
    await app.context.addInitScript({ content: await pageScript("my-ams-page.ts", "quillmereMyAmsPage") });
    page = await app.openPage();
  });
  afterAll(async () => {
    await app?.close();
  });

  it("moves an older local copy into the settings once, in the back end's stored form", async () => {
    const result = await page.evaluate(async (local) => {
      const flow = window.__quillmereMyAms!.start({ "my-ams": JSON.stringify(local) });
      await flow.myAms.loadMyAms(await flow.client.settings());
      const shown = flow.myAms.store.getState().ams;
      const settings = await flow.client.settings();
      // A second start finds the trays in the settings and drops its own old copy.
      const again = window.__quillmereMyAms!.start({ "my-ams": JSON.stringify({ units: [] }) });
      await again.myAms.loadMyAms(settings);
      return { shown, saved: settings.ams, local: flow.local(), againLocal: again.local(), toasts: flow.toastTexts() };
    }, older);
    expect(result).toEqual({ shown: stored, saved: stored, local: {}, againLocal: {}, toasts: [] });
  });

  it("has no colour lines while the back end finds no Bambu Studio", async () => {
    const result = await page.evaluate(async () => {
      const flow = window.__quillmereMyAms!.start({});
      const refused = await flow.client.bambuColors("en").then(
        (answer) => ({ answer }),
        (error: unknown) => ({ error: String((error as { message?: unknown })?.message ?? error) }),
      );
      return { refused, lines: await flow.colorLines("/nowhere/bambu-studio") };
    });
    expect(result.refused).toEqual({ error: expect.stringMatching(/Bambu Studio/) });
    expect(result.lines).toEqual([]);
  });

  it("shows the back end's sentence when the settings cannot be written", async () => {
    // A folder where the settings file goes makes the back end's write fail.
    const file = join(app.dataDir, "settings.json");
    await rm(file, { force: true });
    await mkdir(file);
    const result = await page.evaluate(async () => {
      const flow = window.__quillmereMyAms!.start({});
      const took = await flow.myAms.setMyAms({
        units: [[{ color: "#00AE42", material: "PLA", name: "" }]],
        external: null,
      });
      return { took, toasts: flow.toastTexts(), shown: flow.myAms.store.getState().ams.units[0]![0] };
    });
    expect(result.took).toBe(false);
    expect(result.toasts).toEqual(["Couldn't save My AMS: Couldn't save “settings.json”: Is a directory"]);
    expect(result.shown).toEqual({ color: "#00AE42", material: "PLA", name: "" });
  });
});
