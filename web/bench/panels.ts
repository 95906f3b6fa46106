// The panels' benchmark in Chromium with the real program: a recipe of 300 features (the recipe
// limit) nested two deep. It times mounting the parts list, a Shift-range selection, expanding
// every group, and one live scrub of an inspector field from the pointer event to the preview
// request, against the anchor of rendering the same number of plain rows. It also draws all
// the library's tile pictures in their timer slices, in passes of their own, and reports the
// slices' longest and total by the clock and, from a Chromium trace, in processor time.
// With QM_SCREENSHOTS set, the drawn tile grid is photographed there; with QM_TRACES set, the
// tile pictures' Chromium traces are written there. Each figure is the median
// of several runs. The runs are made twice: as the page is, and then
// with the view's drawing paused, because Chromium draws the frame a click asks for before the
// page's queued tasks, so on this machine's software WebGL a figure of page work can hold a
// whole view frame; the paused figures are the panels' and the stores' own work.
import { LIBRARY } from "../src/recipe/library";
import type { Feature, Recipe } from "../src/recipe/types";
import { startLoopbackApp } from "../tests/e2e/loopback";
import { median } from "./workbench";

const RUNS = 7;

function bigRecipe(): Recipe {
  const box = (id: string, x: number): Feature => ({
    id,
    op: "add",
    at: [x, 0, 0],
    shape: { kind: "box", size: [4, 4, 4] },
  });
  const features: Feature[] = [];
  let n = 0;
  for (let g = 0; g < 20; g++) {
    const inner: Feature[] = [];
    for (let s = 0; s < 2; s++) {
      const parts = Array.from({ length: 6 }, (_, i) => box(`p${n++}`, i * 5));
      inner.push({ id: `s${g}_${s}`, op: "add", at: [0, s * 6, 0], shape: { kind: "group", features: parts } });
    }
    features.push({ id: `g${g}`, op: "add", at: [0, g * 14, 0], shape: { kind: "group", features: inner } });
  }
  return { version: 3, title: "Three hundred", features };
}

const TILE_PASSES = 3;
/** The bound on a slice's work. */
const SLICE_MS = 12;
const TRACE_CATEGORIES = [
  "devtools.timeline",
  "disabled-by-default-devtools.timeline",
  "toplevel",
  "v8",
  "disabled-by-default-v8.gc",
];

interface SliceStats {
  longest: number;
  total: number;
  slices: number;
  over: number;
  pieces: Record<string, number>;
  lengths?: number[];
}
interface SliceFigures {
  longest: number;
  over: number;
  total: number;
}
interface TilePass {
  traced: boolean;
  stats: SliceStats;
  /** From the click on the tab to every tile's picture shown. */
  shown: number;
  matched?: number;
  wall?: SliceFigures;
  cpu?: SliceFigures;
  gc?: number;
  /** How far the processor time of each slice ran past its length, where it did by 0.5 ms. */
  ahead?: number[];
}

const sliceFigures = (ms: readonly number[]): SliceFigures => ({
  longest: Math.max(0, ...ms),
  over: ms.filter((t) => t > SLICE_MS).length,
  total: ms.reduce((a, b) => a + b, 0),
});

type TraceEvent = {
  name: string;
  ph: string;
  pid: number;
  tid: number;
  ts: number;
  dur?: number;
  tdur?: number;
  args?: { data?: { message?: string } };
};

/** Each stamped slice's timer call in the trace: its length by the clock and in the main
 * thread's processor time (microseconds in the trace), and the collections inside them. */
