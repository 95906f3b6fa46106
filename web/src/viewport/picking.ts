// Picking and highlighting on the shown model: a part's hierarchy restored from the worker's
// serialised form, the nearest triangle a ray meets with the feature it belongs to, and the
// triangles a highlight target covers.
import {
  BufferAttribute,
  BufferGeometry,
  Box3,
  FrontSide,
  Matrix3,
  Matrix4,
  Sphere,
  Vector3,
  type Mesh,
  type Ray,
} from "three";
import { MeshBVH } from "three-mesh-bvh";
import { triangleFilament } from "../model/colors";
import { NO_ENTRY, type DecodedModel, type PreparedPart } from "../model/types";
import type { Vec3 } from "./camera";

export interface PickHit {
  region: number;
  /** The region's own triangle number. */
  triangle: number;
  feature: string | null;
  featureIndex: number | null;
  object: number;
  filament: number;
  point: Vec3;
  normal: Vec3;
  distance: number;
  cut?: true;
}

export type HighlightTarget = { feature: string | number } | { region: number } | { object: number };

/** A part's geometry with its hierarchy restored over the part's own index, not rebuilt. */
export function restorePart(part: PreparedPart): { geometry: BufferGeometry; bvh: MeshBVH } {
  const geometry = new BufferGeometry();
  geometry.setAttribute("position", new BufferAttribute(part.positions, 3));
  geometry.setAttribute("normal", new BufferAttribute(part.normals, 3));
  geometry.setIndex(new BufferAttribute(part.index, 1));
  geometry.boundingBox = new Box3(new Vector3(...part.min), new Vector3(...part.max));
  geometry.boundingSphere = new Sphere(new Vector3(...part.center), part.radius);
  const bvh = MeshBVH.deserialize({ ...part.bvh, index: null } as never, geometry, { setIndex: false });
  return { geometry, bvh };
}

/** Whether a feature id matches a target id: itself, or a feature inside it ("a" matches "a/b"). */
export function featureMatches(id: string, target: string): boolean {
  return id === target || id.startsWith(`${target}/`);
}

/** The nearest front-facing hit of a world ray over the parts, or null. */
export function nearestHit(
  worldRay: Ray,
  parts: { part: PreparedPart; mesh: Mesh; bvh: MeshBVH }[],
  model: DecodedModel,
): PickHit | null {
  let best: PickHit | null = null;
  for (const { part, mesh, bvh } of parts) {
    mesh.updateMatrixWorld();
    const local = worldRay.clone().applyMatrix4(new Matrix4().copy(mesh.matrixWorld).invert());
    const hit = bvh.raycastFirst(local, FrontSide);
    if (!hit || hit.faceIndex === undefined || hit.faceIndex === null) continue;
    const point = hit.point.clone().applyMatrix4(mesh.matrixWorld);
    const distance = point.distanceTo(worldRay.origin);
    if (best && best.distance <= distance) continue;
    const triangle = part.order ? part.order[hit.faceIndex] : hit.faceIndex;
    const region = model.regions[part.region];
    const ref = region.features[triangle];
    const known = ref !== NO_ENTRY && ref < model.features.length;
    const normal = (hit.face?.normal ?? new Vector3(0, 0, 1))
      .clone()
      .applyMatrix3(new Matrix3().getNormalMatrix(mesh.matrixWorld))
      .normalize();
    best = {
      region: part.region,
      triangle,
      feature: known ? model.features[ref] : null,
      featureIndex: known ? ref : null,
      object: region.object,
      filament: triangleFilament(model, part.region, triangle),
      point: point.toArray() as Vec3,
      normal: normal.toArray() as Vec3,
      distance,
    };
  }
  return best;
}

/** The part's index entries of the triangles the targets cover (all of them for a region or object). */
export function highlightIndex(part: PreparedPart, model: DecodedModel, targets: HighlightTarget[]): number[] {
  const region = model.regions[part.region];
  const whole = targets.some(
    (t) => ("region" in t && t.region === part.region) || ("object" in t && t.object === region.object),
  );
  const features = new Set<number>();
  for (const t of targets) {
    if (!("feature" in t)) continue;
    if (typeof t.feature === "number") features.add(t.feature);
    else model.features.forEach((id, i) => featureMatches(id, t.feature as string) && features.add(i));
  }
  const triangles = part.index.length / 3;
  const picked: number[] = [];
  for (let o = 0; o < triangles; o++) {
    const tri = part.order ? part.order[o] : o;
    if (whole || features.has(region.features[tri]))
      picked.push(part.index[3 * o], part.index[3 * o + 1], part.index[3 * o + 2]);
  }
  return picked;
}
