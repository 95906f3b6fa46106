import { describe, expect, it } from "vitest";
import {
  arcOf,
  checkOutline,
  coarsen,
  flattenEntries,
  insertPoint,
  nearestOnSegment,
  newExtrudedFeature,
  newRevolvedFeature,
  readOutline,
  revolveProfile,
  segmentMiddle,
  selfCrossing,
  signedArea,
  snapPoint,
  tangentBulge,
  threePointBulge,
  triangulate,
  writeOutline,
  MAX_BULGE,
  type EditableOutline,
  type OutlineEntry,
  type P2,
} from "./geometry";

const square = (size: number): EditableOutline => ({
  points: [
    [0, 0],
    [size, 0],
    [size, size],
    [0, size],
  ],
  segs: [{ bulge: 0 }, { bulge: 0 }, { bulge: 0 }, { bulge: 0 }],
});

const read = (entries: unknown[]) => {
  const r = readOutline(entries);
  if (!("outline" in r)) throw new Error(`refused: ${r.refused}`);
  return r.outline;
};

describe("bulges", () => {
  it.each<[string, P2, P2, number, P2, number, number]>([
    ["a half circle counter-clockwise", [0, 0], [2, 0], 1, [1, 0], 1, 180],
    ["a half circle clockwise", [0, 0], [2, 0], -1, [1, 0], 1, -180],
    ["a quarter", [1, 0], [0, 1], Math.tan(Math.PI / 8), [0, 0], 1, 90],
  ])("%s", (_, a, b, n, center, radius, sweep) => {
    const arc = arcOf(a, b, n);
    expect(arc.center[0]).toBeCloseTo(center[0]);
    expect(arc.center[1]).toBeCloseTo(center[1]);
    expect(arc.radius).toBeCloseTo(radius);
    expect(arc.to - arc.from).toBeCloseTo(sweep);
  });

  it("the middle of a bulged segment lies on its arc", () => {
    const m = segmentMiddle([0, 0], [2, 0], 1);
    expect(m[0]).toBeCloseTo(1);
    expect(m[1]).toBeCloseTo(-1);
  });

  it.each<[string, P2, P2, P2, number]>([
    ["through the bottom: counter-clockwise", [0, 0], [1, -1], [2, 0], 1],
    ["through the top: clockwise", [0, 0], [1, 1], [2, 0], -1],
    ["collinear: straight", [0, 0], [1, 0], [2, 0], 0],
    ["coinciding ends: straight", [0, 0], [1, 1], [0, 0], 0],
  ])("three points %s", (_, a, m, b, n) => expect(threePointBulge(a, m, b)).toBeCloseTo(n));

  it("a tangent arc continues the incoming direction", () => {
    expect(tangentBulge([0, 0], [1, 0], [2, 2])).toBeCloseTo(Math.tan(Math.PI / 8));
    expect(tangentBulge([0, 0], [1, 0], [5, 0])).toBe(0);
  });
});

describe("recipe entries and the editable form", () => {
  it("two half circles of bulge 1 become one 360° arc", () => {
    const circle: EditableOutline = {
      points: [
        [-5, 0],
        [5, 0],
      ],
      segs: [{ bulge: 1 }, { bulge: 1 }],
    };
    const entries = writeOutline(circle);
    expect(entries).toHaveLength(1);
    const arc = (entries[0] as { arc: { from: number; to: number; radius: number } }).arc;
    expect(arc.radius).toBe(5);
    expect(Math.abs(arc.to - arc.from)).toBeCloseTo(360, 9);
  });

  it.each<[string, OutlineEntry[]]>([
    [
      "an arc with its piece count among points",
      [[0, 0], [20, 0], { arc: { center: [20, 10], radius: 10, from: -90, to: 90, segments: 7 } }, [0, 20]],
    ],
    [
      "straight corners",
      [
        [0, 0],
        [10, 0],
        [10, 5],
        [0, 5],
      ],
    ],
    ["a full circle", [{ arc: { center: [0, 0], radius: 4, from: 0, to: 360 } }]],
    [
      "a written point where an arc ends",
      [[0, 0], { arc: { center: [10, 0], radius: 10, from: 180, to: 270 } }, [10, -10], [20, -10], [20, 5]],
    ],
  ])("%s is written back identical when untouched", (_, entries) => {
    expect(writeOutline(read(entries))).toEqual(entries);
  });

  it.each<[string, unknown[], "dimensions" | "unreadable"]>([
    [
      "an expression",
      [
        [0, 0],
        ["w", 0],
        [0, 5],
      ],
      "dimensions",
    ],
    ["an arc with radius 0", [[0, 0], { arc: { center: [0, 0], radius: 0, from: 0, to: 90 } }], "unreadable"],
    ["a zero sweep", [[0, 0], { arc: { center: [0, 0], radius: 2, from: 30, to: 30 } }], "unreadable"],
    ["a sweep above 360°", [{ arc: { center: [0, 0], radius: 2, from: 0, to: 361 } }], "unreadable"],
  ])("refuses %s", (_, entries, why) => expect(readOutline(entries)).toEqual({ refused: why }));

  it("a moved point rewrites its arc from the bulge", () => {
    const o = read([[0, 0], [20, 0], { arc: { center: [20, 10], radius: 10, from: -90, to: 90 } }, [0, 20]]);
    o.points[2] = [20, 22];
    const arc = writeOutline(o).find((e) => !Array.isArray(e)) as { arc: { radius: number } };
    expect(arc.arc.radius).toBeCloseTo(11, 6);
  });

  it("the stored bulge never sweeps past 359°", () =>
    expect(threePointBulge([0, 0], [1e-7, 1], [1e-6, 0])).toBeLessThanOrEqual(MAX_BULGE));
});

