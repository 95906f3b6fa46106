// A large hierarchy built in pieces on several threads, made of three-mesh-bvh's own build steps
// so that the result is the library's, byte for byte. The library splits each node by its own
// bounds alone, so a subtree depends only on the triangles that reach it: the top of the tree is
// built here down to a fixed depth, every node there is built again as a subtree, here in place
// or elsewhere over a copy of its slice of the triangle bounds and order, and the pieces are
// joined as the library joins its own parallel build (whose shared memory the web view does not
// offer). The copies travel in buffers that come back with the subtrees, to be filled again.
import { BufferAttribute, BufferGeometry } from "three";
import { MeshBVH } from "three-mesh-bvh";
import { DEFAULT_OPTIONS, SKIP_GENERATION } from "three-mesh-bvh/src/core/Constants.js";
import { generateIndirectBuffer } from "three-mesh-bvh/src/core/GeometryBVH.js";
import { buildTree, type PrimitiveBounds } from "three-mesh-bvh/src/core/build/buildTree.js";
import { BufferPool, Scratch } from "./scratch";
import type { SerializedHierarchy } from "./types";

// Those of every hierarchy: indirect, silent, the library's defaults otherwise.
const OPTIONS = { ...DEFAULT_OPTIONS, indirect: true, verbose: false, setBoundingBox: false };

// A packed node is eight 32-bit words: six float bounds, then the right child's offset in nodes
// (relative) or a leaf's first triangle, then the split axis or, for a leaf, a 16-bit count and
// this flag.
const WORDS_PER_NODE = 8;
const LEAF = 0xffff;

type Order = Uint32Array | Uint16Array;

/** One subtree to build: its triangles' bounds and order, and the depth left to it. */
export interface SubtreeTask {
  offset: number;
  count: number;
  maxDepth: number;
  bounds: Float32Array;
  order: Order;
}

export interface SubtreeResult {
  nodes: ArrayBuffer;
  /** The task's triangles as the subtree reordered them, in the task's own order buffer. */
  order: Order;
  /** The task's bounds buffer, free again. */
  spare: ArrayBuffer;
}

/**
 * Builds one subtree; its leaves name triangles by their place in the whole order. The task's
 * bounds are reordered in place, its order is overwritten with the result.
 */
export function buildSubtree(task: SubtreeTask, scratch = new Scratch()): SubtreeResult {
  const { offset, count } = task;
  // The library addresses the order by absolute place (only this task's stretch is touched);
  // the bounds carry their own start.
  const order =
    task.order instanceof Uint16Array
      ? new Uint16Array(scratch.uint32("subtree.order", Math.ceil((offset + count) / 2)).buffer, 0, offset + count)
      : scratch.uint32("subtree.order", offset + count);
  order.set(task.order, offset);
  const bounds = task.bounds as PrimitiveBounds;
  bounds.offset = offset;
  const partition = { primitiveBuffer: order, primitiveBufferStride: 1 };
  const nodes = buildTree(partition, bounds, offset, count, { ...OPTIONS, maxDepth: task.maxDepth }, { offset, count });
  task.order.set(order.subarray(offset, offset + count));
  return { nodes, order: task.order, spare: task.bounds.buffer as ArrayBuffer };
}

/** One subtree below the top of the tree, to be built here or elsewhere. */
export interface Subtree {
  /** Copies of its triangles' bounds and order (in buffers from the pool), to send elsewhere. */
  task(): SubtreeTask;
  /** Puts a subtree built from `task()` in place and answers its nodes. */
  take(built: SubtreeResult): ArrayBuffer;
  /** Builds it here, in place in the whole tree's bounds and order, and answers its nodes. */
  build(): ArrayBuffer;
}

/** Builds a subtree here or elsewhere and settles with its nodes. */
export type SubtreeBuilder = (subtree: Subtree) => Promise<ArrayBuffer>;

/**
 * The hierarchy over positions and index, its top `depth` levels built here and the subtrees
 * below them by `build`: the same bytes as `new MeshBVH(…)` with the same options. The triangle
 * bounds are `scratch`'s; the subtrees' copies are made in `pool`'s buffers and go back there.
 */
