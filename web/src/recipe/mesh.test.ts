import { describe, expect, it } from "vitest";
import { normalizedShape } from "./check";
import {
  featureMeshes,
  meshBounds,
  meshBuffers,
  shapeBounds,
  shapeMesh,
  signedVolume,
  triangles,
  type Polyhedron,
} from "./mesh";
import type { Feature, Shape } from "./types";

const SHAPES: [string, Shape][] = [
  ["box", { kind: "box", size: [20, 10, 5] }],
  ["cylinder", { kind: "cylinder", radius: 5, height: 10 }],
  ["cone", { kind: "cone", r1: 5, r2: 2, height: 10 }],
  ["pointed cone", { kind: "cone", r1: 5, r2: 0, height: 10 }],
  ["sphere", { kind: "sphere", radius: 5 }],
  ["ellipsoid", { kind: "ellipsoid", radii: [5, 3, 2] }],
  ["torus", { kind: "torus", major: 10, minor: 2 }],
  ["capsule", { kind: "capsule", from: [0, 0, 0], to: [10, 5, 3], radius: 2 }],
  [
    "extrude",
    {
      kind: "extrude",
      outline: [
        [0, 0],
        [10, 0],
        [10, 5],
        [5, 8],
        [0, 5],
      ],
      height: 3,
    },
  ],
  [
    "clockwise extrude",
    {
      kind: "extrude",
      outline: [
        [0, 0],
        [0, 5],
        [10, 5],
        [10, 0],
      ],
      height: 3,
    },
  ],
  [
    "loft",
    {
      kind: "loft",
      rings: [
        {
          z: 0,
          outline: [
            [0, 0],
            [10, 0],
            [10, 10],
            [0, 10],
          ],
        },
        {
          z: 5,
          outline: [
            [2, 2],
            [8, 2],
            [5, 8],
          ],
        },
      ],
    },
  ],
  [
    "revolve",
    {
      kind: "revolve",
      profile: [
        [0, 0],
        [5, 0],
        [5, 10],
        [0, 10],
      ],
    },
  ],
  [
    "open revolve",
    {
      kind: "revolve",
      profile: [
        [2, 0],
        [5, 0],
        [5, 10],
        [2, 10],
      ],
    },
  ],
  [
    "sweep",
    {
      kind: "sweep",
      sections: [
        { center: [0, 0, 0], radius: 2 },
        { center: [10, 0, 5], radius: 1 },
        { center: [10, 10, 5], radius: 1.5 },
        { center: [10, 10, 20], radius: 1.5 },
      ],
    },
  ],
  ["wedge", { kind: "wedge", size: [10, 8, 6] }],
  ["roof", { kind: "roof", size: [10, 8, 6] }],
  ["roundroof", { kind: "roundroof", size: [10, 8, 6] }],
  ["halfsphere", { kind: "halfsphere", radius: 5 }],
  ["polygon", { kind: "polygon", sides: 6, radius: 5, height: 2 }],
  ["star", { kind: "star", points: 5, outer: 10, inner: 4, height: 2 }],
  ["tube", { kind: "tube", radius: 5, wall: 1, height: 10 }],
  ["pyramid", { kind: "pyramid", height: 10, base: [10, 8] }],
  ["polygon pyramid", { kind: "pyramid", height: 10, sides: 5, radius: 6 }],
  ["paraboloid", { kind: "paraboloid", radius: 5, height: 8 }],
  ["gear", { kind: "gear", teeth: 12, module: 2, thickness: 5, bore: 4 }],
  ["thread", { kind: "thread", diameter: 8, length: 20 }],
  ["internal thread", { kind: "thread", diameter: 8, length: 20, internal: true }],
  ["spring", { kind: "spring", radius: 5, wire: 1, pitch: 3, turns: 4 }],
  ["text", { kind: "text", text: "A B", size: 10, depth: 2 }],
  ["blank text", { kind: "text", text: "   ", size: 10, depth: 2 }],
];

/** Every directed edge once, and its reverse once: a closed, consistently turned surface. */
function closed(p: Polyhedron): boolean {
  const edges = new Map<string, number>();
  for (const [a, b, c] of triangles(p))
    for (const [u, v] of [
      [a, b],
      [b, c],
      [c, a],
    ])
      edges.set(`${u},${v}`, (edges.get(`${u},${v}`) ?? 0) + 1);
  for (const [key, n] of edges) {
    const [u, v] = key.split(",");
    if (n !== 1 || edges.get(`${v},${u}`) !== 1) return false;
  }
  return true;
}

