// The trace's own layout of the hierarchy. A software card runs every branch of a walk's step
// for a block of pixels, reads each texel through its whole sampler and divides integers one pixel
// at a time, so a step costs about what it reads and where: here a node's four texels hold both
// children's boxes and what each child is, a leaf's triangles are their corners in the
// hierarchy's order with no index to read first, and rows are a power of two wide.

import type { BuiltHierarchy, MergedMesh } from "./scene";

/** The item of a walk's stack that is a leaf: this bit, and its first triangle. */
export const LEAF = 0x80000000;

export interface WalkLayout {
  /**
   * RGBA32UI, four texels per inner node: its children's boxes as float bits (the first's min and
   * max, then the second's), then the two children's items.
   */
  nodes: Uint32Array;
  /** RGBA32F, three texels per triangle in the hierarchy's order: its corners, w 1 on a leaf's last. */
  triangles: Float32Array;
  /**
   * RGBA32F, three texels per triangle in the same order: its corners' normals, w of the first its
   * material slot. Read once for the nearest hit, with no index to read first.
   */
  shading: Float32Array;
  /** What the walk starts from: the root's item. */
  root: number;
}

/**
 * The layout from the library's packed hierarchy: its node bounds (eight floats a node: min, pad,
 * max, pad) and contents (two words a node: a leaf's 0xffff0000 | count and offset, an inner
 * node's split axis and its right child's distance), with the mesh in the hierarchy's order.
 */
export function packWalk(
  bounds: Float32Array,
  contents: Uint32Array,
  nodeCount: number,
  positions: ArrayLike<number>,
  normals: ArrayLike<number>,
  index: ArrayLike<number>,
  indirect: ArrayLike<number>,
  /** The material slot of each triangle, in the hierarchy's order. */
  slots: ArrayLike<number>,
): WalkLayout {
  const isLeaf = (n: number) => (contents[2 * n] & 0xffff0000) !== 0;
  const inner = new Int32Array(nodeCount).fill(-1);
  let inners = 0;
  for (let n = 0; n < nodeCount; n++) if (!isLeaf(n)) inner[n] = inners++;
  const item = (n: number) => (isLeaf(n) ? (LEAF | contents[2 * n + 1]) >>> 0 : inner[n]);
  const nodes = new Uint32Array(16 * Math.max(1, inners));
  const boxes = new Float32Array(nodes.buffer);
  for (let n = 0; n < nodeCount; n++) {
    if (isLeaf(n)) continue;
    const at = 16 * inner[n];
    for (let k = 0; k < 2; k++) {
      const child = k === 0 ? n + 1 : n + contents[2 * n + 1];
      for (let a = 0; a < 3; a++) {
        boxes[at + 6 * k + a] = bounds[8 * child + a];
        boxes[at + 6 * k + 3 + a] = bounds[8 * child + 4 + a];
      }
      nodes[at + 12 + k] = item(child);
    }
  }
  const count = indirect.length;
  const triangles = new Float32Array(12 * Math.max(1, count));
  const shading = new Float32Array(12 * Math.max(1, count));
  for (let i = 0; i < count; i++) {
    const t = indirect[i];
    for (let k = 0; k < 3; k++) {
      const v = 3 * index[3 * t + k];
      const at = 12 * i + 4 * k;
      for (let a = 0; a < 3; a++) {
        triangles[at + a] = positions[v + a];
        shading[at + a] = normals[v + a];
      }
    }
    shading[12 * i + 3] = slots[i];
  }
  for (let n = 0; n < nodeCount; n++)
    if (isLeaf(n)) {
      const last = contents[2 * n + 1] + (contents[2 * n] & 0xffff) - 1;
      triangles[12 * last + 11] = 1;
    }
  return { nodes, triangles, shading, root: item(0) };
}

/** The width of a texture of this many texels: a power of two, so that a texel's row and column are a shift and a mask. */
export function rowWidth(texels: number) {
  return 2 ** Math.ceil(Math.log2(Math.max(1, Math.sqrt(texels))));
}

/** The layout from the library's shader structure, filled from `built` over `mesh`. */
export function packWalkOf(struct: object, mesh: MergedMesh, built: BuiltHierarchy, slots: ArrayLike<number>): WalkLayout {
  // The library's typings leave out the node textures it fills.
  const packed = struct as Record<"bvhBounds" | "bvhContents", { image: { data: unknown } }>;
  return packWalk(
    packed.bvhBounds.image.data as Float32Array,
    packed.bvhContents.image.data as Uint32Array,
    built.roots[0]!.byteLength / 32,
    mesh.positions,
    mesh.normals,
    mesh.index,
    built.indirectBuffer,
    slots,
  );
}
