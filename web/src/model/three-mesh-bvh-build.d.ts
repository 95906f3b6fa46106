// The pieces of three-mesh-bvh's own build that a hierarchy is made of, which the package
// ships as modules but declares no types for. The package version is pinned: a test compares
// a hierarchy made of these pieces with the library's own, byte for byte.
declare module "three-mesh-bvh/src/core/Constants.js" {
  export const SKIP_GENERATION: unique symbol;
  export const DEFAULT_OPTIONS: {
    strategy: number;
    maxDepth: number;
    targetLeafSize: number;
    [key: string]: unknown;
  };
}

declare module "three-mesh-bvh/src/core/GeometryBVH.js" {
  export function generateIndirectBuffer(
    ranges: { offset: number; count: number }[],
    useSharedArrayBuffer: boolean,
  ): Uint32Array | Uint16Array;
}

declare module "three-mesh-bvh/src/core/build/buildTree.js" {
  /** Bounds of primitives, six numbers each, starting at primitive `offset`. */
  export type PrimitiveBounds = Float32Array & { offset?: number };
  /** Builds the packed nodes over a range of the partition buffer, reordering it in place. */
  export function buildTree(
    bvh: { primitiveBuffer: Uint32Array | Uint16Array; primitiveBufferStride: number },
    primitiveBounds: PrimitiveBounds,
    offset: number,
    count: number,
    options: Record<string | symbol, unknown>,
    loadRange: { offset: number; count: number },
  ): ArrayBuffer;
}