function traceFigures(trace: Buffer) {
  const events = (JSON.parse(trace.toString("utf8")) as { traceEvents: TraceEvent[] }).traceEvents;
  const calls = events.filter((e) => e.ph === "X" && e.name === "FunctionCall" && e.dur !== undefined);
  const collections = events.filter((e) => e.ph === "X" && /^(MinorGC|MajorGC)$/.test(e.name));
  const wall: number[] = [];
  const cpu: number[] = [];
  let gc = 0;
  for (const stamp of events) {
    if (stamp.name !== "TimeStamp" || !/^tile slice \d+$/.test(stamp.args?.data?.message ?? "")) continue;
    // The innermost call around the stamp is the timer's call of the slice.
    const call = calls
      .filter((c) => c.pid === stamp.pid && c.tid === stamp.tid && c.ts <= stamp.ts && stamp.ts <= c.ts + c.dur!)
      .sort((a, b) => a.dur! - b.dur!)[0];
    if (!call) continue;
    wall.push(call.dur! / 1000);
    cpu.push((call.tdur ?? NaN) / 1000);
    for (const c of collections)
      if (c.pid === call.pid && c.tid === call.tid && c.ts >= call.ts && c.ts <= call.ts + call.dur!)
        gc += c.dur! / 1000;
  }
  // On this virtual machine the thread's clock now and then runs ahead of the wall clock: the
  // slices whose processor time exceeds their length show how far it can be trusted.
  const ahead = cpu.map((t, i) => t - wall[i]!).filter((d) => d > 0.5);
  return { matched: wall.length, wall: sliceFigures(wall), cpu: sliceFigures(cpu), gc, ahead };
}

