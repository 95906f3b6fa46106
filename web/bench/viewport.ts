// The viewport's frame time inside the whole workbench against the stage harness page alone:
// the stage's `orbit(frames)` on the 500,000-triangle model, both at the same canvas size,
// alternated in one run (Debian's Chromium, software WebGL, the real program's loopback host).
// Then the idle workbench: frames drawn and React commits made over 2 s with nothing happening;
// and the React commits made while orbiting with nothing selected and with a part selected (its
// gizmo and size labels on), counted by a stand-in for React's developer tools hook, which is
// what React's Profiler reads.
// QM_PAGE_DIST serves a page built from this tree instead of the embedded one.
//   npm run bench:viewport   (QM_BENCH_FRAMES sets the orbit's frames, 60 by default)
import type { Page } from "playwright-core";
import type { OrbitReport } from "../src/viewport/stage/stage";
import { largeDocument, median, openStageHarness, startWorkbench } from "./workbench";

const ROUNDS = 5;
const FRAMES = Number(process.env.QM_BENCH_FRAMES ?? 60);

// The stage on the window (the stage's own debug hook), and a stand-in for React's developer
// tools hook that counts the commits React reports to it.
const INSTRUMENT = `
  try { localStorage.setItem("viewport-debug", "1"); } catch {}
  window.__benchCommits = 0;
  window.__REACT_DEVTOOLS_GLOBAL_HOOK__ = {
    supportsFiber: true,
    isDisabled: false,
    renderers: new Map(),
    inject() { return 1; },
    checkDCE() {},
    onCommitFiberRoot() { window.__benchCommits++; },
    onCommitFiberUnmount() {},
    onPostCommitFiberRoot() {},
  };
`;

type Bench = {
  stage: {
    busy: boolean;
    orbit(n: number): Promise<OrbitReport>;
    frames: number;
    tools: { size(): { width: number; height: number }; handlePoints(): unknown[] };
  };
  workbench: { select(paths: string[]): void };
};

/** Resolves once the workbench's stage has drawn its last still frame and asks for no more. */
function settle(page: Page) {
  return page.waitForFunction(
    () =>
      new Promise<boolean>((done) => {
        const stage = (window as unknown as { __quillmereViewport?: Bench }).__quillmereViewport?.stage;
        if (!stage) return done(false);
        let quiet = 0;
        const check = () => {
          quiet = stage.busy ? 0 : quiet + 1;
          if (quiet >= 3) done(true);
          else setTimeout(check, 50);
        };
        setTimeout(check, 50);
      }),
    null,
    { timeout: 120_000, polling: 200 },
  );
}

async function main() {
  const { bytes, triangles } = largeDocument();
  const app = await startWorkbench(bytes);
  const harness = await openStageHarness(bytes);
  try {
    await app.context.addInitScript({ content: INSTRUMENT });
    const page = await app.context.newPage();
    page.on("pageerror", (error) => console.error(`page error: ${error.message}`));
    await page.setViewportSize({ width: 1100, height: 700 });
    await page.goto(app.url);
    await page.waitForFunction(
      () => (window as unknown as { __quillmereFirstFrame?: boolean }).__quillmereFirstFrame,
      null,
      {
        timeout: 120_000,
      },
    );
    await settle(page);
    const size = await page.evaluate(() =>
      (window as unknown as { __quillmereViewport: Bench }).__quillmereViewport.stage.tools.size(),
    );
    // The harness's stage at the workbench stage's size, on the same document.
    await harness.page.evaluate(async ({ width, height }) => {
      const host = document.getElementById("host")!;
      host.style.width = `${width}px`;
      host.style.height = `${height}px`;
      const bytes = new Uint8Array(await (await fetch("/bench.bin")).arrayBuffer());
      await (window as unknown as { stageHarness: { show(b: number[]): Promise<unknown> } }).stageHarness.show(
        Array.from(bytes),
      );
    }, size);

    const orbitWorkbench = async () => {
      await settle(page);
      return page.evaluate(async (n) => {
        const w = window as unknown as { __quillmereViewport: Bench; __benchCommits: number };
        const commits = w.__benchCommits;
        const report = await w.__quillmereViewport.stage.orbit(n);
        return { ...report, commits: w.__benchCommits - commits };
      }, FRAMES);
    };
    const orbitHarness = async () => (await harness.call<{ report: OrbitReport }>("measure", "orbit", FRAMES)).report;
    console.error(`stage ${size.width} × ${size.height}; warming up`);
    await orbitWorkbench();
    await orbitHarness();
    const inside: (OrbitReport & { commits: number })[] = [];
    const alone: OrbitReport[] = [];
    for (let i = 0; i < ROUNDS; i++) {
      inside.push(await orbitWorkbench());
      alone.push(await orbitHarness());
      console.error(`round ${i + 1}: ${inside[i].mean.toFixed(1)} ms inside, ${alone[i].mean.toFixed(1)} ms alone`);
    }

    await settle(page);
    const idle = await page.evaluate(async () => {
      const w = window as unknown as { __quillmereViewport: Bench; __benchCommits: number };
      const frames = w.__quillmereViewport.stage.frames;
      const commits = w.__benchCommits;
      await new Promise((r) => setTimeout(r, 2000));
      return {
        frames: w.__quillmereViewport.stage.frames - frames,
        commits: w.__benchCommits - commits,
        counted: w.__benchCommits,
      };
    });

    // The sample's one part selected: the gizmo and its size labels show while orbiting.
    await page.evaluate(() =>
      (window as unknown as { __quillmereViewport: Bench }).__quillmereViewport.workbench.select(["body"]),
    );
    await settle(page);
    const handles = await page.evaluate(
      () => (window as unknown as { __quillmereViewport: Bench }).__quillmereViewport.stage.tools.handlePoints().length,
    );
    const selected: { commits: number }[] = [];
    for (let i = 0; i < 3; i++) selected.push(await orbitWorkbench());

    const mean = (list: OrbitReport[]) => median(list.map((r) => r.mean));
    const p95 = (list: OrbitReport[]) => median(list.map((r) => r.p95));
    console.log(
      `viewport orbit of ${FRAMES} frames, ${triangles} triangles, ${size.width} × ${size.height} CSS px, median of ${ROUNDS} alternated rounds:`,
    );
    console.log(
      `  whole workbench: mean ${mean(inside).toFixed(1)} ms, p95 ${p95(inside).toFixed(1)} ms, scales ${[...new Set(inside.flatMap((r) => r.scales))].join(", ")}`,
    );
    console.log(
      `  stage harness alone: mean ${mean(alone).toFixed(1)} ms, p95 ${p95(alone).toFixed(1)} ms, scales ${[...new Set(alone.flatMap((r) => r.scales))].join(", ")}`,
    );
    console.log(`  ratio ${(mean(inside) / mean(alone)).toFixed(2)} (goal ≤ 1.10)`);
    console.log(
      `React commits during an orbit of ${FRAMES} frames: nothing selected ${inside.map((r) => r.commits).join(", ")}; ` +
        `a part selected (${handles} gizmo handles) ${selected.map((r) => r.commits).join(", ")} (goal: none per frame)`,
    );
    console.log(
      `idle workbench over 2 s: ${idle.frames} frames drawn, ${idle.commits} React commits (goal 0 and 0; ${idle.counted} commits counted since load)`,
    );
  } finally {
    await harness.host.close();
    await app.close();
  }
}

await main();
