import { describe, expect, it } from "vitest";
import { handleAt, handleDistance, handleKey, layoutGizmo, type GizmoSpec, type GizmoView, type Handle } from "./gizmo";
import type { Vec3 } from "../../stage/camera";

const dot = (a: Vec3, b: Vec3) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
const norm = (a: Vec3): Vec3 => {
  const l = Math.hypot(...a);
  return [a[0] / l, a[1] / l, a[2] / l];
};
const cross = (a: Vec3, b: Vec3): Vec3 => [
  a[1] * b[2] - a[2] * b[1],
  a[2] * b[0] - a[0] * b[2],
  a[0] * b[1] - a[1] * b[0],
];

/** An orthographic stub camera looking at the origin from `toward`, `mm` millimetres per pixel. */
function stubView(toward: Vec3, mm = 0.1, behind?: (p: Vec3) => boolean): GizmoView {
  const t = norm(toward);
  const worldUp: Vec3 = Math.abs(t[2]) > 0.99 ? [0, 1, 0] : [0, 0, 1];
  const right = norm(cross(worldUp, t));
  const up = cross(t, right);
  return {
    toward: t,
    scaleAt: () => mm,
    project: (p) => (behind?.(p) ? null : [400 + dot(p, right) / mm, 300 - dot(p, up) / mm]),
  };
}

const VIEWS: Record<string, Vec3> = {
  front: [0, -1, 0],
  top: [0, 0, 1],
  "along x": [1, 0, 0],
  "3/4": [0.82, -1.65, 0.93],
};

const AXES: [Vec3, Vec3, Vec3] = [
  [1, 0, 0],
  [0, 1, 0],
  [0, 0, 1],
];

function spec(extra: Partial<GizmoSpec> = {}): GizmoSpec {
  return {
    box: { origin: [0, 0, 0], axes: AXES, min: [-5, -5, -5], max: [5, 5, 5] },
    pivot: [0, 0, 0],
    axes: AXES,
    move: true,
    rotate: true,
    scale: true,
    lift: true,
    ...extra,
  };
}

const look = { box: "#0A857B", ink: "#1F3532", hot: null, dial: null, guides: [] };
const keys = (s: GizmoSpec, view: GizmoView) => layoutGizmo(s, view, look).handles.map((h) => h.key);

describe("which handles show", () => {
  it.each([
    ["top", ["move0", "move1", "plane2"], ["plane0", "plane1"]],
    ["front", ["move0", "plane1"], ["move1", "plane0", "plane2"]],
    ["along x", ["move1", "plane0"], ["move0", "plane1", "plane2"]],
    ["3/4", ["move0", "move1", "plane0", "plane1", "plane2"], []],
  ])("%s view shows %j and hides %j", (name, shown, hidden) => {
    const k = keys(spec(), stubView(VIEWS[name]!));
    for (const key of shown) expect(k).toContain(key);
    for (const key of hidden) expect(k).not.toContain(key);
    expect(k.filter((x) => x.startsWith("rotate"))).toHaveLength(3);
    expect(k.filter((x) => x.startsWith("scale"))).toHaveLength(9);
    expect(k).toContain("lift");
  });

  it.each<[string, Partial<GizmoSpec>, string[]]>([
    ["locked: nothing", { locked: true }, []],
    ["only rotate2", { only: { kind: "rotate", axis: 2 } }, ["rotate2"]],
    ["only null", { only: null }, []],
    [
      "only moves offered",
      { rotate: false, scale: false, lift: false },
      ["move0", "move1", "plane0", "plane1", "plane2"],
    ],
  ])("%s", (_, extra, expected) => {
    expect(keys(spec(extra), stubView(VIEWS["3/4"]!)).sort()).toEqual([...expected].sort());
  });

  it("a locked selection draws its box in grey and no handle marks", () => {
    const layout = layoutGizmo(spec({ locked: true }), stubView(VIEWS["3/4"]!), look);
    expect(layout.marks.lines).toHaveLength(12);
    expect(new Set(layout.marks.lines!.map((l) => l.color))).toEqual(new Set(["#8A948F"]));
    expect(layout.marks.fills).toHaveLength(0);
    expect(layout.marks.dots).toHaveLength(0);
  });
});

