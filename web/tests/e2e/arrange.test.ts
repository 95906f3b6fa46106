// The arrange and precision tools through the real program, on the "Box with lid" sample: Drop
// with the lid already down, a workplane on a side face and back on the bed, a measurement
// between two level faces, a flip with M then X, an alignment from a dot, and spreading the
// parts out. Each edit is read back through `open_project`; points are projected with the
// stage's debug hook ("viewport-debug").
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { dimensionValues } from "../../src/recipe/check";
import { scalarValue } from "../../src/recipe/expression";
import type { Recipe } from "../../src/recipe/types";
import { openSample } from "./start";
import { quillmere, type LoopbackApp } from "./loopback";
import { startPage, until } from "./session";
import { openedOn, screenOn, shotOn, shotsLightAndDarkOn, type Vec3 } from "./viewport-page";
import { applyPoint } from "../../src/recipe/transform";
import { partBoxIn, partFrame } from "../../src/viewport/tools/select/selection-frame";
import { boxCorners } from "../../src/viewport/tools/select/gizmo";

const shot = (name: string) => shotOn(page, "arrange", name);

const shotsInBothThemes = (name: string) => shotsLightAndDarkOn(page, "arrange", name);
const opened = () => openedOn(page, projectId);
const screen = (p: Vec3) => screenOn(page, p);

let app: LoopbackApp;
let page: Page;
let projectId = "";

async function savedAs(count: number) {
  await until(async () => (await opened()).revisionCount === count, `revision ${count} is stored`);
  await idle();
}

/** Waits until nothing is being saved and the commit's follow-up tasks have ended. */
async function idle() {
  await page.waitForFunction(() => !(document.querySelector(".status-text")?.textContent ?? "").includes("…"));
  await page.waitForFunction(
    () =>
      (
        window as unknown as {
          __quillmereViewport?: { workbench?: { store: { getState(): { job: unknown } } } };
        }
      ).__quillmereViewport?.workbench?.store.getState().job === null,
  );
  await page.waitForTimeout(300);
}

type Bounds = { min: Vec3; max: Vec3 } | null;

/** The shown model's boxes of features, by id (null for a feature with no triangles shown). */
function shownBounds(ids: string[]): Promise<Bounds[]> {
  return page.evaluate(
    (ids) =>
      ids.map(
        (id) =>
          (
            window as unknown as {
              __quillmereViewport: { stage: { tools: { featureBounds(p: string): Bounds } } };
            }
          ).__quillmereViewport.stage.tools.featureBounds(id) ?? null,
      ),
    ids,
  );
}

const lidOf = (r: Recipe) => r.features!.find((f) => f.id === "lid")!;

