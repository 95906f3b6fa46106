// The viewport tools on a 500,000-triangle model in Debian's Chromium (software WebGL): the
// stage's animated orbit with the gizmo over the whole model and precision marks shown, against
// the same orbit with nothing shown (the anchor), alternated in one run; hover picking while the
// pointer moves at 1 kHz of events (picks counted against frames); and one pick's time.
//   npm run bench:tools
import { loadavg } from "node:os";
import { hostBuiltPage } from "../tests/browser/serve";
import { encodeModel } from "../src/model/encode";
import { NO_ENTRY } from "../src/model/types";
import { torus } from "../src/testing/models";

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;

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
  const page = await host.browser.newPage({ viewport: { width: 900, height: 600 } });
  await page.route("**/bench.bin", (route) =>
    route.fulfill({ body: Buffer.from(bytes), contentType: "application/octet-stream" }),
  );
  await page.goto(`${host.url}tests/stage/index.html`);
  await page.waitForFunction(() => "stageHarness" in window);
  const call = <T>(name: string, ...args: unknown[]) =>
    page.evaluate(
      ([n, a]) =>
        (window as unknown as Record<string, Record<string, (...x: unknown[]) => unknown>>).stageHarness[n as string](
          ...(a as unknown[]),
        ),
      [name, args] as const,
    ) as Promise<T>;
  const bounds = await call<{ min: number[]; max: number[]; center: number[] }>("showUrl", "/bench.bin");
  const axes = [
    [1, 0, 0],
    [0, 1, 0],
    [0, 0, 1],
  ];
  const spec = {
    box: { origin: [0, 0, 0], axes, min: bounds.min, max: bounds.max },
    pivot: bounds.center,
    axes,
    move: true,
    rotate: true,
    scale: true,
    lift: true,
  };
  const marks = {
    lines: Array.from({ length: 12 }, (_, i) => ({
      from: [bounds.min[0], bounds.min[1] + i * 5, 0],
      to: [bounds.max[0], bounds.min[1] + i * 5, 0],
      color: "#E8702A",
      dashed: true,
      width: 2,
    })),
    dots: [{ at: bounds.center, size: 10 }],
  };
  const plain: number[] = [];
  const tools: number[] = [];
  for (let round = 0; round < 4; round++) {
    await call("gizmo", null);
    await call("marks", "precision", null);
    plain.push((await call<{ report: { mean: number } }>("measure", "orbit", 120)).report.mean);
    await call("gizmo", spec);
    await call("marks", "precision", marks);
    tools.push((await call<{ report: { mean: number } }>("measure", "orbit", 120)).report.mean);
  }
  await call("gizmo", null);
  await call("marks", "precision", null);
  const p = median(plain);
  const t = median(tools);
  console.log(`load ${loadavg()[0]!.toFixed(1)}; ${triangles} triangles`);
  console.log(`orbit, nothing shown (anchor): ${p.toFixed(2)} ms per frame (median of 4)`);
  console.log(`orbit, gizmo and precision marks: ${t.toFixed(2)} ms per frame; ratio ${(t / p).toFixed(3)}`);
  const flood = await call<{ sent: number; picks: number; frames: number }>("hoverFlood", 1000);
  console.log(`hover: ${flood.sent} pointer moves in 1 s, ${flood.picks} picks, ${flood.frames} frames`);
  const pick = await call<{ ms: number; hits: number }>("pickTime", 50);
  console.log(`pick: ${pick.ms.toFixed(3)} ms (median of the ${pick.hits} hits among 50 points, each picked 10 times)`);
} finally {
  await host.close();
}
