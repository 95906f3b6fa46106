// The print check's colours on the shown model: for each part, meshes in the colour pass only
// that share the part's positions and normals but order its triangles by overlay colour, one
// draw group per colour, while the part's own mesh leaves the colour pass. The part's own
// geometry stays untouched and every other pass (normals, the shadow, picking, cuts and
// highlights) keeps drawing it. The last few paintings of the shown model are kept, so that
// switching between the check's overlays sorts and uploads nothing again.
//
// A part is painted in pieces of its triangles, each sorted as the frame first draws it: the
// graphics draw one piece while the page sorts the next, so a large model's first painted frame
// does not wait for all the sorting before anything is drawn.
import { BufferAttribute, BufferGeometry, Mesh, type Material, type WebGLRenderer } from "three";
import type { DecodedModel, PreparedPart } from "../../model/types";
import { colorGroups, overlayFits, UNCOLORED, type OverlaySpec } from "../../print/overlay";

/**
 * Triangles per piece. A part's first piece is sorted before anything of it is drawn, so it is
 * small; the graphics draw a piece in about three times as long as the page sorts one as large,
 * so the next ones can be larger and still be ready in time.
 */
const FIRST_PIECE = 25_000;
const PIECE = 100_000;

/** A part's pieces: ranges of its triangles in its own order, at least one. */
export function pieceRanges(triangles: number): [number, number][] {
  const ranges: [number, number][] = [[0, Math.min(triangles, FIRST_PIECE)]];
  for (let from = FIRST_PIECE; from < triangles; from += PIECE) ranges.push([from, Math.min(triangles, from + PIECE)]);
  return ranges;
}

interface Piece {
  mesh: Mesh;
  /** The part's triangles in its own order, `from` up to `to`. */
  from: number;
  to: number;
  sorted: boolean;
  /** Sorts the piece if it is not sorted yet; with the renderer when a frame draws it. */
  sort(renderer: WebGLRenderer | null): void;
}

interface PaintedPart {
  pieces: Piece[];
}

/** A spec's painted pieces, known by its value lists (the same arrays) and its ramp. */
interface Painting {
  values: readonly (Uint8Array | null)[];
  ramp: string;
  /** Each group's colour: uncoloured first, then the ramp's. */
  colours: string[];
  parts: PaintedPart[];
}

/** The modes that draw the overlay; the others keep it but draw the model's own way. */
const DRAWN_IN = new Set(["normal", "section", "layers", "exploded"]);

/** Paintings kept for the shown model: the check's two overlays. */
const KEPT = 2;

/** The colour pass's layer: painted pieces draw there only. */
const COLOUR_LAYER = 0;

export class AnalysisPaint {
  private painting: Painting | null = null;
  private kept: Painting[] = [];
  spec: OverlaySpec | null = null;

