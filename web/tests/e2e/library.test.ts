// Every catalogue item through the whole stack: a new design, each of the 46 items added with
// addLibraryItem through the page's edit pipeline and committed, the back end's build of each,
// and each solid's bounds in the back end's report against the quick mesh's bounds.
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { PageHook } from "../../src/shell/debug-hook";
import type { LibraryFlow } from "./library-page";
import { pageScript } from "./page-script";
import { quillmere, startLoopbackApp, type LoopbackApp } from "./loopback";

declare global {
  interface Window {
    __quillmereLibrary?: { start(): LibraryFlow };
    __quillmerePage?: PageHook;
    __quillmereReady?: boolean;
  }
}

const libraryScript = () => pageScript("library-page.ts", "quillmereLibraryPage");

// How far the back end's bounds may lie from the quick mesh's, as a share of the part's size,
// by the shape kind of the item's first feature. Boxes, wedges, roofs and pyramids are the same
// solid in both. Round kinds differ by their segment counts (the quick mesh has 24 to 40 around,
// the kernel its own). Lettering is drawn as blocks, threads and springs as plain sweeps, gears
// from a seven-point tooth, and templates and mechanical groups also hold cuts and fillets the
// quick mesh leaves out, so their bounds only agree roughly.
const TOLERANCE: Record<string, number> = {
  box: 0.001,
  wedge: 0.001,
  roof: 0.001,
  pyramid: 0.001,
  cylinder: 0.02,
  cone: 0.02,
  sphere: 0.03,
  halfsphere: 0.03,
  torus: 0.03,
  tube: 0.02,
  roundroof: 0.03,
  polygon: 0.001,
  star: 0.001,
  paraboloid: 0.03,
  capsule: 0.03,
  extrude: 0.05,
};
const LOOSE = 0.3;

let app: LoopbackApp;
let page: Page;

