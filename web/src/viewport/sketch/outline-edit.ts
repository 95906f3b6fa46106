// Editing the outline of an existing extruded or revolved part point by point: which features
// can be edited, the plane their outline lies on in the world, hit testing of points, segment
// middles and segments on screen, the card's summary and the edit that writes the outline back.
import type { EditIntent } from "../../workbench/pipeline";
import type { Recipe } from "../../recipe/types";
import { findFeature, updateFeature } from "../../recipe/tree";
import { dimensionValues } from "../../recipe/check";
import { scalarValue } from "../../recipe/expression";
import { applyLinear, applyPoint, parentFrame, placementMatrix, placementOf } from "../../recipe/transform";
import { multiply } from "../../recipe/matrix";
import type { Frame } from "../../model/frame";
import type { Vec3 } from "../stage/camera";
import {
  checkOutline,
  checkProfile,
  flattenOutline,
  readOutline,
  segmentMiddle,
  signedArea,
  type EditableOutline,
  type OutlineCheck,
  type P2,
} from "./geometry";

export type OutlineKind = "extrude" | "revolve";

export const EDIT_TEXTS = {
  notOutline: "Select a part made from an outline.",
  dimensions: "This outline follows dimensions: change it with them, or ask the AI.",
  unreadable: "This outline has an arc the editor can’t read.",
  cannotMake: "This outline can’t be made.",
  fewPoints: "An outline needs at least 3 points.",
  label: (name: string) => `Edit the outline of "${name}"`,
} as const;

export interface EditTarget {
  path: string;
  kind: OutlineKind;
  name: string;
  outline: EditableOutline;
}

/** The feature's outline ready for editing, or the sentence that refuses it. */
export function editTarget(recipe: Recipe, path: string): EditTarget | { refused: string } {
  const f = findFeature(recipe, path);
  const shape = f?.shape as { kind?: string; outline?: unknown; profile?: unknown } | undefined;
  if (!f || (shape?.kind !== "extrude" && shape?.kind !== "revolve")) return { refused: EDIT_TEXTS.notOutline };
  const entries = shape.kind === "extrude" ? shape.outline : shape.profile;
  if (!Array.isArray(entries)) return { refused: EDIT_TEXTS.unreadable };
  const read = readOutline(entries);
  if ("refused" in read)
    return { refused: read.refused === "dimensions" ? EDIT_TEXTS.dimensions : EDIT_TEXTS.unreadable };
  return { path, kind: shape.kind, name: f.name ?? f.id, outline: read.outline };
}

const unit = (v: Vec3): Vec3 => {
  const l = Math.hypot(...v) || 1;
  return [v[0] / l, v[1] / l, v[2] / l];
};

/**
 * The plane the feature's outline lies on: its world placement, for an extrusion shifted along
 * its own Z by half its height (down for a solid, up for a hole), for a revolve turned a quarter
 * about its own X so that the profile's radius runs along the plane's x and its height along y.
 */
export function editPlane(recipe: Recipe, path: string): Frame | null {
  const f = findFeature(recipe, path);
  if (!f) return null;
  const values = dimensionValues(recipe);
  const m = multiply(parentFrame(recipe, path, values), placementMatrix(placementOf(f, values)));
  const shape = f.shape as { kind?: string; height?: unknown };
  const X = unit(applyLinear(m, [1, 0, 0]));
  const Y = unit(applyLinear(m, [0, 1, 0]));
  const Z = unit(applyLinear(m, [0, 0, 1]));
  if (shape.kind === "revolve") return { origin: applyPoint(m, [0, 0, 0]), x: X, y: Z, z: [-Y[0], -Y[1], -Y[2]] };
  const height = scalarValue(shape.height, values) ?? 0;
  const shift = f.op === "cut" ? height / 2 : -height / 2;
  return { origin: applyPoint(m, [0, 0, shift]), x: X, y: Y, z: Z };
}

/** The outline's check as the part kind has it. */
export function checkEdited(kind: OutlineKind, o: EditableOutline): OutlineCheck {
  return kind === "extrude" ? checkOutline(o) : checkProfile(o);
}

