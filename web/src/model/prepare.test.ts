// Preparation of decoded models: welding, smooth normals, filament groups, measures and the
// serialised hierarchy, and the message of the worker that carries them.
import { BufferAttribute, BufferGeometry, Mesh, Ray, Vector3, DoubleSide } from "three";
import { MeshBVH } from "three-mesh-bvh";
import { describe, expect, it } from "vitest";
import { cube, model, region, tetrahedron, torus, type Mesh as TestMesh } from "../testing/models";
import { decodeModel } from "./decode";
import { encodeModel } from "./encode";
import { buildHierarchy, HierarchyHelper } from "./hierarchy";
import {
  filamentGroups,
  groupingOf,
  hierarchyInput,
  prepareModel,
  prepareSurfaces,
  transferList,
  weldClasses,
} from "./prepare";
import { BufferPool, Scratch } from "./scratch";
import { NO_ENTRY, type DecodedModel } from "./types";

/** Output normals of the vertices at an input position. */
function normalsAt(part: { positions: Float32Array; normals: Float32Array }, at: number[]): number[][] {
  const out: number[][] = [];
  for (let i = 0; i < part.positions.length; i += 3) {
    if ([0, 1, 2].every((k) => Math.abs(part.positions[i + k] - at[k]) < 1e-6))
      out.push([...part.normals.subarray(i, i + 3)]);
  }
  return out;
}

/** A closed cylinder about z: `segments` around, radius 10, height 10, capped with fans. */
function cylinder(segments: number): TestMesh {
  const positions: number[] = [0, 0, 0, 0, 0, 10];
  for (let i = 0; i < segments; i++) {
    const a = (2 * Math.PI * i) / segments;
    positions.push(10 * Math.cos(a), 10 * Math.sin(a), 0, 10 * Math.cos(a), 10 * Math.sin(a), 10);
  }
  const indices: number[] = [];
  for (let i = 0; i < segments; i++) {
    const b0 = 2 + 2 * i;
    const t0 = b0 + 1;
    const b1 = 2 + 2 * ((i + 1) % segments);
    const t1 = b1 + 1;
    indices.push(b0, b1, t1, b0, t1, t0, 0, b1, b0, 1, t0, t1);
  }
  return { positions, indices };
}

describe("welding", () => {
  it.each([
    ["0.004 mm either side of zero", -0.004, 0.004, true],
    ["0.009 and 0.011 mm", 0.009, 0.011, false],
    ["a hair below a cell boundary", 0.02, 0.0199999999, true],
    ["across a cell boundary", 1.004, 0.996, false],
  ])("%s", (_, a, b, same) => {
    const m = model([region({ positions: [a, 5, 5, b, 5, 5, 1, 1, 1, 2, 2, 2], indices: [] })]);
    const classes = weldClasses(m);
    expect(classes[0] === classes[1]).toBe(same);
  });

  it("numbers classes by first appearance across regions", () => {
    const m = model([region(tetrahedron()), region(tetrahedron())]);
    expect([...weldClasses(m)]).toEqual([0, 1, 2, 3, 0, 1, 2, 3]);
  });
});

