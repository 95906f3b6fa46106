// Turning for printing and the split, through the real program over its loopback host, driven in
// Chromium on a table-shaped group that was scaled, turned and coloured, with its legs in a group
// of their own (two deep): the table is turned upside down from the Orientation list, then cut
// in two across its length, and the built halves keep the table's colour and its size.
// With QM_SCREENSHOTS set to a folder, the screens are photographed there.
import { randomUUID } from "node:crypto";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { decodeModel } from "../../src/model/decode";
import type { DecodedModel } from "../../src/model/types";
import type { Feature, Recipe } from "../../src/recipe/types";
import { quillmere, type LoopbackApp } from "./loopback";
import { startPage, until } from "./session";
import { sampleBuilder, writeSample } from "./sample";
import { shotOn } from "./viewport-page";

const RED = "#C0282A";
const DESIGN: Recipe = {
  version: 3,
  title: "Table",
  palette: [
    { id: "main", name: "Main", color: "#D28F61" },
    { id: "red", name: "Red", color: RED },
  ],
  features: [
    {
      id: "table",
      name: "Table",
      op: "add",
      color: "red",
      scale: 2,
      rotate: [0, 0, 90],
      shape: {
        kind: "group",
        features: [
          {
            id: "legs",
            op: "add",
            shape: {
              kind: "group",
              features: [
                { id: "leg1", op: "add", color: "main", at: [-15, 0, 2.5], shape: { kind: "box", size: [6, 6, 5] } },
                { id: "leg2", op: "add", color: "main", at: [15, 0, 2.5], shape: { kind: "box", size: [6, 6, 5] } },
              ],
            },
          },
          { id: "top", op: "add", at: [0, 0, 7], shape: { kind: "box", size: [40, 12, 4] } },
        ],
      },
    },
  ],
};

let app: LoopbackApp;
let page: Page;
const designId = randomUUID();

interface Opened {
  revision: string;
  revisionCount: number;
  recipe: Recipe;
  history: { label: string }[];
}

const opened = () =>
  page.evaluate((id) => window.__quillmereShell!.invoke("open_project", { id }), designId) as Promise<Opened>;

async function openedAt(count: number, what: string): Promise<Opened> {
  let view: Opened | null = null;
  await until(
    async () => {
      view = await opened();
      return view.revisionCount === count;
    },
    what,
    60_000,
  );
  return view!;
}

/** The built model of a revision, decoded as the page decodes it. */
async function built(revision: string): Promise<DecodedModel> {
  const bytes = await page.evaluate(
    async ({ id, revision }) => {
      const answer = await window.__quillmereShell!.invoke("read_mesh", { id, revision });
      const view = answer instanceof ArrayBuffer ? new Uint8Array(answer) : new Uint8Array(answer as ArrayLike<number>);
      return Array.from(view);
    },
    { id: designId, revision },
  );
  return decodeModel(Uint8Array.from(bytes));
}

/** Each print object's size and the colours it is drawn in. */
function objectsOf(model: DecodedModel): { size: number[]; colours: string[] }[] {
  return model.objects.map((_, object) => {
    const min = [Infinity, Infinity, Infinity];
    const max = [-Infinity, -Infinity, -Infinity];
    const colours = new Set<string>();
    for (const r of model.regions) {
      if (r.object !== object || r.indices.length === 0) continue;
      colours.add(model.palette[r.filament]!.color.toUpperCase());
      for (let v = 0; v < r.positions.length; v += 3)
        for (let a = 0; a < 3; a++) {
          min[a] = Math.min(min[a]!, r.positions[v + a]!);
          max[a] = Math.max(max[a]!, r.positions[v + a]!);
        }
    }
    return { size: max.map((v, a) => Math.round((v - min[a]!) * 100) / 100), colours: [...colours].sort() };
  });
}

const card = () => page.getByRole("region", { name: "Split for printing" });
const savedModelShows = () =>
  until(async () => (await page.locator(".status-text").textContent()) === "", "the saved model shows", 60_000);

describe.skipIf(!quillmere.path || !sampleBuilder.path)("turning and splitting a scaled, coloured group", () => {
  let original: { size: number[]; colours: string[] };

  beforeAll(async () => {
    ({ app, page } = await startPage({
      prepare: (dataDir) => writeSample(dataDir, designId, DESIGN),
      width: 1400,
      height: 900,
    }));
    await until(async () => (await page.locator(".design-name").textContent()) === "Table", "the design opens", 60_000);
    await until(async () => (await page.locator(".save-status").count()) > 0, "the saved model shows", 60_000);
    const objects = objectsOf(await built((await opened()).revision));
    expect(objects).toHaveLength(1);
    original = objects[0]!;
    // The group's colour covers the legs' own: the table is red all over, 24 × 80 × 18 mm.
    expect(original).toEqual({ size: [24, 80, 18], colours: [RED] });
  });
  afterAll(async () => {
    await app?.close();
  });

  it("turns the table upside down and keeps its scale, colour and size", async () => {
    await page.getByRole("tab", { name: /Print/ }).click();
    await page.getByRole("button", { name: /Suggest the best way up|Suggest again/ }).click();
    const apply = page.getByRole("button", { name: /^Apply: upside down/ });
    await apply.waitFor({ timeout: 60_000 });
    await apply.click();
    const view = await openedAt(2, "the turn is saved");
    expect(view.history.map((h) => h.label)).toContain("Turn “Table” upside down for printing");
    const table = view.recipe.features![0]!;
    expect([table.id, table.scale, table.color]).toEqual(["table", 2, "red"]);
    expect(table.rotate).not.toEqual([0, 0, 90]);
    expect(objectsOf(await built(view.revision))).toEqual([original]);
    await savedModelShows();
  });

  it("cuts the turned table in two: each half red, as wide and high, half as long", async () => {
    await card().waitFor({ timeout: 60_000 });
    // The section starts folded.
    await card().getByText("Split for printing", { exact: true }).click();
    await until(
      async () => (await card().getByRole("spinbutton", { name: "At" }).count()) > 0,
      "the card has the model",
      60_000,
    );
    await card().getByRole("radiogroup", { name: "Cut across" }).getByRole("radio", { name: "Y" }).click();
    const at = card().getByRole("spinbutton", { name: "At", exact: true });
    await at.fill("0");
    await at.press("Enter");
    await card().getByRole("button", { name: "Split into 2 objects" }).click();
    const view = await openedAt(3, "the split is saved");
    const halves = view.recipe.features!.filter((f) => f.object === true);
    // The legs' group sits two deep, so the table's own parts are cut in its frame and each half
    // carries its scale and colour.
    expect(halves.map((f) => [f.name, f.scale, f.color])).toEqual([
      ["Table (front)", 2, "red"],
      ["Table (back)", 2, "red"],
    ]);
    expect(halves.map((h) => (h.shape!.features as Feature[]).map((f) => f.id).slice(0, 2))).toEqual([
      ["legs", "top"],
      ["legs", "top"],
    ]);
    const [front, back] = objectsOf(await built(view.revision));
    const [x, y, z] = original.size as [number, number, number];
    // The front half's pins stick out of its cut face by their 6 mm length.
    expect(front).toEqual({ size: [x, y / 2 + 6, z], colours: original.colours });
    expect(back).toEqual({ size: [x, y / 2, z], colours: original.colours });
    await savedModelShows();
    await shotOn(page, "print-turn-split", "halves");
  });
});
