// Picking and highlighting on the shown model: a part's hierarchy restored from the worker's
// serialised form, the nearest triangle a ray meets with the feature it belongs to, and the
// triangles a highlight target covers.
import {
  BufferAttribute,
  BufferGeometry,
  Box3,
  DoubleSide,
  FrontSide,
  Matrix3,
  Matrix4,
  Sphere,
  Vector3,
  type Mesh,
  type Plane,
  type Ray,
  type Side,
} from "three";
import { INTERSECTED, MeshBVH, NOT_INTERSECTED } from "three-mesh-bvh";
import { triangleFilament } from "../../model/colors";
import { NO_ENTRY, type DecodedModel, type PreparedPart } from "../../model/types";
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
  const bvh = MeshBVH.deserialize({ ...part.bvh, index: null }, geometry, { setIndex: false });
  return { geometry, bvh };
}

/**
 * Lays a part over a shown part's geometry instead of a new one, when each of its arrays has the
 * shown one's length: the renderer then refills the buffers it holds rather than making new
 * ones, and an array equal to the shown one is not sent at all. Null, leaving the geometry as it
 * was, when the part does not fit it.
 */
export function refillPart(geometry: BufferGeometry, part: PreparedPart): { bvh: MeshBVH; uploads: number } | null {
  const position = geometry.getAttribute("position") as BufferAttribute | undefined;
  const normal = geometry.getAttribute("normal") as BufferAttribute | undefined;
  const index = geometry.index;
  if (!position || !normal || !index) return null;
  const pairs: [BufferAttribute, ArrayLike<number> & { length: number }][] = [
    [position, part.positions],
    [normal, part.normals],
    [index, part.index],
  ];
  if (pairs.some(([a, b]) => a.array.constructor !== b.constructor || a.array.length !== b.length)) return null;
  let uploads = 0;
  for (const [attribute, array] of pairs) {
    if (sameValues(attribute.array, array)) continue;
    attribute.array = array as typeof attribute.array;
    attribute.needsUpdate = true;
    uploads++;
  }
  geometry.boundingBox = new Box3(new Vector3(...part.min), new Vector3(...part.max));
  geometry.boundingSphere = new Sphere(new Vector3(...part.center), part.radius);
  const bvh = MeshBVH.deserialize({ ...part.bvh, index: null }, geometry, { setIndex: false });
  return { bvh, uploads };
}

