import { Mesh, Plane, Ray, Vector3 } from "three";
import { describe, expect, it } from "vitest";
import { prepareModel } from "../../model/prepare";
import { cube, model, region } from "../../testing/models";
import { cutOutline, featureMatches, highlightIndex, nearestHit, restorePart } from "./picking";

describe("highlight targets", () => {
  it("match a feature and the features inside it, not a longer name", () => {
    expect(featureMatches("a", "a")).toBe(true);
    expect(featureMatches("a/b", "a")).toBe(true);
    expect(featureMatches("ab", "a")).toBe(false);
  });

  it("cover a feature's triangles, or all of a region or object", () => {
    const m = model([region(cube(), { features: [0, 0, 1, 1, 2, 2, 2, 2, 65535, 65535, 65535, 65535] })], {
      features: ["a", "a/b", "ab"],
    });
    const [part] = prepareModel(m).parts;
    expect(highlightIndex(part, m, [{ feature: "a" }])).toHaveLength(12);
    expect(highlightIndex(part, m, [{ feature: 2 }])).toHaveLength(12);
    expect(highlightIndex(part, m, [{ feature: "a/b" }])).toHaveLength(6);
    expect(highlightIndex(part, m, [{ object: 0 }])).toHaveLength(36);
    expect(highlightIndex(part, m, [{ region: 1 }])).toHaveLength(0);
  });
});

describe("picking", () => {
  // A 10 mm cube from (−5, −5, 0) as the stage shows it, and rays along +y from in front.
  const shownParts = (mesh: { positions: number[]; indices: number[] }) => {
    const m = model([region(mesh, { filament: 0 })]);
    const [part] = prepareModel(m).parts;
    const { geometry, bvh } = restorePart(part);
    return { m, parts: [{ part, mesh: new Mesh(geometry), bvh }] };
  };
  const box = cube(10, [-5, -5, 0]);
  const inside = { ...box, indices: box.indices.map((_, i, all) => all[i - (i % 3) + [0, 2, 1][i % 3]]) };
  const ray = (x: number, z: number) => new Ray(new Vector3(x, -100, z), new Vector3(0, 1, 0));
  // Section along y at the middle, keeping y > 0.001 (or below it, flipped).
  const keepBack = new Plane(new Vector3(0, 1, 0), -0.001);
  const keepFront = new Plane(new Vector3(0, -1, 0), 0.001);

  it.each([
    ["the front face, facing the ray", box, ray(1, 5), { plane: null, xray: false }, { y: -5, ny: -1 }],
    ["nothing beside the cube", box, ray(20, 5), { plane: null, xray: false }, null],
    // Turned inside out, the near wall faces away: only X-ray hits it.
    ["an inside-out cube's far wall", inside, ray(1, 5), { plane: null, xray: false }, { y: 5, ny: -1 }],
    ["an inside-out cube's near wall in X-ray", inside, ray(1, 5), { plane: null, xray: true }, { y: -5, ny: 1 }],
    [
      "the cut face where the near half is cut away",
      box,
      ray(1, 5),
      { plane: keepBack, xray: false },
      { y: 0.001, ny: -1, cut: true },
    ],
    [
      "the front face where the far half is cut away",
      box,
      ray(1, 5),
      { plane: keepFront, xray: false },
      { y: -5, ny: -1 },
    ],
    ["nothing beside a cut cube", box, ray(20, 5), { plane: keepBack, xray: false }, null],
  ] as const)("finds %s", (_, mesh, r, view, expected) => {
    const { m, parts } = shownParts(mesh as { positions: number[]; indices: number[] });
    const hit = nearestHit(r, parts, m, view);
    if (expected === null) return expect(hit).toBeNull();
    expect(hit).not.toBeNull();
    expect(hit!.point[1]).toBeCloseTo(expected.y, 6);
    expect(hit!.normal[1]).toBeCloseTo(expected.ny, 6);
    expect(hit!.cut).toBe("cut" in expected ? true : undefined);
    expect(hit).toMatchObject({ region: 0, object: 0, filament: 0 });
  });
});

describe("the cut outline", () => {
  it("traces a cut cube's square in the plane", () => {
    const [part] = prepareModel(model([region(cube(10, [-5, -5, 0]))])).parts;
    const { bvh } = restorePart(part);
    const points = cutOutline(bvh, new Plane(new Vector3(0, 1, 0), -0.001));
    let length = 0;
    for (let i = 0; i < points.length; i += 6) {
      expect(points[i + 1]).toBeCloseTo(0.001, 9);
      expect(points[i + 4]).toBeCloseTo(0.001, 9);
      length += Math.hypot(points[i + 3] - points[i], points[i + 4] - points[i + 1], points[i + 5] - points[i + 2]);
    }
    expect(length).toBeCloseTo(40, 6);
    expect(cutOutline(bvh, new Plane(new Vector3(0, 1, 0), -20))).toEqual([]);
  });
});
