// Turns a decoded model into drawing-ready parts: vertices welded on a 0.01 mm grid across the
// whole model (so neighbouring colours share smoothing), smooth normals that keep creases
// sharper than 32°, triangles grouped by filament, bounds, volume and centroid, and a ray-cast
// hierarchy serialised for the page to restore without building it again. Every step is
// linear in the model's size: a hash table, a counting sort and one incidence array.
import { BufferAttribute, BufferGeometry } from "three";
import { MeshBVH } from "three-mesh-bvh";
import {
  NO_ENTRY,
  type DecodedModel,
  type FilamentGroup,
  type ModelBounds,
  type PreparedModel,
  type PreparedPart,
  type SerializedHierarchy,
  type Vec3,
} from "./types";

/** Slightly above 100 so that values a hair below a cell boundary are not split by rounding. */
const GRID = 100.00000001;
const COS_CREASE = 0.848048096156426; // cos 32°
// A vertex whose faces all lie within 15.9° of their mean has every pair within 31.8°, safely
// inside the crease angle however the dot products round: each of its corners then sums all of
// its faces, in the same order, and the sum is made once.
const COS_HALF_CREASE = Math.cos((15.9 * Math.PI) / 180);

/**
 * Weld class of every input vertex of every region, in region and vertex order; classes are
 * numbered by first appearance. Truncation toward zero makes the cell at zero 0.02 mm wide.
 */
export function weldClasses(model: DecodedModel): Int32Array {
  let total = 0;
  for (const r of model.regions) total += r.positions.length / 3;
  let size = 16;
  while (size < 2 * total) size *= 2;
  const mask = size - 1;
  const table = new Int32Array(size).fill(-1);
  const keys = new Int32Array(3 * total);
  const classes = new Int32Array(total);
  let made = 0;
  let vertex = 0;
  for (const r of model.regions) {
    const p = r.positions;
    for (let i = 0; i < p.length; i += 3, vertex++) {
      const kx = (p[i] * GRID) | 0;
      const ky = (p[i + 1] * GRID) | 0;
      const kz = (p[i + 2] * GRID) | 0;
      let h = (Math.imul(kx, 2654435761 | 0) ^ Math.imul(ky, 2246822519 | 0) ^ Math.imul(kz, 3266489917 | 0)) >>> 0;
      let slot = (h ^ (h >>> 15)) & mask;
      for (;;) {
        const entry = table[slot];
        if (entry < 0) {
          table[slot] = made;
          keys[3 * made] = kx;
          keys[3 * made + 1] = ky;
          keys[3 * made + 2] = kz;
          classes[vertex] = made++;
          break;
        }
        if (keys[3 * entry] === kx && keys[3 * entry + 1] === ky && keys[3 * entry + 2] === kz) {
          classes[vertex] = entry;
          break;
        }
        slot = (slot + 1) & mask;
      }
    }
  }
  return classes;
}

