import { describe, expect, it } from "vitest";
import { brushDecision, brushHint, brushLabel, brushPaths, type BrushHit } from "./brush";
import type { Recipe } from "./types";
import { box } from "../testing/features";

const recipe: Recipe = {
  version: 3,
  title: "T",
  palette: [
    { id: "main", name: "Main", color: "#FFFFFF" },
    { id: "red", name: "Red", color: "#FF0000" },
    { id: "blue", name: "Blue", color: "#0000FF" },
  ],
  features: [
    box("lid", { name: "Lid" }),
    box("cup", { name: "Cup", color: "red" }),
    box("hole1", { op: "cut" }),
    { id: "scan", name: "Scan", op: "add", shape: { kind: "mesh", asset: "a", paint: ["blue"] } },
    {
      id: "tray",
      name: "Tray",
      op: "add",
      shape: {
        kind: "group",
        features: [box("left", { name: "Left" }), box("right", { name: "Right", color: "blue" })],
      },
    },
  ],
};

const hit = (feature: string | null, color: string | null = null): BrushHit => ({ feature, color, point: [0, 0, 0] });
const none = { alt: false, shift: false };

describe("brushDecision", () => {
  it.each<[string, BrushHit, string | null, { alt: boolean; shift: boolean }, string | null, string, string | null]>([
    ["paints a plain part", hit("lid", "main"), "red", none, null, "“Lid” → Red", 'Paint "Lid" Red'],
    ["knows a part already has the colour", hit("cup", "red"), "red", none, null, "“Cup” is Red already", null],
    ["refuses a surface without a part", hit(null), "red", none, null, "This surface belongs to no part.", null],
    [
      "refuses a hole",
      hit("hole1"),
      "red",
      none,
      null,
      "“Hole 1” is a hole: holes take no color, they remove material of every color.",
      null,
    ],
    ["asks for a brush", hit("lid", "main"), "pink", none, null, "Choose a color to paint with.", null],
    ["picks with Alt", hit("cup", "red"), "blue", { alt: true, shift: false }, null, "Pick up Red", null],
    [
      "picks the painted area of a mesh",
      hit("scan", "blue"),
      "red",
      { alt: true, shift: false },
      null,
      "Pick up Blue",
      null,
    ],
    [
      "paints a mesh's painted area",
      hit("scan", "blue"),
      "red",
      none,
      null,
      "Blue of “Scan” → Red",
      'Paint the Blue of "Scan" Red',
    ],
    [
      "replaces everywhere with Shift",
      hit("lid", "main"),
      "blue",
      { alt: false, shift: true },
      null,
      "Every Main part → Blue (3 parts)",
      "Replace Main with Blue",
    ],
    [
      "says when Shift changes nothing",
      hit("cup", "red"),
      "red",
      { alt: false, shift: true },
      null,
      "Those parts are Red already",
      null,
    ],
    [
      "steps into a group of several colours",
      hit("tray/left", "main"),
      "red",
      none,
      null,
      "“Left” → Red",
      'Paint "Left" Red',
    ],
    ["a gone part", hit("gone/x", "main"), "red", none, null, "This part changed; point at it again.", null],
    [
      "several colours with Shift and no hit colour",
      hit("tray"),
      "red",
      { alt: false, shift: true },
      null,
      "“Tray” has several colors: point at one of them.",
      null,
    ],
  ])("%s", (_n, h, brush, keys, focus, hint, label) => {
    const d = brushDecision(recipe, h, focus, brush, keys, null);
    expect(brushHint(recipe, d)).toBe(hint);
    expect(brushLabel(recipe, d)).toBe(label);
  });

  it("highlights the parts it changes", () => {
    const replace = brushDecision(recipe, hit("lid", "main"), null, "blue", { alt: false, shift: true }, null);
    expect(brushPaths(replace)).toEqual(["lid", "scan", "tray/left"]);
    expect(brushPaths(brushDecision(recipe, hit("lid", "main"), null, "red", none, null))).toEqual(["lid"]);
  });

  it("takes the paint feature that shows the hit colour", () => {
    const painted: Recipe = {
      ...recipe,
      features: [...recipe.features!, box("dot", { op: "paint", color: "blue", name: "Dot" })],
    };
    const report = { features: [{ id: "dot", min: [-1, -1, -1], max: [1, 1, 1] }] };
    const d = brushDecision(painted, hit("lid", "blue"), null, "red", none, report);
    expect(brushHint(painted, d)).toBe("“Dot” → Red");
  });
});
