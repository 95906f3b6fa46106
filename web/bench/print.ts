// The print tools on a 500,000-triangle model on one thread: the lay-flat and make-printable
// plan (bounds under six orientations, the split's slices and pin spots), the split card's plan,
// floating parts, triangle areas and the overlay's colour groups. Reports the median of five runs beside an
// anchor from the same run: preparing the same model for drawing (prepareModel, the model
// worker's work).
//   npm run bench:print
import { performance } from "node:perf_hooks";
import { prepareModel } from "../src/model/prepare";
import { NO_ENTRY } from "../src/model/types";
import { floatingFeatures, triangleAreas } from "../src/print/measure";
import { colorGroups, overhangSpec } from "../src/print/overlay";
import { pinSpots } from "../src/print/pins";
import { layFlatRotation, makePrintable, placeTurned, type Candidate } from "../src/print/placement";
import { splitCardPlan, startingSetup } from "../src/print/split-card";
import { model, region, torus } from "../src/testing/models";

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;

function time(run: () => unknown): number {
  const at = performance.now();
  run();
  return performance.now() - at;
}

function main() {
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
  console.log(`${triangles.toLocaleString("en-US")} triangles; median of 5 runs`);
  for (const r of rows)
    console.log(`${r.name.padEnd(42)} ${r.ms.toFixed(1).padStart(8)} ms  ${(r.ms / anchor).toFixed(2)}× anchor`);
}

main();
