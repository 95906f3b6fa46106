// The page's start in Debian's Chromium (software WebGL) through the real program's loopback
// host: from navigation to the first contentful paint, to "quillmere:ready" and to
// "quillmere:first-frame", for a design whose saved model is the 500,000-triangle document;
// beside it, as the anchor of the same run, the model worker's preparation of that document on
// the stage harness page (as `bench:model` times it); and the home screen's ready time on an
// empty data folder. The program serves its embedded page; QM_PAGE_DIST serves a page built from
// this tree instead, through a small server in this process in front of the program.
//   npm run bench:start
import type { BrowserContext } from "playwright-core";
import { directContext, largeDocument, median, openStageHarness, startWorkbench } from "./workbench";

const RUNS = 5;

interface StartTimes {
  paint: number | null;
  ready: number | null;
  frame: number | null;
}

// Times since the navigation started (the document's time origin), kept on the window.
const RECORDER = `
  window.__benchStart = { ready: null, frame: null };
  addEventListener("quillmere:ready", () => { window.__benchStart.ready ??= performance.now(); });
  addEventListener("quillmere:first-frame", () => { window.__benchStart.frame ??= performance.now(); });
`;

async function startOnce(context: BrowserContext, url: string, wait: "ready" | "frame"): Promise<StartTimes> {
  const page = await context.newPage();
  try {
    await page.setViewportSize({ width: 1400, height: 860 });
    await page.goto(url, { waitUntil: "commit" });
    await page.waitForFunction(
      (key) => (window as unknown as { __benchStart: Record<string, number | null> }).__benchStart[key] !== null,
      wait,
      { timeout: 120_000 },
    );
    return await page.evaluate(() => {
      const times = (window as unknown as { __benchStart: { ready: number | null; frame: number | null } })
        .__benchStart;
      const paint = performance.getEntriesByName("first-contentful-paint")[0]?.startTime ?? null;
      return { paint, ready: times.ready, frame: times.frame };
    });
  } finally {
    await page.close();
  }
}

const show = (values: (number | null)[]) => {
  const known = values.filter((v): v is number => v !== null);
  return known.length ? `${median(known).toFixed(0)} ms` : "never";
};

async function main() {
  const { bytes, triangles } = largeDocument();
  const anchor: number[] = [];
  const harness = await openStageHarness(bytes);
  try {
    await harness.call("prepareUrl", "/bench.bin");
    for (let i = 0; i < RUNS; i++) anchor.push((await harness.call<{ ms: number }>("prepareUrl", "/bench.bin")).ms);
  } finally {
    await harness.host.close();
  }

  const large: StartTimes[] = [];
  const app = await startWorkbench(bytes);
  try {
    const direct = await directContext(app);
    await direct.context.addInitScript({ content: RECORDER });
    await startOnce(direct.context, direct.url, "frame");
    for (let i = 0; i < RUNS; i++) large.push(await startOnce(direct.context, direct.url, "frame"));
    await direct.close();
  } finally {
    await app.close();
  }

  // A fresh empty data folder each time, so that each start is a first run on the home screen.
  const home: StartTimes[] = [];
  for (let i = 0; i < RUNS; i++) {
    const empty = await startWorkbench(null);
    try {
      const direct = await directContext(empty);
      await direct.context.addInitScript({ content: RECORDER });
      home.push(await startOnce(direct.context, direct.url, "ready"));
      await direct.close();
    } finally {
      await empty.close();
    }
  }

  const a = median(anchor);
  const frame = median(large.map((t) => t.frame ?? Infinity));
  console.log(`page start, ${triangles} triangles saved (${(bytes.length / 1e6).toFixed(1)} MB), median of ${RUNS}:`);
  console.log(`  first contentful paint ${show(large.map((t) => t.paint))}`);
  console.log(`  quillmere:ready ${show(large.map((t) => t.ready))}`);
  console.log(`  quillmere:first-frame ${show(large.map((t) => t.frame))}`);
  console.log(
    `  anchor, decode and prepare in the model worker: ${a.toFixed(0)} ms; first frame − anchor ${(frame - a).toFixed(0)} ms (goal ≤ 1000)`,
  );
  console.log(
    `home screen on an empty data folder: first contentful paint ${show(home.map((t) => t.paint))}, ready ${show(home.map((t) => t.ready))} (goal ≤ 1000)`,
  );
}

await main();