function sameValues(a: ArrayLike<number>, b: ArrayLike<number>): boolean {
  if (a === b) return true;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

/** Whether a feature id matches a target id: itself, or a feature inside it ("a" matches "a/b"). */
export function featureMatches(id: string, target: string): boolean {
  // Without a joined string: a selection's highlight and frame ask this of every feature id for every selected part.
  return id === target || (id.length > target.length && id.charCodeAt(target.length) === 47 && id.startsWith(target));
}

interface PickPart {
  part: PreparedPart;
  mesh: Mesh;
  bvh: MeshBVH;
}

interface WorldHit {
  at: number;
  faceIndex: number;
  point: Vector3;
  normal: Vector3;
}

/** A mesh's hits of a world ray, in world space: the first, or all of them. */
function hitsOf({ mesh, bvh }: PickPart, worldRay: Ray, side: Side, all: boolean): WorldHit[] {
  mesh.updateMatrixWorld();
  const local = worldRay.clone().applyMatrix4(new Matrix4().copy(mesh.matrixWorld).invert());
  const found = all ? bvh.raycast(local, side) : [bvh.raycastFirst(local, side)];
  const normalMatrix = new Matrix3().getNormalMatrix(mesh.matrixWorld);
  const out: WorldHit[] = [];
  for (const hit of found) {
    if (!hit || hit.faceIndex === undefined || hit.faceIndex === null) continue;
    const point = hit.point.clone().applyMatrix4(mesh.matrixWorld);
    const normal = (hit.face?.normal ?? new Vector3(0, 0, 1)).clone().applyMatrix3(normalMatrix).normalize();
    out.push({
      at: point.clone().sub(worldRay.origin).dot(worldRay.direction),
      faceIndex: hit.faceIndex,
      point,
      normal,
    });
  }
  return out;
}

function pickHit(part: PreparedPart, model: DecodedModel, hit: WorldHit, origin: Vector3): PickHit {
  const triangle = part.order ? part.order[hit.faceIndex] : hit.faceIndex;
  const region = model.regions[part.region];
  const ref = region.features[triangle];
  const known = ref !== NO_ENTRY && ref < model.features.length;
  return {
    region: part.region,
    triangle,
    feature: known ? model.features[ref] : null,
    featureIndex: known ? ref : null,
    object: region.object,
    filament: triangleFilament(model, part.region, triangle),
    point: hit.point.toArray() as Vec3,
    normal: hit.normal.toArray() as Vec3,
    distance: hit.point.distanceTo(origin),
  };
}

/** How the view cuts or shows through the model while picking. */
export interface PickView {
  /** The Section or Layers plane (three.js convention: kept where normal · p + constant ≥ 0). */
  plane: Plane | null;
  /** X-ray: back faces are hit as well. */
  xray: boolean;
}

/**
 * The nearest hit of a world ray over the parts, or null. Front faces only, unless in X-ray or
 * with a plane; with a plane, the nearest hit on the kept side that faces the ray counts, and a
 * ray that meets the plane first inside a part's solid (an odd number of that part's hits lie
 * beyond the plane) picks the cut face: the plane's point with the plane's normal reversed,
 * `cut` true, the triangle being the part's first one beyond the plane.
 */
export function nearestHit(
  worldRay: Ray,
  parts: PickPart[],
  model: DecodedModel,
  view: PickView = { plane: null, xray: false },
): PickHit | null {
  const { plane } = view;
  const side: Side = plane || view.xray ? DoubleSide : FrontSide;
  const perPart = parts.map((p) => hitsOf(p, worldRay, side, plane !== null));
  let best: { index: number; hit: WorldHit } | null = null;
  perPart.forEach((hits, index) => {
    for (const hit of hits) {
      if (hit.at <= 0) continue;
      if (plane && (plane.distanceToPoint(hit.point) < -0.0001 || hit.normal.dot(worldRay.direction) >= 0)) continue;
      if (!best || hit.at < best.hit.at) best = { index, hit };
    }
  });
  if (plane) {
    const at = plane.normal.dot(worldRay.direction);
    const t = at === 0 ? -1 : -(plane.normal.dot(worldRay.origin) + plane.constant) / at;
    const found = best as { index: number; hit: WorldHit } | null;
    if (t > 0 && (!found || t < found.hit.at)) {
      for (let i = 0; i < parts.length; i++) {
        const beyond = perPart[i].filter((h) => h.at > t).sort((a, b) => a.at - b.at);
        if (beyond.length % 2 === 0) continue;
        const point = worldRay.at(t, new Vector3());
        const normal = plane.normal.clone().negate();
        const cut = pickHit(parts[i].part, model, { ...beyond[0], point, normal }, worldRay.origin);
        const region = model.regions[parts[i].part.region];
        return { ...cut, filament: region.filament, cut: true };
      }
    }
  }
  const found = best as { index: number; hit: WorldHit } | null;
  return found ? pickHit(parts[found.index].part, model, found.hit, worldRay.origin) : null;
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

/** The box of the points that index entries name in a flat [x, y, z, …] array; empty for none. */
export function indexBounds(positions: ArrayLike<number>, index: ArrayLike<number>): Box3 {
  const min = new Vector3(Infinity, Infinity, Infinity);
  const max = new Vector3(-Infinity, -Infinity, -Infinity);
  for (let i = 0; i < index.length; i++) {
    const v = 3 * index[i]!;
    const x = positions[v]!;
    const y = positions[v + 1]!;
    const z = positions[v + 2]!;
    if (x < min.x) min.x = x;
    if (x > max.x) max.x = x;
    if (y < min.y) min.y = y;
    if (y > max.y) max.y = y;
    if (z < min.z) min.z = z;
    if (z > max.z) max.z = z;
  }
  return new Box3(min, max);
}

/**
 * The outline of a part's cut by a plane, traced through its hierarchy: one segment for every
 * triangle with corners on both sides, between the points where its edges cross. Flat
 * [x, y, z, x, y, z, …] pairs in the part's own coordinates.
 */
export function cutOutline(bvh: MeshBVH, plane: Plane): number[] {
  const out: number[] = [];
  const d = [0, 0, 0];
  bvh.shapecast({
    intersectsBounds: (box) => (plane.intersectsBox(box) ? INTERSECTED : NOT_INTERSECTED),
    intersectsTriangle: (tri) => {
      const corners = [tri.a, tri.b, tri.c];
      for (let k = 0; k < 3; k++) d[k] = plane.distanceToPoint(corners[k]);
      if (Math.min(d[0], d[1], d[2]) >= 0 || Math.max(d[0], d[1], d[2]) < 0) return false;
      for (let k = 0; k < 3; k++) {
        const j = (k + 1) % 3;
        if (d[k] < 0 === d[j] < 0) continue;
        const t = d[k] / (d[k] - d[j]);
        const p = corners[k].clone().lerp(corners[j], t);
        out.push(p.x, p.y, p.z);
      }
      return false;
    },
  });
  return out;
}

/**
 * The box of a model's triangles whose feature is `path` or one inside it, or null when there are
 * none. With `into` (a row-major 4 × 4 matrix) each corner is first taken by it, which gives the
 * box in another frame.
 */
export function featureBounds(
  model: DecodedModel,
  path: string,
  into?: readonly number[],
): { min: Vec3; max: Vec3 } | null {
  const wanted = new Set<number>();
  model.features.forEach((id, i) => featureMatches(id, path) && wanted.add(i));
  if (wanted.size === 0) return null;
  // Plain locals in the loop: a selection's frame asks this of every selected part, each a
  // pass over the whole model's triangles.
  let x0 = Infinity,
    y0 = Infinity,
    z0 = Infinity,
    x1 = -Infinity,
    y1 = -Infinity,
    z1 = -Infinity;
  const m = into ?? [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0];
  const [a, b, c, d, e, f, g, h, i, j, k, l] = m as number[];
  for (const region of model.regions) {
    const { positions, indices, features } = region;
    if (!positions || positions.length === 0) continue;
    for (let t = 0; t < features.length; t++) {
      if (!wanted.has(features[t]!)) continue;
      for (let corner = 0; corner < 3; corner++) {
        const v = indices[3 * t + corner]! * 3;
        const x = positions[v]!;
        const y = positions[v + 1]!;
        const z = positions[v + 2]!;
        const px = a! * x + b! * y + c! * z + d!;
        const py = e! * x + f! * y + g! * z + h!;
        const pz = i! * x + j! * y + k! * z + l!;
        if (px < x0) x0 = px;
        if (px > x1) x1 = px;
        if (py < y0) y0 = py;
        if (py > y1) y1 = py;
        if (pz < z0) z0 = pz;
        if (pz > z1) z1 = pz;
      }
    }
  }
  const min: Vec3 = [x0, y0, z0];
  const max: Vec3 = [x1, y1, z1];
  return min[0] <= max[0] ? { min, max } : null;
}
