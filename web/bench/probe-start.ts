// Probe (not committed): one traced start of the large saved design.
import { writeFileSync } from "node:fs";
import { directContext, largeDocument, startWorkbench } from "./workbench";
const RECORDER = `
  window.__benchStart = { ready: null, frame: null, marks: [] };
  addEventListener("quillmere:ready", () => { window.__benchStart.ready ??= performance.now(); });
  addEventListener("quillmere:first-frame", () => { window.__benchStart.frame ??= performance.now(); });
`;
const { bytes } = largeDocument();
const app = await startWorkbench(bytes);
try {
  const direct = await directContext(app);
  await direct.context.addInitScript({ content: RECORDER });
  for (let i = 0; i < Number(process.env.PROBE_RUNS ?? 3); i++) {
    const page = await direct.context.newPage();
    await page.setViewportSize({ width: 1400, height: 860 });
    const trace = process.env.PROBE_TRACE && i === Number(process.env.PROBE_RUNS ?? 3) - 1;
    if (trace) await app.browser.startTracing(page, { categories: ["devtools.timeline", "disabled-by-default-devtools.timeline", "toplevel", "v8", "blink.user_timing", "disabled-by-default-v8.cpu_profiler", "gpu", "disabled-by-default-devtools.timeline.frame"] });
    await page.goto(direct.url, { waitUntil: "commit" });
    await page.waitForFunction(() => (window as any).__benchStart.frame !== null, undefined, { timeout: 120000 });
    const t = await page.evaluate(() => ({ ...(window as any).__benchStart, measures: performance.getEntriesByType("measure").map((m) => `${m.name} ${m.startTime.toFixed(0)}+${m.duration.toFixed(0)}`), marks: performance.getEntriesByType("mark").map((m) => `${m.name} ${m.startTime.toFixed(0)}`), res: performance.getEntriesByType("resource").map((e: any) => `${e.name.split("/").slice(-2).join("/")} ${e.startTime.toFixed(0)}..${e.responseEnd.toFixed(0)}`) }));
    if (trace) writeFileSync(process.env.PROBE_TRACE!, await app.browser.stopTracing());
    console.log(JSON.stringify(t, null, 1));
    await page.close();
  }
  await direct.close();
} finally {
  await app.close();
}