describe("quick meshes", () => {
  it.each(SHAPES)("%s is closed and faces outwards, also mirrored", (name, raw) => {
    const shape = name === "blank text" ? raw : normalizedShape(raw, {});
    const mesh = shapeMesh(shape, {})!;
    expect(closed(mesh)).toBe(true);
    expect(signedVolume(mesh)).toBeGreaterThan(0);
    const feature: Feature = { id: "a", op: "add", mirror: ["x"], at: [30, 0, 0], shape: raw };
    for (const placed of featureMeshes([feature], {}, "main")) {
      expect(closed(placed.mesh)).toBe(true);
      expect(signedVolume(placed.mesh)).toBeGreaterThan(0);
    }
  });

  it("draws a box as 8 points and 6 faces", () => {
    const m = shapeMesh({ kind: "box", size: [1, 2, 3] })!;
    expect([m.points.length, m.faces.length]).toEqual([8, 6]);
    expect(signedVolume(m)).toBeCloseTo(6, 9);
  });

  it("draws one block per visible letter", () => {
    const two = shapeMesh({ kind: "text", text: "A B", size: 10, depth: 2, align: "center" })!;
    expect(two.faces).toHaveLength(12);
    expect(shapeMesh({ kind: "text", text: "   ", size: 10, depth: 2 })!.faces).toHaveLength(6);
  });

  it("draws the icon thread ribbed", () => {
    const plain = shapeMesh({ kind: "thread", diameter: 8, length: 20 })!;
    const ribbed = shapeMesh({ kind: "thread", diameter: 8, length: 20 }, { icon: true })!;
    expect(closed(ribbed)).toBe(true);
    expect(signedVolume(ribbed)).toBeLessThan(signedVolume(plain));
  });

  it("gives no mesh for groups, meshes and drawings", () => {
    expect(shapeMesh({ kind: "mesh", asset: "x" })).toBeNull();
    expect(shapeMesh({ kind: "profile", asset: "x", height: 1 })).toBeNull();
  });
});

describe("feature meshes", () => {
  const box = (id: string, extra: Partial<Feature> = {}): Feature => ({
    id,
    op: "add",
    shape: { kind: "box", size: [10, 10, 10] },
    ...extra,
  });
  it("takes tones and skips holes inside groups", () => {
    const meshes = featureMeshes(
      [
        box("a"),
        box("b", { op: "cut" }),
        box("c", { color: "red" }),
        box("h", { hidden: true }),
        { id: "g", op: "add", color: "red", shape: { kind: "group", features: [box("x"), box("y", { op: "cut" })] } },
      ],
      {},
      "main",
    );
    expect(meshes.map((m) => m.tone)).toEqual(["solid", "hole", "accent", "accent"]);
  });

  it("places pattern copies and bounds them", () => {
    const meshes = featureMeshes([box("a", { pattern: { kind: "linear", count: 3, step: [20, 0, 0] } })], {}, "main");
    expect(meshes).toHaveLength(3);
    expect(meshBounds(meshes)).toEqual({ min: [-5, -5, -5], max: [45, 5, 5] });
    const buffers = meshBuffers(meshes);
    expect(buffers.positions.length).toBe(3 * 8 * 3);
    expect(buffers.indices.length).toBe(3 * 12 * 3);
  });
});

describe("shape bounds", () => {
  it.each<[string, Shape, Record<string, number>, unknown]>([
    ["box", { kind: "box", size: [20, 10, 4] }, {}, { min: [-10, -5, -2], max: [10, 5, 2] }],
    [
      "cone uses the larger radius",
      { kind: "cone", r1: 0, r2: 5, height: 4 },
      {},
      { min: [-5, -5, -2], max: [5, 5, 2] },
    ],
    ["sphere without its dimension", { kind: "sphere", radius: "w" }, {}, null],
    ["sphere with it", { kind: "sphere", radius: "w" }, { w: 2 }, { min: [-2, -2, -2], max: [2, 2, 2] }],
    ["halfsphere", { kind: "halfsphere", radius: 4 }, {}, { min: [-4, -4, -2], max: [4, 4, 2] }],
    ["torus", { kind: "torus", major: 10, minor: 2 }, {}, { min: [-12, -12, -2], max: [12, 12, 2] }],
    ["gear", { kind: "gear", teeth: 10, module: 2, thickness: 4 }, {}, { min: [-12, -12, -2], max: [12, 12, 2] }],
    [
      "internal thread",
      { kind: "thread", diameter: 8, length: 10, internal: true },
      {},
      { min: [-4.15, -4.15, -5.5], max: [4.15, 4.15, 5.5] },
    ],
    [
      "ground spring",
      { kind: "spring", radius: 5, wire: 1, pitch: 2, turns: 3 },
      {},
      { min: [-5.5, -5.5, -2.5], max: [5.5, 5.5, 2.5] },
    ],
    ["zero size", { kind: "box", size: [0, 1, 1] }, {}, null],
    ["mesh", { kind: "mesh", asset: "x" }, {}, null],
  ])("%s", (_n, shape, values, out) => {
    expect(shapeBounds(shape, values)).toEqual(out);
  });

  it("agrees with the mesh's own bounds for the exact kinds", () => {
    for (const [, raw] of SHAPES.filter(([n]) =>
      ["box", "cylinder", "tube", "torus", "gear", "halfsphere"].includes(n),
    )) {
      const b = shapeBounds(raw, {})!;
      const m = meshBounds([{ mesh: shapeMesh(normalizedShape(raw, {}))!, tone: "solid" }])!;
      for (let k = 0; k < 3; k++) {
        expect(m.min[k]).toBeGreaterThanOrEqual(b.min[k]! - 1e-9);
        expect(m.max[k]).toBeLessThanOrEqual(b.max[k]! + 1e-9);
      }
      expect(m.max[2]).toBeCloseTo(b.max[2]!, 9);
    }
  });
});