describe("the checks", () => {
  const ring = (n: number): EditableOutline => ({
    points: Array.from(
      { length: n },
      (_, i) => [Math.cos((2 * Math.PI * i) / n) * 50, Math.sin((2 * Math.PI * i) / n) * 50] as P2,
    ),
    segs: Array.from({ length: n }, () => ({ bulge: 0 })),
  });
  // Straight corners, then one arc whose piece count brings the total to `total` points.
  const withArc = (total: number): EditableOutline => {
    const o = square(10);
    o.segs[1] = { bulge: 0.5, segments: total - 3 };
    return o;
  };

  it.each<[string, EditableOutline, string | null, string | null]>([
    ["a square", square(10), null, null],
    [
      "two points",
      {
        points: [
          [0, 0],
          [1, 0],
        ],
        segs: [{ bulge: 0 }, { bulge: 0 }],
      },
      "An outline needs at least 3 points.",
      null,
    ],
    [
      "points on one line",
      {
        points: [
          [0, 0],
          [1, 0],
          [2, 0],
        ],
        segs: [{ bulge: 0 }, { bulge: 0 }, { bulge: 0 }],
      },
      "The outline encloses no area: its points are on one line.",
      null,
    ],
    [
      "a bow tie",
      {
        points: [
          [0, 0],
          [10, 10],
          [10, 0],
          [0, 10],
        ],
        segs: [{ bulge: 0 }, { bulge: 0 }, { bulge: 0 }, { bulge: 0 }],
      },
      null,
      "The outline crosses itself: every area it goes around is filled.",
    ],
    ["exactly 256 points", withArc(256), null, null],
    ["257 points", withArc(257), null, "Arcs are drawn with fewer pieces to stay within 256 points."],
    [
      "300 straight corners",
      ring(300),
      "The outline has 300 points with its arcs drawn out; a part takes at most 256. Remove points or arcs.",
      null,
    ],
  ])("%s", (_, o, problem, note) => {
    const check = checkOutline(o);
    expect(check.problem).toBe(problem);
    expect(check.note).toBe(note);
    if (!problem) expect(check.points).toBeLessThanOrEqual(256);
  });

  it("coarsening gives up once every arc is down to 2 pieces", () => {
    const arcs: OutlineEntry[] = Array.from({ length: 130 }, (_, i) => ({
      arc: { center: [i * 10, 0], radius: 1, from: 180, to: 360 },
    }));
    expect(coarsen(arcs)).toBeNull();
  });

  it("the self-crossing test skips neighbouring edges", () =>
    expect(selfCrossing(flattenEntries(writeOutline(square(4))))).toBe(false));
});

describe("triangulation", () => {
  // A seeded generator, so that a failure names its polygon.
  const random = (seed: number) => () => {
    seed = (seed * 1664525 + 1013904223) % 4294967296;
    return seed / 4294967296;
  };
  const starPolygon = (seed: number): P2[] => {
    const r = random(seed);
    const n = 3 + Math.floor(r() * 40);
    const angles = Array.from({ length: n }, () => r() * 2 * Math.PI).sort((a, b) => a - b);
    const pts = angles.map((a) => [Math.cos(a) * (2 + r() * 10), Math.sin(a) * (2 + r() * 10)] as P2);
    return seed % 2 ? pts.reverse() : pts;
  };
  const area = (pts: P2[], tris: number[]) => {
    let a = 0;
    for (let i = 0; i < tris.length; i += 3)
      a += Math.abs(signedArea([pts[tris[i]!]!, pts[tris[i + 1]!]!, pts[tris[i + 2]!]!]));
    return a;
  };

  it.each(Array.from({ length: 40 }, (_, i) => i + 1))(
    "random simple polygon %s: the triangles' area is the outline's",
    (seed) => {
      const pts = starPolygon(seed);
      if (selfCrossing(pts)) return;
      const tris = triangulate(pts);
      expect(tris.length).toBe(3 * (pts.length - 2));
      expect(area(pts, tris)).toBeCloseTo(Math.abs(signedArea(pts)), 6);
    },
  );

  it("a concave L", () => {
    const l: P2[] = [
      [0, 0],
      [10, 0],
      [10, 2],
      [2, 2],
      [2, 10],
      [0, 10],
    ];
    expect(area(l, triangulate(l))).toBeCloseTo(36);
  });

  it("fewer than 3 points give nothing", () =>
    expect(
      triangulate([
        [0, 0],
        [1, 1],
      ]),
    ).toEqual([]));
});

