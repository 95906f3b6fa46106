// An imported model without units, sized and laid flat as a new user would, through the real
// program in Chromium: typing its longest side brings the grown model into view, Ctrl+Z right
// after dragging the size slider takes that drag back, and after laying it flat on a slanted
// face its selection box hugs it and the placement fields read as a person writes numbers.
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { quillmere, type LoopbackApp } from "./loopback";
import { startPage, until } from "./session";
import { openedOn, screenOn, shotsInThemesOn, storedOn, type Vec3 } from "./viewport-page";

// A wedge 3 × 1 × 1 units long, standing on its rectangle: its slanted face rises from the far
// end of the base (x = 3) to the top of its back wall (x = 0). OBJ files carry no units.
const WEDGE = [
  "v 0 0 0",
  "v 3 0 0",
  "v 0 0 1",
  "v 0 1 0",
  "v 3 1 0",
  "v 0 1 1",
  "f 1 2 3",
  "f 4 6 5",
  "f 1 4 5",
  "f 1 5 2",
  "f 1 3 6",
  "f 1 6 4",
  "f 2 5 6",
  "f 2 6 3",
  "",
].join("\n");

let app: LoopbackApp;
let page: Page;
let folder = "";
let id = "";

const shot = (name: string) => shotsInThemesOn(page, "import-placement", name);
const opened = () => openedOn(page, id);

/** Whether every corner of a box shows inside the canvas. */
async function boxInView(b: { min: Vec3; max: Vec3 }) {
  const canvas = (await page.locator(".viewport-canvas canvas").boundingBox())!;
  for (let i = 0; i < 8; i++) {
    const corner: Vec3 = [i & 1 ? b.max[0] : b.min[0], i & 2 ? b.max[1] : b.min[1], i & 4 ? b.max[2] : b.min[2]];
    const [x, y] = await screenOn(page, corner);
    if (x < canvas.x || x > canvas.x + canvas.width || y < canvas.y || y > canvas.y + canvas.height) return false;
  }
  return true;
}

describe.skipIf(!quillmere.path)("an imported model sized and laid flat", () => {
  beforeAll(async () => {
    folder = await mkdtemp(join(tmpdir(), "quillmere-import-placement-"));
    await writeFile(join(folder, "wedge.obj"), WEDGE);
    await writeFile(join(folder, "answers.json"), JSON.stringify([[join(folder, "wedge.obj")]]));
    ({ app, page } = await startPage({
      args: ["--dialog-answers", join(folder, "answers.json")],
      width: 1400,
      height: 900,
      viewportDebug: true,
      stepTimeout: 15_000,
    }));
    await page.waitForFunction(() => (window as { __quillmereReady?: boolean }).__quillmereReady === true, null, {
      timeout: 90_000,
    });
    await page.getByRole("button", { name: "Import a model…" }).click();
    await until(async () => (await page.locator(".design-name").textContent()) === "wedge", "the import opens", 60_000);
    await until(async () => (await page.locator(".save-status").count()) > 0, "the imported model shows", 60_000);
    id = (await page.evaluate(() => localStorage.getItem("active-project")))!;
  });
  afterAll(async () => {
    await app?.close();
    if (folder) await rm(folder, { recursive: true, force: true });
  });

  it("brings the model into view when its longest side is typed", async () => {
    const { recipe } = await opened();
    expect(recipe.parameters![0]).toMatchObject({ id: "size", label: "Longest side", value: 3 });
    const size = page.getByRole("textbox", { name: "Longest side", exact: true });
    await size.fill("60");
    await size.press("Enter");
    await storedOn(page, id, 2);
    const { report } = await opened();
    expect(report!.bounds!.max[0]! - report!.bounds!.min[0]!).toBeCloseTo(60, 1);
    await until(() => boxInView(report!.bounds!), "the whole model shows", 5_000);
    await shot("sized");
  });

  it("takes back a drag of the size slider with Ctrl+Z at once", async () => {
    // A change of the same value within 3 s of its last commit joins that revision; the drag
    // must be a revision of its own, so it starts once the typed size is past that window.
    await page.waitForTimeout(3_100);
    const slider = page.getByRole("slider", { name: "Longest side slider" });
    const box = (await slider.boundingBox())!;
    const at = await slider.evaluate((el: HTMLInputElement) => (+el.value - +el.min) / (+el.max - +el.min));
    const x = box.x + 8 + at * (box.width - 16);
    await page.mouse.move(x, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(x + 30, box.y + box.height / 2, { steps: 5 });
    await page.mouse.up();
    await page.keyboard.press("Control+z");
    await until(async () => (await opened()).revisionCount === 3, "the drag is stored");
    await until(async () => (await opened()).revisionNumber === 2, "the drag is undone");
    await storedOn(page, id, 3);
    const after = await opened();
    // The drag was one revision and the undo took it back; nothing else was edited.
    expect([after.revisionNumber, after.revisionCount]).toEqual([2, 3]);
    expect(after.recipe.parameters![0]!.value).toBe(60);
  });

  it("lays it flat on its slanted face, and the box and the fields agree with it", async () => {
    const before = (await opened()).revisionNumber;
    await page.getByRole("button", { name: "Fit", exact: true }).click();
    await page
      .getByRole("button", { name: /^Lay flat/ })
      .first()
      .click();
    // The middle of the slanted face: the wedge is centred on the bed and 60 × 20 × 20 mm.
    await page.mouse.click(...(await screenOn(page, [0, 0, 10])));
    await until(async () => (await opened()).revisionNumber === before + 1, "the turn is stored");
    const { recipe, report, revisionCount } = await opened();
    await storedOn(page, id, revisionCount);
    const part = recipe.features![0]!;
    expect(part.rotate).toBeDefined();
    expect(report!.bounds!.min[2]).toBeCloseTo(0, 3);
    await page.getByRole("tree", { name: "Parts" }).getByRole("treeitem").first().click();
    // The box lies in the part's own turned frame, tight around it: its three sides, and no
    // height above the bed for a part that rests on it.
    await until(
      async () => (await page.locator(".gizmo-label").allTextContents()).some((t) => t.endsWith(" mm")),
      "the size labels show",
    );
    const labels = await page.locator(".gizmo-label").allTextContents();
    expect(labels.filter((t) => t.endsWith(" mm")).sort()).toEqual(["20 mm", "20 mm", "60 mm"]);
    expect(labels.filter((t) => t.startsWith("↑"))).toEqual([]);
    // The placement fields show at most three decimals.
    const fields = page.getByRole("group", { name: /^(Position|Rotation)$/ }).getByRole("textbox");
    const texts = [
      ...(await fields.evaluateAll((els) => els.map((e) => (e as HTMLInputElement).value))),
      await page.getByRole("textbox", { name: "Elevation", exact: true }).inputValue(),
    ];
    expect(texts).toHaveLength(6);
    for (const t of texts) expect(t, texts.join(" · ")).toMatch(/^-?\d+(\.\d{1,3})?$/);
    expect(texts.at(-1)).toBe("0");
    await shot("laid-flat");
  });
});
