// The print check's colours on the shown model: for each part a second geometry that shares the
// part's positions and normals but orders its triangles by overlay colour, one draw group per
// colour. The part's own geometry stays untouched and comes back whenever the overlay is not
// drawn, so picking, cuts and highlights never see the overlay.
import { BufferAttribute, BufferGeometry, type Material, type Mesh } from "three";
import type { DecodedModel, PreparedPart } from "../model/types";
import { colorGroups, overlayFits, UNCOLORED, type ColorGroup, type OverlaySpec } from "../print/overlay";

interface PaintedPart {
  own: BufferGeometry;
  painted: BufferGeometry;
  groups: ColorGroup[];
}

/** The modes that draw the overlay; the others keep it but draw the model's own way. */
const DRAWN_IN = new Set(["normal", "section", "layers", "exploded"]);

export class AnalysisPaint {
  private parts: PaintedPart[] | null = null;
  spec: OverlaySpec | null = null;

  /** Builds the painted geometries; false (keeping the previous state) when the spec doesn't fit. */
  set(spec: OverlaySpec, model: DecodedModel, shown: readonly { part: PreparedPart; mesh: Mesh }[]): boolean {
    if (!overlayFits(spec, model)) return false;
    this.clear(shown);
    this.parts = shown.map(({ part, mesh }) => {
      const own = mesh.geometry as BufferGeometry;
      const values = spec.values[part.region] ?? new Uint8Array(model.regions[part.region]!.indices.length / 3);
      const { index, groups } = colorGroups(part.index, part.order, values, spec.ramp);
      const painted = new BufferGeometry();
      painted.setAttribute("position", own.getAttribute("position"));
      painted.setAttribute("normal", own.getAttribute("normal"));
      painted.setIndex(new BufferAttribute(index, 1));
      painted.boundingBox = own.boundingBox;
      painted.boundingSphere = own.boundingSphere;
      groups.forEach((g, i) => painted.addGroup(g.start, g.count, i));
      return { own, painted, groups };
    });
    this.spec = spec;
    return true;
  }

  /** Puts every part's own geometry back and frees the painted ones. */
  clear(shown: readonly { mesh: Mesh }[]) {
    if (!this.parts) return;
    this.parts.forEach((p, i) => {
      const mesh = shown[i]?.mesh;
      if (mesh && mesh.geometry === p.painted) mesh.geometry = p.own;
      p.painted.dispose();
    });
    this.parts = null;
    this.spec = null;
  }

  /** Swaps the painted geometry in or out for the mode; `surface` gives a colour's material. */
  apply(shown: readonly { mesh: Mesh }[], mode: string, surface: (colour: string) => Material) {
    if (!this.parts) return;
    const drawn = DRAWN_IN.has(mode);
    this.parts.forEach((p, i) => {
      const mesh = shown[i]?.mesh;
      if (!mesh) return;
      if (!drawn) {
        if (mesh.geometry === p.painted) mesh.geometry = p.own;
        return;
      }
      mesh.geometry = p.painted;
      mesh.material = p.groups.map((g) => surface(g.color ?? UNCOLORED));
    });
  }

  /** Whether the overlay is kept but not drawn in this mode. */
  hiddenIn(mode: string): boolean {
    return this.spec !== null && !DRAWN_IN.has(mode);
  }
}