/** The edit that writes checked entries back as the feature's outline (or profile). */
export function editIntent(target: Pick<EditTarget, "path" | "kind" | "name">, entries: unknown[]): EditIntent {
  const key = target.kind === "extrude" ? "outline" : "profile";
  return {
    label: EDIT_TEXTS.label(target.name),
    apply: (recipe) => {
      if (!findFeature(recipe, target.path)) return null;
      return updateFeature(recipe, target.path, (f) => ({ ...f, shape: { ...f.shape, [key]: entries } }) as typeof f);
    },
  };
}

export type OutlineHit = { kind: "point" | "middle" | "segment"; index: number };

/**
 * What lies under a screen point: the nearest point within 9 px, else the nearest segment middle
 * within 8 px, else the nearest segment within 6 px of its drawn line. `project` answers null for
 * points behind the camera.
 */
export function hitOutline(o: EditableOutline, project: (p: P2) => P2 | null, at: P2): OutlineHit | null {
  const d = (p: P2 | null) => (p ? Math.hypot(p[0] - at[0], p[1] - at[1]) : Infinity);
  const nearest = (candidates: number[], within: number) => {
    let best = -1;
    let bestD = within;
    candidates.forEach((dist, i) => {
      if (dist <= bestD) {
        best = i;
        bestD = dist;
      }
    });
    return best;
  };
  const n = o.points.length;
  const point = nearest(
    o.points.map((p) => d(project(p))),
    9,
  );
  if (point >= 0) return { kind: "point", index: point };
  const middle = nearest(
    o.segs.map((s, i) => d(project(segmentMiddle(o.points[i]!, o.points[(i + 1) % n]!, s.bulge)))),
    8,
  );
  if (middle >= 0) return { kind: "middle", index: middle };
  const segment = nearest(
    o.segs.map((s, i) => {
      const drawn = flattenOutline({ points: [o.points[i]!, o.points[(i + 1) % n]!], segs: [s, { bulge: 0 }] });
      let best = Infinity;
      for (let k = 0; k + 1 < drawn.length; k++) {
        const a = project(drawn[k]!);
        const b = project(drawn[k + 1]!);
        if (a && b) best = Math.min(best, toSegment(at, a, b));
      }
      return best;
    }),
    6,
  );
  return segment >= 0 ? { kind: "segment", index: segment } : null;
}

/** The distance from p to the segment a–b. */
export function toSegment(p: P2, a: P2, b: P2): number {
  const ab: P2 = [b[0] - a[0], b[1] - a[1]];
  const l2 = ab[0] * ab[0] + ab[1] * ab[1];
  const t = l2 > 0 ? Math.max(0, Math.min(1, ((p[0] - a[0]) * ab[0] + (p[1] - a[1]) * ab[1]) / l2)) : 0;
  return Math.hypot(p[0] - a[0] - ab[0] * t, p[1] - a[1] - ab[1] * t);
}

/** A straight segment made a quarter-turn arc bulging outwards, or an arc made straight. */
export function toggledBulge(o: EditableOutline, i: number): number {
  if (o.segs[i]!.bulge !== 0) return 0;
  const q = Math.tan((22.5 * Math.PI) / 180);
  // A positive bulge puts the arc right of its chord: outside a counter-clockwise outline.
  return signedArea(flattenOutline(o)) > 0 ? q : -q;
}

/** The drawn length of segment i. */
export function segmentLength(o: EditableOutline, i: number): number {
  const a = o.points[i]!;
  const b = o.points[(i + 1) % o.points.length]!;
  const drawn = flattenOutline({ points: [a, b], segs: [o.segs[i]!, { bulge: 0 }] });
  let length = 0;
  for (let k = 0; k + 1 < drawn.length; k++)
    length += Math.hypot(drawn[k + 1]![0] - drawn[k]![0], drawn[k + 1]![1] - drawn[k]![1]);
  return length;
}

/** The card's line with nothing selected. */
export function outlineSummary(o: EditableOutline): string {
  const n = o.points.length;
  const arcs = o.segs.filter((s) => s.bulge !== 0).length;
  const drawn = flattenOutline(o).length;
  const head = arcs ? `${n} points, ${arcs} arc(s) (${drawn} points with the arcs drawn out)` : `${n} points, no arcs`;
  return `${head}. Click a point or segment to change it exactly.`;
}
