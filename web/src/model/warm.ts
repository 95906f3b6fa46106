// A small smooth ring, decoded and prepared once as the model worker starts: the preparation's
// loops then run in the engine's optimised code from the start of the first real model instead
// of tiering up part-way through it, which made a page's first model several times slower to
// prepare than the next one.
import { encodeModel } from "./encode";
import { NO_ENTRY } from "./types";

export function warmDocument(rings = 96, sides = 48): ArrayBuffer {
  const positions = new Float32Array(3 * rings * sides);
  const indices = new Uint32Array(6 * rings * sides);
  for (let i = 0, p = 0; i < rings; i++) {
    const u = (2 * Math.PI * i) / rings;
    for (let j = 0; j < sides; j++, p += 3) {
      const v = (2 * Math.PI * j) / sides;
      const r = 20 + 8 * Math.cos(v);
      positions[p] = r * Math.cos(u);
      positions[p + 1] = r * Math.sin(u);
      positions[p + 2] = 8 * Math.sin(v);
    }
  }
  for (let i = 0, t = 0; i < rings; i++) {
    for (let j = 0; j < sides; j++, t += 6) {
      const a = i * sides + j;
      const b = ((i + 1) % rings) * sides + j;
      const c = ((i + 1) % rings) * sides + ((j + 1) % sides);
      const d = i * sides + ((j + 1) % sides);
      indices.set([a, b, c, a, c, d], t);
    }
  }
  const triangles = indices.length / 3;
  return encodeModel({
    palette: [{ id: "main", name: "Main", color: "#D28F61" }],
    objects: [{ name: "Ring" }],
    features: [],
    regions: [{ object: 0, filament: 0, positions, indices, features: new Uint16Array(triangles).fill(NO_ENTRY) }],
  }).buffer;
}
