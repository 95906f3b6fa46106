import { BufferAttribute, BufferGeometry, Mesh, MeshBasicMaterial, type Material } from "three";
import { describe, expect, it } from "vitest";
import { prepareModel } from "../../model/prepare";
import { overhangSpec, rampIndex, UNCOLORED } from "../../print/overlay";
import { cube, model, region, torus } from "../../testing/models";
import { AnalysisPaint, pieceRanges } from "./analysis-paint";

function shownParts() {
  const m = model([region(cube(10)), region(cube(5, [20, 0, 0]))]);
  const prepared = prepareModel(m);
  const parts = prepared.parts.map((part) => {
    const g = new BufferGeometry();
    g.setAttribute("position", new BufferAttribute(part.positions, 3));
    g.setAttribute("normal", new BufferAttribute(part.normals, 3));
    g.setIndex(new BufferAttribute(part.index, 1));
    const mesh = new Mesh(g, new MeshBasicMaterial());
    // As the stage shows a part: in the colour, normals and shadow passes.
    mesh.layers.enable(1);
    mesh.layers.enable(2);
    return { part, mesh };
  });
  return { m, parts };
}

const regionBytes = (bytes: number[]) => ({
  overhang: new Uint8Array(bytes),
  thickness: new Float32Array(bytes.length),
});

