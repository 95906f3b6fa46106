import { directContext, largeDocument, startWorkbench } from "/work/main/web/bench/workbench";
const { bytes } = largeDocument();
const app = await startWorkbench(bytes);
try {
  const context = await directContext(app);
  await context.addInitScript({ content: `
    window.__f=null; addEventListener("quillmere:first-frame", () => { window.__f ??= performance.now(); });
    window.__gl = [];
    const P = WebGL2RenderingContext.prototype;
    for (const name of ["getProgramParameter","getProgramInfoLog","getShaderInfoLog","readPixels","clientWaitSync","getError","finish"]) {
      const f = P[name]; if (!f) continue;
      P[name] = function(...a) { const t = performance.now(); const r = f.apply(this, a); const d = performance.now() - t; window.__gl.push([name, Math.round(t), d]); return r; };
    }
  ` });
  for (let run = 0; run < 3; run++) {
    const page = await context.newPage();
    await page.setViewportSize({ width: 1400, height: 860 });
    const cdp = await context.newCDPSession(page);
    await cdp.send("Profiler.enable");
    await cdp.send("Profiler.setSamplingInterval", { interval: 500 });
    await cdp.send("Profiler.start");
    await page.goto(app.url, { waitUntil: "commit" });
    await page.waitForFunction(() => (window as any).__f !== null, null, { timeout: 60000 });
    const { profile } = await cdp.send("Profiler.stop");
    const info = await page.evaluate(() => ({ f: (window as any).__f, gl: (window as any).__gl,
      res: performance.getEntriesByType("resource").filter((e: any) => /ipc|worker/.test(e.name)).map((e: any) => [e.name.replace(/^https?:\/\/[^/]+/, "").slice(0, 40), Math.round(e.startTime), Math.round(e.responseEnd)]),
      fcp: performance.getEntriesByName("first-contentful-paint")[0]?.startTime }));
    const sum = new Map<string, [number, number]>();
    for (const [n, , d] of info.gl) { const s = sum.get(n) ?? [0, 0]; s[0]++; s[1] += d; sum.set(n, s); }
    console.log("first frame", Math.round(info.f), "fcp", Math.round(info.fcp), JSON.stringify([...sum].map(([n, [c, d]]) => [n, c, Math.round(d)])));
    console.log(JSON.stringify(info.res));
    console.log(info.gl.filter((g: any) => g[2] > 30).map((g: any) => `${g[0]}@${g[1]}:${Math.round(g[2])}`).join(" "));
    const self = new Map<string, number>();
    const byId = new Map(profile.nodes.map((n: any) => [n.id, n]));
    const dt = profile.timeDeltas!;
    for (let i = 0; i < profile.samples!.length; i++) {
      const n: any = byId.get(profile.samples![i]);
      const key = `${n.callFrame.functionName || "(anon)"} ${n.callFrame.url.split("/").pop()}:${n.callFrame.lineNumber}`;
      self.set(key, (self.get(key) ?? 0) + (dt[i] ?? 0) / 1000);
    }
    console.log([...self].sort((a, b) => b[1] - a[1]).slice(0, 8).map(([k, v]) => `${v.toFixed(0)}ms ${k}`).join(" | "));
    await page.close();
  }
} finally {
  await app.close();
}
