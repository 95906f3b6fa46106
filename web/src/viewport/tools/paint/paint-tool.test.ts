import { describe, expect, it } from "vitest";
import { brushDecision } from "../../../recipe/brush";
import { findFeature } from "../../../recipe/tree";
import type { Recipe } from "../../../recipe/types";
import { box } from "../../../testing/features";
import { applyPaintPlan, planRecipe } from "../../../paint/apply";
import { brushCursor } from "./paint-tool";

const recipe: Recipe = {
  version: 3,
  title: "T",
  palette: [
    { id: "main", name: "Main", color: "#FFFFFF" },
    { id: "red", name: "Red", color: "#FF0000" },
  ],
  features: [
    box("lid", { name: "Lid" }),
    box("cup", { name: "Cup", color: "red" }),
    { id: "scan", name: "Scan", op: "add", shape: { kind: "mesh", asset: "a", paint: ["red"] } },
  ],
};

const plan = (feature: string, color: string, brush: string, shift = false) =>
  brushDecision(recipe, { feature, color, point: [0, 0, 0] }, null, brush, { alt: false, shift }, null);

describe("a paint click's edit", () => {
  it.each<[string, () => Recipe | null, (r: Recipe) => unknown, unknown]>([
    [
      "colours a plain part",
      () => planRecipe(recipe, plan("lid", "main", "red")),
      (r) => findFeature(r, "lid")!.color,
      "red",
    ],
    [
      "repaints a mesh's painted area",
      () => planRecipe(recipe, plan("scan", "red", "main")),
      (r) => (findFeature(r, "scan")!.shape as unknown as { paint: string[] }).paint,
      ["main"],
    ],
    [
      "replaces a colour everywhere with Shift",
      () => planRecipe(recipe, plan("cup", "red", "main", true)),
      (r) => [findFeature(r, "cup")!.color, (findFeature(r, "scan")!.shape as unknown as { paint: string[] }).paint],
      ["main", ["main"]],
    ],
  ])("%s", (_, run, read, expected) => {
    const out = run();
    expect(out).not.toBeNull();
    expect(read(out!)).toEqual(expected);
  });

  it("makes none for a part that has the colour already", () =>
    expect(planRecipe(recipe, plan("cup", "red", "red"))).toBeNull());
});

describe("the brush cursor", () => {
  it.each<[string | null, string]>([
    ["#E0503C", "%23E0503C"],
    [null, "%238E9089"],
    ["red;}", "%238E9089"],
  ])("fills with %s", (color, fill) => {
    const cursor = brushCursor(color);
    expect(cursor).toContain(`fill%3D%22${fill}`);
    expect(cursor.endsWith(" 2 24, crosshair")).toBe(true);
  });
});

describe("what a paint click says", () => {
  const run = async (p: ReturnType<typeof plan> | { kind: "pick"; color: string }) => {
    const said: [string, boolean][] = [];
    const edits: string[] = [];
    let brush: string | null = null;
    applyPaintPlan(
      {
        applyEdit: (intent) => (edits.push(intent.label), true),
        setBrush: (id) => void (brush = id),
        whenEditsSaved: () => Promise.resolve(),
      },
      recipe,
      p,
      (text, error = false) => said.push([text, error]),
    );
    await Promise.resolve();
    return { said, edits, brush };
  };

  it.each<[string, () => ReturnType<typeof plan> | { kind: "pick"; color: string }, [string, boolean][], string[]]>([
    [
      "the plan's sentence, worded before the edit",
      () => plan("lid", "main", "red"),
      [["“Lid” → Red", false]],
      ['Paint "Lid" Red'],
    ],
    ["the same colour, without an edit", () => plan("cup", "red", "red"), [["“Cup” is Red already", false]], []],
    [
      "a replacement, and once saved what it replaced",
      () => plan("cup", "red", "main", true),
      [
        ["Every Red part → Main (2 parts)", false],
        ["Replaced Red with Main", false],
      ],
      ["Replace Red with Main"],
    ],
    ["a pick, which changes the brush", () => ({ kind: "pick", color: "red" }), [["Painting with Red", false]], []],
  ])("%s", async (_, make, said, edits) => {
    const out = await run(make());
    expect(out.said).toEqual(said);
    expect(out.edits).toEqual(edits);
    expect(out.brush).toBe(_.startsWith("a pick") ? "red" : null);
  });
});