describe("painting the analysis overlay", () => {
  /** Each colour's triangles as the part's own index gives them, in the part's order. */
  const expected = (
    part: { index: Uint32Array; order: Uint32Array | null },
    bytes: Uint8Array,
    ramp: { value: number; color: string }[],
  ) => {
    const byColour = new Map<string, number[]>();
    for (let t = 0; t < part.index.length / 3; t++) {
      const r = rampIndex(bytes[part.order ? part.order[t]! : t]!, ramp);
      const colour = r < 0 ? UNCOLORED : ramp[r]!.color;
      if (!byColour.has(colour)) byColour.set(colour, []);
      const list = byColour.get(colour)!;
      for (let i = 3 * t; i < 3 * t + 3; i++) list.push(part.index[i]!);
    }
    return byColour;
  };
  /** The painted triangles per colour over all pieces, pieces in order. */
  const painted = (paint: AnalysisPaint, part: number) => {
    const byColour = new Map<string, number[]>();
    for (const piece of paint.painted(part))
      for (const g of piece) {
        if (!byColour.has(g.color)) byColour.set(g.color, []);
        const list = byColour.get(g.color)!;
        for (const v of g.index) list.push(v);
      }
    return byColour;
  };

  it("draws painted pieces in the colour pass in the modes that show it and gives the part its colour pass back", () => {
    const { m, parts } = shownParts();
    const own = parts.map((p) => p.mesh.geometry);
    const paint = new AnalysisPaint();
    const bytes = [200, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 70];
    const spec = overhangSpec([regionBytes(bytes), regionBytes(Array(12).fill(0))], 45);
    expect(paint.set(spec, m, parts)).toBe(true);
    const colours: string[] = [];
    const surface = (c: string) => {
      colours.push(c);
      return new MeshBasicMaterial() as Material;
    };
    paint.apply(parts, "normal", surface);
    const mesh = parts[0]!.mesh;
    expect(mesh.geometry).toBe(own[0]);
    expect(mesh.layers.isEnabled(0)).toBe(false);
    // The normals and the shadow still draw the part itself.
    expect([mesh.layers.isEnabled(1), mesh.layers.isEnabled(2)]).toEqual([true, true]);
    const pieces = mesh.children as Mesh[];
    expect(pieces).toHaveLength(1);
    expect(pieces[0]!.layers.mask).toBe(1);
    expect(pieces[0]!.geometry.getAttribute("position")).toBe(own[0]!.getAttribute("position"));
    expect(pieces[0]!.geometry.getAttribute("normal")).toBe(own[0]!.getAttribute("normal"));
    expect(painted(paint, 0)).toEqual(expected(parts[0]!.part, new Uint8Array(bytes), spec.ramp));
    expect([...painted(paint, 0).keys()].sort()).toEqual(["#A9B0A8", "#C0282A", "#F09A2B"]);
    expect(colours).toEqual(expect.arrayContaining(["#C0282A", "#A9B0A8", "#F09A2B"]));
    // X-ray keeps the overlay but draws the part's own way.
    paint.apply(parts, "xray", surface);
    expect(mesh.children).toHaveLength(0);
    expect(mesh.layers.isEnabled(0)).toBe(true);
    expect(paint.hiddenIn("xray")).toBe(true);
    paint.apply(parts, "section", surface);
    expect(mesh.children).toEqual(pieces);
    paint.clear(parts);
    expect(parts.map((p) => p.mesh.geometry)).toEqual(own);
    expect(parts.every((p) => p.mesh.children.length === 0 && p.mesh.layers.isEnabled(0))).toBe(true);
    expect(paint.spec).toBeNull();
  });

  it("paints a large part in pieces, each sorted when first drawn, covering every triangle once", () => {
    const mesh = torus(240, 250);
    const triangles = mesh.indices.length / 3;
    expect(pieceRanges(triangles).length).toBeGreaterThan(1);
    // Painted in two filaments, so that the part's order differs from the region's.
    const paintEntries = Array.from({ length: triangles }, (_, t) => (Math.floor(t / 3000) % 2 === 0 ? 0 : 1));
    const m = model([region(mesh, { paint: paintEntries })], {
      palette: [
        { id: "main", name: "Main", color: "#D28F61" },
        { id: "second", name: "Second", color: "#3050A0" },
      ],
    });
    const part = prepareModel(m).parts[0]!;
    expect(part.order).not.toBeNull();
    const g = new BufferGeometry();
    g.setAttribute("position", new BufferAttribute(part.positions, 3));
    g.setAttribute("normal", new BufferAttribute(part.normals, 3));
    g.setIndex(new BufferAttribute(part.index, 1));
    const parts = [{ part, mesh: new Mesh(g, new MeshBasicMaterial()) }];
    // Painted patches and scattered triangles.
    const bytes = new Uint8Array(triangles).map((_, t) =>
      t % 7 === 0 ? t % 256 : Math.floor(t / 5000) % 3 === 1 ? 130 : 0,
    );
    const spec = overhangSpec([{ overhang: bytes, thickness: new Float32Array(triangles) }], 45);
    const paint = new AnalysisPaint();
    expect(paint.set(spec, m, parts)).toBe(true);
    paint.apply(parts, "normal", () => new MeshBasicMaterial());
    const pieces = parts[0]!.mesh.children as Mesh[];
    expect(pieces).toHaveLength(pieceRanges(triangles).length);
    // Drawn in the part's order, piece by piece.
    const orders = pieces.map((p) => p.renderOrder);
    expect(orders).toEqual([...orders].sort((a, b) => a - b));
    expect(new Set(orders).size).toBe(pieces.length);
    // Nothing is sorted before a piece is drawn.
    expect(pieces.every((p) => p.geometry.index === null && p.geometry.groups.every((x) => x.count === 0))).toBe(true);
    pieces[1]!.onBeforeRender(null!, null!, null!, pieces[1]!.geometry, null!, null as never);
    expect(pieces.map((p) => p.geometry.index !== null)).toEqual(pieces.map((_, i) => i === 1));
    expect(painted(paint, 0)).toEqual(expected(part, bytes, spec.ramp));
  });

  it.each([
    [0, [[0, 0]]],
    [10, [[0, 10]]],
    [25_000, [[0, 25_000]]],
    [
      25_001,
      [
        [0, 25_000],
        [25_000, 25_001],
      ],
    ],
    [
      300_000,
      [
        [0, 25_000],
        [25_000, 125_000],
        [125_000, 225_000],
        [225_000, 300_000],
      ],
    ],
  ])("cuts %i triangles into a small first piece and larger ones", (triangles, ranges) => {
    expect(pieceRanges(triangles)).toEqual(ranges);
  });

  it("refuses a spec that doesn't match the shown triangles and keeps what it had", () => {
    const { m, parts } = shownParts();
    const paint = new AnalysisPaint();
    const fits = overhangSpec([regionBytes(Array(12).fill(1))], 45);
    expect(paint.set(fits, m, parts)).toBe(true);
    expect(paint.set(overhangSpec([regionBytes(Array(11).fill(1))], 45), m, parts)).toBe(false);
    expect(paint.spec).toBe(fits);
  });

  it("keeps the last two paintings of the shown model, known by their value lists and ramp, until it goes", () => {
    const { m, parts } = shownParts();
    const own = parts.map((p) => p.mesh.geometry);
    const paint = new AnalysisPaint();
    const surface = () => new MeshBasicMaterial() as Material;
    const bytes = [regionBytes(Array(12).fill(70)), regionBytes(Array(12).fill(0))];
    const steep = [regionBytes(Array(12).fill(200)), regionBytes(Array(12).fill(0))];
    const painted = (spec: ReturnType<typeof overhangSpec>) => {
      expect(paint.set(spec, m, parts)).toBe(true);
      paint.apply(parts, "normal", surface);
      return (parts[0]!.mesh.children[0] as Mesh).geometry;
    };
    const disposed = new Set<BufferGeometry>();
    const shared = new Set(parts.flatMap((p) => Object.values(p.mesh.geometry.attributes)));
    const watch = (g: BufferGeometry) => {
      g.addEventListener("dispose", () => {
        // The renderer frees the buffers of what a disposed geometry holds: never the part's own.
        expect(Object.values(g.attributes).filter((a) => shared.has(a))).toEqual([]);
        disposed.add(g);
      });
      return g;
    };
    const overhangs = watch(painted(overhangSpec(bytes, 45)));
    const other = watch(painted(overhangSpec(steep, 45)));
    paint.clear(parts);
    // A new spec over the same lists and ramp (as each apply builds one) finds its painting.
    expect(painted(overhangSpec(bytes, 45))).toBe(overhangs);
    expect(painted(overhangSpec(steep, 45))).toBe(other);
    const recoloured = overhangSpec(bytes, 45);
    recoloured.ramp[0]!.color = "#000000";
    // Another ramp is another painting; the one used longest ago goes.
    const third = watch(painted(recoloured));
    expect(third).not.toBe(overhangs);
    expect([...disposed]).toEqual([overhangs]);
    expect(painted(overhangSpec(steep, 45))).toBe(other);
    // Equal bytes in other arrays are another check's.
    expect(painted(overhangSpec([regionBytes(Array(12).fill(70)), bytes[1]!], 45))).not.toBe(overhangs);
    expect(disposed.has(third)).toBe(true);
    paint.forget(parts);
    expect(disposed.has(other)).toBe(true);
    expect(parts.map((p) => p.mesh.geometry)).toEqual(own);
    expect(parts.every((p) => p.mesh.children.length === 0)).toBe(true);
    expect(paint.spec).toBeNull();
  });
});
