// Analysis overlay documents ("TA01") for tests: per region, the overhang bytes padded to four,
// then the wall thicknesses. `cut` drops that many bytes from the end, for damaged documents.
// Typed arrays throughout, so that the benchmarks can write a 500,000-triangle document.
export function writeOverlay(
  regions: { overhang: ArrayLike<number>; thickness: ArrayLike<number> }[],
  cut = 0,
): Uint8Array {
  const padded = (n: number) => Math.ceil(n / 4) * 4;
  const size =
    8 + 4 * regions.length + regions.reduce((n, r) => n + padded(r.overhang.length) + 4 * r.thickness.length, 0);
  const out = new Uint8Array(size);
  const view = new DataView(out.buffer);
  out.set([..."TA01"].map((c) => c.charCodeAt(0)));
  view.setUint32(4, regions.length, true);
  let at = 8;
  for (const r of regions) {
    view.setUint32(at, r.overhang.length, true);
    at += 4;
  }
  for (const r of regions) {
    out.set(r.overhang, at);
    at = padded(at + r.overhang.length);
    out.set(new Uint8Array(new Float32Array(r.thickness).buffer), at);
    at += 4 * r.thickness.length;
  }
  return out.slice(0, size - cut);
}

/** The document as the bridge hands it over: an ArrayBuffer of its own. */
export const overlayBytes = (regions: { overhang: ArrayLike<number>; thickness: ArrayLike<number> }[]) =>
  writeOverlay(regions).slice().buffer;
