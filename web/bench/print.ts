// The print tools on a 500,000-triangle model on one thread: the lay-flat and make-printable
// plan (bounds under six orientations, the split's slices and pin spots), the split card's plan,
// floating parts, triangle areas and the overlay's colour groups. Reports the median of five runs beside an
// anchor from the same run: preparing the same model for drawing (prepareModel, the model
// worker's work). Then in Debian's Chromium (software WebGL), on a test page with the stage and the
// print panel over scripted check answers: the overlay from the check's bytes to the first frame
// drawn with it, beside the model worker's preparation of the same model, alternated in one run;
// mounting the panel with 200 issues; and switching overlays with its radios.
//   npm run bench:print
import { loadavg } from "node:os";
import { performance } from "node:perf_hooks";
import { prepareModel } from "../src/model/prepare";
import { NO_ENTRY } from "../src/model/types";
import { floatingFeatures, triangleAreas } from "../src/print/measure";
import { colorGroups, overhangSpec } from "../src/print/overlay";
import { pinSpots } from "../src/print/pins";
import { coplanarMarks, layFlatRotation, makePrintable, placeTurned, type Candidate } from "../src/print/placement";
import { splitCardPlan, startingSetup } from "../src/print/split-card";
import { writeOverlay } from "../src/testing/analysis";
import { model, region, torus } from "../src/testing/models";
import { hostBuiltPage } from "../tests/browser/serve";
import { largeDocument } from "./workbench";

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;

function time(run: () => unknown): number {
  const at = performance.now();
  run();
  return performance.now() - at;
}

function inNode() {
  const mesh = torus(500, 500);
  const triangles = mesh.indices.length / 3;
  const m = model([region(mesh, { features: Array(triangles).fill(0) })], { features: ["torus"] });
  m.regions[0]!.features.fill(NO_ENTRY, 0, 10);
  const candidates: Candidate[] = [
    [0, 0, 0],
    [90, 0, 0],
    [-90, 0, 0],
    [0, 90, 0],
    [0, -90, 0],
    [180, 0, 0],
  ].map((rotate, i) => ({
    rotate: rotate as Candidate["rotate"],
    down: [0, 0, -1],
    overhangArea: i,
    bedContactArea: 1,
    height: 40,
    score: i,
  }));
  const overlay = [
    { overhang: new Uint8Array(triangles).map((_, i) => i % 256), thickness: new Float32Array(triangles) },
  ];
  const spec = overhangSpec(overlay, 45);
  const prepared = prepareModel(m);
  const part = prepared.parts[0]!;
  const printer = { name: "printer", bed: [100, 100, 100] as [number, number, number] };
  const across = { ...startingSetup({ min: [-80, -80, 0], max: [80, 80, 40] }, 0) };
  const cases: [string, () => unknown][] = [
    ["anchor: prepareModel", () => prepareModel(m)],
    ["lay-flat marks of a face (per hovered face)", () => coplanarMarks(m, 0, [0, 0, 10], [0, 0, 1])],
    ["lay flat (turn and place)", () => placeTurned(m, 0, layFlatRotation([0, 0.6, 0.8])!)],
    ["make printable on a 100 mm bed (split)", () => makePrintable(m, 0, candidates, [100, 100, 100])],
    ["pin spots across the middle", () => pinSpots(m, 0, 0, 0, { diameter: 5, clearance: 0.2 }, 2)],
    ["split card across X, pins placed", () => splitCardPlan(m, 0, across, printer, "Torus")],
    [
      "split card across X, pins moved",
      () => splitCardPlan(m, 0, { ...across, fractions: [0.3, 0.7] }, printer, "Torus"),
    ],
    ["floating parts", () => floatingFeatures(m, 0)],
    ["triangle areas", () => triangleAreas(m)],
    ["overlay colour groups", () => colorGroups(part.index, part.order, spec.values[0]!, spec.ramp)],
  ];
  const rows = cases.map(([name, run]) => {
    run();
    const runs = Array.from({ length: 5 }, () => time(run));
    return { name, ms: median(runs) };
  });
  const anchor = rows[0]!.ms;
  console.log(`Node: ${triangles.toLocaleString("en-US")} triangles; median of 5 runs`);
  for (const r of rows)
    console.log(`${r.name.padEnd(42)} ${r.ms.toFixed(1).padStart(8)} ms  ${(r.ms / anchor).toFixed(2)}× anchor`);
}