describe("smooth normals", () => {
  it("keep a cube's corners with three normals", () => {
    const [part] = prepareModel(model([region(cube(2))])).parts;
    expect(part.positions.length / 3).toBe(24);
    expect(normalsAt(part, [0, 0, 0]).sort()).toEqual(
      [
        [-1, 0, 0],
        [0, -1, 0],
        [0, 0, -1],
      ].sort(),
    );
  });

  it("smooth a finely divided cylinder's side and keep its rim sharp", () => {
    const [part] = prepareModel(model([region(cylinder(64))])).parts;
    const rim = normalsAt(part, [10, 0, 10]);
    expect(rim).toHaveLength(2);
    const side = rim.find((n) => Math.abs(n[2]) < 0.5)!;
    expect(side[0]).toBeCloseTo(1, 3);
    expect(side[2]).toBeCloseTo(0, 6);
    expect(rim.find((n) => n[2] > 0.5)).toEqual([0, 0, 1]);
  });

  it("are shared across colour regions that meet", () => {
    // Two strips folded by 10° along x = 0, each its own region.
    const t = Math.tan((10 * Math.PI) / 180);
    const strip = (x0: number, z0: number, x1: number, z1: number): TestMesh => ({
      positions: [x0, 0, z0, x1, 0, z1, x1, 1, z1, x0, 1, z0, x0, 2, z0, x1, 2, z1],
      indices: [0, 1, 2, 0, 2, 3, 3, 2, 5, 3, 5, 4],
    });
    const prepared = prepareModel(model([region(strip(-1, 0, 0, 0)), region(strip(0, 0, 1, t))]));
    const left = normalsAt(prepared.parts[0], [0, 1, 0]);
    const right = normalsAt(prepared.parts[1], [0, 1, 0]);
    expect(left).toEqual(right);
    expect(left[0][0]).toBeCloseTo(-Math.sin((5 * Math.PI) / 180), 5);
  });

  it("equal, bit for bit, the sum over each corner's faces within 32°", () => {
    // A bumpy closed cylinder: smooth stretches, creases and the fans' high-valence centres.
    const mesh = cylinder(48);
    for (let i = 6; i < mesh.positions.length; i += 3) mesh.positions[i + 2] += (i % 7) * 0.35;
    const m = model([region(mesh)]);
    const [part] = prepareModel(m).parts;
    const p = m.regions[0].positions;
    const ix = m.regions[0].indices;
    const classes = weldClasses(m);
    const face = (t: number) => {
      const [a, b, c] = [3 * ix[3 * t], 3 * ix[3 * t + 1], 3 * ix[3 * t + 2]];
      const u = [p[c] - p[b], p[c + 1] - p[b + 1], p[c + 2] - p[b + 2]];
      const v = [p[a] - p[b], p[a + 1] - p[b + 1], p[a + 2] - p[b + 2]];
      const n = [u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]];
      const l = Math.hypot(n[0], n[1], n[2]);
      return l > 0 ? n.map((x) => x / l) : [0, 0, 0];
    };
    const faces = Array.from({ length: ix.length / 3 }, (_, t) => face(t));
    for (let t = 0; t < ix.length / 3; t++) {
      for (let k = 0; k < 3; k++) {
        const c = classes[ix[3 * t + k]];
        const s = [0, 0, 0];
        for (let u = 0; u < ix.length / 3; u++) {
          for (let q = 0; q < 3; q++) {
            if (classes[ix[3 * u + q]] !== c) continue;
            const d = faces[u][0] * faces[t][0] + faces[u][1] * faces[t][1] + faces[u][2] * faces[t][2];
            if (d > 0.848048096156426) for (let e = 0; e < 3; e++) s[e] += faces[u][e];
          }
        }
        const l = Math.sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
        const expected = l > 0 ? s.map((x) => Math.fround(x / l)) : [0, 0, 0];
        const out = part.index[3 * t + k];
        expect([...part.normals.subarray(3 * out, 3 * out + 3)]).toEqual(expected);
      }
    }
  });

  it("leave out a vertex that no triangle uses", () => {
    const ring = torus(60, 40);
    const [part] = prepareModel(
      model([region({ positions: [...ring.positions, 5, 5, 5], indices: ring.indices })]),
    ).parts;
    expect(part.positions.length).toBe(ring.positions.length);
    expect(part.normals.length).toBe(ring.positions.length);
  });

  it("leave a degenerate triangle's corners without a normal", () => {
    const m = model([
      region({ positions: [0, 0, 0, 1, 0, 0, 2, 0, 0, 0, 1, 0], indices: [0, 1, 2, 0, 1, 3, 1, 2, 3, 0, 2, 3] }),
    ]);
    const [part] = prepareModel(m).parts;
    expect([...part.normals.subarray(3 * part.index[0], 3 * part.index[0] + 3)]).toEqual([0, 0, 0]);
  });
});

