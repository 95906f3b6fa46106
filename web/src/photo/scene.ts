// The scene data the tracer uploads: every part merged into one mesh in world space, one
// filament byte per triangle, and the hierarchy over it, built in the "photo-bvh" worker (or on
// the page's thread when the worker cannot run).
import { BufferAttribute, BufferGeometry, Matrix3, Matrix4 } from "three";
import { MeshBVH, SAH, type SerializedBVH } from "three-mesh-bvh";
import type { FilamentGroup } from "../model/types";

export const NO_MODEL = "There is no model to photograph.";

export interface ScenePart {
  positions: Float32Array;
  normals: Float32Array;
  index: Uint32Array;
  groups: FilamentGroup[];
  /** The part's world matrix (column-major, as three's `elements`). */
  matrix: ArrayLike<number>;
}

export interface MergedMesh {
  positions: Float32Array;
  normals: Float32Array;
  index: Uint32Array;
  /** One per triangle: the palette index of its filament, capped at 255. */
  filaments: Uint8Array;
}

const IDENTITY = new Matrix4();

/** Merges the parts into one world-space mesh; a model without triangles is refused. */
export function mergeParts(parts: ScenePart[]): MergedMesh {
  let vertices = 0;
  let triangles = 0;
  for (const p of parts) {
    vertices += p.positions.length / 3;
    triangles += Math.floor(p.index.length / 3);
  }
  if (triangles === 0) throw new Error(NO_MODEL);
  const positions = new Float32Array(vertices * 3);
  const normals = new Float32Array(vertices * 3);
  const index = new Uint32Array(triangles * 3);
  const filaments = new Uint8Array(triangles);
  const m = new Matrix4();
  const n = new Matrix3();
  let v0 = 0;
  let t0 = 0;
  for (const p of parts) {
    m.fromArray(Array.from(p.matrix));
    const count = p.positions.length / 3;
    if (m.equals(IDENTITY)) {
      positions.set(p.positions, v0 * 3);
      normals.set(p.normals.subarray(0, count * 3), v0 * 3);
    } else {
      n.getNormalMatrix(m);
      const e = m.elements;
      const ne = n.elements;
      for (let i = 0; i < count; i++) {
        const x = p.positions[3 * i];
        const y = p.positions[3 * i + 1];
        const z = p.positions[3 * i + 2];
        const o = 3 * (v0 + i);
        positions[o] = e[0] * x + e[4] * y + e[8] * z + e[12];
        positions[o + 1] = e[1] * x + e[5] * y + e[9] * z + e[13];
        positions[o + 2] = e[2] * x + e[6] * y + e[10] * z + e[14];
        const a = p.normals[3 * i] ?? 0;
        const b = p.normals[3 * i + 1] ?? 0;
        const c = p.normals[3 * i + 2] ?? 0;
        const nx = ne[0] * a + ne[3] * b + ne[6] * c;
        const ny = ne[1] * a + ne[4] * b + ne[7] * c;
        const nz = ne[2] * a + ne[5] * b + ne[8] * c;
        const l = Math.hypot(nx, ny, nz) || 1;
        normals[o] = nx / l;
        normals[o + 1] = ny / l;
        normals[o + 2] = nz / l;
      }
    }
    const tris = Math.floor(p.index.length / 3);
    for (let i = 0; i < tris * 3; i++) index[t0 * 3 + i] = p.index[i] + v0;
    for (const g of p.groups) {
      const first = t0 + Math.floor(g.start / 3);
      const last = Math.min(t0 + tris, first + Math.floor(g.count / 3));
      filaments.fill(Math.min(255, g.filament), first, last);
    }
    v0 += count;
    t0 += tris;
  }
  return { positions, normals, index, filaments };
}

export const BVH_OPTIONS = {
  strategy: SAH,
  indirect: true,
  maxDepth: 40,
  targetLeafSize: 4,
  setBoundingBox: false,
} as const;

export interface BuiltHierarchy {
  roots: ArrayBuffer[];
  indirectBuffer: Uint32Array | Uint16Array;
}

