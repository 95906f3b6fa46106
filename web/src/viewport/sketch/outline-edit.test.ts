import { describe, expect, it } from "vitest";
import type { Feature, Recipe } from "../../recipe/types";
import { box, group } from "../../testing/features";
import { findFeature } from "../../recipe/tree";
import type { EditResult } from "../../workbench/pipeline";
import {
  EDIT_TEXTS,
  editIntent,
  editPlane,
  editTarget,
  hitOutline,
  outlineSummary,
  segmentLength,
  toggledBulge,
} from "./outline-edit";
import { segmentMiddle, signedArea, flattenOutline, type EditableOutline, type P2 } from "./geometry";
import type { Frame } from "../../model/frame";

const square: P2[] = [
  [-5, -5],
  [5, -5],
  [5, 5],
  [-5, 5],
];
const extrude = (id: string, extra: Partial<Feature> = {}, outline: unknown[] = square): Feature => ({
  id,
  name: id.toUpperCase(),
  op: "add",
  shape: { kind: "extrude", outline, height: 10 },
  ...extra,
});
const recipe = (...features: Feature[]): Recipe => ({ version: 3, title: "T", features });
const near = (a: readonly number[], b: readonly number[]) => a.forEach((v, i) => expect(v).toBeCloseTo(b[i]!, 9));

describe("which outlines can be edited", () => {
  it.each<[string, Feature, string | null]>([
    ["a box is no outline", box("b"), EDIT_TEXTS.notOutline],
    ["an extrusion of plain points", extrude("e"), null],
    [
      "a point that follows a dimension",
      extrude("e", {}, [
        [0, 0],
        ["w", 0],
        [0, 5],
      ]),
      EDIT_TEXTS.dimensions,
    ],
    [
      "an arc whose radius is no number",
      extrude("e", {}, [[0, 0], { arc: { center: [0, 0], radius: "r", from: 0, to: 90 } }, [0, 5]]),
      EDIT_TEXTS.dimensions,
    ],
    [
      "a revolve profile",
      {
        id: "r",
        op: "add",
        shape: {
          kind: "revolve",
          profile: [
            [0, 0],
            [5, 0],
            [5, 5],
            [0, 5],
          ],
        },
      },
      null,
    ],
  ])("%s", (_, feature, refused) => {
    const got = editTarget(recipe(feature), feature.id);
    if (refused) expect(got).toEqual({ refused });
    else expect("refused" in got).toBe(false);
  });

  it("answers the missing part as no outline", () =>
    expect(editTarget(recipe(), "gone")).toEqual({ refused: EDIT_TEXTS.notOutline }));
});

describe("the plane an edited outline lies on", () => {
  it.each<[string, Recipe, string, Frame]>([
    [
      "a solid: its bottom",
      recipe(extrude("e", { at: [1, 2, 5] })),
      "e",
      { origin: [1, 2, 0], x: [1, 0, 0], y: [0, 1, 0], z: [0, 0, 1] },
    ],
    [
      "a hole: its top",
      recipe(extrude("e", { op: "cut", at: [0, 0, 4] })),
      "e",
      { origin: [0, 0, 9], x: [1, 0, 0], y: [0, 1, 0], z: [0, 0, 1] },
    ],
    [
      "a solid inside a moved group, turned a quarter about z",
      recipe(group("g", [extrude("e", { rotate: [0, 0, 90], at: [0, 0, 5] })], { at: [10, 0, 0] })),
      "g/e",
      { origin: [10, 0, 0], x: [0, 1, 0], y: [-1, 0, 0], z: [0, 0, 1] },
    ],
    [
      "a revolve: radius along x, height along the part's z",
      recipe({ id: "r", op: "add", at: [3, 0, 0], shape: { kind: "revolve", profile: square } }),
      "r",
      { origin: [3, 0, 0], x: [1, 0, 0], y: [0, 0, 1], z: [0, -1, 0] },
    ],
  ])("%s", (_, r, path, want) => {
    const got = editPlane(r, path)!;
    for (const k of ["origin", "x", "y", "z"] as const) near(got[k], want[k]);
  });
});

describe("hit testing the outline on screen", () => {
  // The plane is the screen, 10 px to the millimetre.
  const project = (p: P2): P2 => [p[0] * 10, p[1] * 10];
  const o: EditableOutline = { points: square, segs: square.map(() => ({ bulge: 0 })) };
  it.each<[string, P2, ReturnType<typeof hitOutline>]>([
    ["a point within 9 px", [-44, -45], { kind: "point", index: 0 }],
    ["a middle within 8 px", [5, -45], { kind: "middle", index: 0 }],
    ["the point wins over a middle", [44, -44], { kind: "point", index: 1 }],
    ["a segment within 6 px", [25, -45], { kind: "segment", index: 0 }],
    ["nothing farther off", [25, -35], null],
  ])("%s", (_, at, want) => expect(hitOutline(o, project, at)).toEqual(want));

  it("skips points behind the camera", () =>
    expect(hitOutline(o, (p) => (p[0] < 0 ? null : project(p)), [-50, -50])).toBeNull());
});