/** Prepares every region of a validated model. */
export function prepareModel(model: DecodedModel): PreparedModel {
  const classes = weldClasses(model);
  let classCount = 0;
  for (let i = 0; i < classes.length; i++) if (classes[i] >= classCount) classCount = classes[i] + 1;

  // Face normals and incidence over the whole model, triangles numbered across regions.
  let triangleTotal = 0;
  for (const r of model.regions) triangleTotal += r.indices.length / 3;
  const faces = new Float64Array(3 * triangleTotal);
  const rowStart = new Int32Array(classCount + 1);
  const vertexBase: number[] = [];
  const triangleBase: number[] = [];
  {
    let vb = 0;
    let tb = 0;
    for (const r of model.regions) {
      vertexBase.push(vb);
      triangleBase.push(tb);
      const p = r.positions;
      const ix = r.indices;
      const tb3 = 3 * tb;
      const n = ix.length;
      for (let i = 0; i < n; i += 3) {
        const a = 3 * ix[i];
        const b = 3 * ix[i + 1];
        const c = 3 * ix[i + 2];
        const ux = p[c] - p[b];
        const uy = p[c + 1] - p[b + 1];
        const uz = p[c + 2] - p[b + 2];
        const vx = p[a] - p[b];
        const vy = p[a + 1] - p[b + 1];
        const vz = p[a + 2] - p[b + 2];
        let nx = uy * vz - uz * vy;
        let ny = uz * vx - ux * vz;
        let nz = ux * vy - uy * vx;
        const length = Math.sqrt(nx * nx + ny * ny + nz * nz);
        if (length > 0) {
          nx /= length;
          ny /= length;
          nz /= length;
        }
        const f = tb3 + i;
        faces[f] = nx;
        faces[f + 1] = ny;
        faces[f + 2] = nz;
        rowStart[classes[vb + ix[i]] + 1]++;
        rowStart[classes[vb + ix[i + 1]] + 1]++;
        rowStart[classes[vb + ix[i + 2]] + 1]++;
      }
      vb += (p.length / 3) | 0;
      tb += (ix.length / 3) | 0;
    }
  }
  for (let c = 0; c < classCount; c++) rowStart[c + 1] += rowStart[c];
  const incident = new Int32Array(rowStart[classCount]);
  {
    const fill = rowStart.slice(0, classCount);
    for (let ri = 0; ri < model.regions.length; ri++) {
      const ix = model.regions[ri].indices;
      const vb = vertexBase[ri];
      let triangle = triangleBase[ri];
      for (let i = 0; i < ix.length; i += 3, triangle++) {
        incident[fill[classes[vb + ix[i]]]++] = triangle;
        incident[fill[classes[vb + ix[i + 1]]]++] = triangle;
        incident[fill[classes[vb + ix[i + 2]]]++] = triangle;
      }
    }
  }

  const smooth = new SmoothVertices(classCount, faces, rowStart, incident);
  const parts = model.regions.map((region, ri): PreparedPart => {
    const { groups, order } = filamentGroups(
      region.indices.length / 3,
      region.filament,
      region.paint,
      model.palette.length,
    );
    const { positions, normals, index } = smoothRegion(
      region.positions,
      region.indices,
      order,
      classes,
      vertexBase[ri],
      triangleBase[ri],
      faces,
      rowStart,
      incident,
      smooth,
    );
    const bounds = boundsOf([region.positions]);
    const { volume, centroid } = volumeOf(region.positions, region.indices, bounds.center);
    return {
      region: ri,
      positions,
      normals,
      index,
      groups,
      order,
      ...bounds,
      volume,
      centroid,
      bvh: buildHierarchy(positions, index),
    };
  });

  return { model, parts, bounds: boundsOf(model.regions.map((r) => r.positions)) };
}

/**
 * One group per palette index in use, in palette order, with the triangles sorted by their
 * effective filament (stable); a region whose paint changes nothing keeps its own order.
 */
export function filamentGroups(
  triangles: number,
  filament: number,
  paint: Uint16Array | undefined,
  paletteLength: number,
): { groups: FilamentGroup[]; order: Uint32Array | null } {
  const plain = [{ start: 0, count: 3 * triangles, filament }];
  if (!paint) return { groups: plain, order: null };
  let changed = false;
  for (let i = 0; i < triangles; i++) {
    if (paint[i] !== NO_ENTRY && paint[i] !== filament) {
      changed = true;
      break;
    }
  }
  if (!changed) return { groups: plain, order: null };
  const effective = (i: number) => (paint[i] === NO_ENTRY ? filament : paint[i]);
  const counts = new Int32Array(Math.max(paletteLength, filament + 1) + 1);
  for (let i = 0; i < triangles; i++) counts[effective(i) + 1]++;
  const groups: FilamentGroup[] = [];
  for (let f = 0; f + 1 < counts.length; f++) {
    if (counts[f + 1] > 0) groups.push({ start: 3 * counts[f], count: 3 * counts[f + 1], filament: f });
    counts[f + 1] += counts[f];
  }
  const order = new Uint32Array(triangles);
  for (let i = 0; i < triangles; i++) order[counts[effective(i)]++] = i;
  return { groups, order };
}

