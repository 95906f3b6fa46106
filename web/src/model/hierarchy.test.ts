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

const bytes = (buffer: ArrayBuffer) => [...new Uint8Array(buffer)];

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
    expect([...parts.indirectBuffer]).toEqual([...own.indirectBuffer]);
    expect(parts.roots.map(bytes)).toEqual(own.roots.map(bytes));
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
    expect([...parts.indirectBuffer]).toEqual([...own.indirectBuffer]);
    expect(parts.roots.map(bytes)).toEqual(own.roots.map(bytes));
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
      expect([...parts.indirectBuffer]).toEqual([...own.indirectBuffer]);
      expect(parts.roots.map(bytes)).toEqual(own.roots.map(bytes));
    }
  });
});
