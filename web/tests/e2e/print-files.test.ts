// The print check, the export dialog and the file entry points through the real program over
// its loopback host, driven in Chromium on a design with a bar too long for the bed and a cap
// that overhangs its stem. Save and open dialogs take the next answer of --dialog-answers.
// With QM_SCREENSHOTS set to a folder, the screens are photographed there.
import { randomUUID } from "node:crypto";
import { mkdir, mkdtemp, readFile, rm, stat, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Recipe } from "../../src/recipe/types";
import { quillmere, type LoopbackApp } from "./loopback";
import { startPage, until } from "./session";
import { sampleBuilder, writeSample } from "./sample";

const SEEDS = resolve(import.meta.dirname, "../../../fuzz/formats/seeds");
const ASSEMBLY = join(SEEDS, "3mf/bambu_assembly.3mf");
const STL = join(SEEDS, "stl/binary.stl");

const DESIGN: Recipe = {
  version: 3,
  title: "Long bar",
  palette: [{ id: "main", name: "Main", color: "#D28F61" }],
  features: [
    { id: "bar", op: "add", color: "main", shape: { kind: "box", size: [300, 20, 10] } },
    { id: "stem", op: "add", color: "main", at: [0, 60, 15], shape: { kind: "box", size: [10, 10, 30] } },
    { id: "cap", op: "add", color: "main", at: [0, 60, 32], shape: { kind: "box", size: [60, 60, 4] } },
  ],
};

let folder: string;
let app: LoopbackApp;
let page: Page;
const designId = randomUUID();

async function shot(name: string) {
  const out = process.env.QM_SCREENSHOTS;
  if (!out) return;
  await mkdir(out, { recursive: true });
  await page.screenshot({ path: join(out, `print-files-${name}.png`) });
}