describe("snapping", () => {
  const pts: P2[] = [
    [0, 0],
    [10, 0],
  ];
  it.each<[string, P2, boolean, P2 | null, string, P2]>([
    ["free", [3.3, 4.4], true, null, "free", [3.3, 4.4]],
    ["an existing point within 10 px", [10.05, 0.05], false, null, "point", [10, 0]],
    ["a 90° ray from the previous point", [10.08, 5.3], false, [10, 0], "angle", [10, 5]],
    ["the grid", [3.3, 4.4], false, null, "grid", [3, 4]],
    ["a coordinate lent by a point within 8 px", [9.95, 4.4], false, null, "grid", [10, 4]],
  ])("%s", (_, at, free, previous, kind, p) => {
    const s = snapPoint(at, 0.02, 1, free, pts, previous);
    expect(s.kind).toBe(kind);
    expect(s.p[0]).toBeCloseTo(p[0]);
    expect(s.p[1]).toBeCloseTo(p[1]);
  });
});

describe("revolving and new parts", () => {
  const bed = {
    origin: [0, 0, 0] as [number, number, number],
    x: [1, 0, 0] as [number, number, number],
    y: [0, 1, 0] as [number, number, number],
    z: [0, 0, 1] as [number, number, number],
  };

  it.each<[string, EditableOutline, string]>([
    [
      "an outline across the axis",
      {
        points: [
          [-2, 0],
          [4, 0],
          [4, 4],
        ],
        segs: [{ bulge: 0 }, { bulge: 0 }, { bulge: 0 }],
      },
      "The outline crosses the axis: keep it on one side of the line it turns about.",
    ],
    [
      "an outline on the axis",
      {
        points: [
          [0, 0],
          [0, 4],
          [0, 8],
        ],
        segs: [{ bulge: 0 }, { bulge: 0 }, { bulge: 0 }],
      },
      "The outline has no width across the axis.",
    ],
  ])("refuses %s", (_, o, problem) =>
    expect(revolveProfile(o, { at: [0, 0], dir: [0, 1] }, false)).toEqual({ problem }),
  );

  it("an arc touching the axis inside is stored as its points", () => {
    // A half disc whose arc's middle touches the axis at x = 0.
    const o: EditableOutline = {
      points: [
        [5, -5],
        [5, 5],
      ],
      segs: [{ bulge: -1 }, { bulge: 0 }],
    };
    const p = revolveProfile(o, { at: [0, 0], dir: [0, 1] }, false);
    if ("problem" in p) throw new Error(p.problem);
    expect(p.entries.every((e) => Array.isArray(e))).toBe(true);
    expect(Math.min(...p.entries.map((e) => (e as P2)[0]))).toBe(0);
  });

  it("an arc that only ends on the axis keeps its arc, its end 5e-7 mm off it", () => {
    // A quarter disc from the axis out and back along the axis.
    const o: EditableOutline = {
      points: [
        [0, 0],
        [5, 0],
        [0, 5],
      ],
      segs: [{ bulge: 0 }, { bulge: Math.tan(Math.PI / 8) }, { bulge: 0 }],
    };
    const p = revolveProfile(o, { at: [0, 0], dir: [0, 1] }, false);
    if ("problem" in p) throw new Error(p.problem);
    const arc = p.entries.find((e) => !Array.isArray(e)) as { arc: { center: P2; radius: number; to: number } };
    const endX = arc.arc.center[0] + arc.arc.radius * Math.cos((arc.arc.to * Math.PI) / 180);
    expect(endX).toBeCloseTo(5e-7, 9);
  });

  it("a hole of depth 5 on the bed is 6 mm high with its centre 2 mm up", () => {
    const made = newExtrudedFeature({
      outline: square(10),
      plane: bed,
      op: "cut",
      height: 5,
      onBed: true,
      id: "h",
      name: "Hole",
    });
    if ("problem" in made) throw new Error(made.problem);
    expect(made.feature.at).toEqual([5, 5, 2]);
    expect((made.feature.shape as { height: number }).height).toBe(6);
    expect(made.feature.rotate).toBeUndefined();
    expect((made.feature.shape as { outline: P2[] }).outline[0]).toEqual([-5, -5]);
  });

  it("a solid stands on a side workplane, turned to its axes", () => {
    const side = {
      origin: [0, -10, 0] as [number, number, number],
      x: [1, 0, 0] as [number, number, number],
      y: [0, 0, 1] as [number, number, number],
      z: [0, -1, 0] as [number, number, number],
    };
    const made = newExtrudedFeature({
      outline: square(4),
      plane: side,
      op: "add",
      height: 10,
      onBed: false,
      id: "s",
      name: "S",
    });
    if ("problem" in made) throw new Error(made.problem);
    expect(made.feature.at).toEqual([2, -15, 2]);
    expect(made.feature.rotate).toEqual([90, 0, 0]);
  });

  const rect: EditableOutline = {
    points: [
      [0, 0],
      [6, 0],
      [6, 10],
      [0, 10],
    ],
    segs: [{ bulge: 0 }, { bulge: 0 }, { bulge: 0 }, { bulge: 0 }],
  };

  it("a revolved part resting on the bed is lifted out of it", () => {
    const o: EditableOutline = {
      points: [
        [0, 0],
        [6, 0],
        [6, 10],
        [0, 10],
      ],
      segs: [{ bulge: 0 }, { bulge: 0 }, { bulge: 0 }, { bulge: 0 }],
    };
    // Turned about the plane's y axis lying flat on the bed: it reaches 6 mm below.
    const made = newRevolvedFeature({
      outline: o,
      plane: bed,
      axis: { at: [0, 0], dir: [0, 1] },
      op: "add",
      restOnBed: true,
      id: "r",
      name: "R",
    });
    if ("problem" in made) throw new Error(made.problem);
    expect(made.lift).toBe(6);
    expect((made.feature.at as number[])[2]).toBe(6);
  });

  // A 6 × 10 rectangle from the origin; the side workplane stands upright along x at y = 0.
  const wall = {
    origin: [0, 0, 0] as [number, number, number],
    x: [1, 0, 0] as [number, number, number],
    y: [0, 0, 1] as [number, number, number],
    z: [0, -1, 0] as [number, number, number],
  };
  it.each<[string, typeof bed, { at: P2; dir: P2 }, boolean, number, number, number[]]>([
    [
      "about its left edge on the bed, resting: lifted by its width",
      bed,
      { at: [0, 0], dir: [0, 1] },
      true,
      6,
      6,
      [0, 5, 6],
    ],
    [
      "about its left edge on the bed, not resting: left where drawn",
      bed,
      { at: [0, 0], dir: [0, 1] },
      false,
      6,
      0,
      [0, 5, 0],
    ],
    [
      "about its right edge: the outline lies on the axis's other side",
      bed,
      { at: [6, 0], dir: [0, 1] },
      true,
      6,
      6,
      [6, 5, 6],
    ],
    ["about its bottom edge: lifted by its height", bed, { at: [0, 0], dir: [1, 0] }, true, 10, 10, [3, 0, 10]],
    [
      "upright on a wall, about its left edge: nothing below the bed",
      wall,
      { at: [0, 0], dir: [0, 1] },
      true,
      0,
      0,
      [0, 0, 5],
    ],
  ])("a revolved part %s", (_, plane, axis, rest, below, lift, at) => {
    const made = newRevolvedFeature({ outline: rect, plane, axis, op: "add", restOnBed: rest, id: "r", name: "R" });
    if ("problem" in made) throw new Error(made.problem);
    expect([made.below, made.lift, made.feature.at]).toEqual([below, lift, at]);
  });

  it("splits an arc at a point on it into two arcs that keep its shape", () => {
    const o: EditableOutline = {
      points: [
        [-5, 0],
        [5, 0],
      ],
      segs: [{ bulge: 1 }, { bulge: 1 }],
    };
    const split = insertPoint(o, 0, [0, -7]);
    expect(split.points[1]![0]).toBeCloseTo(0);
    expect(split.points[1]![1]).toBeCloseTo(-5);
    expect(split.segs[0]!.bulge).toBeCloseTo(Math.tan(Math.PI / 8));
    expect(split.segs[1]!.bulge).toBeCloseTo(Math.tan(Math.PI / 8));
  });

  it("the nearest point of a straight segment is clamped to it", () => {
    expect(nearestOnSegment(square(10), 0, [15, -3])).toEqual({ p: [10, 0], distance: Math.hypot(5, 3) });
  });
});
