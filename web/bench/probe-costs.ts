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
  const costs = await page.evaluate(async () => {
    const st = (window as any).__quillmereViewport.stage;
    const out: string[] = [];
    for (const scale of [1, 0.75, 0.5, 1, 0.5]) {
      for (const shadow of [true, false]) {
        st.pinScale(scale);
        const iv: number[] = [];
        let last = 0;
        await new Promise<void>((done) => {
          let n = 0;
          const step = (t: number) => {
            if (last) iv.push(t - last);
            last = t;
            if (shadow) st.shadow.dirty = true;
            st.request(true);
            if (++n < 16) requestAnimationFrame(step); else done();
          };
          requestAnimationFrame(step);
        });
        iv.sort((a, b) => a - b);
        out.push(`scale ${scale} shadow ${shadow}: median interval ${iv[iv.length >> 1].toFixed(1)} drawn ${st.pipeline.drawn.width}x${st.pipeline.drawn.height}`);
      }
    }
    st.pinScale(null);
    return out;
  });
  console.log(costs.join("\n"));
} finally {
  await app.close();
}
