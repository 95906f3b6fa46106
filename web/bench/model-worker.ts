// Decoding and preparing a 500,000-triangle model document in the model worker, in Debian's
// Chromium. Reports the median of five loads beside an anchor from the same run: building the
// three-mesh-bvh hierarchy alone over the same triangles on the page's thread.
//   npm run bench:model
import { hostBuiltPage } from "../tests/browser/serve";
import { encodeModel } from "../src/model/encode";
import { NO_ENTRY } from "../src/model/types";

/** A closed UV sphere of radius 60 mm with exactly `triangles` triangles (rings × 2 × segments). */
function sphere(rings: number, segments: number) {
  const positions: number[] = [];
  for (let i = 0; i <= rings; i++) {
    const phi = (Math.PI * i) / rings;
    for (let j = 0; j < segments; j++) {
      const theta = (2 * Math.PI * j) / segments;
      positions.push(
        60 * Math.sin(phi) * Math.cos(theta),
        60 * Math.sin(phi) * Math.sin(theta),
        60 + 60 * Math.cos(phi),
      );
    }
  }
  const indices: number[] = [];
  for (let i = 0; i < rings; i++) {
    for (let j = 0; j < segments; j++) {
      const a = i * segments + j;
      const b = i * segments + ((j + 1) % segments);
      indices.push(a, a + segments, b, b, a + segments, b + segments);
    }
  }
  return { positions: new Float32Array(positions), indices: new Uint32Array(indices) };
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function main() {
  const { positions, indices } = sphere(250, 1000);
  const triangles = indices.length / 3;
  const bytes = encodeModel({
    palette: [{ id: "main", name: "Main", color: "#D28F61" }],
    objects: [{ name: "Model" }],
    features: [],
    regions: [{ object: 0, filament: 0, positions, indices, features: new Uint16Array(triangles).fill(NO_ENTRY) }],
  });
  const host = await hostBuiltPage({ page: "tests/stage/index.html", webgl: true });
  try {
    const page = await host.browser.newPage();
    await page.route("**/bench.bin", (route) =>
      route.fulfill({ body: Buffer.from(bytes), contentType: "application/octet-stream" }),
    );
    await page.goto(`${host.url}tests/stage/index.html`);
    await page.waitForFunction(() => "stageHarness" in window);
    const call = (name: string) =>
      page.evaluate(
        (n) =>
          (window as unknown as Record<string, Record<string, (u: string) => Promise<{ ms: number }>>>).stageHarness[n](
            "/bench.bin",
          ),
        name,
      );
    const worker: number[] = [];
    const anchor: number[] = [];
    await call("prepareUrl");
    for (let i = 0; i < 5; i++) {
      worker.push((await call("prepareUrl")).ms);
      anchor.push((await call("hierarchyOnly")).ms);
    }
    const w = median(worker);
    const a = median(anchor);
    console.log(`model worker: ${triangles} triangles, ${(bytes.length / 1e6).toFixed(1)} MB document`);
    console.log(`  decode and prepare in the worker: ${w.toFixed(0)} ms (median of 5)`);
    console.log(`  anchor, hierarchy alone on the page: ${a.toFixed(0)} ms; ratio ${(w / a).toFixed(2)}`);
  } finally {
    await host.close();
  }
}

await main();