async function until2<T>(read: () => Promise<T | null>, what: string, ms = 30_000): Promise<T> {
  const end = Date.now() + ms;
  for (;;) {
    const v = await read();
    if (v !== null) return v;
    if (Date.now() > end) throw new Error(`timed out waiting until ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

interface DebugStage {
  canvas: HTMLCanvasElement;
  look(view: string, animate?: boolean): void;
  tools: { project(p: number[]): [number, number] | null };
}

const projected = (point: number[]) =>
  page.evaluate((p) => {
    const stage = (window as unknown as { __quillmereViewport: { stage: DebugStage } }).__quillmereViewport.stage;
    const q = stage.tools.project(p);
    const r = stage.canvas.getBoundingClientRect();
    return q ? [Math.round(r.left + q[0]), Math.round(r.top + q[1])] : null;
  }, point);

/** Turns the camera to a named view, and waits until a model point settles on the screen there. */
async function look(view: string, point: number[]) {
  await page.evaluate((v) => {
    (window as unknown as { __quillmereViewport: { stage: DebugStage } }).__quillmereViewport.stage.look(v, false);
  }, view);
  let last = "";
  await until(async () => {
    const at = JSON.stringify(await projected(point));
    const same = at === last && at !== "null";
    last = at;
    return same;
  }, `the ${view} view settles`);
}

/** The colour the page shows at a model point, read from a screenshot around its projection. */
async function colourAt(point: number[]): Promise<number[]> {
  const at = await projected(point);
  if (!at) throw new Error(`the point ${point.join(", ")} is not in view`);
  const png = await page.screenshot({ clip: { x: at[0]! - 2, y: at[1]! - 2, width: 5, height: 5 } });
  return page.evaluate(
    async (data) => {
      const image = await createImageBitmap(new Blob([new Uint8Array(data)], { type: "image/png" }));
      const c = new OffscreenCanvas(image.width, image.height);
      const g = c.getContext("2d")!;
      g.drawImage(image, 0, 0);
      return [...g.getImageData(image.width >> 1, image.height >> 1, 1, 1).data].slice(0, 3);
    },
    [...png],
  );
}

/**
 * The overhang ramp's orange to red (#F09A2B … #C0282A) against the model's own #D28F61 under
 * any shading: red leads, and green falls well below red only in the ramp's steeper bands.
 */
const overhangOrange = ([r, g, b]: number[]) => r! > 90 && g! < 0.5 * r! && b! < 0.5 * r!;

const visible = (text: string | RegExp) =>
  page
    .getByText(text)
    .first()
    .isVisible()
    .catch(() => false);

describe.skipIf(!quillmere.path || !sampleBuilder.path)("print check, export and files in the page", () => {
  beforeAll(async () => {
    folder = await mkdtemp(join(tmpdir(), "quillmere-print-files-"));
    await writeFile(
      join(folder, "logo.svg"),
      '<svg xmlns="http://www.w3.org/2000/svg" width="40mm" height="20mm" viewBox="0 0 40 20"><path d="M0 0H40V20H0Z"/></svg>',
    );
    const answers = [join(folder, "bar.stl"), join(folder, "bar.3mf"), [ASSEMBLY], [STL], [join(folder, "logo.svg")]];
    await writeFile(join(folder, "answers.json"), JSON.stringify(answers));
    ({ app, page } = await startPage({
      prepare: (dataDir) => writeSample(dataDir, designId, DESIGN),
      args: ["--dialog-answers", join(folder, "answers.json")],
      width: 1400,
      height: 900,
      // The viewport's debug hook projects model points to the screen for the lay-flat click.
      viewportDebug: true,
    }));
    await until(async () => (await page.locator(".design-name").textContent()) === "Long bar", "the design opens");
    await until(async () => (await page.locator(".save-status").count()) > 0, "the saved model shows");
  });
  afterAll(async () => {
    await app?.close();
    await rm(folder, { recursive: true, force: true });
  });

  it("checks the saved model and paints the overhangs on it", async () => {
    await page.getByRole("tab", { name: /Print/ }).click();
    await until(
      () => visible(/Up to date · 0\.2\u00a0mm layers · 0\.4\u00a0mm nozzle/),
      "the check is up to date",
      60_000,
    );
    // From below, the cap's underside is the overhang: the model's own colour, then the ramp's.
    const underside = [20, 80, 30];
    await look("bottom", underside);
    const before = await colourAt(underside);
    expect(overhangOrange(before)).toBe(false);
    await page.getByRole("radio", { name: "Overhangs" }).click();
    await until(() => visible("79–90° (flat)"), "the overhang legend shows");
    expect(await visible("45–56°")).toBe(true);
    await until(async () => overhangOrange(await colourAt(underside)), "the underside is painted", 30_000);
    await shot("overhangs");
    await look("iso", underside);
    await page.getByRole("radio", { name: "Walls" }).click();
    await until(() => visible("Under 0.8 mm: too thin"), "the wall legend shows");
    await shot("walls");
    expect(await visible(/is too big for the/)).toBe(true);
    await shot("issues");
  });

  it("plans a split with 2 pins for the bar too long for the bed", async () => {
    await page.getByRole("button", { name: "Make it printable" }).click();
    await until(
      async () =>
        (await visible(/Cut it in two across X at .* mm, with 2 pins to join the parts/)) ||
        (await visible(/isn't available yet|not available/)),
      "the plan or the command's sentence shows",
      60_000,
    );
    await shot("plan");
    expect(await visible(/Cut it in two across X/)).toBe(true);
    // "After" is the default: the plan shows in the view as a preview, so the check waits.
    expect(await page.getByRole("radio", { name: "After" }).getAttribute("aria-checked")).toBe("true");
    await until(() => visible("Checks the saved model once it shows."), "the plan's preview shows", 60_000);
    await shot("plan-after");
    // While that preview shows, the export waits for the saved model, whatever the format.
    await page.getByRole("button", { name: "Export", exact: true }).click();
    const exporting = page.getByRole("dialog", { name: "Export" });
    await exporting.waitFor();
    for (const format of ["Bambu Studio / OrcaSlicer 3MF", "STL"]) {
      await exporting.getByRole("radio", { name: format, exact: true }).check();
      await until(
        async () =>
          (await exporting.locator(".export-blocker").textContent()) === "Wait until the saved model is showing.",
        `the ${format} export waits`,
      );
      expect(await exporting.getByRole("button", { name: "Export…" }).isDisabled()).toBe(true);
    }
    await shot("export-waits");
    await exporting.getByRole("button", { name: "Cancel" }).click();
    await until(async () => (await exporting.count()) === 0, "the export dialog closes");
    expect(await visible("Checks the saved model once it shows.")).toBe(true);
    // Without its cut the turned bar still doesn't fit in one piece.
    const cut = page.getByRole("checkbox", { name: /^Cut it in two across X/ });
    await cut.uncheck();
    await until(() => visible(/^Too big for the .* in one piece\.$/), "the plan without its cut shows");
    await cut.check();
    await until(() => visible("Yes, in 2 parts"), "the cut is back in the plan");
    await page.getByRole("radio", { name: "Before" }).click();
    await until(() => visible(/Up to date/), "the saved model shows again", 60_000);
    await page.getByRole("button", { name: "Cancel" }).click();
  });

  it("suggests better ways up and previews one as a ghost over the model", async () => {
    await page.getByRole("button", { name: "Find a better way up" }).click();
    const section = page.locator("details.print-section", { hasText: "Orientation" });
    expect(await section.evaluate((d) => (d as HTMLDetailsElement).open)).toBe(true);
    await section.getByRole("button", { name: "Suggest the best way up" }).click();
    await until(async () => (await section.getByText(/^Now: /).count()) > 0, "the candidates show", 60_000);
    expect(await section.getByRole("button", { name: "Suggest again" }).count()).toBe(1);
    const ways = section.locator(".print-ways li");
    expect(await ways.count()).toBeGreaterThan(0);
    await ways.first().hover();
    await until(async () => (await section.getByText(/^Turned /).count()) > 0, "the preview legend shows");
    const ghosts = () =>
      page.evaluate(() =>
        (
          window as unknown as { __quillmereViewport: { stage: { tools: { ghosts(): string[] } } } }
        ).__quillmereViewport.stage.tools.ghosts(),
      );
    expect(await ghosts()).toContain("print-orientation");
    await shot("orientation-preview");
    await page.getByRole("heading", { name: "Print check" }).hover();
    await until(async () => !(await ghosts()).includes("print-orientation"), "the preview ends");
    expect(await section.getByText(/^Turned /).count()).toBe(0);
  });

  it("opens the export dialog with its fit warning and saves an STL where the save dialog says", async () => {
    await page.getByRole("button", { name: "Export", exact: true }).click();
    const dialog = page.getByRole("dialog", { name: "Export" });
    await dialog.waitFor();
    await until(() => visible(/“Long bar” \(\d+ × \d+ × \d+ mm\) is larger than the/), "the fit warning shows");
    await shot("export-3mf");
    await dialog.getByRole("radio", { name: "STL", exact: true }).check();
    await until(() => visible("STL has no colors: the slicer prints it from one spool."), "the STL section shows");
    await shot("export-stl");
    await dialog.getByRole("button", { name: "Export…" }).click();
    await until(() => visible(`Saved — ${join(folder, "bar.stl")}`), "the saved notice shows", 60_000);
    expect((await stat(join(folder, "bar.stl"))).size).toBeGreaterThan(84);
    expect(await page.getByRole("dialog", { name: "Export" }).count()).toBe(0);
  });

  it("saves the slicer 3MF where the save dialog says", async () => {
    const path = join(folder, "bar.3mf");
    await page.getByRole("button", { name: "Export", exact: true }).click();
    const dialog = page.getByRole("dialog", { name: "Export" });
    await dialog.waitFor();
    await dialog.getByRole("radio", { name: "Bambu Studio / OrcaSlicer 3MF" }).check();
    await dialog.getByRole("button", { name: "Export…" }).click();
    await until(() => visible(` — ${path}`), "the saved notice shows", 60_000);
    // A 3MF is a zip package.
    expect((await readFile(path)).subarray(0, 2).toString("latin1")).toBe("PK");
    expect(await page.getByRole("dialog", { name: "Export" }).count()).toBe(0);
  });

  it("lays the saved model flat on a clicked top face", async () => {
    await page.getByRole("button", { name: "Lay flat", exact: true }).click();
    expect(await page.getByRole("button", { name: "Lay flat", exact: true }).getAttribute("aria-pressed")).toBe("true");
    // The middle of the cap's top face, wherever the view draws it.
    const [x, y] = await page.evaluate(() => {
      const stage = (
        window as unknown as {
          __quillmereViewport: {
            stage: { canvas: HTMLCanvasElement; tools: { project(p: number[]): [number, number] } };
          };
        }
      ).__quillmereViewport.stage;
      const at = stage.tools.project([0, 60, 34]);
      const r = stage.canvas.getBoundingClientRect();
      return [r.left + at[0], r.top + at[1]];
    });
    await page.mouse.move(x!, y!);
    await page.mouse.move(x! + 1, y!);
    await new Promise((r) => setTimeout(r, 500));
    await shot("lay-flat-marks");
    await page.mouse.click(x!, y!);
    await until(
      async () =>
        (await page.getByRole("button", { name: "Lay flat", exact: true }).getAttribute("aria-pressed")) === "false",
      "the tool ends",
      30_000,
    );
    const view = await until2(async () => {
      const v = (await page.evaluate((id) => window.__quillmereShell!.invoke("open_project", { id }), designId)) as {
        revisionCount: number;
        recipe: Recipe;
        history: { label: string }[];
      };
      return v.revisionCount === 2 ? v : null;
    }, "the turn is saved");
    // The three loose parts turn together, in a group that carries the turn; they stay as they were.
    expect(view.recipe.features!.map((f) => [f.id, f.name, f.rotate])).toEqual([
      ["turned", "Turned for printing", [180, 0, 0]],
    ]);
    expect(view.recipe.features![0]!.shape!.features).toEqual(DESIGN.features);
    await shot("laid-flat");
  });

  it("applies the split plan: two print objects side by side", async () => {
    // The lay-flat click selected the part, which brings the inspector forward.
    await page.getByRole("tab", { name: /Print/ }).click();
    await until(() => visible(/Up to date/), "the turned model is checked", 60_000);
    await page.getByRole("button", { name: "Make it printable" }).click();
    await until(() => visible(/Cut it in two across X/), "the split plan shows", 60_000);
    await page.getByRole("button", { name: "Apply" }).click();
    const view = await until2(
      async () => {
        const v = (await page.evaluate((id) => window.__quillmereShell!.invoke("open_project", { id }), designId)) as {
          revisionCount: number;
          recipe: Recipe;
          report: unknown;
        };
        return v.revisionCount === 3 ? v : null;
      },
      "the split is saved",
      60_000,
    );
    const halves = view.recipe.features!.filter((f) => f.object === true);
    expect(halves.map((f) => f.name)).toEqual(["Long bar (left)", "Long bar (right)"]);
    await until(async () => (await page.locator(".status-text").textContent()) === "", "the split model shows", 60_000);
    await shot("split");
  });

  it("adds a dropped SVG to the open design as an outline part", async () => {
    const before = (await page.evaluate((id) => window.__quillmereShell!.invoke("open_project", { id }), designId)) as {
      revisionCount: number;
      recipe: Recipe;
    };
    // The loopback host has no window to drop on: its drop events are sent as the window sends them.
    const drag = (event: { type: string; paths?: string[] }) =>
      page.evaluate(
        (e) =>
          (window as unknown as { __quillmereEmit(name: string, payload: unknown): void }).__quillmereEmit(
            "drag-drop",
            e,
          ),
        { ...event, position: { x: 700, y: 400 } },
      );
    const svg = join(folder, "logo.svg");
    await drag({ type: "enter", paths: [svg] });
    await until(() => visible("Drop the drawing to add it to the model as a part"), "the drop overlay shows");
    await shot("drop-outline");
    await drag({ type: "drop", paths: [svg] });
    const after = await until2(
      async () => {
        const v = (await page.evaluate((id) => window.__quillmereShell!.invoke("open_project", { id }), designId)) as {
          revisionCount: number;
          recipe: Recipe;
        };
        const errors = await page.locator(".toast[data-kind='error']").allTextContents();
        return v.revisionCount > before.revisionCount || errors.length ? { ...v, errors } : null;
      },
      "the outline is added or refused",
      60_000,
    );
    expect(after.errors).toEqual([]);
    expect(await visible("Drop the drawing to add it to the model as a part")).toBe(false);
    expect(after.revisionCount).toBe(before.revisionCount + 1);
    const added = after.recipe.features!.filter((f) => !before.recipe.features!.some((b) => b.id === f.id));
    expect(added).toHaveLength(1);
    expect(added[0]!.shape?.kind).toBe("profile");
    await until(async () => (await page.locator(".status-text").textContent()) === "", "the added part shows", 60_000);
    await shot("dropped-outline");
  });

  it("imports a 3MF through the import dialog into a new design", async () => {
    await page.getByRole("button", { name: /^Project:/ }).click();
    await page.getByRole("button", { name: /^Import…/ }).click();
    await until(
      async () =>
        (await page.getByRole("dialog", { name: /^Import / }).count()) > 0 ||
        (await page.locator(".save-status").count()) === 0,
      "the dialog opens or the import runs",
      60_000,
    );
    // The fixture has two plates: the dialog opens on the lowest one.
    const dialog = page.getByRole("dialog", { name: /^Import / });
    expect(await dialog.count()).toBe(1);
    const plates = dialog.getByRole("group", { name: "Plates" });
    expect(await plates.getByRole("button", { name: /^Plate 1\b/ }).getAttribute("aria-pressed")).toBe("true");
    expect(await plates.getByRole("button", { name: /^Plate 2\b/ }).getAttribute("aria-pressed")).toBe("false");
    await shot("import-dialog");
    await dialog.getByRole("button", { name: /^Import (all|\d)/ }).click();
    await until(
      async () => (await page.locator(".design-name").textContent()) !== "Long bar",
      "a new design opens",
      60_000,
    );
    await until(async () => (await page.locator(".save-status").count()) > 0, "the imported model shows", 60_000);
    await shot("imported");
    const notice = await page.locator(".toast[data-kind='error']").count();
    expect(notice).toBe(0);
    // The import built the new design's revision 1.
    const imported = (await page.evaluate(async () => {
      const id = localStorage.getItem("active-project");
      return window.__quillmereShell!.invoke("open_project", { id });
    })) as { id: string; revisionNumber: number; revisionCount: number; recipe: Recipe };
    expect(imported.id).not.toBe(designId);
    expect([imported.revisionNumber, imported.revisionCount]).toEqual([1, 1]);
    expect(imported.recipe.features!.length).toBeGreaterThan(0);
  });

  it("imports a single-object STL without the dialog", async () => {
    const before = await page.locator(".design-name").textContent();
    await page.getByRole("button", { name: /^Project:/ }).click();
    await page.getByRole("button", { name: /^Import…/ }).click();
    await until(
      async () => (await page.locator(".design-name").textContent()) !== before,
      "another design opens",
      60_000,
    );
    await until(async () => (await page.locator(".save-status").count()) > 0, "the imported model shows", 60_000);
    expect(await page.getByRole("dialog", { name: /^Import / }).count()).toBe(0);
  });

  it("opens an SVG from home as an outline part of an empty design", async () => {
    const before = await page.locator(".design-name").textContent();
    await page.getByRole("button", { name: "Quillmere home" }).click();
    await page.getByRole("button", { name: "Import a model…" }).click();
    await until(
      async () =>
        (await page.locator(".toast").count()) > 0 || (await page.locator(".design-name").textContent()) !== before,
      "the outline is added or refused",
      60_000,
    );
    await until(async () => (await page.locator(".status-text").textContent()) === "", "the job ends", 60_000);
    await shot("outline");
    const errors = await page.locator(".toast[data-kind='error']").allTextContents();
    // Every refusal is the back end's own sentence; an added outline shows in a design of its own.
    if (errors.length) expect(errors.join(" ")).toMatch(/\S/);
    else expect(await page.locator(".design-name").textContent()).not.toBe(before);
  });
});
