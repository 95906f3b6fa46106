// The make card's settings and what they make: the axis a revolve turns about (the left edge or a
// picked straight segment, and its drawn line), the rims of a solid extrusion by the inspector's
// rules of room, and the new part's feature with how far a revolve would reach below the bed.
import { defaultRim, edgeInfo, rimCheck, withRim, withRimSize, type Rim, type RimKind } from "../../recipe/edges";
import type { Frame } from "../../model/frame";
import {
  defaultAxis,
  flattenOutline,
  newExtrudedFeature,
  newRevolvedFeature,
  segmentAxis,
  type EditableOutline,
  type P2,
  type RevolveAxis,
} from "./geometry";
import { toSegment } from "./outline-edit";

/** A finished rim of a solid extrusion, as the shape's `edges` stores it. */
export interface MakeRim {
  kind: "fillet" | "chamfer";
  size: number;
}

export type MakeEdges = Partial<Record<Rim, MakeRim>>;

/** What a revolve turns about: the left edge, or straight segment `index` of the outline. */
export type MakeAxis = { kind: "left" } | { kind: "edge"; index: number };

export interface MakeSettings {
  kind: "extrude" | "revolve";
  op: "add" | "cut";
  height: number;
  depth: number;
  edges: MakeEdges;
  axis: MakeAxis;
  /** The next click on a straight segment picks the axis. */
  picking: boolean;
  rest: boolean;
}

export const DEFAULT_MAKE: MakeSettings = {
  kind: "extrude",
  op: "add",
  height: 10,
  depth: 5,
  edges: {},
  axis: { kind: "left" },
  picking: false,
  rest: true,
};

/** Whether the plane is the bed: its normal within 0.999 of +Z and its origin at height 0. */
export function onBed(plane: Frame): boolean {
  return plane.z[2] >= 0.999 && Math.abs(plane.origin[2]) <= 1e-6;
}

/** The line a revolve turns about: the picked segment while it is still a straight one, else the left edge. */
export function makeAxis(outline: EditableOutline, axis: MakeAxis): RevolveAxis {
  if (axis.kind === "edge" && outline.segs[axis.index]?.bulge === 0) return segmentAxis(outline, axis.index);
  return defaultAxis(outline);
}

/** The straight segment nearest the screen point `at` within 10 px, or null. */
export function pickedEdge(
  outline: EditableOutline,
  project: (p: P2) => P2 | null,
  at: [number, number],
): number | null {
  let best: number | null = null;
  let bestDistance = 10;
  outline.segs.forEach((g, i) => {
    if (g.bulge !== 0) return;
    const a = project(outline.points[i]!);
    const b = project(outline.points[(i + 1) % outline.points.length]!);
    if (!a || !b) return;
    const d = toSegment(at, a, b);
    if (d <= bestDistance) {
      best = i;
      bestDistance = d;
    }
  });
  return best;
}

/** The drawn axis of a revolve: its line across the outline, 8 mm beyond it at both ends. */
export function axisLine(outline: EditableOutline, axis: MakeAxis): [P2, P2] {
  const { at, dir } = makeAxis(outline, axis);
  const along = flattenOutline(outline).map((p) => (p[0] - at[0]) * dir[0] + (p[1] - at[1]) * dir[1]);
  const point = (t: number): P2 => [at[0] + dir[0] * t, at[1] + dir[1] * t];
  return [point(Math.min(...along) - 8), point(Math.max(...along) + 8)];
}

/** The extrusion the rims are set on, for the inspector's rules of room. */
const rimShape = (make: MakeSettings) => ({
  kind: "extrude",
  height: make.height,
  ...(Object.keys(make.edges).length ? { edges: make.edges } : {}),
});

/** The size a rim would start at: 0 when the other rim takes the whole height. */
export function rimRoom(make: MakeSettings, t: Rim): number {
  const shape = rimShape(make);
  return defaultRim(shape, t, edgeInfo(shape, {})!, {});
}

/** Why a rim size cannot be kept (the two rims taller than the part), or null. */
export function rimProblem(make: MakeSettings, t: Rim, size: number): string | null {
  const shape = rimShape(make);
  return rimCheck(shape, t, edgeInfo(shape, {})!, {})(size);
}

/** The edges with rim t made sharp, a fillet or a chamfer, keeping its size or taking the default. */
export function withMakeRim(make: MakeSettings, t: Rim, kind: RimKind): MakeEdges {
  return (withRim(rimShape(make), t, kind, {}).edges as MakeEdges | undefined) ?? {};
}

/** The edges with rim t's size changed. */
export function withMakeRimSize(make: MakeSettings, t: Rim, size: number): MakeEdges {
  return (withRimSize(rimShape(make), t, size).edges as MakeEdges | undefined) ?? {};
}

/**
 * The new part's feature for the make settings, or the problem that stops it; `below` is how far
 * a revolved part would reach below the bed where it was drawn.
 */
export function madeFeature(
  outline: EditableOutline,
  plane: Frame,
  make: MakeSettings,
  part: { id: string; name: string },
): { feature: Record<string, unknown>; note: string | null; below: number } | { problem: string } {
  if (make.kind === "extrude") {
    const out = newExtrudedFeature({
      outline,
      plane,
      op: make.op,
      height: make.op === "add" ? make.height : make.depth,
      edges: make.edges,
      onBed: onBed(plane),
      id: part.id,
      name: part.name,
    });
    return "problem" in out ? out : { ...out, below: 0 };
  }
  const out = newRevolvedFeature({
    outline,
    plane,
    axis: makeAxis(outline, make.axis),
    op: make.op,
    restOnBed: make.rest,
    id: part.id,
    name: part.name,
  });
  return "problem" in out ? out : { feature: out.feature, note: null, below: out.below };
}
