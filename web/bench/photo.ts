// The photo tracer in Debian's Chromium (SwiftShader) at the software defaults ("Window" at
// 960 × 540, 2 bounces, tile 64): samples per second beside the anchor of one full-size pass of
// three-mesh-bvh's `bvhIntersectFirstHit` over the same hierarchy (a sample is the trace alone;
// the filter and display passes, which run once per shown picture, are timed beside it); the
// frame loop's frame times and samples; and the preparation of a 500,000-triangle model beside the model loader on the same document.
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
      // Samples and anchor passes taken in turn, so that each pair sees about the same load.
      const samples: number[] = [];
      const anchors: number[] = [];
      for (let i = 0; i < 5; i++) {
        samples.push(await call<number>("timeSamples", 2, false));
        anchors.push(await call<number>("anchorPass", 2));
      }
      const sample = median(samples);
      const anchor = median(anchors);
      const ratio = median(samples.map((s, i) => s / anchors[i]));
      const showing = [
        await call<{ filter: number; display: number }>("timeShowing"),
        await call<{ filter: number; display: number }>("timeShowing"),
        await call<{ filter: number; display: number }>("timeShowing"),
      ];
      console.log(`${name} at 960 × 540:`);
      console.log(`  one sample ${sample.toFixed(0)} ms (${(1000 / sample).toFixed(2)} samples/s)`);
      console.log(
        `  anchor, one first-hit pass ${anchor.toFixed(0)} ms; a sample costs ${ratio.toFixed(2)} passes (goal ≤ 10; median of 5 pairs taken in turn: ${samples.map((s, i) => (s / anchors[i]).toFixed(1)).join(", ")})`,
      );
      console.log(
        `  showing it: the three filter passes ${median(showing.map((s) => s.filter)).toFixed(0)} ms, one display pass onto the 640 × 360 canvas ${median(showing.map((s) => s.display)).toFixed(0)} ms`,
      );
      const t = opened.times;
      console.log(
        `  preparation ${(t.total ?? 0).toFixed(0)} ms in all (goal 2,500 on the large model): merge ${t.merge.toFixed(0)} ms, photo-bvh ${t.hierarchy.toFixed(0)} ms, upload ${t.upload.toFixed(0)} ms after it (and its vertex textures ${(t.vertices ?? 0).toFixed(0)} ms during the build), shaders ${t.compile.toFixed(0)} ms (with the hierarchy)`,
      );
      console.log(`  anchor, the model loader on the same document: ${median(load).toFixed(0)} ms (median of 3)`);
    }
    // The tracer's own frame loop on the two small scenes: its frame times, and what a sample
    // costs there (the frames' pacing, the filter and the display included) in anchor passes.
    for (const [name, bytes] of SCENES.slice(0, 2)) {
      await call("open", bytes, { width: 960, height: 540, loop: true });
      const anchor = await call<number>("anchorPass", 2);
      const run = await call<{ samples: number; frames: number[]; ms: number }>("run", 20_000, 1000);
      const frames = run.frames.slice(10);
      const under = frames.filter((f) => f < 50).length / Math.max(1, frames.length);
      console.log(`frame loop on ${name}, to 1000 samples for 20 s:`);
      console.log(
        `  ${frames.length} frames after the first 10, median ${median(frames).toFixed(1)} ms, ${(under * 100).toFixed(0)}% under 50 ms (goal 90%)`,
      );
      console.log(
        `  ${run.samples} samples in ${(run.ms / 1000).toFixed(1)} s: ${(run.ms / Math.max(1, run.samples)).toFixed(0)} ms a sample, ${(run.ms / Math.max(1, run.samples) / anchor).toFixed(1)} anchor passes (${anchor.toFixed(0)} ms)`,
      );
    }
  } finally {
    await host.close();
  }
}

await main();
