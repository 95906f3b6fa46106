// Turns a decoded model into drawing-ready parts: vertices welded on a 0.01 mm grid across the
// whole model (so neighbouring colours share smoothing), smooth normals that keep creases
// sharper than 32°, triangles grouped by filament, bounds, volume and centroid, and a ray-cast
// hierarchy serialised for the page to restore without building it again. Every step is
// linear in the model's size: a hash table, a counting sort and one incidence array. The working
// arrays come from a `Scratch` that a worker keeps between loads; only what is handed out is new.
import { buildHierarchy } from "./hierarchy";
import { BufferPool, Scratch } from "./scratch";
import {
  NO_ENTRY,
  type DecodedModel,
  type DecodedRegion,
  type FilamentGroup,
  type ModelBounds,
  type PreparedModel,
  type PreparedPart,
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
  return weld(model, new Scratch()).classes;
}

function weld(model: DecodedModel, scratch: Scratch): { classes: Int32Array; count: number } {
  let total = 0;
  for (const r of model.regions) total += r.positions.length / 3;
  let size = 16;
  while (size < 2 * total) size *= 2;
  const mask = size - 1;
  const table = scratch.int32("weld.table", size).fill(-1);
  const keys = scratch.int32("weld.keys", 3 * total);
  const classes = scratch.int32("weld.classes", total);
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
  return { classes, count: made };
}

/** Filament groups of every region, which fix the output triangle order of each part. */
export type Grouping = { groups: FilamentGroup[]; order: Uint32Array | null }[];

export function groupingOf(model: DecodedModel): Grouping {
  return model.regions.map((r) => filamentGroups(r.indices.length / 3, r.filament, r.paint, model.palette.length));
}

/** Prepares every region of a validated model, hierarchies included. */
export function prepareModel(model: DecodedModel): PreparedModel {
  const prepared = prepareSurfaces(model, groupingOf(model));
  for (const part of prepared.parts) part.bvh = buildHierarchy(part.positions, part.index);
  return prepared;
}

/**
 * Everything but the hierarchies, which stay empty: they depend only on the triangles' corners
 * in output order, so they can be built elsewhere meanwhile (`hierarchyInput`). The parts' own
 * arrays are new; the working ones are `scratch`'s, left there for the next model.
 */
export function prepareSurfaces(model: DecodedModel, grouping: Grouping, scratch = new Scratch()): PreparedModel {
  const { classes, count: classCount } = weld(model, scratch);
  const vertexBase: number[] = [];
  const triangleBase: number[] = [];
  let triangleTotal = 0;
  let vertexTotal = 0;
  for (const r of model.regions) {
    vertexBase.push(vertexTotal);
    triangleBase.push(triangleTotal);
    vertexTotal += r.positions.length / 3;
    triangleTotal += r.indices.length / 3;
  }
  const { faces, sum } = faceNormals(model, triangleTotal, classes, classCount, vertexBase, scratch);
  const smooth = new SmoothVertices(model, classes, vertexBase, classCount, faces, sum, scratch);

  const regionBounds = model.regions.map((r) => boundsOf([r.positions]));
  const parts = model.regions.map((region, ri): PreparedPart => {
    const { groups, order } = grouping[ri];
    const { positions, normals, index } = smoothRegion(
      region.positions,
      region.indices,
      order,
      classes,
      vertexBase[ri],
      triangleBase[ri],
      faces,
      smooth,
      scratch,
    );
    const bounds = regionBounds[ri];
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
      bvh: { version: 1, roots: [], indirectBuffer: new Uint32Array(0) },
    };
  });
  const bounds =
    regionBounds.length === 1
      ? {
          ...regionBounds[0],
          min: [...regionBounds[0].min],
          max: [...regionBounds[0].max],
          center: [...regionBounds[0].center],
        }
      : boundsOf(model.regions.map((r) => r.positions));
  return { model, parts, bounds: bounds as ModelBounds };
}

