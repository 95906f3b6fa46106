// The page's writer of model documents ("TL02"). The print check sends one print object on its
// own, so the page must write documents the back end reads; the bytes match the back end's own
// writer for the same model.
import { NO_ENTRY, type DecodedModel } from "./types";

export function encodeModel(model: DecodedModel): Uint8Array<ArrayBuffer> {
  const header = JSON.stringify({
    palette: model.palette.map((f) =>
      f.material === undefined
        ? { id: f.id, name: f.name, color: f.color }
        : { id: f.id, name: f.name, color: f.color, material: f.material },
    ),
    objects: model.objects.map((o) => ({ name: o.name })),
    features: model.features,
    regions: model.regions.map((r) => ({
      object: r.object,
      filament: r.filament,
      vertices: r.positions.length / 3,
      triangles: r.indices.length / 3,
      paint: r.paint !== undefined,
    })),
  });
  const headerBytes = new TextEncoder().encode(header);
  const align4 = (n: number) => (n + 3) & ~3;
  let length = align4(8 + headerBytes.length);
  for (const r of model.regions) {
    const t = r.indices.length / 3;
    length += 4 * r.positions.length + 4 * r.indices.length + align4(2 * t);
    if (r.paint) length += align4(2 * t);
  }
  const out = new Uint8Array(length);
  const view = new DataView(out.buffer);
  out.set([0x54, 0x4c, 0x30, 0x32]);
  view.setUint32(4, headerBytes.length, true);
  out.set(headerBytes, 8);
  let at = align4(8 + headerBytes.length);
  for (const r of model.regions) {
    for (let i = 0; i < r.positions.length; i++, at += 4) view.setFloat32(at, r.positions[i], true);
    for (let i = 0; i < r.indices.length; i++, at += 4) view.setUint32(at, r.indices[i], true);
    const t = r.indices.length / 3;
    // Exactly one entry per triangle: missing ones mean none, extra ones are dropped.
    const entries = (list: Uint16Array) => {
      for (let i = 0; i < t; i++) view.setUint16(at + 2 * i, i < list.length ? list[i] : NO_ENTRY, true);
      at += align4(2 * t);
    };
    entries(r.features);
    if (r.paint) entries(r.paint);
  }
  return out;
}