  /** Makes the painted pieces; false (keeping the previous state) when the spec doesn't fit. */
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
      this.painting = painting!;
      this.spec = spec;
      return true;
    }
    const colours = [UNCOLORED, ...spec.ramp.map((r) => r.color)];
    const parts = shown.map(({ part, mesh }): PaintedPart => {
      const own = mesh.geometry as BufferGeometry;
      const values = spec.values[part.region] ?? new Uint8Array(model.regions[part.region]!.indices.length / 3);
      const ranges = pieceRanges(part.index.length / 3);
      const pieces = ranges.map(([from, to], k) => {
        const geometry = new BufferGeometry();
        geometry.setAttribute("position", own.getAttribute("position"));
        geometry.setAttribute("normal", own.getAttribute("normal"));
        geometry.boundingBox = own.boundingBox;
        geometry.boundingSphere = own.boundingSphere;
        colours.forEach((_, i) => geometry.addGroup(0, 0, i));
        const piece: Piece = {
          mesh: new Mesh(geometry, []),
          from,
          to,
          sorted: false,
          sort: (renderer) => {
            if (!piece.sorted) sortPiece(piece, part, values, spec.ramp, renderer);
          },
        };
        // Piece by piece, whatever the colours' materials, so each piece's sort follows a whole
        // piece sent to the graphics; after the other meshes of the model's order.
        piece.mesh.renderOrder = k / ranges.length;
        piece.mesh.layers.set(COLOUR_LAYER);
        piece.mesh.raycast = () => {};
        piece.mesh.onBeforeRender = (renderer) => piece.sort(renderer);
        return piece;
      });
      return { pieces };
    });
    this.painting = { values: [...spec.values], ramp, colours, parts };
    this.kept.push(this.painting);
    for (const old of this.kept.splice(0, Math.max(0, this.kept.length - KEPT))) release(old);
    this.spec = spec;
    return true;
  }

  /** Takes the painted pieces off and gives the parts back to the colour pass; the painting stays kept. */
  clear(shown: readonly { mesh: Mesh }[]) {
    if (!this.painting) return;
    this.painting.parts.forEach((p, i) => detach(p, shown[i]?.mesh));
    this.painting = null;
    this.spec = null;
  }

  /** Clears the overlay and frees every kept painting: the shown model goes. */
  forget(shown: readonly { mesh: Mesh }[]) {
    this.clear(shown);
    for (const old of this.kept) release(old);
    this.kept = [];
  }

  /** Puts the painted pieces on or off for the mode; `surface` gives a colour's material. */
  apply(shown: readonly { mesh: Mesh }[], mode: string, surface: (colour: string) => Material) {
    const painting = this.painting;
    if (!painting) return;
    const drawn = DRAWN_IN.has(mode);
    painting.parts.forEach((p, i) => {
      const mesh = shown[i]?.mesh;
      if (!mesh) return;
      if (!drawn) return detach(p, mesh);
      mesh.layers.disable(COLOUR_LAYER);
      const materials = painting.colours.map(surface);
      for (const piece of p.pieces) {
        if (piece.mesh.parent !== mesh) mesh.add(piece.mesh);
        piece.mesh.material = materials;
      }
    });
  }

  /** Whether the overlay is kept but not drawn in this mode. */
  hiddenIn(mode: string): boolean {
    return this.spec !== null && !DRAWN_IN.has(mode);
  }

  /**
   * The painted triangles of each shown part, sorted now if the frame has not drawn them yet:
   * per piece, its draw groups with their colours and indices.
   */
  painted(part: number): { color: string; index: Uint32Array }[][] {
    const painting = this.painting;
    if (!painting) return [];
    return painting.parts[part]!.pieces.map((piece) => {
      piece.sort(null);
      const geometry = piece.mesh.geometry;
      const index = geometry.index!.array as Uint32Array;
      return geometry.groups
        .filter((g) => g.count > 0)
        .map((g) => ({
          color: painting.colours[g.materialIndex!]!,
          index: index.subarray(g.start, g.start + g.count),
        }));
    });
  }
}

/**
 * Sorts a piece's triangles by colour into its own index and fills its groups, after sending
 * what the frame has asked of the graphics so far, so that they draw it meanwhile.
 */
function sortPiece(
  piece: Piece,
  part: PreparedPart,
  values: Uint8Array,
  ramp: OverlaySpec["ramp"],
  renderer: WebGLRenderer | null,
) {
  if (renderer) {
    // A fence makes the graphics start on what was asked so far rather than hold it for later.
    const gl = renderer.getContext() as WebGL2RenderingContext;
    const fence = gl.fenceSync(gl.SYNC_GPU_COMMANDS_COMPLETE, 0);
    gl.flush();
    gl.deleteSync(fence);
  }
  const index = part.index.subarray(3 * piece.from, 3 * piece.to);
  const order = part.order ? part.order.subarray(piece.from, piece.to) : null;
  const sorted = colorGroups(index, order, order ? values : values.subarray(piece.from, piece.to), ramp);
  const geometry = piece.mesh.geometry;
  geometry.setIndex(new BufferAttribute(sorted.index, 1));
  // Each group takes the first free slot of its colour (uncoloured is slot 0).
  const slots = geometry.groups;
  for (const g of sorted.groups) {
    const slot =
      g.color === null ? slots[0]! : slots.find((s, i) => i > 0 && s.count === 0 && ramp[i - 1]!.color === g.color)!;
    slot.start = g.start;
    slot.count = g.count;
  }
  // The frame being drawn has listed every slot; the next ones draw only the colours present.
  geometry.groups = slots.filter((s) => s.count > 0);
  piece.sorted = true;
}

function detach(p: PaintedPart, mesh: Mesh | undefined) {
  for (const piece of p.pieces) piece.mesh.parent?.remove(piece.mesh);
  mesh?.layers.enable(COLOUR_LAYER);
}

/**
 * Frees what a painting owns: its pieces' indices. The positions and normals are the part's
 * own, and the renderer frees the buffers of every attribute a disposed geometry holds, so
 * they are taken off first; else the part's next frame would upload them again.
 */
function release(painting: Painting) {
  for (const p of painting.parts)
    for (const piece of p.pieces) {
      const geometry = piece.mesh.geometry;
      geometry.deleteAttribute("position");
      geometry.deleteAttribute("normal");
      geometry.dispose();
    }
}
