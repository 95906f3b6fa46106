import { describe, expect, it } from "vitest";
import { cube, model, region } from "../testing/models";
import { ghostMatrix, objectGhost, orientations, previewSpec } from "./orient";
import type { Candidate, V3 } from "./placement";

const way = (rotate: V3, down: V3, overhangArea: number, bedContactArea: number, height = 10): Candidate => ({
  rotate,
  down,
  overhangArea,
  bedContactArea,
  height,
  score: 0,
});
const NOW = way([0, 0, 0], [0, 0, -1], 400, 100, 30);

describe("the orientation section's lines", () => {
  it.each([
    ["upside down", way([180, 0, 0], [0, 0, 1], 0, 900), "Upside down"],
    ["onto its front", way([-90, 0, 0], [0, -1, 0], 10, 100), "Onto its front"],
    ["onto its back", way([90, 0, 0], [0, 1, 0], 10, 100), "Onto its back"],
    ["onto its left side", way([0, 90, 0], [-1, 0, 0], 10, 100), "Onto its left side"],
    ["onto its right side", way([0, -90, 0], [1, 0, 0], 10, 100), "Onto its right side"],
    ["onto a slanted face", way([30, 0, 0], [0, -0.5, -0.866], 10, 100), "Onto a slanted face"],
  ])("words a candidate put down %s", (wording, candidate, title) => {
    const [w] = orientations([candidate, NOW]).ways;
    expect([w!.wording, w!.title, w!.label]).toEqual([wording, title, `Apply: ${wording} (best)`]);
  });

  it("says how it stands now and offers at most three other ways, the best tagged", () => {
    const list = [
      way([180, 0, 0], [0, 0, 1], 0, 900, 30),
      NOW,
      way([90, 0, 0], [0, 1, 0], 400.4, 100.6, 20),
      way([-90, 0, 0], [0, -1, 0], 500, 50, 20),
      way([0, 90, 0], [-1, 0, 0], 50, 300, 40),
    ];
    const o = orientations(list);
    expect(o.now).toBe("Now: 4.0 cm² of overhangs · 1.0 cm² touching the bed · 30.0 mm tall");
    expect(o.alreadyBest).toBe(false);
    expect(o.ways.map((w) => [w.title, w.best, w.label])).toEqual([
      ["Upside down", true, "Apply: upside down (best)"],
      ["Onto its back", false, "Apply: onto its back"],
      ["Onto its front", false, "Apply: onto its front"],
    ]);
    // Differences under 1 mm² are left out; fewer overhangs and more contact are good.
    expect(o.ways.map((w) => [w.overhangChange, w.contactChange])).toEqual([
      [
        { text: "−4.0 cm²", good: true },
        { text: "+8.0 cm²", good: true },
      ],
      [null, null],
      [
        { text: "+1.0 cm²", good: false },
        { text: "−50 mm²", good: false },
      ],
    ]);
    expect(o.ways[0]!.height).toBe("30.0 mm");
  });

  it("says it's already the best way up when the best candidate has no rotation", () => {
    const o = orientations([NOW, way([180, 0, 0], [0, 0, 1], 500, 10)]);
    expect(o.alreadyBest).toBe(true);
    expect(o.ways.map((w) => [w.title, w.best])).toEqual([["Upside down", false]]);
  });
});

describe("the orientation preview", () => {
  it("draws every triangle in the neutral colour with the legend of the turn", () => {
    const m = model([region(cube(10)), region(cube(5, [20, 0, 0]), { object: 1 })], {
      objects: [{ name: "A" }, { name: "B" }],
    });
    const spec = previewSpec(m, "#c3cec2", "#23645e", "upside down");
    expect(spec.title).toBe("Preview");
    expect(spec.values.map((v) => [...v!])).toEqual([Array(12).fill(1), Array(12).fill(1)]);
    expect(spec.legend).toEqual([
      { color: "#c3cec2", label: "As it is now" },
      { color: "#23645e", label: "Turned upside down" },
    ]);
    // The ghost holds only the chosen object's triangles, in the accent colour.
    const ghost = objectGhost(m, 1, "#23645e")!;
    expect(ghost.parts[0]!.positions.length).toBe(12 * 9);
    expect(ghost.bounds.min).toEqual([20, 0, 0]);
    expect(ghost.model.palette[0]!.color).toBe("#23645e");
    expect(objectGhost(m, 2, "#23645e")).toBeNull();
  });

  it("hands a transform to the ghost as a column-major matrix", () => {
    expect(ghostMatrix({ r: [1, 0, 0, 0, -1, 0, 0, 0, -1], t: [1, 2, 3] })).toEqual([
      1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 1, 2, 3, 1,
    ]);
    expect(ghostMatrix({ r: [0, -1, 0, 1, 0, 0, 0, 0, 1], t: [0, 0, 0] })).toEqual([
      0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1,
    ]);
  });
});
