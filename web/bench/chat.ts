// The chat panel, the palette and the Settings and About dialogs in Debian's Chromium, on the
// chat harness page (page objects over a fake shell):
// - streaming: a scripted turn of 200 reply events a second for 10 s into a transcript of 100
//   earlier messages: the long tasks (over 50 ms) and how often an earlier message drew again;
// - the palette: ranking the full table with 500 designs and every shape, per keystroke, beside
//   a plain substring filter of the same table as the anchor;
// - Settings and About: from the call that opens them to the frame after their first paint.
//   npm run bench:chat
import { hostBuiltPage } from "../tests/browser/serve";

// Precise heap figures, so that a keystroke in which a collection ran can be told apart.
const host = await hostBuiltPage({ page: "tests/chat/index.html", flags: ["--enable-precise-memory-info"] });
try {
  const page = await host.browser.newPage({ viewport: { width: 1200, height: 800 } });
  await page.goto(`${host.url}tests/chat/index.html`);
  await page.waitForFunction(() => "chatHarness" in window);
  type Harness = Record<string, (...a: unknown[]) => unknown>;
  const call = <T>(name: string, ...args: unknown[]) =>
    page.evaluate(
      ([n, list]) => (window as unknown as { chatHarness: Harness }).chatHarness[n as string]!(...(list as unknown[])),
      [name, args] as const,
    ) as Promise<T>;

  const stream = await call<Record<string, unknown>>("stream", 100, 2000, 200);
  console.log("streaming 200 events/s for 10 s over 100 messages:", JSON.stringify(stream));
  const palette = await call<Record<string, number> & { collectedTimes: number[] }>("palette", 500, "settings graphics", 5);
  console.log(
    `palette: ${palette.commands} commands, median ${palette.median.toFixed(3)} ms, 95th percentile ${palette.p95.toFixed(3)} ms, max ${palette.max.toFixed(3)} ms per keystroke ` +
      `(first ${palette.first.toFixed(3)} ms, max after it ${palette.maxAfterFirst.toFixed(3)} ms at keystroke ${palette.maxAt + 1} of ${palette.keystrokes}); ` +
      `substring anchor ${palette.anchorMedian.toFixed(3)} ms (ratio ${(palette.median / palette.anchorMedian).toFixed(1)}×)`,
  );
  console.log(
    `palette: ${palette.collections} keystrokes ran a collection (${palette.collectedTimes.map((t) => t.toFixed(1)).join(", ")} ms); ` +
      `max of the others ${palette.maxCalm.toFixed(3)} ms`,
  );
  for (const which of ["settings", "about"]) {
    const times: number[] = [];
    for (let i = 0; i < 7; i++) times.push(await call<number>("openTime", which));
    times.sort((a, b) => a - b);
    console.log(`${which} opens to its first paint: median ${times[3]!.toFixed(1)} ms, max ${times[6]!.toFixed(1)} ms`);
  }
} finally {
  await host.close();
}
