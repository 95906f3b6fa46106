import { describe, expect, it } from "vitest";
import { MeshBVHUniformStruct } from "three-mesh-bvh";
import { buildPhotoHierarchy, restoreHierarchy, type MergedMesh } from "./scene";
import { LEAF, packWalkOf, rowWidth } from "./walk";

/** A bumpy grid of n × n squares, two triangles each, with a filament per row. */
function grid(n: number): MergedMesh {
  const positions: number[] = [];
  const normals: number[] = [];
  for (let y = 0; y <= n; y++)
    for (let x = 0; x <= n; x++) {
      positions.push(x * 1.5 - 40, y * 1.5 + 7, Math.sin(x * 0.7) * Math.cos(y * 0.4) * 3);
      normals.push(x / n, y / n, 1);
    }
  const index: number[] = [];
  const filaments: number[] = [];
  for (let y = 0; y < n; y++)
    for (let x = 0; x < n; x++) {
      const a = y * (n + 1) + x;
      index.push(a, a + 1, a + n + 2, a, a + n + 2, a + n + 1);
      filaments.push(y % 5, y % 5);
    }
  return {
    positions: new Float32Array(positions),
    normals: new Float32Array(normals),
    index: new Uint32Array(index),
    filaments: new Uint8Array(filaments),
  };
}

function layoutOf(mesh: MergedMesh) {
  const built = buildPhotoHierarchy(mesh.positions, mesh.index);
  const { bvh, filaments } = restoreHierarchy(mesh, built);
  const packed = new MeshBVHUniformStruct();
  packed.updateFrom(bvh);
  const layout = packWalkOf(packed, mesh, built, filaments);
  return { layout, indirect: built.indirectBuffer, filaments };
}

describe("the walk's layout of the hierarchy", () => {
  const one = { ...grid(1), index: grid(1).index.slice(0, 3), filaments: new Uint8Array([4]) };
  it.each([
    ["one triangle (the root a leaf)", one],
    ["two triangles", grid(1)],
    ["200 triangles", grid(10)],
    ["2,048 triangles", grid(32)],
  ])("%s: every triangle in one leaf, inside every box above it, with its corners, normals and slot", (_, mesh) => {
    const { layout, indirect, filaments } = layoutOf(mesh);
    const triangles = indirect.length;
    const boxes = new Float32Array(layout.nodes.buffer);
    const seen = new Uint8Array(triangles);
    let outside = 0;
    // Visits an item and answers the triangles under it.
    const visit = (item: number): number[] => {
      if (item >= LEAF) {
        const list: number[] = [];
        for (let i = item - LEAF; ; i++) {
          list.push(i);
          if (layout.triangles[12 * i + 11] !== 0) break;
        }
        return list;
      }
      const under: number[] = [];
      for (let k = 0; k < 2; k++) {
        const child = visit(layout.nodes[16 * item + 12 + k]);
        const lo = boxes.subarray(16 * item + 6 * k, 16 * item + 6 * k + 3);
        const hi = boxes.subarray(16 * item + 6 * k + 3, 16 * item + 6 * k + 6);
        for (const i of child)
          for (let c = 0; c < 3; c++)
            for (let a = 0; a < 3; a++) {
              const v = layout.triangles[12 * i + 4 * c + a];
              if (!(v >= lo[a] && v <= hi[a])) outside++;
            }
        under.push(...child);
      }
      return under;
    };
    for (const i of visit(layout.root)) seen[i]++;
    expect(seen.filter((s) => s !== 1).length).toBe(0);
    expect(outside).toBe(0);
    let wrong = 0;
    for (let i = 0; i < triangles; i++) {
      for (let c = 0; c < 3; c++) {
        const v = mesh.index[3 * indirect[i] + c];
        for (let a = 0; a < 3; a++) {
          if (layout.triangles[12 * i + 4 * c + a] !== mesh.positions[3 * v + a]) wrong++;
          if (layout.shading[12 * i + 4 * c + a] !== mesh.normals[3 * v + a]) wrong++;
        }
      }
      if (layout.shading[12 * i + 3] !== filaments[i]) wrong++;
    }
    expect(wrong).toBe(0);
    expect(filaments.length).toBe(triangles);
  });

  it.each([
    [1, 1],
    [2, 2],
    [4, 2],
    [5, 4],
    [16, 4],
    [17, 8],
    [1_500_000, 2048],
  ])("lays %i texels in rows %i wide, a power of two no narrower than the picture is tall", (texels, width) => {
    expect(rowWidth(texels)).toBe(width);
    expect(Math.ceil(texels / width)).toBeLessThanOrEqual(width);
  });
});