describe("constant size on screen", () => {
  it.each([0.05, 0.1, 0.4])("the x arrow spans 18 to 74 px at %s mm per pixel", (mm) => {
    const view = stubView(VIEWS.top!, mm);
    const arrow = layoutGizmo(spec(), view, look).handles.find((h) => h.key === "move0")!;
    const [a, b] = arrow.points.map((p) => view.project(p)!);
    expect(a![0] - 400).toBeCloseTo(18);
    expect(b![0] - 400).toBeCloseTo(74);
  });

  it("a ring is at least 40 px, else the box's reach + 22 px", () => {
    const small = layoutGizmo(
      spec({ box: { origin: [0, 0, 0], axes: AXES, min: [-1, -1, -1], max: [1, 1, 1] } }),
      stubView(VIEWS.top!, 0.1),
      look,
    );
    expect(small.rings.find((r) => r.axis === 2)!.radius).toBeCloseTo(4);
    const big = layoutGizmo(spec(), stubView(VIEWS.top!, 0.1), look);
    expect(big.rings.find((r) => r.axis === 2)!.radius).toBeCloseTo(Math.hypot(5, 5) + 2.2);
  });

  it("the z ring sits at the bottom seen from above and at the top seen from below", () => {
    const at = (toward: Vec3) => layoutGizmo(spec(), stubView(toward), look).rings.find((r) => r.axis === 2)!.center[2];
    expect(at([0.3, -0.5, 1])).toBe(-5);
    expect(at([0.3, -0.5, -1])).toBe(5);
  });

  it("the lift cone's middle is 43 px above the top centre", () => {
    const view = stubView(VIEWS.front!, 0.1);
    const cone = layoutGizmo(spec(), view, look).handles.find((h) => h.key === "lift")!;
    expect(cone.points[0]![2]).toBeCloseTo(5 + 4.3);
  });

  it("a dial shows its ring's full circle, no arcs, and a protractor", () => {
    const dial = { axis: 2 as const, start: 0, angle: 30, step: 15 };
    const layout = layoutGizmo(spec({ only: { kind: "rotate", axis: 2 } }), stubView(VIEWS.top!), { ...look, dial });
    const ring = layout.handles.find((h) => h.key === "rotate2")!;
    expect(ring.points).toHaveLength(97);
    // The sector: the centre and 31 points along the swept angle.
    expect(layout.marks.fills!.at(-1)!.points).toHaveLength(32);
  });
});

describe("hit test", () => {
  const view = stubView(VIEWS["3/4"]!);
  const layout = layoutGizmo(spec(), view, look);
  const screen = (key: string) => {
    const h = layout.handles.find((x) => x.key === key)!;
    const pts = h.points.map((p) => view.project(p)!);
    return pts[Math.floor(pts.length / 2)]!;
  };

  it.each(["move0", "rotate2", "lift", "scale:1,1,0"])("a point on %s hits it", (key) => {
    const [x, y] = screen(key);
    expect(handleKey(handleAt(layout, view.project, x, y)!)).toBe(key);
  });

  it("nothing far from every handle", () => {
    expect(handleAt(layout, view.project, 5, 5)).toBeNull();
  });

  it("inside a square counts as distance 0", () => {
    const square = layout.handles.find((h) => h.key === "plane2")!;
    const pts = square.points.map((p) => view.project(p)!);
    const cx = pts.reduce((s, p) => s + p[0], 0) / 4;
    const cy = pts.reduce((s, p) => s + p[1], 0) / 4;
    expect(handleDistance(square, view.project, cx, cy)).toBe(0);
  });

  it("a scale corner beats a move arrow at the same place (priority 0 against 3)", () => {
    const arrow = layout.handles.find((h) => h.key === "move0")!;
    const corner = layout.handles.find((h) => h.key === "scale:1,1,0")!;
    const p = arrow.points[1]!;
    const merged = { ...layout, handles: [{ ...arrow }, { ...corner, points: [p] }] };
    const [x, y] = view.project(p)!;
    expect(handleAt(merged, view.project, x, y)).toEqual<Handle>(corner.handle);
  });

  it("skips a handle with a point behind the camera", () => {
    const behind = stubView(VIEWS["3/4"]!, 0.1, (p) => p[0] > 6);
    const l = layoutGizmo(spec(), behind, look);
    const arrow = l.handles.find((h) => h.key === "move0")!;
    expect(handleDistance(arrow, behind.project, 400, 300)).toBeNull();
  });
});
