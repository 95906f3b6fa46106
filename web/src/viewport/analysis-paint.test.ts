import { BufferAttribute, BufferGeometry, Mesh, MeshBasicMaterial, type Material } from "three";
import { describe, expect, it } from "vitest";
import { prepareModel } from "../model/prepare";
import { overhangSpec } from "../print/overlay";
import { cube, model, region } from "../testing/models";
import { AnalysisPaint } from "./analysis-paint";

function shownParts() {
  const m = model([region(cube(10)), region(cube(5, [20, 0, 0]))]);
  const prepared = prepareModel(m);
  const parts = prepared.parts.map((part) => {
    const g = new BufferGeometry();
    g.setAttribute("position", new BufferAttribute(part.positions, 3));
    g.setAttribute("normal", new BufferAttribute(part.normals, 3));
    g.setIndex(new BufferAttribute(part.index, 1));
    return { part, mesh: new Mesh(g, new MeshBasicMaterial()) };
  });
  return { m, parts };
}

const regionBytes = (bytes: number[]) => ({
  overhang: new Uint8Array(bytes),
  thickness: new Float32Array(bytes.length),
});

describe("painting the analysis overlay", () => {
  it("draws a painted copy in the modes that show it and gives the part its own geometry back", () => {
    const { m, parts } = shownParts();
    const own = parts.map((p) => p.mesh.geometry);
    const paint = new AnalysisPaint();
    const spec = overhangSpec(
      [regionBytes([200, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 70]), regionBytes(Array(12).fill(0))],
      45,
    );
    expect(paint.set(spec, m, parts)).toBe(true);
    const colours: string[] = [];
    const surface = (c: string) => {
      colours.push(c);
      return new MeshBasicMaterial() as Material;
    };
    paint.apply(parts, "normal", surface);
    expect(parts[0]!.mesh.geometry).not.toBe(own[0]);
    expect(parts[0]!.mesh.geometry.getAttribute("position")).toBe(own[0]!.getAttribute("position"));
    expect(parts[0]!.mesh.geometry.groups.map((g) => g.count)).toEqual(expect.arrayContaining([3, 30, 3]));
    expect(colours).toEqual(expect.arrayContaining(["#C0282A", "#A9B0A8", "#F09A2B"]));
    // X-ray keeps the overlay but draws the part's own geometry.
    paint.apply(parts, "xray", surface);
    expect(parts[0]!.mesh.geometry).toBe(own[0]);
    expect(paint.hiddenIn("xray")).toBe(true);
    paint.apply(parts, "section", surface);
    paint.clear(parts);
    expect(parts.map((p) => p.mesh.geometry)).toEqual(own);
    expect(paint.spec).toBeNull();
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
      return parts[0]!.mesh.geometry;
    };
    const disposed = new Set<BufferGeometry>();
    const watch = (g: BufferGeometry) => {
      g.addEventListener("dispose", () => disposed.add(g));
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
    expect(paint.spec).toBeNull();
  });
});
