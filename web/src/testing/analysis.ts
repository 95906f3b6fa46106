// Analysis overlay documents ("TA01") for tests: per region, the overhang bytes padded to four,
// then the wall thicknesses. `cut` drops that many bytes from the end, for damaged documents.
export function writeOverlay(regions: { overhang: number[]; thickness: number[] }[], cut = 0): Uint8Array {
  const parts: number[] = [];
  const push32 = (v: number) => parts.push(v & 255, (v >> 8) & 255, (v >> 16) & 255, (v >>> 24) & 255);
  parts.push(..."TA01".split("").map((c) => c.charCodeAt(0)));
  push32(regions.length);
  for (const r of regions) push32(r.overhang.length);
  for (const r of regions) {
    parts.push(...r.overhang);
    while (parts.length % 4) parts.push(0);
    parts.push(...new Uint8Array(new Float32Array(r.thickness).buffer));
  }
  return new Uint8Array(parts.slice(0, parts.length - cut));
}

/** The document as the bridge hands it over: an ArrayBuffer of its own. */
export const overlayBytes = (regions: { overhang: number[]; thickness: number[] }[]) =>
  writeOverlay(regions).slice().buffer;