/**
 * The triangles a part's hierarchy is built over, in the part's output order: the region's own
 * positions and its indices laid out by `order`. Copies, so they can be handed to another thread;
 * with a pool, into buffers that came back from the last job (views of their first bytes).
 * The corners' coordinates are those of the part's output vertices, so the hierarchy built over
 * these is the one built over the part's own positions and index, bit for bit.
 */
export function hierarchyInput(region: DecodedRegion, order: Uint32Array | null, pool?: BufferPool) {
  const ix = region.indices;
  const positions = pool
    ? new Float32Array(pool.take(region.positions.byteLength), 0, region.positions.length)
    : new Float32Array(region.positions.length);
  positions.set(region.positions);
  const index = pool ? new Uint32Array(pool.take(ix.byteLength), 0, ix.length) : new Uint32Array(ix.length);
  if (order === null) index.set(ix);
  else {
    for (let o = 0; o < order.length; o++) {
      const t = 3 * order[o];
      index[3 * o] = ix[t];
      index[3 * o + 1] = ix[t + 1];
      index[3 * o + 2] = ix[t + 2];
    }
  }
  return { positions, index };
}

/**
 * Face normals in double precision, triangles numbered across regions (zero when degenerate),
 * and each weld class's sum of its faces in triangle order.
 */
