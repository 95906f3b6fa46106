// The sketch outline geometry in Node, as typing and dragging call it: `triangulate` and
// `checkOutline` of a 256-point outline (a star, so that ear clipping has concave corners to
// skip), against three's own triangulator (`ShapeUtils.triangulateShape`, earcut) on the same
// polygon (the anchor).
//   npm run bench:sketch
import { ShapeUtils, Vector2 } from "three";
import {
  checkOutline,
  flattenOutline,
  triangulate,
  type EditableOutline,
  type P2,
} from "../src/viewport/sketch/geometry";

function time(runs: number, work: () => void): number {
  for (let i = 0; i < Math.min(20, runs); i++) work();
  const samples: number[] = [];
  for (let i = 0; i < runs; i++) {
    const start = performance.now();
    work();
    samples.push(performance.now() - start);
  }
  return samples.sort((a, b) => a - b)[Math.floor(samples.length / 2)]!;
}

const points: P2[] = Array.from({ length: 256 }, (_, i) => {
  const a = (2 * Math.PI * i) / 256;
  const r = i % 2 ? 30 : 42;
  return [r * Math.cos(a), r * Math.sin(a)];
});
const outline: EditableOutline = { points, segs: points.map(() => ({ bulge: 0 })) };
const polygon = flattenOutline(outline);
const vectors = polygon.map(([x, y]) => new Vector2(x, y));

const anchor = time(400, () => ShapeUtils.triangulateShape(vectors, []));
const ours = time(400, () => triangulate(polygon));
const checks = time(400, () => checkOutline(outline));
console.log(`load ${(await import("node:os")).loadavg()[0]!.toFixed(1)}`);
console.log(`anchor earcut (256 points): ${anchor.toFixed(3)} ms`);
console.log(`triangulate (256 points):   ${ours.toFixed(3)} ms  (${(ours / anchor).toFixed(1)}× the anchor)`);
console.log(`checkOutline (256 points):  ${checks.toFixed(3)} ms`);
