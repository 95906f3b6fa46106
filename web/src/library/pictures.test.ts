import { afterEach, describe, expect, it, vi } from "vitest";
import { LIBRARY } from "../recipe/library";

afterEach(() => {
  vi.unstubAllGlobals();
  vi.resetModules();
});

describe("the tiles' pictures in timer slices", () => {
  it("starts a slice every 16 ms however long the one before took, until every picture is drawn", async () => {
    // One clock for the work and the waits: each reading of it takes a quarter of a millisecond,
    // and a timer runs when the clock reaches its time.
    let now = 0;
    const timers: { at: number; run: () => void }[] = [];
    vi.stubGlobal("performance", { now: () => (now += 0.25) - 0.25 });
    vi.stubGlobal("setTimeout", (run: () => void, ms = 0) => timers.push({ at: now + ms, run }));
    const { requestPicture, sliceStats } = await import("./pictures");
    const items = LIBRARY.slice(0, 4);
    const drawn = new Set<string>();
    for (const item of items) expect(requestPicture(item, null, () => drawn.add(item.id))).toBeUndefined();
    const starts: number[] = [];
    while (timers.length) {
      timers.sort((a, b) => a.at - b.at);
      const next = timers.shift()!;
      now = Math.max(now, next.at);
      if (next.run.name === "runSlice") starts.push(now);
      next.run();
    }
    expect([...drawn].sort()).toEqual(items.map((i) => i.id).sort());
    expect(sliceStats.slices).toBe(starts.length);
    expect(starts.length).toBeGreaterThan(3);
    // Each slice starts 16 ms after the one before (and the clock's reading), as each took less.
    expect(sliceStats.longest).toBeLessThan(16);
    const apart = starts.slice(1).map((t, i) => t - starts[i]!);
    expect(apart.filter((gap) => gap < 16 || gap > 16.25)).toEqual([]);
  });
});
