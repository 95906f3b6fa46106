// Model documents for tests: small meshes, and the summary that the back end's vector tests
// compare (every text, count, reference and paint entry, per-region bounds and signed volume).
import { NO_ENTRY, type DecodedModel, type DecodedRegion } from "../model/types";

export interface Mesh {
  positions: number[];
  indices: number[];
}

/** The unit cube scaled by `size` from `at`, outward winding, 8 vertices and 12 triangles. */
export function cube(size = 1, at: [number, number, number] = [0, 0, 0]): Mesh {
  const positions: number[] = [];
  for (let i = 0; i < 8; i++) {
    positions.push(at[0] + size * (i & 1), at[1] + size * ((i >> 1) & 1), at[2] + size * ((i >> 2) & 1));
  }
  // prettier-ignore
  const indices = [0,2,1, 1,2,3, 4,5,6, 5,7,6, 0,1,4, 1,5,4, 2,6,3, 3,6,7, 0,4,2, 2,4,6, 1,3,5, 3,7,5];
  return { positions, indices };
}

/** A tetrahedron with outward winding: 4 vertices, 4 triangles. */
export function tetrahedron(size = 1): Mesh {
  return { positions: [0, 0, 0, size, 0, 0, 0, size, 0, 0, 0, size], indices: [0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3] };
}

/**
 * A torus about z (major radius 60, minor 20, resting on z = 0) of rings × segments quads, two
 * triangles each: every vertex has six neighbours, as on most printed surfaces.
 */
export function torus(rings: number, segments: number): Mesh {
  const positions: number[] = [];
  for (let i = 0; i < rings; i++) {
    const u = (2 * Math.PI * i) / rings;
    for (let j = 0; j < segments; j++) {
      const v = (2 * Math.PI * j) / segments;
      const r = 60 + 20 * Math.cos(v);
      positions.push(r * Math.cos(u), r * Math.sin(u), 20 + 20 * Math.sin(v));
    }
  }
  const indices: number[] = [];
  for (let i = 0; i < rings; i++) {
    for (let j = 0; j < segments; j++) {
      const a = i * segments + j;
      const b = ((i + 1) % rings) * segments + j;
      const c = ((i + 1) % rings) * segments + ((j + 1) % segments);
      const d = i * segments + ((j + 1) % segments);
      indices.push(a, b, c, a, c, d);
    }
  }
  return { positions, indices };
}

export function region(
  mesh: Mesh,
  fields: { object?: number; filament?: number; features?: number[]; paint?: number[] } = {},
): DecodedRegion {
  const t = mesh.indices.length / 3;
  const r: DecodedRegion = {
    object: fields.object ?? 0,
    filament: fields.filament ?? 0,
    positions: new Float32Array(mesh.positions),
    indices: new Uint32Array(mesh.indices),
    features: fields.features ? new Uint16Array(fields.features) : new Uint16Array(t).fill(NO_ENTRY),
  };
  if (fields.paint) r.paint = new Uint16Array(fields.paint);
  return r;
}

export function model(regions: DecodedRegion[], fields: Partial<Omit<DecodedModel, "regions">> = {}): DecodedModel {
  return {
    palette: fields.palette ?? [{ id: "main", name: "Main", color: "#D28F61" }],
    objects: fields.objects ?? [{ name: "Model" }],
    features: fields.features ?? [],
    regions,
  };
}

/** The back end's signed volume: 64-bit sums triangle by triangle, about the origin. */
function volume(p: Float32Array, ix: Uint32Array): number {
  let sum = 0;
  for (let i = 0; i < ix.length; i += 3) {
    const [x0, y0, z0] = [p[3 * ix[i]], p[3 * ix[i] + 1], p[3 * ix[i] + 2]];
    const [x1, y1, z1] = [p[3 * ix[i + 1]], p[3 * ix[i + 1] + 1], p[3 * ix[i + 1] + 2]];
    const [x2, y2, z2] = [p[3 * ix[i + 2]], p[3 * ix[i + 2] + 1], p[3 * ix[i + 2] + 2]];
    sum += (x0 * (y1 * z2 - z1 * y2) - y0 * (x1 * z2 - x2 * z1) + z0 * (x1 * y2 - y1 * x2)) / 6.0;
  }
  return sum;
}

function bounds(p: Float32Array): number[][] | null {
  if (p.length === 0) return null;
  const min = [Infinity, Infinity, Infinity];
  const max = [-Infinity, -Infinity, -Infinity];
  for (let i = 0; i < p.length; i++) {
    min[i % 3] = Math.min(min[i % 3], p[i]);
    max[i % 3] = Math.max(max[i % 3], p[i]);
  }
  return [min, max];
}

export function summary(m: DecodedModel) {
  return {
    palette: m.palette.map((f) => ({ id: f.id, name: f.name, color: f.color, material: f.material ?? null })),
    objects: m.objects.map((o) => o.name),
    features: m.features,
    regions: m.regions.map((r) => ({
      object: r.object,
      filament: r.filament,
      vertices: r.positions.length / 3,
      triangles: r.indices.length / 3,
      bounds: bounds(r.positions),
      volume: volume(r.positions, r.indices),
      featureRefs: [...r.features],
      paint: r.paint ? [...r.paint] : null,
    })),
  };
}