async function inChromium() {
  const { bytes, triangles } = largeDocument();
  const overlay = writeOverlay([
    {
      overhang: new Uint8Array(triangles).map((_, i) => (i % 7 === 0 ? 1 + (i % 255) : 0)),
      thickness: new Float32Array(triangles).map((_, i) => (i % 11 === 0 ? 0.3 : 2)),
    },
  ]);
  const host = await hostBuiltPage({ page: "tests/print-bench/index.html", webgl: true, production: true });
  try {
    const page = await host.browser.newPage({ viewport: { width: 1000, height: 700 } });
    page.on("pageerror", (error) => console.error(`page error: ${error.message}`));
    const files: Record<string, Uint8Array> = { "/bench.bin": bytes, "/overlay.bin": overlay };
    await page.route(/\/(bench|overlay)\.bin$/, (route) =>
      route.fulfill({
        body: Buffer.from(files[new URL(route.request().url()).pathname]!),
        contentType: "application/octet-stream",
      }),
    );
    await page.goto(`${host.url}tests/print-bench/index.html`);
    await page.waitForFunction(() => "printBench" in window);
    const call = <T>(name: string, ...args: unknown[]) =>
      page.evaluate(
        ([n, a]) =>
          (window as unknown as Record<string, Record<string, (...x: unknown[]) => unknown>>).printBench[n as string](
            ...(a as unknown[]),
          ),
        [name, args] as const,
      ) as Promise<T>;
    await call("show", "/bench.bin", "/overlay.bin", 200);
    const anchor: number[] = [];
    const paints: number[] = [];
    const frames: number[] = [];
    const plain: number[] = [];
    await call("prepare", "/bench.bin");
    const counted = await call<{ calls: number; triangles: number }>("overlayFrame");
    for (let i = 0; i < 5; i++) {
      anchor.push(await call<number>("prepare", "/bench.bin"));
      const o = await call<{ paint: number; frame: number }>("overlayFrame");
      paints.push(o.paint);
      frames.push(o.frame);
      plain.push(await call<number>("plainFrame"));
    }
    const a = median(anchor);
    const f = median(frames);
    const p = median(paints);
    console.log(`Chromium ${host.browser.version()}, load ${loadavg()[0]!.toFixed(1)}; medians of 5`);
    console.log(`  anchor, model worker's preparation:        ${a.toFixed(1).padStart(7)} ms`);
    console.log(
      `  overlay, bytes to first frame drawn:       ${f.toFixed(1).padStart(7)} ms  ${(f / a).toFixed(2)}× anchor (goal ≤ 0.5×)`,
    );
    console.log(
      `    of which bytes to the overlay painted:   ${p.toFixed(1).padStart(7)} ms  ${(p / a).toFixed(2)}× anchor`,
    );
    const plainDrawn = await call<{ calls: number; triangles: number }>("counted");
    console.log(`  one frame without a change (reference):   ${median(plain).toFixed(1).padStart(7)} ms`);
    console.log(
      `  drawn by the overlay's first frame: ${counted.calls} calls, ${counted.triangles.toLocaleString("en-US")} triangles; by a frame without a change: ${plainDrawn.calls} calls, ${plainDrawn.triangles.toLocaleString("en-US")} triangles (the model ${triangles.toLocaleString("en-US")})`,
    );
    const first = await call<{ ms: number; issues: number }>("mount");
    const mounts: number[] = [];
    let issues = first.issues;
    for (let i = 0; i < 5; i++) {
      const m = await call<{ ms: number; issues: number }>("mount");
      mounts.push(m.ms);
      issues = m.issues;
    }
    console.log(
      `  print panel mount, ${issues} issues:        ${median(mounts).toFixed(1).padStart(7)} ms  (goal < 100 ms)`,
    );
    const switches: Record<string, { page: number[]; frame: number[] }> = {};
    for (let i = 0; i < 6; i++)
      for (const name of ["Overhangs", "Walls", "Colors"]) {
        const r = await call<{ page: number; frame: number; painted: string | null }>("choose", name);
        if (i === 0) continue;
        (switches[name] ??= { page: [], frame: [] }).page.push(r.page);
        switches[name]!.frame.push(r.frame);
      }
    for (const [name, r] of Object.entries(switches))
      console.log(
        `  switch to ${name.padEnd(10)} page work ${median(r.page).toFixed(1).padStart(7)} ms, to the frame ${median(r.frame).toFixed(1).padStart(7)} ms  (goal < 100 ms)`,
      );
  } finally {
    await host.close();
  }
}

inNode();
await inChromium();
