// The print check's colours on the shown model: for each part a second geometry that shares the
// part's positions and normals but orders its triangles by overlay colour, one draw group per
// colour. The part's own geometry stays untouched and comes back whenever the overlay is not
// drawn, so picking, cuts and highlights never see the overlay. The last few paintings of the
// shown model are kept, so that switching between the check's overlays sorts and uploads
// nothing again.
import { BufferAttribute, BufferGeometry, type Material, type Mesh } from "three";
import type { DecodedModel, PreparedPart } from "../model/types";
import { colorGroups, overlayFits, UNCOLORED, type ColorGroup, type OverlaySpec } from "../print/overlay";

interface PaintedPart {
  own: BufferGeometry;
  painted: BufferGeometry;
  groups: ColorGroup[];
}

/** A spec's painted geometries, known by its value lists (the same arrays) and its ramp. */
interface Painting {
  values: readonly (Uint8Array | null)[];
  ramp: string;
  parts: PaintedPart[];
}

/** The modes that draw the overlay; the others keep it but draw the model's own way. */
const DRAWN_IN = new Set(["normal", "section", "layers", "exploded"]);

/** Paintings kept for the shown model: the check's two overlays. */
const KEPT = 2;

export class AnalysisPaint {
  private parts: PaintedPart[] | null = null;
  private kept: Painting[] = [];
  spec: OverlaySpec | null = null;

  /** Builds the painted geometries; false (keeping the previous state) when the spec doesn't fit. */
  set(spec: OverlaySpec, model: DecodedModel, shown: readonly { part: PreparedPart; mesh: Mesh }[]): boolean {
    if (!overlayFits(spec, model)) return false;
    this.clear(shown);
    const ramp = JSON.stringify(spec.ramp);
    const at = this.kept.findIndex(
      (p) =>
        p.ramp === ramp && p.values.length === spec.values.length && p.values.every((v, i) => v === spec.values[i]),
    );
    if (at >= 0) {
      const [painting] = this.kept.splice(at, 1);
      this.kept.push(painting!);
      this.parts = painting!.parts;
      this.spec = spec;
      return true;
    }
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
    this.kept.push({ values: [...spec.values], ramp, parts: this.parts });
    for (const old of this.kept.splice(0, Math.max(0, this.kept.length - KEPT)))
      for (const p of old.parts) p.painted.dispose();
    this.spec = spec;
    return true;
  }

  /** Puts every part's own geometry back; the painting stays kept for the shown model. */
  clear(shown: readonly { mesh: Mesh }[]) {
    if (!this.parts) return;
    this.parts.forEach((p, i) => {
      const mesh = shown[i]?.mesh;
      if (mesh && mesh.geometry === p.painted) mesh.geometry = p.own;
    });
    this.parts = null;
    this.spec = null;
  }

  /** Clears the overlay and frees every kept painting: the shown model goes. */
  forget(shown: readonly { mesh: Mesh }[]) {
    this.clear(shown);
    for (const old of this.kept) for (const p of old.parts) p.painted.dispose();
    this.kept = [];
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