function smoothRegion(
  input: Float32Array,
  indices: Uint32Array,
  order: Uint32Array | null,
  classes: Int32Array,
  vertexBase: number,
  triangleBase: number,
  faces: Float64Array,
  rowStart: Int32Array,
  incident: Int32Array,
  smooth: SmoothVertices,
) {
  const v = input.length / 3;
  const t = indices.length / 3;
  let capacity = v + Math.floor(v / 2) + 16;
  let positions = new Float32Array(3 * capacity);
  let normals = new Float32Array(3 * capacity);
  let next = new Int32Array(capacity);
  const first = new Int32Array(v).fill(-1);
  const index = new Uint32Array(3 * t);
  let made = 0;
  for (let o = 0; o < t; o++) {
    const tri = order === null ? o : order[o];
    const degenerate =
      faces[3 * (triangleBase + tri)] === 0 &&
      faces[3 * (triangleBase + tri) + 1] === 0 &&
      faces[3 * (triangleBase + tri) + 2] === 0;
    const self = 3 * (triangleBase + tri);
    const fx = faces[self];
    const fy = faces[self + 1];
    const fz = faces[self + 2];
    for (let k = 0; k < 3; k++) {
      const iv = indices[3 * tri + k];
      const c = classes[vertexBase + iv];
      const end = rowStart[c + 1];
      let sx = 0;
      let sy = 0;
      let sz = 0;
      if (smooth.state[c] === 0) smooth.judge(c);
      if (smooth.state[c] === 1 && !degenerate) {
        sx = smooth.sum[3 * c];
        sy = smooth.sum[3 * c + 1];
        sz = smooth.sum[3 * c + 2];
      } else
        for (let j = rowStart[c]; j < end; j++) {
          const g = 3 * incident[j];
          const gx = faces[g];
          const gy = faces[g + 1];
          const gz = faces[g + 2];
          if (gx * fx + gy * fy + gz * fz > COS_CREASE) {
            sx += gx;
            sy += gy;
            sz += gz;
          }
        }
      const length = Math.sqrt(sx * sx + sy * sy + sz * sz);
      // Stored as 32-bit floats, so compared as they will be stored.
      const nx = length > 0 ? Math.fround(sx / length) : 0;
      const ny = length > 0 ? Math.fround(sy / length) : 0;
      const nz = length > 0 ? Math.fround(sz / length) : 0;
      let out = first[iv];
      while (out >= 0 && !(normals[3 * out] === nx && normals[3 * out + 1] === ny && normals[3 * out + 2] === nz)) {
        out = next[out];
      }
      if (out < 0) {
        if (made === capacity) {
          capacity *= 2;
          positions = grow(positions, 3 * capacity);
          normals = grow(normals, 3 * capacity);
          const n = new Int32Array(capacity);
          n.set(next);
          next = n;
        }
        out = made++;
        const p = 3 * out;
        const q = 3 * iv;
        positions[p] = input[q];
        positions[p + 1] = input[q + 1];
        positions[p + 2] = input[q + 2];
        normals[p] = nx;
        normals[p + 1] = ny;
        normals[p + 2] = nz;
        next[out] = first[iv];
        first[iv] = out;
      }
      index[3 * o + k] = out;
    }
  }
  return { positions: positions.slice(0, 3 * made), normals: normals.slice(0, 3 * made), index };
}

/** Per weld class: whether all its faces are near their mean, and then the sum of them all. */
class SmoothVertices {
  readonly state: Uint8Array;
  readonly sum: Float64Array;

  constructor(
    classes: number,
    private readonly faces: Float64Array,
    private readonly rowStart: Int32Array,
    private readonly incident: Int32Array,
  ) {
    this.state = new Uint8Array(classes);
    this.sum = new Float64Array(3 * classes);
  }

  judge(c: number) {
    const { faces, incident } = this;
    const start = this.rowStart[c];
    const end = this.rowStart[c + 1];
    let sx = 0;
    let sy = 0;
    let sz = 0;
    for (let j = start; j < end; j++) {
      const g = 3 * incident[j];
      if (faces[g] === 0 && faces[g + 1] === 0 && faces[g + 2] === 0) continue;
      sx += faces[g];
      sy += faces[g + 1];
      sz += faces[g + 2];
    }
    const length = Math.sqrt(sx * sx + sy * sy + sz * sz);
    let near = length > 0;
    for (let j = start; near && j < end; j++) {
      const g = 3 * incident[j];
      if (faces[g] === 0 && faces[g + 1] === 0 && faces[g + 2] === 0) continue;
      near = (faces[g] * sx + faces[g + 1] * sy + faces[g + 2] * sz) / length > COS_HALF_CREASE;
    }
    this.state[c] = near ? 1 : 2;
    this.sum[3 * c] = sx;
    this.sum[3 * c + 1] = sy;
    this.sum[3 * c + 2] = sz;
  }
}