const app = await startLoopbackApp();
try {
  const page = await app.context.newPage();
  await page.setViewportSize({ width: 1600, height: 1000 });
  page.setDefaultTimeout(120_000);
  await page.goto(app.url, { waitUntil: "load" });
  await page.waitForFunction(() => (window as { __quillmereReady?: boolean }).__quillmereReady === true);
  const recipe = bigRecipe();
  const id = await page.evaluate(async (recipe) => {
    const shell = window.__quillmereShell!;
    const view = (await shell.invoke("create_project", {})) as { id: string; epoch: number };
    await shell.invoke("commit_edit", { id: view.id, epoch: view.epoch, recipe, label: "Three hundred" });
    localStorage.setItem("active-project", view.id);
    // Lends the bench the stage, to pause its drawing.
    localStorage.setItem("viewport-debug", "1");
    return view.id;
  }, recipe);
  await page.reload({ waitUntil: "load" });
  await page.getByRole("treeitem").first().waitFor();
  // Previews are answered by the back end; the bench counts the page's side up to the request,
  // which the bridge sends as a fetch and the resource timings see start.
  await page.evaluate(() => performance.setResourceTimingBufferSize(100_000));
  const previewAsked = () =>
    performance
      .getEntriesByType("resource")
      .filter((e) => e.name.includes("preview_edit"))
      .map((e) => e.startTime);

  // Each action is timed twice: its page work, up to a settled layout after React's render and
  // effects (the task queued behind theirs), and to the second frame after it, which adds the
  // viewport's own frame (software WebGL here).
  const helpers = `({
    nextFrame: () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))),
    settle: async () => {
      for (let i = 0; i < 3; i++) await Promise.resolve();
      await new Promise((r) => { const c = new MessageChannel(); c.port1.onmessage = r; c.port2.postMessage(0); });
      document.body.getBoundingClientRect();
    },
  })`;
  const keys = ["frame", "anchor", "mount", "range", "expand", "expandOne", "scrub", "scrubPage"];
  const results: Record<string, number[]> = Object.fromEntries(
    keys.flatMap((k) => [
      [k, []],
      [`${k}Shown`, []],
    ]),
  );
  const pausedResults: Record<string, number[]> = Object.fromEntries(Object.keys(results).map((k) => [k, []]));
  // Each run starts once the page is quiet: the last run's commit rebuilt the 300-part model.
  const quiet = () =>
    page.evaluate(async () => {
      const end = performance.now() + 20_000;
      for (let calm = 0; calm < 3 && performance.now() < end;) {
        const t = performance.now();
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        calm = performance.now() - t < 50 ? calm + 1 : 0;
      }
    });
  const setPaused = (on: boolean) =>
    page.evaluate((on) => {
      const w = window as unknown as { __quillmereViewport?: { stage: { pause(on: boolean): void } } };
      w.__quillmereViewport!.stage.pause(on);
    }, on);
  for (let run = 0; run < 2 * RUNS; run++) {
    // The paused runs come last, and the view is paused once: the still frames it draws when a
    // pause ends would fall in the next run's figures.
    const paused = run >= RUNS;
    await quiet();
    if (run === RUNS) await setPaused(true);
    const r = await page.evaluate(async (helpersText) => {
      const { nextFrame, settle } = eval(helpersText) as {
        nextFrame: () => Promise<void>;
        settle: () => Promise<void>;
      };
      const out: Record<string, number> = {};
      const time = async (key: string, action: () => void) => {
        const t0 = performance.now();
        action();
        await settle();
        out[key] = Math.max(out[key] ?? 0, performance.now() - t0);
        await nextFrame();
        out[`${key}Shown`] = Math.max(out[`${key}Shown`] ?? 0, performance.now() - t0);
      };
      const tab = (name: string) =>
        [...document.querySelectorAll<HTMLElement>('[role="tab"]')].find((t) => t.textContent === name)!;
      const rows = () => [...document.querySelectorAll<HTMLElement>('[role="treeitem"]')];
      // Nothing changed: what every figure to a frame includes besides the page's work.
      await time("frame", () => {});
      // Anchor: the same number of plain rows.
      const plain = document.createElement("div");
      await time("anchor", () => {
        for (let i = 0; i < 300; i++) {
          const row = document.createElement("div");
          row.className = "tree-row";
          row.textContent = `Part ${i}`;
          plain.append(row);
        }
        document.querySelector(".side.left .panel-body")!.append(plain);
      });
      plain.remove();
      // Mounting the parts list.
      tab("Shapes").click();
      await nextFrame();
      await time("mount", () => tab("Parts").click());
      // A Shift-range selection across the top level.
      rows()[0]!.click();
      await nextFrame();
      await time("range", () => {
        const top = rows().filter((r) => r.getAttribute("aria-level") === "1");
        top.at(-1)!.dispatchEvent(new MouseEvent("click", { bubbles: true, shiftKey: true }));
      });
      // Expanding every group, one twisty after another: the whole and the longest one.
      const t0 = performance.now();
      for (;;) {
        const closed = rows().find((r) => r.getAttribute("aria-expanded") === "false");
        if (!closed) break;
        await time("expandOne", () => closed.querySelector<HTMLElement>(".twisty")!.click());
      }
      out.expandShown = performance.now() - t0;
      return out;
    }, helpers);
    // One live scrub of a size field by the real pointer (the field captures it): from each
    // move to the preview it asks for, and the page's own work per move.
    const label = await page.evaluate(async (helpersText) => {
      const { nextFrame } = eval(helpersText) as { nextFrame: () => Promise<void> };
      [...document.querySelectorAll<HTMLElement>('[role="treeitem"]')]
        .find((r) => r.dataset.path?.endsWith("/p5"))!
        .click();
      await nextFrame();
      const box = document.querySelector(".vector-field .number-field .field-label")!.getBoundingClientRect();
      const w = window as unknown as { __moves: number[]; __work: number[] };
      w.__moves = [];
      w.__work = [];
      performance.clearResourceTimings();
      // The page's work of a move: its handlers and what they leave for the next task (React's
      // render of the preview), up to a task queued behind them.
      if (!("__scrubListening" in window)) {
        Object.assign(window, { __scrubListening: true });
        window.addEventListener("pointermove", () => void w.__moves.push(performance.now()), { capture: true });
        window.addEventListener("pointermove", () => {
          const t = w.__moves.at(-1)!;
          const c = new MessageChannel();
          c.port1.onmessage = () => {
            document.body.getBoundingClientRect();
            w.__work.push(performance.now() - t);
          };
          c.port2.postMessage(0);
        });
      }
      return { x: box.left + 3, y: box.top + box.height / 2 };
    }, helpers);
    await quiet();
    await page.mouse.move(label.x, label.y);
    await page.mouse.down();
    for (let step = 1; step <= 10; step++) {
      await page.mouse.move(label.x + step * 4, label.y);
      await page.waitForTimeout(16);
    }
    await page.waitForTimeout(300);
    const scrub = await page.evaluate((asked) => {
      const w = window as unknown as { __moves: number[]; __work: number[] };
      const first = (eval(asked) as () => number[])()[0];
      const move = w.__moves[0];
      return { latency: first === undefined || move === undefined ? NaN : first - move, work: Math.max(...w.__work) };
    }, previewAsked.toString());
    await page.mouse.up();
    await page.keyboard.press("Escape");
    // Collapse again for the next run.
    await page.evaluate(() => {
      for (const r of [...document.querySelectorAll<HTMLElement>('[aria-expanded="true"]')].reverse())
        r.querySelector<HTMLElement>(".twisty")?.click();
    });
    r.scrub = scrub.latency;
    r.scrubPage = scrub.work;
    const into = paused ? pausedResults : results;
    for (const k of Object.keys(into)) if (r[k] !== undefined) into[k]!.push(r[k]!);
    // The scrub commits a revision; each run scrubs from the stored value.
    await page.waitForTimeout(800);
  }
  void id;
  await setPaused(false);

  // The tile pictures: every item drawn through the page's own slices, on the page loaded
  // afresh for each pass (it keeps its pictures), so that the slices share no time with the runs
  // above. Untraced and traced passes alternate: a traced pass times each slice by Chromium's
  // own events, by the clock and by the main thread's processor time, and the untraced ones
  // show how much the tracing itself stretches the slices.
  const tilePasses: TilePass[] = [];
  for (let pass = 0; pass < 2 * TILE_PASSES; pass++) {
    const traced = pass % 2 === 1;
    await page.reload({ waitUntil: "load" });
    await page.getByRole("treeitem").first().waitFor();
    await quiet();
    const stamping = await page.evaluate(() => {
      const s = (window as unknown as { __quillmereSlices?: { stamp?: boolean; lengths?: number[] } })
        .__quillmereSlices;
      if (!s?.lengths) return false;
      s.stamp = true;
      return true;
    });
    if (traced) await app.browser.startTracing(page, { categories: TRACE_CATEGORIES });
    const shown = await page.evaluate(async (n) => {
      const t0 = performance.now();
      [...document.querySelectorAll<HTMLElement>('[role="tab"]')].find((t) => t.textContent === "Shapes")!.click();
      for (let end = t0 + 120_000; document.querySelectorAll(".tile img").length < n && performance.now() < end;)
        await new Promise((r) => requestAnimationFrame(r));
      return performance.now() - t0;
    }, LIBRARY.length);
    const trace = traced ? await app.browser.stopTracing() : null;
    if (trace && process.env.QM_TRACES) {
      const { mkdir, writeFile } = await import("node:fs/promises");
      await mkdir(process.env.QM_TRACES, { recursive: true });
      await writeFile(`${process.env.QM_TRACES}/tile-pictures-${pass + 1}.json`, trace);
    }
    const stats = await page.evaluate(() => {
      const w = window as unknown as { __quillmereSlices?: SliceStats };
      return w.__quillmereSlices ?? null;
    });
    if (!stats) continue;
    tilePasses.push({ traced, stats, shown, ...(trace && stamping ? traceFigures(trace) : {}) });
  }
  if (process.env.QM_SCREENSHOTS) {
    const { mkdir } = await import("node:fs/promises");
    await mkdir(process.env.QM_SCREENSHOTS, { recursive: true });
    await page.locator(".side.left").screenshot({ path: `${process.env.QM_SCREENSHOTS}/tile-grid.png` });
  }

  const load = (await import("node:os"))
    .loadavg()
    .map((v) => v.toFixed(2))
    .join(" ");
  const fmtOf = (from: Record<string, number[]>) => (k: string) =>
    from[k]!.length ? `${median(from[k]!)!.toFixed(1)} ms` : "-";
  const fmt = fmtOf(results);
  const fmtPaused = fmtOf(pausedResults);
  const both = (k: string) => `${fmt(k).padStart(9)} work, ${fmt(`${k}Shown`).padStart(9)} to the frame`;
  console.log(`panels in Chromium, median of ${RUNS} (load average ${load}):`);
  console.log(`  no change                          ${both("frame")}`);
  console.log(`  anchor: 300 plain rows             ${both("anchor")}`);
  console.log(`  parts list mount (300 features)    ${both("mount")}`);
  console.log(`  Shift-range selection              ${both("range")}`);
  console.log(`  expanding one group (longest)      ${both("expandOne")}`);
  console.log(`  expanding all 60 groups            ${fmt("expandShown")} to the last frame`);
  console.log(`  scrub: pointer to preview request  ${fmt("scrub")} (page work per step, longest ${fmt("scrubPage")})`);
  console.log(`  the same with the view's drawing paused, median of ${RUNS}:`);
  console.log(`  Shift-range selection              ${fmtPaused("range").padStart(9)} work`);
  console.log(`  expanding one group (longest)      ${fmtPaused("expandOne").padStart(9)} work`);
  console.log(`  expanding all 60 groups            ${fmtPaused("expandShown")} to the last frame`);
  console.log(
    `  scrub: pointer to preview request  ${fmtPaused("scrub")} (page work per step, longest ${fmtPaused("scrubPage")})`,
  );
  const f1 = (ms: number) => `${ms.toFixed(1)} ms`;
  const line = (f: SliceFigures) => `longest ${f1(f.longest)}, ${f.over} past 12 ms, total ${f1(f.total)}`;
  console.log(`  tile pictures, ${LIBRARY.length} items, each pass on the page loaded afresh:`);
  for (const [i, p] of tilePasses.entries()) {
    const s = p.stats;
    console.log(
      `  pass ${i + 1}${p.traced ? " (traced)" : ""}: ${s.slices} slices by the runner's clock longest ${f1(s.longest)}, ${s.over} past 12 ms, total ${f1(s.total)}; all shown after ${f1(p.shown)}`,
    );
    if (p.traced && p.matched !== undefined) {
      console.log(`    the trace's ${p.matched} of ${s.slices} slices: by the clock ${line(p.wall!)}`);
      console.log(`      main thread's processor time ${line(p.cpu!)}; collections in them ${f1(p.gc!)}`);
      if (p.ahead!.length)
        console.log(
          `      (the processor time exceeded the length in ${p.ahead!.length} of them, by up to ${f1(Math.max(...p.ahead!))})`,
        );
    }
  }
  const last = tilePasses.filter((p) => !p.traced).at(-1);
  if (last) {
    // The meshes' kinds, one per kind of shape, are shown as their longest.
    const pieces = Object.entries(last.stats.pieces ?? {});
    const meshes = pieces.filter(([k]) => k.startsWith("mesh "));
    const dearest = meshes.reduce<[string, number] | null>((a, b) => (a && a[1] >= b[1] ? a : b), null);
    console.log(
      `  longest piece of each kind: ${pieces
        .filter(([k]) => !k.startsWith("mesh "))
        .map(([k, ms]) => `${k} ${ms.toFixed(2)} ms`)
        .join(", ")}${dearest ? `, a shape's mesh ${dearest[1].toFixed(2)} ms (${dearest[0].slice(5)})` : ""}`,
    );
  }
} finally {
  await app.close();
}