describe.skipIf(!quillmere.path)("every catalogue item, from the page's library to the back end's build", () => {
  beforeAll(async () => {
    app = await startLoopbackApp();
    await app.context.addInitScript({ content: await libraryScript() });
    await app.context.addInitScript(() => localStorage.setItem("page-debug", "1"));
    page = await app.openPage();
  });
  afterAll(async () => {
    await app?.close();
  });

  it("adds all 46 items in one edit, and the back end builds them", async () => {
    const result = await page.evaluate(async () => {
      const lib = window.__quillmereLibrary!.start();
      const { client, workbench } = lib;
      workbench.store.setState({ settings: await client.settings() });
      workbench.applyProjectView(await client.create(), false);
      // A plate for the holes to cut, then every item on a grid of its own spots.
      const applied = workbench.applyEdit({
        label: "Add the catalogue",
        apply: (recipe) => {
          let r: typeof recipe = {
            ...recipe,
            features: [{ id: "plate", op: "add", at: [0, 0, -10], shape: { kind: "box", size: [700, 600, 20] } }],
          };
          lib.LIBRARY.forEach((item, i) => {
            const spot = lib.bedPlacement([(i % 8) * 80 - 280, Math.floor(i / 8) * 90 - 230, 0], 1, 10);
            r = lib.addLibraryItem(r, item, null, { ...spot, onPart: true }, null).recipe;
          });
          return r;
        },
      });
      if (!applied) return { error: workbench.store.getState().notice?.text ?? "not applied" };
      await workbench.whenEditsSaved();
      const view = await client.open(workbench.store.getState().project!.id);
      const recipe = view.recipe;
      const values = lib.dimensionValues(recipe);
      const report = view.report as { features?: { id: string; min: number[]; max: number[] }[]; warnings?: string[] };
      const rows = (recipe.features ?? []).slice(1).map((f) => {
        const built = report.features?.find((x) => x.id === f.id) ?? null;
        const quick = lib.meshBounds(lib.featureMeshes([f], values, "main"));
        const kind = f.shape?.kind === "group" ? "group" : (f.shape?.kind ?? "");
        return { id: f.id, op: f.op, kind, built, quick };
      });
      return { revisions: view.revisionCount, features: recipe.features?.length ?? 0, rows, error: null };
    });
    expect(result.error).toBeNull();
    expect(result.features).toBeGreaterThan(46);
    const misses: string[] = [];
    let compared = 0;
    for (const row of result.rows!) {
      if (row.op !== "add" || !row.quick) continue;
      compared++;
      expect(row.built, `${row.id} is in the back end's report`).not.toBeNull();
      const tolerance = TOLERANCE[row.kind] ?? LOOSE;
      for (let k = 0; k < 3; k++) {
        const size = Math.max(1, row.built!.max[k]! - row.built!.min[k]!);
        for (const [a, b] of [
          [row.built!.min[k]!, row.quick.min[k]!],
          [row.built!.max[k]!, row.quick.max[k]!],
        ])
          if (Math.abs(a - b) > tolerance * size + 0.01)
            misses.push(`${row.id} (${row.kind}) axis ${k}: built ${a}, quick ${b}`);
      }
    }
    expect(misses).toEqual([]);
    // Every solid item (the holes cut the plate and are not parts of their own in the report).
    expect(compared).toBeGreaterThanOrEqual(36);
  }, 300_000);

  it("groups, ungroups and moves by an expression on the page's own store, then undoes with the toast's Undo", async () => {
    // The page's own objects (its store, its actions and their toasts), not a second workbench.
    await page.waitForFunction(() => !!window.__quillmerePage && window.__quillmereReady === true, null, {
      timeout: 120_000,
    });
    const steps = await page.evaluate(async () => {
      const { objects, lib } = window.__quillmerePage!;
      const { client, workbench, actions, screens } = objects;
      await actions.newDesign();
      // As the home screen's "New model" leaves it.
      screens.hideHome();
      const stored = async () => (await client.open(workbench.store.getState().project!.id)).recipe;
      const recipe = () => workbench.store.getState().recipe!;
      const add = (r: ReturnType<typeof recipe>, id: string, x: number) => ({
        ...r,
        features: [
          ...(r.features ?? []),
          { id, op: "add" as const, at: [x, 0, 10], shape: { kind: "box", size: [20, 20, 20] } },
        ],
      });
      workbench.applyEdit({
        label: "Add two boxes",
        apply: (r) =>
          lib.saveDimension(add(add(r, "left", 0), "right", 40), { label: "w", value: 10, min: 1, max: 50 }).recipe,
      });
      await workbench.whenEditsSaved();
      workbench.applyEdit(lib.groupIntent(recipe(), ["left", "right"]));
      await workbench.whenEditsSaved();
      const grouped = await stored();
      workbench.applyEdit(lib.ungroupIntent(recipe(), "group1", actions.undoToast));
      await workbench.whenEditsSaved();
      const ungrouped = await stored();
      workbench.applyEdit(lib.fieldIntent(recipe(), "right", ["at", 0], "w/2", "Place"));
      await workbench.whenEditsSaved();
      workbench.applyEdit({
        label: 'Move "Right"',
        apply: (r) => lib.moveParts(r, ["right"], [5, 0, 0]),
        onSaved: actions.undoToast('Moved "Right"'),
      });
      await workbench.whenEditsSaved();
      const moved = await stored();
      return {
        grouped: grouped.features!.map((f) => [f.id, f.shape?.kind]),
        ungrouped: ungrouped.features!.map((f) => f.id),
        moved: moved.features!.find((f) => f.id === "right")?.at,
        revision: workbench.store.getState().project!.revision,
      };
    });
    expect(steps.grouped).toEqual([["group1", "group"]]);
    expect(steps.ungrouped).toEqual(["left", "right"]);
    expect(steps.moved).toEqual(["w/2 + 5", 0, 10]);
    // Only the move's toast is left: the ungroup's went when the design moved on from it.
    const toast = page.locator(".toasts").getByText('Moved "Right"');
    await toast.waitFor({ timeout: 30_000 });
    await expect(page.locator(".toasts").getByText("Ungrouped", { exact: false }).count()).resolves.toBe(0);
    await page.locator(".toasts").getByRole("button", { name: "Undo" }).click();
    await page.waitForFunction(
      (before) => window.__quillmerePage!.objects.workbench.store.getState().project?.revision !== before,
      steps.revision,
      { timeout: 60_000 },
    );
    const undone = await page.evaluate(async () => {
      const { client, workbench } = window.__quillmerePage!.objects;
      const view = await client.open(workbench.store.getState().project!.id);
      return {
        stored: view.recipe.features!.find((f) => f.id === "right")?.at,
        shown: workbench.store.getState().recipe!.features!.find((f) => f.id === "right")?.at,
      };
    });
    expect(undone).toEqual({ stored: ["w/2", 0, 10], shown: ["w/2", 0, 10] });
  });
});