export async function buildHierarchyInParts(
  positions: Float32Array,
  index: Uint32Array,
  depth: number,
  build: SubtreeBuilder,
  scratch = new Scratch(),
  pool = new BufferPool(),
): Promise<SerializedHierarchy> {
  const triangles = index.length / 3;
  const geometry = new BufferGeometry();
  geometry.setAttribute("position", new BufferAttribute(positions, 3));
  geometry.setIndex(new BufferAttribute(index, 1));
  // A hierarchy left unbuilt, for the library's own triangle bounds.
  const skip = { [SKIP_GENERATION]: true } as unknown as ConstructorParameters<typeof MeshBVH>[1];
  const whole = new MeshBVH(geometry, skip) as MeshBVH & {
    _indirectBuffer: Order;
    computePrimitiveBounds(offset: number, count: number, target: PrimitiveBounds): void;
  };
  const order = generateIndirectBuffer([{ offset: 0, count: triangles }], false);
  whole._indirectBuffer = order;
  const bounds: PrimitiveBounds = scratch.float32("bounds", 6 * triangles);
  bounds.offset = 0;
  whole.computePrimitiveBounds(0, triangles, bounds);
  const range = { offset: 0, count: triangles };
  const partition = { primitiveBuffer: order, primitiveBufferStride: 1 };
  const top = buildTree(partition, bounds, 0, triangles, { ...OPTIONS, maxDepth: depth }, range);
  const leaves = leavesOf(top, triangles);
  // The pieces' ranges of the whole order and bounds are disjoint: each is read only for its own
  // piece, copied when it is sent elsewhere (then it stays as the top tree left it, in case it
  // comes back unbuilt), else built in place.
  const subtree = (leaf: Leaf): Subtree => {
    const { offset, count } = leaf;
    const maxDepth = OPTIONS.maxDepth - leaf.depth;
    return {
      task() {
        const own = new Float32Array(pool.take(24 * count), 0, 6 * count);
        own.set(bounds.subarray(6 * offset, 6 * (offset + count)));
        const Kind = order instanceof Uint16Array ? Uint16Array : Uint32Array;
        const ownOrder = new Kind(pool.take(Kind.BYTES_PER_ELEMENT * count), 0, count);
        ownOrder.set(order.subarray(offset, offset + count));
        return { offset, count, maxDepth, bounds: own, order: ownOrder };
      },
      take(built) {
        order.set(built.order, offset);
        pool.give([built.order.buffer as ArrayBuffer, built.spare]);
        return built.nodes;
      },
      build() {
        return buildTree(partition, bounds, offset, count, { ...OPTIONS, maxDepth }, { offset, count });
      },
    };
  };
  const subtrees = await Promise.all(leaves.map((leaf) => build(subtree(leaf))));
  return { version: 1, roots: [join(top, leaves, subtrees)], indirectBuffer: order };
}

interface Leaf {
  node: number;
  depth: number;
  offset: number;
  count: number;
}

/**
 * The top tree's leaves in node order. Their own 16-bit counts may have overflowed at the
 * depth limit, so each runs to the next one's first triangle.
 */
function leavesOf(top: ArrayBuffer, triangles: number): Leaf[] {
  const words = new Uint32Array(top);
  const halves = new Uint16Array(top);
  const leaves: Leaf[] = [];
  const visit = (node: number, depth: number) => {
    const w = node * WORDS_PER_NODE;
    if (halves[2 * w + 15] === LEAF) {
      leaves.push({ node, depth, offset: words[w + 6], count: 0 });
      return;
    }
    visit(node + 1, depth + 1);
    visit(node + words[w + 6], depth + 1);
  };
  visit(0, 0);
  leaves.forEach((leaf, i) => (leaf.count = (i + 1 < leaves.length ? leaves[i + 1].offset : triangles) - leaf.offset));
  return leaves;
}

/** The top tree with every leaf replaced by its subtree; right-child offsets are recomputed. */
function join(top: ArrayBuffer, leaves: Leaf[], subtrees: ArrayBuffer[]): ArrayBuffer {
  const source = new Uint32Array(top);
  const subtreeOf = new Map(leaves.map((leaf, i) => [leaf.node, subtrees[i]]));
  const inner = source.length / WORDS_PER_NODE - leaves.length;
  const size = subtrees.reduce((n, s) => n + s.byteLength, 0) / 4 + inner * WORDS_PER_NODE;
  const target = new Uint32Array(size);
  // Writes a node's subtree at word `at` and answers the word after it.
  const write = (node: number, at: number): number => {
    const subtree = subtreeOf.get(node);
    if (subtree) {
      target.set(new Uint32Array(subtree), at);
      return at + subtree.byteLength / 4;
    }
    const w = node * WORDS_PER_NODE;
    target.set(source.subarray(w, w + WORDS_PER_NODE), at);
    const right = write(node + 1, at + WORDS_PER_NODE);
    target[at + 6] = (right - at) / WORDS_PER_NODE;
    return write(node + source[w + 6], right);
  };
  write(0, 0);
  return target.buffer;
}

/**
 * Builds a subtree over made-up triangles and throws it away. A worker's first real subtree
 * otherwise runs the library's build in the engine's slow first tiers, several times longer than
 * the same subtree later; workers call this while they wait for their first job. The order is
 * 32-bit and starts past zero, as in the large jobs worth building in pieces.
 */
export function warmSubtreeBuild(scratch: Scratch): void {
  const side = 128;
  const count = side * side;
  const offset = count;
  const bounds = new Float32Array(6 * count);
  const order = new Uint32Array(count);
  for (let i = 0; i < count; i++) {
    const x = i % side;
    const y = (i - x) / side;
    bounds.set([x, 0.6, y, 0.6, Math.sin(x / 9) * Math.cos(y / 7) * 20, 0.3], 6 * i);
    order[i] = offset + ((i * 7919) % count);
  }
  buildSubtree({ offset, count, maxDepth: OPTIONS.maxDepth, bounds, order }, scratch);
}
