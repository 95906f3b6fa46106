// Decoding and preparing a 500,000-triangle model document in the model worker, in Debian's
// Chromium. Reports the median of five loads beside an anchor from the same run: building the
// three-mesh-bvh hierarchy alone over the same triangles on the page's thread, and the same in
// a worker (on a busy machine a worker's thread may get less of it than the page's).
//   npm run bench:model
import { largeDocument, median, openStageHarness } from "./workbench";

async function main() {
  const { bytes, triangles } = largeDocument();
  const { host, call: harness } = await openStageHarness(bytes);
  const call = (name: string) => harness<{ ms: number }>(name, "/bench.bin");
  try {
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