describe("working arrays kept between models", () => {
  const TWO = {
    palette: [
      { id: "a", name: "A", color: "#000000" },
      { id: "b", name: "B", color: "#FFFFFF" },
    ],
  };
  const bumpy = () => {
    const mesh = cylinder(48);
    for (let i = 6; i < mesh.positions.length; i += 3) mesh.positions[i + 2] += (i % 7) * 0.35;
    return mesh;
  };
  const ring = torus(60, 40);
  const painted = model(
    [region(ring, { paint: ring.indices.filter((_, i) => i % 3 === 0).map((_, t) => t % 2) })],
    TWO,
  );
  const degenerate = model([
    region({ positions: [0, 0, 0, 1, 0, 0, 2, 0, 0, 0, 1, 0], indices: [0, 1, 2, 0, 1, 3, 1, 2, 3, 0, 2, 3] }),
  ]);
  const creased = model([region(bumpy()), region(cube(4, [0, 0, 1]))]);
  const unused = model([region({ positions: [...ring.positions, 5, 5, 5], indices: ring.indices })]);

  it.each([
    ["a large smooth model, then creases, then the large one again", [painted, creased, painted]],
    ["creases, a degenerate triangle, then more creases", [creased, degenerate, model([region(cube(2))]), creased]],
    ["a small model, then ever larger ones", [degenerate, model([region(cylinder(64))]), creased, painted]],
    ["a vertex no triangle uses, after a model without one", [painted, unused, creased]],
  ])("give each the result of fresh ones: %s", (_, models: DecodedModel[]) => {
    const scratch = new Scratch();
    const pool = new BufferPool();
    for (const m of models) {
      const grouping = groupingOf(m);
      const kept = prepareSurfaces(m, grouping, scratch);
      const fresh = prepareSurfaces(m, grouping);
      kept.parts.forEach((part, i) => {
        expect([...part.positions]).toEqual([...fresh.parts[i].positions]);
        expect([...part.normals]).toEqual([...fresh.parts[i].normals]);
        expect([...part.index]).toEqual([...fresh.parts[i].index]);
        const input = hierarchyInput(m.regions[i], grouping[i].order, pool);
        const own = hierarchyInput(m.regions[i], grouping[i].order);
        expect([...input.positions]).toEqual([...own.positions]);
        expect([...input.index]).toEqual([...own.index]);
        // As the helper hands them back after the job.
        pool.give([input.positions.buffer, input.index.buffer]);
      });
    }
  });
});

describe("filament groups", () => {
  it.each([
    ["no paint", undefined],
    ["paint entries all none", [NO_ENTRY, NO_ENTRY, NO_ENTRY, NO_ENTRY]],
    ["paint entries all the region's", [2, 2, NO_ENTRY, 2]],
  ])("keep one group and no order with %s", (_, paint) => {
    expect(filamentGroups(4, 2, paint ? new Uint16Array(paint) : undefined, 4)).toEqual({
      groups: [{ start: 0, count: 12, filament: 2 }],
      order: null,
    });
  });

  it("sort painted triangles by filament, keeping each filament's region order", () => {
    const { groups, order } = filamentGroups(6, 3, new Uint16Array([3, 1, NO_ENTRY, 1, 3, 1]), 4);
    expect(groups).toEqual([
      { start: 0, count: 9, filament: 1 },
      { start: 9, count: 9, filament: 3 },
    ]);
    expect([...order!]).toEqual([1, 3, 5, 0, 2, 4]);
  });

  it("lay the output triangles in the groups' order", () => {
    const paint = [1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1];
    const m = model([region(cube(), { paint })], {
      palette: [
        { id: "a", name: "A", color: "#000000" },
        { id: "b", name: "B", color: "#FFFFFF" },
      ],
    });
    const [part] = prepareModel(m).parts;
    expect([...part.order!]).toEqual([1, 2, 3, 5, 6, 7, 8, 9, 10, 0, 4, 11]);
    // Each output triangle sits where its input triangle does.
    const input = m.regions[0];
    for (let o = 0; o < 12; o++) {
      for (let k = 0; k < 3; k++) {
        const out = part.index[3 * o + k];
        const iv = input.indices[3 * part.order![o] + k];
        expect([...part.positions.subarray(3 * out, 3 * out + 3)]).toEqual([
          ...input.positions.subarray(3 * iv, 3 * iv + 3),
        ]);
      }
    }
  });
});

