// The photo tracer in Debian's Chromium (SwiftShader) at the software defaults ("Window" at
// 960 × 540, 2 bounces, tile 64): samples per second beside the anchor of one full-size pass of
// three-mesh-bvh's `bvhIntersectFirstHit` over the same hierarchy; the frame loop's frame times;
// and the preparation of a 500,000-triangle model beside the model loader on the same document.
//   npm run bench:photo
import { readFile } from "node:fs/promises";
import { hostBuiltPage } from "../tests/browser/serve";
import { REFERENCE_MODEL } from "../tests/photo/reference";
import { encodeModel } from "../src/model/encode";
import { cube, model, region, torus } from "../src/testing/models";

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const SCENES: [string, number[]][] = [
  ["the Box with lid sample (6,826 triangles)", [...(await readFile(REFERENCE_MODEL))]],
  [
    "cube and ring (1,164 triangles)",
    [
      ...encodeModel(
        model([region(cube(20, [-10, -10, 0])), region(torus(24, 24), { object: 1 })], {
          objects: [{ name: "a" }, { name: "b" }],
        }),
      ),
    ],
  ],
  ["torus of 500,000 triangles", [...encodeModel(model([region(torus(500, 500))]))]],
];

async function main() {
  const host = await hostBuiltPage({ page: "tests/photo/index.html", webgl: true });
  try {
    const page = await host.browser.newPage({ viewport: { width: 1100, height: 700 } });
    await page.goto(`${host.url}tests/photo/index.html`);
    await page.waitForFunction(() => "photoHarness" in window);
    const call = <T>(fn: string, ...args: unknown[]) =>
      page.evaluate(
        ([name, list]) =>
          (window as unknown as Record<string, Record<string, (...a: unknown[]) => unknown>>).photoHarness[
            name as string
          ](...(list as unknown[])),
        [fn, args] as const,
      ) as Promise<T>;
    for (const [name, bytes] of SCENES) {
      const opened = await call<{ times: Record<string, number> }>("open", bytes, { width: 960, height: 540 });
      const load: number[] = [];
      for (let i = 0; i < 3; i++) load.push(await call<number>("loadTime", bytes));
      await call("timeSamples", 1);
      const sample = median([
        await call<number>("timeSamples", 2),
        await call<number>("timeSamples", 2),
        await call<number>("timeSamples", 2),
      ]);
      const anchor = median([
        await call<number>("anchorPass", 2),
        await call<number>("anchorPass", 2),
        await call<number>("anchorPass", 2),
      ]);
      console.log(`${name} at 960 × 540:`);
      console.log(`  one sample ${sample.toFixed(0)} ms (${(1000 / sample).toFixed(2)} samples/s)`);
      console.log(
        `  anchor, one first-hit pass ${anchor.toFixed(0)} ms; a sample costs ${(sample / anchor).toFixed(2)} passes (goal ≤ 10)`,
      );
      const t = opened.times;
      console.log(
        `  preparation: merge ${t.merge.toFixed(0)} ms, photo-bvh ${t.hierarchy.toFixed(0)} ms, upload ${t.upload.toFixed(0)} ms, shaders ${t.compile.toFixed(0)} ms (with the hierarchy)`,
      );
      console.log(`  anchor, the model loader on the same document: ${median(load).toFixed(0)} ms (median of 3)`);
    }
    // Frame pacing of the tracer's own loop on the small scene.
    await call("open", SCENES[1][1], { width: 960, height: 540, loop: true });
    const run = await call<{ samples: number; frames: number[] }>("run", 20_000);
    const frames = run.frames.slice(10);
    const under = frames.filter((f) => f < 50).length / Math.max(1, frames.length);
    console.log(
      `frame pacing: ${frames.length} frames after the first 10, median ${median(frames).toFixed(1)} ms, ${(under * 100).toFixed(0)}% under 50 ms (goal 90%), ${run.samples} samples in 20 s`,
    );
  } finally {
    await host.close();
  }
}

await main();
