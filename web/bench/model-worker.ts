// Decoding and preparing a 500,000-triangle model document in the model worker, in Debian's
// Chromium. Reports the median of five loads beside an anchor from the same run: building the
// three-mesh-bvh hierarchy alone over the same triangles on the page's thread, and the same in
// a worker (on a busy machine a worker's thread may get less of it than the page's).
//   npm run bench:model
import { hostBuiltPage } from "../tests/browser/serve";
import { encodeModel } from "../src/model/encode";
import { NO_ENTRY } from "../src/model/types";
import { torus } from "../src/testing/models";

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function main() {
  // Every vertex with six neighbours, as on most printed surfaces (a sphere's poles would weld
  // a thousand corners into one vertex and measure that instead).
  const mesh = torus(500, 500);
  const positions = new Float32Array(mesh.positions);
  const indices = new Uint32Array(mesh.indices);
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
    const inWorker: number[] = [];
    const fresh: number[] = [];
    await call("prepareUrl");
    for (let i = 0; i < 5; i++) {
      worker.push((await call("prepareUrl")).ms);
      anchor.push((await call("hierarchyOnly")).ms);
      inWorker.push((await call("hierarchyInWorker")).ms);
    }
    // Apart, so that no load on kept workers follows one on fresh workers.
    for (let i = 0; i < 5; i++) fresh.push((await call("prepareFreshUrl")).ms);
    const w = median(worker);
    const a = median(anchor);
    console.log(`model worker: ${triangles} triangles, ${(bytes.length / 1e6).toFixed(1)} MB document`);
    console.log(`  decode and prepare in the worker: ${w.toFixed(0)} ms (median of 5)`);
    console.log(`  anchor, hierarchy alone on the page: ${a.toFixed(0)} ms; ratio ${(w / a).toFixed(2)}`);
    const h = median(inWorker);
    console.log(`  the same in a worker: ${h.toFixed(0)} ms; ratio ${(w / h).toFixed(2)}`);
    const f = median(fresh);
    console.log(
      `  with workers started for it (as after a superseded load): ${f.toFixed(0)} ms; ratio ${(f / a).toFixed(2)}`,
    );
  } finally {
    await host.close();
  }
}

await main();