describe("measures", () => {
  it("give bounds, volume and centroid of a region and the model", () => {
    const prepared = prepareModel(model([region(cube(2, [10, 0, 0])), region(tetrahedron(3))]));
    const [box, tet] = prepared.parts;
    expect(box.min).toEqual([10, 0, 0]);
    expect(box.center).toEqual([11, 1, 1]);
    expect(box.radius).toBeCloseTo(Math.sqrt(3), 12);
    expect(box.volume).toBeCloseTo(8, 9);
    box.centroid.forEach((c, i) => expect(c).toBeCloseTo([11, 1, 1][i], 9));
    expect(tet.volume).toBeCloseTo(4.5, 9);
    tet.centroid.forEach((c) => expect(c).toBeCloseTo(0.75, 9));
    expect(prepared.bounds).toEqual({
      min: [0, 0, 0],
      max: [12, 3, 3],
      center: [6, 1.5, 1.5],
      radius: Math.hypot(6, 1.5, 1.5),
    });
  });

  it("give a flat sheet no volume and its centre as centroid", () => {
    const sheet = { positions: [0, 0, 0, 4, 0, 0, 4, 2, 0, 0, 2, 0], indices: [0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2] };
    const [part] = prepareModel(model([region(sheet)])).parts;
    expect(part.volume).toBe(0);
    expect(part.centroid).toEqual([2, 1, 0]);
  });
});

describe("single meshes", () => {
  it("prepare as one part in the default filament", () => {
    const t = tetrahedron();
    const bytes = new Uint8Array(12 + 12 * 8);
    const view = new DataView(bytes.buffer);
    bytes.set([0x54, 0x4c, 0x30, 0x31]);
    view.setUint32(4, 4, true);
    view.setUint32(8, 4, true);
    t.positions.forEach((v, i) => view.setFloat32(12 + 4 * i, v, true));
    t.indices.forEach((v, i) => view.setUint32(60 + 4 * i, v, true));
    const prepared = prepareModel(decodeModel(bytes));
    expect(prepared.parts).toHaveLength(1);
    expect(prepared.model.palette[0].color).toBe("#D28F61");
    expect(prepared.parts[0].groups).toEqual([{ start: 0, count: 12, filament: 0 }]);
    expect(prepared.parts[0].order).toBeNull();
  });
});

describe("the hierarchy", () => {
  it("restores over the part's own geometry and index and finds triangles", () => {
    const paint = [1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1];
    const m = model([region(cube(10), { paint })], {
      palette: [
        { id: "a", name: "A", color: "#000000" },
        { id: "b", name: "B", color: "#FFFFFF" },
      ],
    });
    const prepared = structuredClone(prepareModel(m));
    const [part] = prepared.parts;
    expect(Object.keys(part.bvh).sort()).toEqual(["indirectBuffer", "roots", "version"]);
    const geometry = new BufferGeometry();
    geometry.setAttribute("position", new BufferAttribute(part.positions, 3));
    const index = new BufferAttribute(part.index, 1);
    geometry.setIndex(index);
    const bvh = MeshBVH.deserialize({ ...part.bvh, index: null } as never, geometry, { setIndex: false });
    expect(geometry.getIndex()).toBe(index);
    const hit = bvh.raycastFirst(new Ray(new Vector3(3, 2, 50), new Vector3(0, 0, -1)), DoubleSide);
    expect(hit).not.toBeNull();
    // The top face (z = 10) is input triangles 2 and 3.
    expect([2, 3]).toContain(part.order![hit!.faceIndex!]);
    expect(hit!.point.z).toBeCloseTo(10, 6);
    void Mesh;
  });

  it("built from the region's triangles in output order equals the one over the part's own", () => {
    // Painted (so the output order differs), with creases, welded across two regions.
    const c = cylinder(24);
    const t = c.indices.length / 3;
    const m = model(
      [
        region(c, { paint: Array.from({ length: t }, (_, i) => (i % 3 === 0 ? 1 : NO_ENTRY)) }),
        region(cube(4, [0, 0, 1])),
      ],
      {
        palette: [
          { id: "a", name: "A", color: "#000000" },
          { id: "b", name: "B", color: "#FFFFFF" },
        ],
      },
    );
    const grouping = groupingOf(m);
    const whole = prepareModel(m);
    const surfaces = prepareSurfaces(m, grouping);
    m.regions.forEach((r, i) => {
      const input = hierarchyInput(r, grouping[i].order);
      const apart = buildHierarchy(input.positions, input.index);
      const own = whole.parts[i].bvh;
      expect([...apart.indirectBuffer]).toEqual([...own.indirectBuffer]);
      expect(apart.roots.map((b) => [...new Uint8Array(b)])).toEqual(own.roots.map((b) => [...new Uint8Array(b)]));
      expect([...surfaces.parts[i].normals]).toEqual([...whole.parts[i].normals]);
      expect([...surfaces.parts[i].index]).toEqual([...whole.parts[i].index]);
    });
  });
});

