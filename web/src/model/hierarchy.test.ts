// The hierarchy built in pieces against three-mesh-bvh's own build over the same triangles.
import { describe, expect, it } from "vitest";
import { cube, torus, type Mesh } from "../testing/models";
import { buildHierarchy } from "./hierarchy";
import { buildHierarchyInParts, buildSubtree, type SubtreeTask } from "./hierarchy-parts";
import { BufferPool, Scratch } from "./scratch";

/** Two tori side by side, one turned, so that splits fall unevenly. */
function pair(): Mesh {
  const a = torus(40, 24);
  const b = torus(30, 18);
  const shift = a.positions.length / 3;
  const positions = [...a.positions];
  for (let i = 0; i < b.positions.length; i += 3) {
    positions.push(b.positions[i + 2] + 150, b.positions[i], b.positions[i + 1] * 0.5);
  }
  return { positions, indices: [...a.indices, ...b.indices.map((k) => k + shift)] };
}

/**
 * Where two hierarchies first differ ("" when they are equal): spreading megabytes into arrays
 * for a deep comparison took seconds a model.
 */
function difference(
  a: { indirectBuffer: Uint16Array | Uint32Array; roots: ArrayBuffer[] },
  b: { indirectBuffer: Uint16Array | Uint32Array; roots: ArrayBuffer[] },
): string {
  const first = (x: Uint8Array, y: Uint8Array) => {
    if (x.length !== y.length) return `lengths ${x.length} and ${y.length}`;
    for (let i = 0; i < x.length; i++) if (x[i] !== y[i]) return `byte ${i}`;
    return "";
  };
  const view = (v: Uint16Array | Uint32Array) => new Uint8Array(v.buffer, v.byteOffset, v.byteLength);
  const order = first(view(a.indirectBuffer), view(b.indirectBuffer));
  if (order) return `order: ${order}`;
  if (a.roots.length !== b.roots.length) return `roots: ${a.roots.length} and ${b.roots.length}`;
  for (let r = 0; r < a.roots.length; r++) {
    const d = first(new Uint8Array(a.roots[r]), new Uint8Array(b.roots[r]));
    if (d) return `root ${r}: ${d}`;
  }
  return "";
}

describe("a hierarchy built in pieces", () => {
  it.each([
    ["a cube, whose leaves lie above the split depth", cube(3), 2, 2],
    ["two uneven tori in four pieces", pair(), 2, 4],
    ["two uneven tori in eight pieces", pair(), 3, 8],
    ["a torus of 16-bit triangle numbers in two pieces", torus(64, 48), 1, 2],
    ["a torus of 32-bit triangle numbers in four pieces", torus(200, 170), 2, 4],
  ])("equals the library's own, byte for byte: %s", async (_, mesh, depth, pieces) => {
    const positions = new Float32Array(mesh.positions);
    const index = new Uint32Array(mesh.indices);
    const tasks: SubtreeTask[] = [];
    const parts = await buildHierarchyInParts(positions, index, depth, async (subtree) => {
      const task = subtree.task();
      tasks.push(task);
      // As a thread would get it: its own copies, nothing else.
      return subtree.take(structuredClone(buildSubtree(structuredClone(task))));
    });
    const own = buildHierarchy(positions, index);
    expect(parts.indirectBuffer.constructor).toBe(own.indirectBuffer.constructor);
    expect(difference(parts, own)).toBe("");
    expect(tasks).toHaveLength(pieces);
    expect(tasks.reduce((n, t) => n + t.count, 0)).toBe(index.length / 3);
  });

  it.each([
    ["every other one sent to a thread that failed on it", 2],
    ["every third one built here from the start", 3],
  ])("builds pieces here in place, with the same result: %s", async (_, every) => {
    const mesh = pair();
    const positions = new Float32Array(mesh.positions);
    const index = new Uint32Array(mesh.indices);
    let asked = 0;
    const parts = await buildHierarchyInParts(positions, index, 3, async (subtree) => {
      if (asked++ % every !== 0) return subtree.take(buildSubtree(subtree.task()));
      if (every === 2) {
        // Its buffers gone with it, as a transfer to a worker that then dies leaves them.
        const task = subtree.task();
        structuredClone(task, { transfer: [task.bounds.buffer, task.order.buffer] });
      }
      return subtree.build();
    });
    const own = buildHierarchy(positions, index);
    expect(difference(parts, own)).toBe("");
  });

  it.each([
    ["a large model, a smaller one, then the large one again", [torus(200, 170), pair(), torus(200, 170)]],
    ["16-bit triangle numbers after 32-bit ones, and back", [torus(200, 170), torus(64, 48), pair()]],
  ])("equals the library's own with arrays kept from build to build: %s", async (_, meshes) => {
    // One helper's arrays and one piece worker's, as they stay between jobs.
    const scratch = new Scratch();
    const pool = new BufferPool(16);
    const piece = new Scratch();
    for (const mesh of meshes) {
      const positions = new Float32Array(mesh.positions);
      const index = new Uint32Array(mesh.indices);
      const parts = await buildHierarchyInParts(
        positions,
        index,
        2,
        async (subtree) => subtree.take(structuredClone(buildSubtree(structuredClone(subtree.task()), piece))),
        scratch,
        pool,
      );
      const own = buildHierarchy(positions, index);
      expect(parts.indirectBuffer.constructor).toBe(own.indirectBuffer.constructor);
      expect(difference(parts, own)).toBe("");
    }
  });
});
