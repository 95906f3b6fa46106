// The reference picture of the "Box with lid" sample: the scene the browser test traces at 64
// samples and `make-reference.ts` traced to convergence, and the colour difference between the two.
import { join } from "node:path";
import { differenceCiede2000 } from "culori";
import { PNG } from "pngjs";

/** The sample's model document, as the test build's quillmere-build makes it from the sample. */
export const REFERENCE_MODEL = join(import.meta.dirname, "box-with-lid.bin");
export const REFERENCE_PNG = join(import.meta.dirname, "box-with-lid-reference.png");
export const REFERENCE_SAMPLES = 1024;
export const REFERENCE_SCENE = { width: 480, height: 270, settings: { preset: "studio-light", finish: "matte" } };

/** Mean and largest CIEDE2000 difference between two PNGs of one size, pixel by pixel. */
export function deltaE(a: Uint8Array, b: Uint8Array) {
  const x = PNG.sync.read(Buffer.from(a));
  const y = PNG.sync.read(Buffer.from(b));
  if (x.width !== y.width || x.height !== y.height)
    throw new Error(`${x.width} × ${x.height} against ${y.width} × ${y.height}`);
  const difference = differenceCiede2000();
  const rgb = (d: Buffer, i: number) => ({ mode: "rgb" as const, r: d[i] / 255, g: d[i + 1] / 255, b: d[i + 2] / 255 });
  let sum = 0;
  let max = 0;
  const n = x.width * x.height;
  for (let i = 0; i < n; i++) {
    const d = difference(rgb(x.data, 4 * i), rgb(y.data, 4 * i));
    sum += d;
    max = Math.max(max, d);
  }
  return { mean: sum / n, max };
}