describe("the hierarchy helper", () => {
  class FakeHelper {
    onmessage: ((e: { data: unknown }) => void) | null = null;
    onerror: ((e: { preventDefault(): void }) => void) | null = null;
    posted: { data: { id: number; jobs: { positions: Float32Array; index: Uint32Array }[] }; transfer: unknown[] }[] =
      [];
    terminated = false;
    postMessage(data: never, transfer: unknown[]) {
      this.posted.push({ data, transfer });
    }
    terminate() {
      this.terminated = true;
    }
    started() {
      this.onmessage?.({ data: { ready: true } });
    }
    /** Answers the oldest job as the real helper does. */
    answer() {
      const { data } = this.posted.shift()!;
      this.onmessage?.({ data: { id: data.id, built: data.jobs.map((j) => buildHierarchy(j.positions, j.index)) } });
    }
  }

  const jobs = () => [hierarchyInput(region(cube(2)), null)];

  it("hands the triangles over at once and takes the hierarchies once the helper runs", async () => {
    const fake = new FakeHelper();
    const helper = new HierarchyHelper(() => fake as unknown as Worker);
    const input = jobs();
    // Posted while the helper is still starting: the job waits in its queue.
    const pending = helper.build(input);
    expect(fake.posted[0].transfer).toEqual([input[0].positions.buffer, input[0].index.buffer]);
    fake.started();
    fake.answer();
    const built = await pending.take();
    expect(built![0].indirectBuffer.length).toBe(12);
    // The same helper serves the next load.
    const next = helper.build(jobs());
    fake.answer();
    expect((await next.take())![0].roots).toHaveLength(1);
  });

  it.each([
    ["the helper never starts", () => {}],
    ["the helper fails", (f: FakeHelper) => f.onerror?.({ preventDefault() {} })],
    ["the helper answers an error", (f: FakeHelper) => f.onmessage?.({ data: { id: 1, error: "no" } })],
  ])("takes nothing when %s, so the model worker builds them itself", async (name, fail) => {
    const fake = new FakeHelper();
    const helper = new HierarchyHelper(() => fake as unknown as Worker);
    if (name !== "the helper never starts") fake.started();
    const pending = helper.build(jobs());
    fail(fake);
    expect(await pending.take()).toBeNull();
  });

  it("takes nothing when no helper can be made", async () => {
    const helper = new HierarchyHelper(() => {
      throw new Error("no workers here");
    });
    expect(helper.available).toBe(false);
    expect(await helper.build(jobs()).take()).toBeNull();
  });
});

describe("the worker's answer", () => {
  it("transfers every buffer it references, the request's own included", () => {
    const bytes = encodeModel(model([region(cube(), { paint: new Array(12).fill(NO_ENTRY) }), region(tetrahedron())]));
    const prepared = prepareModel(decodeModel(bytes.buffer as ArrayBuffer));
    const buffers = transferList(prepared);
    expect(buffers).toContain(bytes.buffer);
    const moved = structuredClone(prepared, { transfer: buffers });
    expect(bytes.buffer.byteLength).toBe(0);
    expect(prepared.parts[0].bvh.indirectBuffer.byteLength).toBe(0);
    expect(moved.parts[1].positions.length).toBe(36);
    expect(moved.model.regions[0].paint!.length).toBe(12);
  });
});