describe.skipIf(!quillmere.path)("the arrange and precision tools against the real back end", () => {
  beforeAll(async () => {
    ({ app, page } = await startPage({ width: 1400, height: 860, viewportDebug: true, stepTimeout: 15_000 }));
    projectId = await openSample(page);
    await page.waitForTimeout(500);
  });
  afterAll(async () => {
    await app?.close();
  });

  it("selects the lid by a click and says it is already on the bed on D", async () => {
    await page.mouse.click(...(await screen([45, 0, 2.4])));
    await page.getByText("“Lid” selected").waitFor();
    const before = (await opened()).revisionCount;
    await page.keyboard.press("d");
    await page.getByText("Already on the bed.").first().waitFor();
    expect((await opened()).revisionCount).toBe(before);
  });

  it("shows every hole as a faint ghost with H that a click selects, and takes them away with H again", async () => {
    const holes = ["feature:cavity", "feature:notch", "feature:lid/hollow"];
    const ghosts = () =>
      page.evaluate(
        (holes) =>
          (
            window as unknown as { __quillmereViewport: { stage: { tools: { ghosts(): string[] } } } }
          ).__quillmereViewport.stage.tools
            .ghosts()
            .filter((k) => holes.includes(k)),
        holes,
      );
    await page.keyboard.press("h");
    await page.getByText("Every hole shows as a faint ghost.").first().waitFor();
    await until(async () => (await ghosts()).length === holes.length, "the holes' ghosts show");
    await shot("holes-light");
    // Seen from the front, the cavity's ghost stands 2 mm over the box's rim with nothing behind (the
    // notch is in the middle, 30 mm to the left).
    await page.getByRole("button", { name: "Front", exact: true }).click();
    await page.waitForTimeout(800);
    const [x, y] = await screen([-15, -28, 41]);
    await page.mouse.move(x, y);
    await page.waitForTimeout(400);
    await shot("hole-pointed");
    await page.mouse.click(x, y);
    await page.getByText("“Inside” selected").waitFor();
    await page.keyboard.press("Escape");
    await page.keyboard.press("h");
    await until(async () => (await ghosts()).length === 0, "the ghosts go");
    await page.mouse.click(x, y);
    await page.getByText("“Inside” selected").waitFor({ state: "hidden" });
    await page.getByRole("button", { name: "3/4", exact: true }).click();
    await page.waitForTimeout(800);
  });

  it("sets a workplane on the box's front face with W, and W on the bed takes it back", async () => {
    await page.keyboard.press("w");
    await page
      .getByRole("region", { name: "Workplane" })
      .getByText("Click a face to work on it, or the bed to go back to it.")
      .waitFor();
    await page.mouse.click(...(await screen([-45, -30, 20])));
    await page.getByText("Working on a workplane").waitFor();
    await page.waitForTimeout(300);
    await shot("workplane-light");
    // On the face, the lid's height is measured from it, and Page Up lifts it off the face (toward -y).
    await page.mouse.click(...(await screen([45, 0, 2.4])));
    await page.getByText("“Lid” selected").waitFor();
    expect(await page.locator('[data-label="height"]').getAttribute("title")).toMatch(
      /^Height above the workplane: -?[\d.]+ mm\. Click to type a height$/,
    );
    const before = await opened();
    await page.evaluate(() =>
      (
        window as unknown as { __quillmereViewport: { stage: { canvas: HTMLCanvasElement } } }
      ).__quillmereViewport.stage.canvas.focus(),
    );
    await page.keyboard.press("PageUp");
    await savedAs(before.revisionCount + 1);
    const lifted = (await opened()).recipe;
    const yOf = (r: Recipe) => scalarValue((lidOf(r).at as unknown[])[1], dimensionValues(r))!;
    const zOf = (r: Recipe) => scalarValue((lidOf(r).at as unknown[])[2], dimensionValues(r))!;
    expect(yOf(lifted) - yOf(before.recipe)).toBeCloseTo(-1, 6);
    expect(zOf(lifted)).toBeCloseTo(zOf(before.recipe), 6);
    // A nudge of the same part within three seconds of the last one amends that revision, as
    // successive arrow presses do; a slower machine may make it a revision of its own.
    await page.keyboard.press("PageDown");
    await until(async () => {
      const now = await opened();
      return Math.abs(yOf(now.recipe) - yOf(before.recipe)) < 1e-6 && now.revisionCount <= before.revisionCount + 2;
    }, "the lid is back on the face");
    await idle();
    await page.keyboard.press("w");
    const help = page.getByText("Click a face to work on it, or the bed to go back to it.");
    await help.waitFor();
    // The empty bed in front of the parts.
    await page.mouse.click(...(await screen([0, -70, 0])));
    await help.waitFor({ state: "hidden" });
    expect(await page.getByText("Working on a workplane").count()).toBe(0);
  });

  it("measures between the box's floor and the lid's floor: faces parallel", async () => {
    await page.keyboard.press("7");
    await page.waitForTimeout(1200);
    await page.keyboard.press("t");
    await page.mouse.click(...(await screen([-45, 0, 2])));
    await page.mouse.click(...(await screen([45, 0, 2.4])));
    const readout = page.locator(".measure-readout");
    await readout.waitFor();
    expect(await readout.textContent()).toContain("Faces parallel");
    expect(await readout.textContent()).toBe("90 mm ΔX 90 · ΔZ 0.4 · Faces parallel");
    await shotsInBothThemes("measure");
    await page.keyboard.press("Escape");
    await page.keyboard.press("0");
    await page.waitForTimeout(1200);
  });

  it("lays a ruler on the bed with R and moves the lid to a typed distance", async () => {
    await page.mouse.click(...(await screen([45, 0, 2.4])));
    await page.getByText("“Lid” selected").waitFor();
    const before = await opened();
    await page.keyboard.press("r");
    await page
      .getByRole("region", { name: "Ruler" })
      .getByText("Click the bed or a face to put the ruler there.")
      .waitFor();
    await page.mouse.click(...(await screen([0, -70, 0])));
    const distance = page.getByRole("button", { name: /^Distance along X from the ruler \(mm\): / });
    await distance.waitFor();
    // The lid is 80 mm wide about x = 45: its near side is 5 mm along the ruler's x.
    expect(await distance.textContent()).toBe("5");
    expect(await page.getByRole("button", { name: "Size along the ruler's X (mm): 80" }).count()).toBe(1);
    expect(await page.locator('[data-label="size0"]').count()).toBe(0);
    await page.waitForTimeout(300);
    await shotsInBothThemes("ruler");
    await distance.click();
    const field = page.getByRole("textbox", { name: /^Distance along X from the ruler/ });
    await field.fill("10+5");
    await field.press("Enter");
    await savedAs(before.revisionCount + 1);
    const after = (await opened()).recipe;
    expect(scalarValue((lidOf(after).at as unknown[])[0], dimensionValues(after))).toBeCloseTo(55, 6);
    await page.getByRole("button", { name: "Distance along X from the ruler (mm): 15" }).waitFor();
    await page.getByRole("button", { name: "Remove the ruler" }).click();
    await distance.waitFor({ state: "hidden" });
    await page.locator('[data-label="size0"]').waitFor();
  });

  it("flips the lid with M, then X", async () => {
    const before = await opened();
    await page.keyboard.press("m");
    await page.getByRole("button", { name: "Flip along X" }).waitFor();
    await shot("mirror-light");
    await page.keyboard.press("x");
    await savedAs(before.revisionCount + 1);
    expect(lidOf((await opened()).recipe).scale).toEqual([-1, 1, 1]);
    await page.keyboard.press("Escape");
  });

  it("aligns the lid with the box by their left sides with L and a dot: previewed on pointing, applied on click", async () => {
    const before = await opened();
    await page.keyboard.down("Shift");
    await page.mouse.click(...(await screen([-45, -30, 20])));
    await page.keyboard.up("Shift");
    await page.getByRole("region", { name: "Model" }).getByText("2 parts selected").waitFor();
    await page.keyboard.press("l");
    const banner = page.getByRole("region", { name: "Align" });
    await banner.getByRole("button", { name: "Each other" }).waitFor();
    expect(await banner.getByRole("group", { name: "Spread out" }).count()).toBe(0);
    const dot = page.getByRole("button", { name: "Align X: left sides" });
    await dot.hover();
    await page.getByText("Preview · not saved yet").waitFor();
    await shotsInBothThemes("align-dots");
    await dot.click();
    await savedAs(before.revisionCount + 1);
    const after = (await opened()).recipe;
    const x = scalarValue((lidOf(after).at as unknown[])[0], dimensionValues(after))!;
    // The lid, 80 mm wide about its origin, now starts where the box does (−85).
    expect(x - 40).toBeCloseTo(-85, 0);
    await page.keyboard.press("Escape");
  });

  it("spreads every part out along X from the align banner", async () => {
    const before = await opened();
    const lidBounds = async () => (await shownBounds(["lid"]))[0]!.min[0];
    const lidX = (r: Recipe) => scalarValue((lidOf(r).at as unknown[])[0], dimensionValues(r))!;
    // Where the shown lid starts, from where it is placed: the same once the new model shows.
    const offset = (await lidBounds()) - lidX(before.recipe);
    const ids = before.recipe.features!.map((f) => f.id);
    const beforeBounds = await shownBounds(ids);
    await page.keyboard.press("Control+a");
    await page.getByRole("region", { name: "Model" }).getByText("4 parts selected").waitFor();
    await page.keyboard.press("l");
    await page.getByRole("group", { name: "Spread out" }).getByRole("button", { name: "X" }).click();
    await savedAs(before.revisionCount + 1);
    await page.getByRole("button", { name: "History", exact: true }).click();
    await page.getByRole("menu", { name: "History" }).getByText("Distribute 4 parts along X").waitFor();
    await page.keyboard.press("Escape");
    // The gaps between the parts' boxes along X are equal.
    const after = (await opened()).recipe;
    await until(async () => Math.abs((await lidBounds()) - lidX(after) - offset) < 1e-3, "the spread model shows");
    // A group's box comes from the shown model, as the page takes it (its box's corners carried
    // into the frame asked for, which is exact for these boxes that are not turned).
    const carried = (b: NonNullable<Bounds>, into?: readonly number[]): NonNullable<Bounds> => {
      const cs = boxCorners({
        origin: [0, 0, 0],
        axes: [
          [1, 0, 0],
          [0, 1, 0],
          [0, 0, 1],
        ],
        ...b,
      });
      const ps = into ? cs.map((c) => applyPoint([...into], c)) : cs;
      return {
        min: [0, 1, 2].map((k) => Math.min(...ps.map((p) => p[k]!))) as Vec3,
        max: [0, 1, 2].map((k) => Math.max(...ps.map((p) => p[k]!))) as Vec3,
      };
    };
    const spansOf = (r: Recipe, shown: Bounds[]) =>
      r.features!.map((f, i) => {
        const bounds = (_: string, into?: readonly number[]) => (shown[i] ? carried(shown[i]!, into) : null);
        const box = partBoxIn(
          partFrame(r, f.id, bounds)!,
          f.id,
          bounds,
          [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1],
        );
        return [box.min[0], box.max[0]] as const;
      });
    // The parts in the order they were laid out: by their middles before (ties in the selection's order).
    const order = spansOf(before.recipe, beforeBounds)
      .map((s, i) => ({ centre: s[0] + s[1], i }))
      .sort((a, b) => a.centre - b.centre || a.i - b.i)
      .map((o) => o.i);
    const laid = spansOf(after, await shownBounds(ids));
    const spans = order.map((i) => laid[i]!);
    expect(spans).toHaveLength(4);
    const gaps = spans.slice(1).map((s, i) => s[0] - spans[i]![1]);
    // Placements keep three decimals.
    for (const g of gaps) expect(g).toBeCloseTo(gaps[0]!, 2);
  });

  it("opens the view's context menu on empty space, with nothing hidden to show", async () => {
    await page.mouse.click(...(await screen([0, -70, 0])), { button: "right" });
    const menu = page.getByRole("menu", { name: "View" });
    await menu.waitFor();
    expect(await menu.getByRole("menuitem", { name: /Show all hidden parts/ }).isDisabled()).toBe(true);
    expect(await menu.getByRole("menuitemcheckbox", { name: /Show all holes/ }).getAttribute("aria-checked")).toBe(
      "false",
    );
    await shot("context-menu-light");
    await page.keyboard.press("Escape");
    await menu.waitFor({ state: "hidden" });
  });

  it("paints: Alt-click picks the box's colour up, a click says it has it already, and 1 leaves the camera", async () => {
    await page.keyboard.press("p");
    await page.getByRole("button", { name: "Paint" }).and(page.locator('[aria-pressed="true"]')).waitFor();
    const at = await screen([-45, -30, 20]);
    await page.mouse.move(...at);
    await page.keyboard.down("Alt");
    await page.mouse.click(...at);
    await page.keyboard.up("Alt");
    await page
      .locator(".tool-hint")
      .getByText(/^Painting with /)
      .waitFor();
    await page.waitForTimeout(200);
    await page.mouse.click(...at);
    await page
      .locator(".tool-hint")
      .getByText(/ already$/)
      .waitFor();
    const before = await screen([0, 0, 0]);
    await page.keyboard.press("1");
    await page.waitForTimeout(900);
    expect(await screen([0, 0, 0])).toEqual(before);
    await page.keyboard.press("v");
  });
});