function faceNormals(
  model: DecodedModel,
  triangles: number,
  classes: Int32Array,
  count: number,
  vertexBase: number[],
  scratch: Scratch,
): { faces: Float64Array; sum: Float64Array } {
  const faces = scratch.float64("faces", 3 * triangles);
  const sum = scratch.float64("sum", 3 * count).fill(0);
  let f = 0;
  for (let ri = 0; ri < model.regions.length; ri++) {
    const r = model.regions[ri];
    const p = r.positions;
    const ix = r.indices;
    const n = ix.length;
    const vb = vertexBase[ri];
    for (let i = 0; i < n; i += 3, f += 3) {
      const a = 3 * ix[i];
      const b = 3 * ix[i + 1];
      const c = 3 * ix[i + 2];
      const bx = p[b];
      const by = p[b + 1];
      const bz = p[b + 2];
      const ux = p[c] - bx;
      const uy = p[c + 1] - by;
      const uz = p[c + 2] - bz;
      const vx = p[a] - bx;
      const vy = p[a + 1] - by;
      const vz = p[a + 2] - bz;
      let nx = uy * vz - uz * vy;
      let ny = uz * vx - ux * vz;
      let nz = ux * vy - uy * vx;
      const length = Math.sqrt(nx * nx + ny * ny + nz * nz);
      if (length > 0) {
        nx /= length;
        ny /= length;
        nz /= length;
      }
      faces[f] = nx;
      faces[f + 1] = ny;
      faces[f + 2] = nz;
      if (!(length > 0)) continue;
      const ca = classes[vb + ix[i]];
      const cb = classes[vb + ix[i + 1]];
      const cc = classes[vb + ix[i + 2]];
      sum[3 * ca] += nx;
      sum[3 * ca + 1] += ny;
      sum[3 * ca + 2] += nz;
      sum[3 * cb] += nx;
      sum[3 * cb + 1] += ny;
      sum[3 * cb + 2] += nz;
      sum[3 * cc] += nx;
      sum[3 * cc + 1] += ny;
      sum[3 * cc + 2] += nz;
    }
  }
  return { faces, sum };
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
  smooth: SmoothVertices,
  scratch: Scratch,
) {
  const { state, unit, rowStart, incident } = smooth;
  const v = input.length / 3;
  const t = indices.length / 3;
  // Written straight into the part's own arrays while the vertices fit the input's count (on a
  // surface without creases they do), past that in working arrays copied out at the final length.
  let capacity = v;
  let positions = new Float32Array(3 * capacity);
  let normals = new Float32Array(3 * capacity);
  let next = scratch.int32("smooth.next", capacity);
  let staged = false;
  const first = scratch.int32("smooth.first", v).fill(-1);
  const index = new Uint32Array(3 * t);
  let made = 0;
  for (let o = 0; o < t; o++) {
    const tri = order === null ? o : order[o];
    const self = 3 * (triangleBase + tri);
    const fx = faces[self];
    const fy = faces[self + 1];
    const fz = faces[self + 2];
    // A degenerate triangle's zero normal passes no crease test, not even its own.
    const degenerate = fx === 0 && fy === 0 && fz === 0;
    for (let k = 0; k < 3; k++) {
      const iv = indices[3 * tri + k];
      const c = classes[vertexBase + iv];
      let nx = 0;
      let ny = 0;
      let nz = 0;
      if (degenerate) {
        // no normal
      } else if (state[c] === NEAR) {
        nx = Math.fround(unit[3 * c]);
        ny = Math.fround(unit[3 * c + 1]);
        nz = Math.fround(unit[3 * c + 2]);
      } else {
        let sx = 0;
        let sy = 0;
        let sz = 0;
        for (let j = rowStart[c], end = rowStart[c + 1]; j < end; j++) {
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
        if (length > 0) {
          nx = Math.fround(sx / length);
          ny = Math.fround(sy / length);
          nz = Math.fround(sz / length);
        }
      }
      let out = first[iv];
      while (out >= 0 && !(normals[3 * out] === nx && normals[3 * out + 1] === ny && normals[3 * out + 2] === nz)) {
        out = next[out];
      }
      if (out < 0) {
        if (made === capacity) {
          capacity = staged ? 2 * capacity : v + Math.floor(v / 2) + 16;
          staged = true;
          positions = regrow(positions, scratch.float32("smooth.positions", 3 * capacity));
          normals = regrow(normals, scratch.float32("smooth.normals", 3 * capacity));
          next = regrow(next, scratch.int32("smooth.next", capacity));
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
  if (!staged && made === v) return { positions, normals, index };
  return { positions: positions.slice(0, 3 * made), normals: normals.slice(0, 3 * made), index };
}

const NEAR = 1;
const CREASE = 2;

/**
 * Per weld class: whether all its faces lie near their mean (`NEAR`), and then every corner's
 * smooth normal is the normalised sum of them all, made once here; otherwise (`CREASE`) each
 * corner sums the faces within the crease angle of its own, from the class's list of incident
 * triangles. Sums run over the faces in triangle order, each face once per corner it has in
 * the class, so both ways add the same numbers in the same order. Only crease classes get
 * incidence lists: on smooth surfaces there are none to build. A corner's class is read again
 * from the regions' indices where it is needed: cheaper than a list of every corner's.
 */
class SmoothVertices {
  readonly state: Uint8Array;
  /**
   * For a NEAR class, its normalised sum in double precision: rounded to 32 bits, the normal
   * its corners store. Written over the class sums.
   */
  readonly unit: Float64Array;
  /** Compressed rows of incident triangles, valid for CREASE classes only. */
  readonly rowStart: Int32Array;
  readonly incident: Int32Array;

  constructor(
    model: DecodedModel,
    classes: Int32Array,
    vertexBase: number[],
    count: number,
    faces: Float64Array,
    sum: Float64Array,
    scratch: Scratch,
  ) {
    const state = scratch.uint8("smooth.state", count);
    for (let c = 0; c < count; c++) {
      const sx = sum[3 * c];
      const sy = sum[3 * c + 1];
      const sz = sum[3 * c + 2];
      state[c] = Math.sqrt(sx * sx + sy * sy + sz * sz) > 0 ? NEAR : CREASE;
    }
    const regions = model.regions;
    for (let ri = 0, f = 0; ri < regions.length; ri++) {
      const ix = regions[ri].indices;
      const vb = vertexBase[ri];
      for (let i = 0; i < ix.length; i += 3, f += 3) {
        const fx = faces[f];
        const fy = faces[f + 1];
        const fz = faces[f + 2];
        if (fx === 0 && fy === 0 && fz === 0) continue;
        for (let k = 0; k < 3; k++) {
          const c = classes[vb + ix[i + k]];
          if (state[c] !== NEAR) continue;
          const sx = sum[3 * c];
          const sy = sum[3 * c + 1];
          const sz = sum[3 * c + 2];
          // Compared without dividing by the length: the bound has margin to spare, so rounding
          // near it cannot matter (both ways give the same normal there).
          const dot = fx * sx + fy * sy + fz * sz;
          if (!(dot > COS_HALF_CREASE * Math.sqrt(sx * sx + sy * sy + sz * sz))) state[c] = CREASE;
        }
      }
    }
    const unit = sum;
    let creases = 0;
    for (let c = 0; c < count; c++) {
      if (state[c] !== NEAR) {
        creases++;
        continue;
      }
      const sx = sum[3 * c];
      const sy = sum[3 * c + 1];
      const sz = sum[3 * c + 2];
      const length = Math.sqrt(sx * sx + sy * sy + sz * sz);
      unit[3 * c] = sx / length;
      unit[3 * c + 1] = sy / length;
      unit[3 * c + 2] = sz / length;
    }
    let rowStart = new Int32Array(0);
    let incident = new Int32Array(0);
    if (creases > 0) {
      rowStart = scratch.int32("smooth.rowStart", count + 1).fill(0);
      for (let ri = 0, f = 0; ri < regions.length; ri++) {
        const ix = regions[ri].indices;
        const vb = vertexBase[ri];
        for (let i = 0; i < ix.length; i += 3, f += 3) {
          if (faces[f] === 0 && faces[f + 1] === 0 && faces[f + 2] === 0) continue;
          for (let k = 0; k < 3; k++) {
            const c = classes[vb + ix[i + k]];
            if (state[c] === CREASE) rowStart[c + 1]++;
          }
        }
      }
      for (let c = 0; c < count; c++) rowStart[c + 1] += rowStart[c];
      incident = scratch.int32("smooth.incident", rowStart[count]);
      const fill = scratch.int32("smooth.fill", count);
      fill.set(rowStart.subarray(0, count));
      for (let ri = 0, f = 0; ri < regions.length; ri++) {
        const ix = regions[ri].indices;
        const vb = vertexBase[ri];
        for (let i = 0; i < ix.length; i += 3, f += 3) {
          if (faces[f] === 0 && faces[f + 1] === 0 && faces[f + 2] === 0) continue;
          for (let k = 0; k < 3; k++) {
            const c = classes[vb + ix[i + k]];
            if (state[c] === CREASE) incident[fill[c]++] = f / 3;
          }
        }
      }
    }
    this.state = state;
    this.unit = unit;
    this.rowStart = rowStart;
    this.incident = incident;
  }
}

/** `to` holding `from`'s contents: a longer view of the same array already does. */
function regrow<T extends Float32Array | Int32Array>(from: T, to: T): T {
  if (to.buffer !== from.buffer) to.set(from);
  return to;
}

function boundsOf(lists: Float32Array[]): ModelBounds {
  let x0 = Infinity;
  let y0 = Infinity;
  let z0 = Infinity;
  let x1 = -Infinity;
  let y1 = -Infinity;
  let z1 = -Infinity;
  for (const p of lists) {
    for (let i = 0; i < p.length; i += 3) {
      const x = p[i];
      const y = p[i + 1];
      const z = p[i + 2];
      if (x < x0) x0 = x;
      if (x > x1) x1 = x;
      if (y < y0) y0 = y;
      if (y > y1) y1 = y;
      if (z < z0) z0 = z;
      if (z > z1) z1 = z;
    }
  }
  const cx = (x0 + x1) / 2;
  const cy = (y0 + y1) / 2;
  const cz = (z0 + z1) / 2;
  let r2 = 0;
  for (const p of lists) {
    for (let i = 0; i < p.length; i += 3) {
      const dx = p[i] - cx;
      const dy = p[i + 1] - cy;
      const dz = p[i + 2] - cz;
      const d = dx * dx + dy * dy + dz * dz;
      if (d > r2) r2 = d;
    }
  }
  return { min: [x0, y0, z0], max: [x1, y1, z1], center: [cx, cy, cz], radius: Math.sqrt(r2) };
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
