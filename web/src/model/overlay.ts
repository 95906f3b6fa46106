// The print analysis overlay ("TA01"): per region, one overhang byte and one wall thickness
// per triangle.

export interface RegionOverlay {
  /** 0 none, 1 to 255 the overhang angle scaled from the overhang setting up to 90°. */
  overhang: Uint8Array;
  /** Millimetres. */
  thickness: Float32Array;
}

const DAMAGED = "The analysis data is damaged.";

/** Whether typed arrays hold numbers as the format writes them, so thicknesses are read in place. */
const LITTLE_ENDIAN = new Uint8Array(new Uint32Array([1]).buffer)[0] === 1;

/** Reads the overlay; its lists look into `input`'s memory, which the caller hands over. */
export function readOverlay(input: ArrayBuffer | Uint8Array): RegionOverlay[] {
  const bytes = input instanceof Uint8Array ? input : new Uint8Array(input);
  if (bytes.length < 8 || String.fromCharCode(...bytes.subarray(0, 4)) !== "TA01") throw new Error(DAMAGED);
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const n = view.getUint32(4, true);
  if (8 + 4 * n > bytes.length) throw new Error(DAMAGED);
  let at = 8 + 4 * n;
  const regions: RegionOverlay[] = [];
  for (let i = 0; i < n; i++) {
    const c = view.getUint32(8 + 4 * i, true);
    const thicknessAt = (at + c + 3) & ~3;
    if (at + c > bytes.length || thicknessAt + 4 * c > bytes.length) throw new Error(DAMAGED);
    const overhang = bytes.subarray(at, at + c);
    const offset = bytes.byteOffset + thicknessAt;
    const thickness =
      LITTLE_ENDIAN && offset % 4 === 0
        ? new Float32Array(bytes.buffer, offset, c)
        : Float32Array.from({ length: c }, (_, k) => view.getFloat32(thicknessAt + 4 * k, true));
    regions.push({ overhang, thickness });
    at = thicknessAt + 4 * c;
  }
  return regions;
}