/** Builds the hierarchy over positions and index (as the worker does). */
export function buildPhotoHierarchy(positions: Float32Array, index: Uint32Array): BuiltHierarchy {
  const geometry = new BufferGeometry();
  geometry.setAttribute("position", new BufferAttribute(positions, 3));
  geometry.setIndex(new BufferAttribute(index, 1));
  const bvh = new MeshBVH(geometry, BVH_OPTIONS);
  const data = MeshBVH.serialize(bvh, { cloneBuffers: false });
  return { roots: data.roots, indirectBuffer: data.indirectBuffer! };
}

export type WorkerFactory = () => Worker;

export const photoWorker: WorkerFactory = () =>
  new Worker(new URL("./bvh-worker.ts", import.meta.url), { type: "module", name: "photo-bvh" });

export interface HierarchyJob {
  /**
   * Hands the merged mesh to the worker and answers its hierarchy; `meanwhile` runs on the page's
   * thread while the worker builds. When the worker could not be made or fails to run, the page's
   * thread builds it after yielding once; a worker's {error} answer fails with its text.
   */
  build(mesh: MergedMesh, meanwhile?: () => void): Promise<BuiltHierarchy>;
  /** Ends the worker when no mesh will come (a model without triangles). */
  cancel(): void;
}

/**
 * Starts the worker before the mesh is merged: a fresh worker takes longer to load its module
 * than the merge takes, and the build can only start once both are done.
 */
export function startHierarchy(factory: WorkerFactory | null = photoWorker): HierarchyJob {
  let worker: Worker | null = null;
  try {
    worker = factory ? factory() : null;
  } catch {
    worker = null;
  }
  const answer = new Promise<BuiltHierarchy | null>((done, fail) => {
    if (!worker) return done(null);
    const w = worker;
    w.onmessage = (e: MessageEvent) => {
      w.terminate();
      if (e.data && typeof e.data.error === "string") fail(new Error(e.data.error));
      else done(e.data as BuiltHierarchy);
    };
    w.onerror = (e) => {
      e.preventDefault?.();
      w.terminate();
      done(null);
    };
  });
  // A failure that comes before `build` waits for it is still answered there.
  answer.catch(() => undefined);
  return {
    async build(mesh, meanwhile) {
      if (worker) {
        // The worker gets copies: the page keeps its own arrays for the uploads, and for the
        // build of its own if the worker fails. They are made while the worker is still loading.
        const positions = mesh.positions.slice();
        const index = mesh.index.slice();
        worker.postMessage({ positions, index }, [positions.buffer, index.buffer]);
      }
      meanwhile?.();
      const fromWorker = await answer;
      if (fromWorker) return fromWorker;
      await new Promise((r) => setTimeout(r, 0));
      return buildPhotoHierarchy(mesh.positions.slice(), mesh.index.slice());
    },
    cancel() {
      worker?.terminate();
    },
  };
}

/** A geometry and hierarchy made from the built data, ready for the shader structure. */
export function restoreHierarchy(mesh: MergedMesh, built: BuiltHierarchy) {
  const geometry = new BufferGeometry();
  geometry.setAttribute("position", new BufferAttribute(mesh.positions, 3));
  geometry.setAttribute("normal", new BufferAttribute(mesh.normals, 3));
  geometry.setIndex(new BufferAttribute(mesh.index, 1));
  const bvh = MeshBVH.deserialize(
    // The library's typings leave out the format version that its reader checks.
    { version: 1, roots: built.roots, index: mesh.index, indirectBuffer: built.indirectBuffer } as SerializedBVH,
    geometry,
    { setIndex: false },
  );
  // The shader reads triangles in the hierarchy's order, so do the filament bytes.
  const ordered = new Uint8Array(built.indirectBuffer.length);
  for (let i = 0; i < ordered.length; i++) ordered[i] = mesh.filaments[built.indirectBuffer[i]];
  return { geometry, bvh, filaments: ordered };
}