function grow(array: Float32Array<ArrayBuffer>, length: number): Float32Array<ArrayBuffer> {
  const out = new Float32Array(length);
  out.set(array);
  return out;
}

function boundsOf(lists: Float32Array[]): ModelBounds {
  const min: Vec3 = [Infinity, Infinity, Infinity];
  const max: Vec3 = [-Infinity, -Infinity, -Infinity];
  for (const p of lists) {
    for (let i = 0; i < p.length; i += 3) {
      for (let k = 0; k < 3; k++) {
        if (p[i + k] < min[k]) min[k] = p[i + k];
        if (p[i + k] > max[k]) max[k] = p[i + k];
      }
    }
  }
  const center: Vec3 = [(min[0] + max[0]) / 2, (min[1] + max[1]) / 2, (min[2] + max[2]) / 2];
  let r2 = 0;
  for (const p of lists) {
    for (let i = 0; i < p.length; i += 3) {
      const dx = p[i] - center[0];
      const dy = p[i + 1] - center[1];
      const dz = p[i + 2] - center[2];
      r2 = Math.max(r2, dx * dx + dy * dy + dz * dz);
    }
  }
  return { min, max, center, radius: Math.sqrt(r2) };
}

/** Signed volume and its centre, from tetrahedra about the region's centre for precision. */
export function volumeOf(p: Float32Array, ix: Uint32Array, c: Vec3): { volume: number; centroid: Vec3 } {
  let total = 0;
  let cx = 0;
  let cy = 0;
  let cz = 0;
  for (let i = 0; i < ix.length; i += 3) {
    const a = 3 * ix[i];
    const b = 3 * ix[i + 1];
    const d = 3 * ix[i + 2];
    const px = p[a] - c[0],
      py = p[a + 1] - c[1],
      pz = p[a + 2] - c[2];
    const qx = p[b] - c[0],
      qy = p[b + 1] - c[1],
      qz = p[b + 2] - c[2];
    const rx = p[d] - c[0],
      ry = p[d + 1] - c[1],
      rz = p[d + 2] - c[2];
    const det = px * (qy * rz - qz * ry) + py * (qz * rx - qx * rz) + pz * (qx * ry - qy * rx);
    total += det;
    cx += det * (px + qx + rx);
    cy += det * (py + qy + ry);
    cz += det * (pz + qz + rz);
  }
  if (Math.abs(total) <= 1e-9) return { volume: 0, centroid: [...c] };
  const k = 4 * total;
  return { volume: total / 6, centroid: [c[0] + cx / k, c[1] + cy / k, c[2] + cz / k] };
}

function buildHierarchy(positions: Float32Array, index: Uint32Array): SerializedHierarchy {
  const geometry = new BufferGeometry();
  geometry.setAttribute("position", new BufferAttribute(positions, 3));
  geometry.setIndex(new BufferAttribute(index, 1));
  const bvh = new MeshBVH(geometry, { indirect: true, verbose: false, setBoundingBox: false });
  const serial = MeshBVH.serialize(bvh, { cloneBuffers: false });
  return {
    version: 1,
    roots: serial.roots,
    indirectBuffer: serial.indirectBuffer as unknown as Uint32Array | Uint16Array,
  };
}

/** Every distinct buffer a prepared model references, for transferring it between threads. */
export function transferList(prepared: PreparedModel): ArrayBuffer[] {
  const buffers = new Set<ArrayBuffer>();
  const add = (view: ArrayBufferView | null | undefined) => {
    if (view) buffers.add(view.buffer as ArrayBuffer);
  };
  for (const r of prepared.model.regions) {
    add(r.positions);
    add(r.indices);
    add(r.features);
    add(r.paint);
  }
  for (const p of prepared.parts) {
    add(p.positions);
    add(p.normals);
    add(p.index);
    add(p.order);
    add(p.bvh.indirectBuffer);
    for (const root of p.bvh.roots) buffers.add(root);
  }
  return [...buffers];
}
