// The cases of the recipe benchmark, run in Node and in Chromium by `npm run bench:recipe`:
// `checkRecipe` on a recipe at the 400,000-byte bound and on the largest catalogue template,
// against JSON.parse and JSON.stringify of the same text (the anchor); `snapMove` against 1,000
// placed parts as a pointer drag calls it; and the quick meshes of the whole catalogue against
// three's own geometry builders for the same primitives.
import { BoxGeometry, ConeGeometry, CylinderGeometry, SphereGeometry, TorusGeometry } from "three";
import { checkRecipe } from "../../src/recipe/check";
import { addLibraryItem, DEFAULT_PLACEMENT, LIBRARY } from "../../src/recipe/library";
import { featureMeshes, meshBuffers } from "../../src/recipe/mesh";
import { snapMove, type Box } from "../../src/recipe/snap";
import type { Feature, Recipe } from "../../src/recipe/types";

// Each sample repeats the work until it lasts a few milliseconds: a browser's clock is coarse
// (Chromium rounds performance.now to 0.1 ms or more), so one short call would read as nothing.
function time(runs: number, work: () => void): number {
  for (let i = 0; i < Math.min(3, runs); i++) work();
  let reps = 1;
  for (;;) {
    const start = performance.now();
    for (let i = 0; i < reps; i++) work();
    if (performance.now() - start >= 5 || reps >= 1 << 16) break;
    reps *= 2;
  }
  const samples: number[] = [];
  for (let i = 0; i < runs; i++) {
    const start = performance.now();
    for (let r = 0; r < reps; r++) work();
    samples.push((performance.now() - start) / reps);
  }
  return samples.sort((a, b) => a - b)[Math.floor(samples.length / 2)]!;
}

/** A recipe just under 400,000 bytes: sketched outlines with expressions, boxes and groups. */
function bigRecipe(): Recipe {
  const parameters = Array.from({ length: 60 }, (_, i) => ({
    id: `d${i}`,
    label: `Dimension ${i}`,
    value: 5,
    min: 1,
    max: 50,
  }));
  const features: Feature[] = [];
  let n = 0;
  const outline = (k: number) =>
    Array.from({ length: 200 }, (_, i) => {
      const a = (2 * Math.PI * i) / 200;
      return [`d${k % 60} * ${Math.cos(a).toFixed(4)} + ${i % 7}`, Number((10 * Math.sin(a)).toFixed(3))];
    });
  const recipe: Recipe = { version: 3, title: "Bench", parameters, features };
  while (JSON.stringify(recipe).length < 395_000 && n < 290) {
    n++;
    features.push(
      n % 3 === 0
        ? {
            id: `g${n}`,
            op: "add",
            at: [`d${n % 60} * 2`, 0, 0],
            shape: {
              kind: "group",
              features: [{ id: "a", op: "add", shape: { kind: "box", size: ["d1", "d2 + 1", 3] } }],
            },
          }
        : {
            id: `s${n}`,
            op: "add",
            at: [n, 0, 0],
            rotate: [0, 0, n % 90],
            shape: { kind: "extrude", outline: outline(n), height: `d${n % 60}` },
          },
    );
  }
  return recipe;
}

function compare(name: string, recipe: Recipe): string {
  const text = JSON.stringify(recipe);
  const anchor = time(30, () => JSON.stringify(JSON.parse(text)));
  const check = time(30, () => {
    if (checkRecipe(recipe) !== null) throw new Error("the bench recipe should pass");
  });
  return `${name}: ${text.length} bytes; checkRecipe ${check.toFixed(2)} ms, JSON.parse + stringify ${anchor.toFixed(2)} ms, ratio ${(check / anchor).toFixed(1)}× (goal ≤ 20×)`;
}

/** Runs every case; answers one line per figure. */
export function recipeBench(): string[] {
  const lines: string[] = [];
  const log = (line: string) => lines.push(line);
  log(compare("recipe at the bound", bigRecipe()));
  const empty: Recipe = { version: 3, title: "Bench", features: [] };
  const largest = LIBRARY.filter((item) => !item.hole)
    .map((item) => addLibraryItem(empty, item, item.variants.at(-1)?.id ?? null, DEFAULT_PLACEMENT, null).recipe)
    .sort((a, b) => JSON.stringify(b).length - JSON.stringify(a).length)[0]!;
  log(compare("largest catalogue template", largest));

  // 1,000 parts in a grid; the drag moves a box across them a little each call.
  const others: Box[] = [];
  for (let i = 0; i < 1000; i++) {
    const [x, y] = [(i % 40) * 25, Math.floor(i / 40) * 25];
    others.push({ min: [x, y, 0], max: [x + 20, y + 20, 10 + (i % 5)] });
  }
  const box: Box = { min: [0, 0, 0], max: [20, 20, 10] };
  let step = 0;
  const calls = 200;
  const snap = time(5, () => {
    for (let i = 0; i < calls; i++) {
      step++;
      snapMove(box, [(step % 900) * 0.73, (step % 600) * 0.41, 0], [true, true, false], others, 1.5, 1, [0, 0, 0]);
    }
  });
  log(`snapMove against 1,000 parts: ${(snap / calls).toFixed(3)} ms a call (goal < 2 ms in Chromium)`);

  const base: Recipe = { ...empty, features: [{ id: "base", op: "add", shape: { kind: "box", size: [50, 50, 20] } }] };
  const features = LIBRARY.map((item) =>
    addLibraryItem(base, item, null, DEFAULT_PLACEMENT, null).recipe.features!.slice(1),
  ).flat();
  const quick = time(10, () => meshBuffers(featureMeshes(features, {}, "main")));
  // The anchor: three's builders for the basic primitives at the same segment counts.
  const three = time(10, () => {
    for (let i = 0; i < 4; i++) new BoxGeometry(20, 20, 20).dispose();
    for (let i = 0; i < 6; i++) new CylinderGeometry(10, 10, 20, 40).dispose();
    for (let i = 0; i < 4; i++) new SphereGeometry(10, 24, 12).dispose();
    for (let i = 0; i < 3; i++) new ConeGeometry(10, 20, 40).dispose();
    new TorusGeometry(12, 4, 12, 32).dispose();
  });
  log(
    `quick meshes of the whole catalogue (${LIBRARY.length} items): ${quick.toFixed(2)} ms; three's builders for 18 primitives ${three.toFixed(2)} ms, ratio ${(quick / three).toFixed(1)}×`,
  );
  return lines;
}