describe("the segments of an edited outline", () => {
  it.each<[string, P2[]]>([
    ["counter-clockwise", square],
    ["clockwise", [...square].reverse()],
  ])("a straight segment becomes a quarter-turn arc bulging outwards (%s), and straight again", (_, points) => {
    const o: EditableOutline = { points, segs: points.map(() => ({ bulge: 0 })) };
    const bulge = toggledBulge(o, 0);
    expect(Math.abs(bulge)).toBeCloseTo(Math.tan((22.5 * Math.PI) / 180), 12);
    const mid = segmentMiddle(points[0]!, points[1]!, bulge);
    // Outside the square: beyond its edge.
    expect(Math.max(Math.abs(mid[0]), Math.abs(mid[1]))).toBeGreaterThan(5);
    const bent: EditableOutline = { points, segs: o.segs.map((s, i) => (i === 0 ? { bulge } : s)) };
    expect(Math.abs(signedArea(flattenOutline(bent)))).toBeGreaterThan(100);
    expect(toggledBulge(bent, 0)).toBe(0);
  });

  it.each<[string, EditableOutline, number, number]>([
    [
      "a straight one",
      {
        points: [
          [0, 0],
          [3, 4],
          [0, 4],
        ],
        segs: [{ bulge: 0 }, { bulge: 0 }, { bulge: 0 }],
      },
      0,
      5,
    ],
    [
      "a half circle of radius 5",
      {
        points: [
          [-5, 0],
          [5, 0],
        ],
        segs: [{ bulge: 1 }, { bulge: 1 }],
      },
      0,
      5 * Math.PI,
    ],
  ])("measures %s", (_, o, i, want) => expect(segmentLength(o, i)).toBeCloseTo(want, 1));

  it.each<[string, EditableOutline, string]>([
    [
      "no arcs",
      { points: square, segs: square.map(() => ({ bulge: 0 })) },
      "4 points, no arcs. Click a point or segment to change it exactly.",
    ],
    [
      "a circle",
      {
        points: [
          [-5, 0],
          [5, 0],
        ],
        segs: [{ bulge: 1 }, { bulge: 1 }],
      },
      `2 points, 2 arc(s) (${
        flattenOutline({
          points: [
            [-5, 0],
            [5, 0],
          ],
          segs: [{ bulge: 1 }, { bulge: 1 }],
        }).length
      } points with the arcs drawn out). Click a point or segment to change it exactly.`,
    ],
  ])("sums up %s", (_, o, want) => expect(outlineSummary(o)).toBe(want));
});

describe("the edit that writes the outline back", () => {
  const apply = (r: Recipe, path: string, kind: "extrude" | "revolve", entries: unknown[]) =>
    editIntent({ path, kind, name: "E" }, entries).apply(r) as EditResult;
  it("replaces an extrusion's outline and nothing else, and is labelled with the part's name", () => {
    const r = recipe(box("b"), group("g", [extrude("e", { at: [1, 2, 3] })]));
    const next = apply(r, "g/e", "extrude", [
      [0, 0],
      [4, 0],
      [0, 4],
    ]) as Recipe;
    expect(findFeature(next, "g/e")).toEqual({
      ...extrude("e", { at: [1, 2, 3] }),
      shape: {
        kind: "extrude",
        outline: [
          [0, 0],
          [4, 0],
          [0, 4],
        ],
        height: 10,
      },
    });
    expect(findFeature(next, "b")).toBe(findFeature(r, "b"));
    expect(editIntent({ path: "e", kind: "extrude", name: "Lid" }, []).label).toBe('Edit the outline of "Lid"');
  });

  it("replaces a revolve's profile, and changes nothing once the part has gone", () => {
    const r = recipe({ id: "r", op: "add", shape: { kind: "revolve", profile: square } });
    const next = apply(r, "r", "revolve", [
      [0, 0],
      [2, 0],
      [0, 2],
    ]) as Recipe;
    expect((findFeature(next, "r")!.shape as unknown as { profile: unknown }).profile).toEqual([
      [0, 0],
      [2, 0],
      [0, 2],
    ]);
    expect(apply(recipe(), "r", "revolve", [])).toBeNull();
  });
});
