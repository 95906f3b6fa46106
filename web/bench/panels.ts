// The panels' benchmark in Chromium with the real program: a recipe of 300 features (the recipe
// limit) nested two deep. It times mounting the parts list, a Shift-range selection, expanding
// every group, and one live scrub of an inspector field from the pointer event to the preview
// request, against the anchor of rendering the same number of plain rows. It also draws all
// the library's tile pictures in their timer slices and reports the longest slice and the total.
// Each figure is the median of several runs, and each but the scrub's runs to the second frame
// after the action, so it includes the frames' own cost, given on its own line.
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

  const frame = `() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))`;
  const results: Record<string, number[]> = {
    frame: [],
    anchor: [],
    mount: [],
    range: [],
    expand: [],
    expandOne: [],
    scrub: [],
    scrubPage: [],
  };
  for (let run = 0; run < RUNS; run++) {
    const r = await page.evaluate(async (frameText) => {
      const nextFrame = eval(frameText) as () => Promise<void>;
      const q = <T extends Element>(s: string) => document.querySelector<T>(s)!;
      const tab = (name: string) =>
        [...document.querySelectorAll<HTMLElement>('[role="tab"]')].find((t) => t.textContent === name)!;
      const out: Record<string, number> = {};
      // A frame with nothing changed: what every figure below includes besides the page's work.
      let t0 = performance.now();
      await nextFrame();
      out.frame = performance.now() - t0;
      // Anchor: the same number of plain rows.
      const body = q<HTMLElement>(".side.left .panel-body");
      t0 = performance.now();
      const plain = document.createElement("div");
      for (let i = 0; i < 300; i++) {
        const row = document.createElement("div");
        row.className = "tree-row";
        row.textContent = `Part ${i}`;
        plain.append(row);
      }
      body.append(plain);
      await nextFrame();
      out.anchor = performance.now() - t0;
      plain.remove();
      // Mounting the parts list.
      tab("Shapes").click();
      await nextFrame();
      t0 = performance.now();
      tab("Parts").click();
      await nextFrame();
      out.mount = performance.now() - t0;
      // A Shift-range selection across the top level.
      const rows = () => [...document.querySelectorAll<HTMLElement>('[role="treeitem"]')];
      rows()[0]!.click();
      await nextFrame();
      t0 = performance.now();
      const top = rows().filter((r) => r.getAttribute("aria-level") === "1");
      top.at(-1)!.dispatchEvent(new MouseEvent("click", { bubbles: true, shiftKey: true }));
      await nextFrame();
      out.range = performance.now() - t0;
      // Expanding every group.
      t0 = performance.now();
      let longest = 0;
      for (;;) {
        const closed = rows().find((r) => r.getAttribute("aria-expanded") === "false");
        if (!closed) break;
        const t1 = performance.now();
        closed.querySelector<HTMLElement>(".twisty")!.click();
        await nextFrame();
        longest = Math.max(longest, performance.now() - t1);
      }
      out.expand = performance.now() - t0;
      out.expandOne = longest;
      return out;
    }, frame);
    // One live scrub of a size field by the real pointer (the field captures it): from each
    // move to the preview it asks for, and the page's own work per move.
    const label = await page.evaluate(async (frameText) => {
      const nextFrame = eval(frameText) as () => Promise<void>;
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
          setTimeout(() => w.__work.push(performance.now() - t), 0);
        });
      }
      return { x: box.left + 3, y: box.top + box.height / 2 };
    }, frame);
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
    for (const k of Object.keys(results)) results[k]!.push(r[k]!);
    // The scrub commits a revision; each run scrubs from the stored value.
    await page.waitForTimeout(800);
  }
  void id;

  // The tile pictures: every item drawn through the page's own slices.
  await page.getByRole("tab", { name: "Shapes" }).click();
  await page.waitForFunction((n) => document.querySelectorAll(".tile img").length >= n, LIBRARY.length, {
    timeout: 120_000,
  });
  const slices = await page.evaluate(() => {
    const w = window as unknown as { __quillmereSlices?: { longest: number; total: number; slices: number } };
    return w.__quillmereSlices ?? null;
  });

  const load = (await import("node:os"))
    .loadavg()
    .map((v) => v.toFixed(2))
    .join(" ");
  const fmt = (k: string) => `${median(results[k]!)!.toFixed(1)} ms`;
  console.log(`panels in Chromium, median of ${RUNS} (load average ${load}):`);
  console.log(`  two frames with no change           ${fmt("frame")}`);
  console.log(`  anchor: 300 plain rows             ${fmt("anchor")}`);
  console.log(`  parts list mount (300 features)    ${fmt("mount")}`);
  console.log(`  Shift-range selection              ${fmt("range")}`);
  console.log(`  expanding every group (60)         ${fmt("expand")} (the longest one ${fmt("expandOne")})`);
  console.log(`  scrub: pointer to preview request  ${fmt("scrub")} (page work per step ${fmt("scrubPage")})`);
  if (slices)
    console.log(
      `  tile pictures: ${LIBRARY.length} items in ${slices.slices} slices, longest ${slices.longest.toFixed(1)} ms, total ${slices.total.toFixed(1)} ms`,
    );
} finally {
  await app.close();
}
