// Probe (not committed): the panels bench's scrub under a CPU profile, with per-step figures.
import type { Feature, Recipe } from "../src/recipe/types";
import { startLoopbackApp } from "../tests/e2e/loopback";
import { writeFileSync } from "node:fs";

function bigRecipe(): Recipe {
  const box = (id: string, x: number): Feature => ({ id, op: "add", at: [x, 0, 0], shape: { kind: "box", size: [4, 4, 4] } });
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
const app = await startLoopbackApp({ webgl: process.env.PROBE_WEBGL === "1" });
try {
  const page = await app.context.newPage();
  await page.setViewportSize({ width: 1600, height: 1000 });
  page.setDefaultTimeout(120_000);
  await page.goto(app.url, { waitUntil: "load" });
  await page.waitForFunction(() => (window as { __quillmereReady?: boolean }).__quillmereReady === true);
  await page.evaluate(async (recipe) => {
    const shell = window.__quillmereShell!;
    const view = (await shell.invoke("create_project", {})) as { id: string; epoch: number };
    await shell.invoke("commit_edit", { id: view.id, epoch: view.epoch, recipe, label: "Three hundred" });
    localStorage.setItem("active-project", view.id);
    localStorage.setItem("viewport-debug", "1");
  }, bigRecipe());
  await page.reload({ waitUntil: "load" });
  await page.getByRole("treeitem").first().waitFor();
  const quiet = () => page.evaluate(async () => {
    for (let calm = 0; calm < 3;) {
      const t = performance.now();
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      calm = performance.now() - t < 50 ? calm + 1 : 0;
    }
  });
  await quiet();
  const label = await page.evaluate(async () => {
    for (let i = 0; i < 4; i++) {
      const rows = [...document.querySelectorAll<HTMLElement>('[role="treeitem"]')];
      if (rows.some((r) => r.dataset.path?.endsWith("/p5"))) break;
      rows.find((r) => r.getAttribute("aria-expanded") === "false")!.querySelector<HTMLElement>(".twisty")!.click();
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    }
    [...document.querySelectorAll<HTMLElement>('[role="treeitem"]')].find((r) => r.dataset.path?.endsWith("/p5"))!.click();
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const box = document.querySelector(".vector-field .number-field .field-label")!.getBoundingClientRect();
    const w = window as unknown as { __moves: number[]; __work: number[] };
    w.__moves = []; w.__work = [];
    window.addEventListener("pointermove", () => void w.__moves.push(performance.now()), { capture: true });
    window.addEventListener("pointermove", () => {
      const t = w.__moves.at(-1)!;
      const c = new MessageChannel();
      c.port1.onmessage = () => { document.body.getBoundingClientRect(); w.__work.push(performance.now() - t); };
      c.port2.postMessage(0);
    });
    return { x: box.left + 3, y: box.top + box.height / 2 };
  });
  await quiet();
  await page.evaluate(() => {
    const st = (window as any).__quillmereViewport.stage;
    const log: any[] = ((window as any).__log = []);
    const t0 = performance.now();
    const paint = st.paint.bind(st);
    st.paint = (now: number, moving: boolean, still: number | null) => {
      const a = performance.now();
      const r = paint(now, moving, still);
      log.push(`paint t=${(a - t0).toFixed(0)} moving=${moving} still=${still} scale=${r} drawn=${st.pipeline.drawn.width}x${st.pipeline.drawn.height} cpu=${(performance.now() - a).toFixed(1)} changes`);
      return r;
    };
    const show = st.show.bind(st);
    st.show = (...args: any[]) => { const a = performance.now(); const r = show(...args); log.push(`show t=${(a - t0).toFixed(0)} ${(performance.now() - a).toFixed(1)} ms`); return r; };
    const hl = st.highlight.bind(st);
    st.highlight = (...args: any[]) => { const a = performance.now(); const r = hl(...args); log.push(`highlight ${args[1]} t=${(a - t0).toFixed(0)} ${(performance.now() - a).toFixed(1)} ms`); return r; };
    const req = st.request.bind(st);
    st.request = (...args: any[]) => { log.push(`request t=${(performance.now() - t0).toFixed(0)} ${new Error().stack!.split("\n").slice(2, 5).map((l) => l.trim().split(" ")[1]).join("<")}`); return req(...args); };
    window.addEventListener("pointermove", () => log.push(`move t=${(performance.now() - t0).toFixed(0)}`), { capture: true });
  });
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Profiler.enable");
  await cdp.send("Profiler.setSamplingInterval", { interval: 200 });
  const framesBefore = await page.evaluate(() => (window as any).__quillmereViewport.stage.frames);
  const tracing = process.env.PROBE_TRACE;
  if (tracing) await app.browser.startTracing(page, { categories: ["devtools.timeline", "disabled-by-default-devtools.timeline", "toplevel", "v8", "blink.user_timing", "disabled-by-default-devtools.timeline.frame"] });
  await cdp.send("Profiler.start");
  await page.mouse.move(label.x, label.y);
  await page.mouse.down();
  for (let step = 1; step <= 10; step++) {
    await page.mouse.move(label.x + step * 4, label.y);
    await page.waitForTimeout(16);
  }
  await page.waitForTimeout(300);
  const { profile } = await cdp.send("Profiler.stop");
  if (tracing) writeFileSync(tracing, await app.browser.stopTracing());
  const r = await page.evaluate(() => {
    const w = window as any;
    return { log: w.__log, work: w.__work, frames: w.__quillmereViewport.stage.frames, graphics: w.__quillmereViewport.stage.graphics() };
  });
  await page.mouse.up();
  console.log(r.log.join("\n"));
  console.log("work per move", r.work.map((x: number) => x.toFixed(1)).join(" "));
  console.log("frames during scrub", r.frames - framesBefore, JSON.stringify(r.graphics.drawn), "scale", r.graphics.scale);
  writeFileSync("/tmp/w104/scrub.cpuprofile", JSON.stringify(profile));
  // Inclusive and self time per function.
  const nodes = new Map(profile.nodes.map((n: any) => [n.id, n]));
  const parent = new Map<number, number>();
  for (const n of profile.nodes) for (const c of n.children ?? []) parent.set(c, n.id);
  const self = new Map<string, number>(), incl = new Map<string, number>();
  const dts = profile.timeDeltas;
  profile.samples.forEach((id: number, i: number) => {
    const dt = (dts[i + 1] ?? 0) / 1000;
    const seen = new Set<string>();
    let n: any = nodes.get(id);
    const name = (n: any) => `${n.callFrame.functionName || "(anon)"} ${n.callFrame.url.split("/").pop()}:${n.callFrame.lineNumber}`;
    self.set(name(n), (self.get(name(n)) ?? 0) + dt);
    while (n) { const k = name(n); if (!seen.has(k)) { seen.add(k); incl.set(k, (incl.get(k) ?? 0) + dt); } n = nodes.get(parent.get(n.id)!); }
  });
  const top = (m: Map<string, number>) => [...m].sort((a, b) => b[1] - a[1]).slice(0, 45).map(([k, v]) => `${v.toFixed(1).padStart(8)} ${k}`).join("\n");
  console.log("SELF\n" + top(self));
  console.log("INCLUSIVE\n" + top(incl));
} finally {
  await app.close();
}
