import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { overlayBytes } from "../testing/analysis";
import { cube, model, region } from "../testing/models";
import { createPrintCheck, type PrintCheckDeps, type ShownModel } from "./check";
import { colorGroups, overhangSpec, overlayFits, wallSpec } from "./overlay";
import {
  analysisSettings,
  checkKey,
  DEFAULT_PRINT_SETTINGS,
  densityOf,
  readPrintSettings,
  wallLimits,
  PRINT_SETTINGS_KEY,
} from "./settings";

function memory(initial: Record<string, string> = {}) {
  const data = new Map(Object.entries(initial));
  return { getItem: (k: string) => data.get(k) ?? null, setItem: (k: string, v: string) => void data.set(k, v), data };
}

describe("print settings", () => {
  it.each([
    ["nothing stored", undefined, DEFAULT_PRINT_SETTINGS],
    ["unreadable JSON", "{oops", DEFAULT_PRINT_SETTINGS],
    [
      "values outside their lists and ranges",
      JSON.stringify({ layerHeight: 0.21, nozzle: 0.6, infill: 140.4, overhang: 12, densities: { pla: 5, petg: 1.3 } }),
      { layerHeight: 0.2, nozzle: 0.6, infill: 100, overhang: 20, densities: { PETG: 1.3 } },
    ],
    [
      "rounded numbers",
      JSON.stringify({ layerHeight: 0.12, infill: 22.6, overhang: 50.4 }),
      { layerHeight: 0.12, nozzle: 0.4, infill: 23, overhang: 50, densities: {} },
    ],
  ])("reads back %s", (_, stored, expected) => {
    expect(readPrintSettings(memory(stored === undefined ? {} : { [PRINT_SETTINGS_KEY]: stored }))).toEqual(expected);
  });

  it.each([
    ["the defaults", {}, null],
    ["a 0.6 mm nozzle", { nozzle: 0.6 }, { nozzleDiameter: 0.6, lineWidth: 0.62, minWall: 1.2 }],
    [
      "layers, infill and overhang",
      { layerHeight: 0.28, infill: 30, overhang: 50 },
      { layerHeight: 0.28, sparseInfillDensity: 0.3, overhangAngle: 50 },
    ],
  ])("sends %s", (_, change, expected) => {
    expect(analysisSettings({ ...DEFAULT_PRINT_SETTINGS, ...change })).toEqual(expected);
  });

  it("sends the whole density table once the user has an entry, and keys checks by what it sends", () => {
    const s = { ...DEFAULT_PRINT_SETTINGS, densities: { PLA: 1.3 } };
    expect(analysisSettings(s)).toMatchObject({ densities: { PLA: 1.3, PETG: 1.27, PP: 0.93 } });
    expect(checkKey("p1", "4", DEFAULT_PRINT_SETTINGS)).toBe("p1:4:null");
  });

  it.each([
    [0.4, 0.8, 1.2],
    [0.6, 1.2, 1.8],
    [0.2, 0.4, 0.6],
  ])("wall limits for a %s mm nozzle", (nozzle, thin, thick) => {
    expect(wallLimits(nozzle)).toEqual({ thin, thick });
  });

  it.each([
    [" petg ", {}, 1.27],
    ["PLA+ Silk", {}, 1.24],
    ["ABS-GF", { ABS: 1.1 }, 1.1],
    [undefined, { PLA: 1.3 }, 1.3],
    ["Wood", {}, 1.24],
  ])("density of %s", (material, densities, expected) => {
    expect(densityOf(material, { ...DEFAULT_PRINT_SETTINGS, densities })).toBe(expected);
  });
});

describe("overlay specs", () => {
  const regions = [{ overhang: new Uint8Array([0, 1, 64, 200]), thickness: new Float32Array([0.5, 0.8, 1.19, 1.2]) }];

  it.each([
    [45, ["45–56°", "56–68°", "68–79°", "79–90° (flat)"]],
    [60, ["60–67°", "67–75°", "75–83°", "83–90° (flat)"]],
  ])("overhang bands from %s°", (overhang, labels) => {
    const spec = overhangSpec(regions, overhang);
    expect(spec.title).toBe("Overhangs");
    expect(spec.legend.map((l) => l.label)).toEqual(labels);
    expect(spec.legend.map((l) => l.color)).toEqual(["#F2CF3D", "#F09A2B", "#E2582C", "#C0282A"]);
  });

  it.each([
    [0.4, [2, 1, 1, 0], ["Under 0.8 mm: too thin", "0.8–1.2 mm: thin"]],
    [0.6, [2, 2, 2, 1], ["Under 1.2 mm: too thin", "1.2–1.8 mm: thin"]],
  ])("wall thickness for a %s mm nozzle", (nozzle, bytes, labels) => {
    const spec = wallSpec(regions, nozzle);
    expect([...spec.values[0]!]).toEqual(bytes);
    expect(spec.legend.map((l) => l.label)).toEqual(labels);
  });

  it("fits only a model with one byte per triangle in each listed region", () => {
    const m = model([region(cube()), region(cube())]);
    const spec = (lists: (number | null)[]) => ({
      title: "t",
      values: lists.map((n) => (n === null ? null : new Uint8Array(n))),
      ramp: [],
      legend: [],
    });
    expect(overlayFits(spec([12, null]), m)).toBe(true);
    expect(overlayFits(spec([12]), m)).toBe(true);
    expect(overlayFits(spec([12, 11]), m)).toBe(false);
    expect(overlayFits(spec([12, 12, 12]), m)).toBe(false);
  });

  it("groups a part's triangles by colour in order of first appearance", () => {
    const index = new Uint32Array([0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11]);
    const spec = overhangSpec([{ overhang: new Uint8Array([200, 0, 70, 250]), thickness: new Float32Array(4) }], 45);
    const { index: out, groups } = colorGroups(index, null, spec.values[0]!, spec.ramp);
    expect(groups).toEqual([
      { start: 0, count: 6, color: "#C0282A" },
      { start: 6, count: 3, color: null },
      { start: 9, count: 3, color: "#F09A2B" },
    ]);
    expect([...out]).toEqual([0, 1, 2, 9, 10, 11, 3, 4, 5, 6, 7, 8]);
    // The part's own order maps its triangles to the region's bytes.
    const reordered = colorGroups(index, new Uint32Array([1, 0, 2, 3]), spec.values[0]!, spec.ramp);
    expect(reordered.groups[0]).toEqual({ start: 0, count: 3, color: null });
  });

  it.each([
    ["long runs", [20, 10, 12], [1, 0, 1]],
    ["short runs between long ones", [9, 1, 9, 2, 30], [0, 70, 0, 200, 70]],
    ["one run", [40], [250]],
  ])("keeps each colour's triangles in the part's order across %s", (_, runs, bytes) => {
    const values = new Uint8Array(runs.flatMap((n, i) => Array(n).fill(bytes[i])));
    const triangles = values.length;
    const index = new Uint32Array(3 * triangles).map((_, i) => 1000 + i);
    const spec = overhangSpec([{ overhang: values, thickness: new Float32Array(triangles) }], 45);
    const { index: out, groups } = colorGroups(index, null, values, spec.ramp);
    for (const g of groups) {
      const mine = [...Array(triangles).keys()].filter(
        (t) => (values[t] === 0 ? null : spec.ramp.findLast((r) => r.value <= values[t]!)!.color) === g.color,
      );
      expect([...out.subarray(g.start, g.start + g.count)]).toEqual(
        mine.flatMap((t) => [3 * t, 3 * t + 1, 3 * t + 2].map((i) => 1000 + i)),
      );
    }
    expect(groups.reduce((n, g) => n + g.count, 0)).toBe(3 * triangles);
  });
});

describe("check runs", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const bytes = () => overlayBytes([{ overhang: Array(12).fill(70), thickness: Array(12).fill(2) }]);

  function setup(
    fields: { tab?: boolean; analyze?: PrintCheckDeps["analyze"]; read?: PrintCheckDeps["readAnalysis"] } = {},
  ) {
    let shown: ShownModel | null = { key: "p1:3", draft: false, preview: false };
    const painted: (string | null)[] = [];
    const m = model([region(cube())]);
    const deps: PrintCheckDeps = {
      analyze: vi.fn(fields.analyze ?? (async () => ({ total: {} }))),
      readAnalysis: vi.fn(fields.read ?? (async () => bytes())),
      shown: () => ({ project: "p1", model: shown }),
      printTabOpen: () => fields.tab ?? false,
      paint: (spec) => {
        painted.push(spec?.title ?? null);
        return spec === null || overlayFits(spec, m);
      },
      storage: memory(),
    };
    const store = createPrintCheck(deps);
    return { store, deps, painted, show: (s: ShownModel | null) => void (shown = s) };
  }

  it("checks the shown saved revision once per key, and reads the bytes only when wanted", async () => {
    const { store, deps } = setup();
    await store.run();
    await store.run();
    expect(deps.analyze).toHaveBeenCalledTimes(1);
    expect(deps.analyze).toHaveBeenCalledWith("p1", "3", null);
    expect(deps.readAnalysis).not.toHaveBeenCalled();
    expect(store.getState().checked).toMatchObject({ key: "p1:3:null", revision: "3", data: null });
    await store.run(true);
    expect(deps.analyze).toHaveBeenCalledTimes(2);
  });

  it.each([
    ["a draft", { key: "p1:3", draft: true, preview: false }],
    ["a preview", { key: "p1:3", draft: false, preview: true }],
    ["another design", { key: "p2:3", draft: false, preview: false }],
  ])("never checks %s and notes that colours show on the saved model", async (_, shown) => {
    const { store, deps, show } = setup();
    show(shown);
    store.chooseOverlay("overhangs");
    await vi.runAllTimersAsync();
    expect(deps.analyze).not.toHaveBeenCalled();
    expect(store.getState().overlayNote).toBe("The colors show on the saved model.");
  });

  it("paints the chosen overlay from the check and removes it with none", async () => {
    const { store, painted } = setup();
    store.chooseOverlay("overhangs");
    expect(store.getState().overlayNote).toBe("Checking the model…");
    await vi.runAllTimersAsync();
    expect(painted).toEqual(["Overhangs"]);
    expect(store.getState().overlayNote).toBeNull();
    store.chooseOverlay("walls");
    store.chooseOverlay("walls");
    expect(painted).toEqual(["Overhangs", "Wall thickness"]);
    store.chooseOverlay("none");
    expect(painted).toEqual(["Overhangs", "Wall thickness", null]);
  });

  it("notes a refused overlay as a check that doesn't match", async () => {
    const { store } = setup({ read: async () => overlayBytes([{ overhang: [1], thickness: [1] }]) });
    store.chooseOverlay("walls");
    await vi.runAllTimersAsync();
    expect(store.getState().overlayNote).toBe("The check doesn’t match the model shown. Check again.");
  });

  it("shows a failed overlay read as the note, and reads again when the overlay is chosen again", async () => {
    let fail = true;
    const { store, deps, painted } = setup({
      read: async () => {
        if (fail) throw new Error("The analysis isn't ready.");
        return bytes();
      },
    });
    store.chooseOverlay("overhangs");
    await vi.runAllTimersAsync();
    expect(store.getState()).toMatchObject({ overlayNote: "The analysis isn't ready.", error: null });
    fail = false;
    store.chooseOverlay("overhangs");
    await vi.runAllTimersAsync();
    expect(deps.readAnalysis).toHaveBeenCalledTimes(2);
    expect(painted).toEqual(["Overhangs"]);
  });

  it("fetches the bytes once when the print tab opens on a check without them", async () => {
    const { store, deps } = setup();
    await store.run();
    store.printTabOpened();
    store.printTabOpened();
    await vi.runAllTimersAsync();
    expect(deps.readAnalysis).toHaveBeenCalledTimes(1);
    expect(store.getState().checked?.data).toHaveLength(1);
  });

  it("retries a cancelled analysis after 250, 500 and 750 ms and shows the fourth failure", async () => {
    const { store, deps } = setup({ analyze: async () => Promise.reject(new Error("Analysis cancelled.")) });
    await store.run();
    for (const wait of [250, 500, 750]) {
      const calls = vi.mocked(deps.analyze).mock.calls.length;
      await vi.advanceTimersByTimeAsync(wait - 1);
      expect(vi.mocked(deps.analyze).mock.calls.length).toBe(calls);
      await vi.advanceTimersByTimeAsync(1);
      expect(vi.mocked(deps.analyze).mock.calls.length).toBe(calls + 1);
    }
    await vi.runAllTimersAsync();
    expect(deps.analyze).toHaveBeenCalledTimes(4);
    expect(store.getState()).toMatchObject({ running: null, error: "Analysis cancelled." });
  });

  it("drops an older run's answer once a newer run started", async () => {
    const answers: ((v: unknown) => void)[] = [];
    const { store, show } = setup({ analyze: () => new Promise((resolve) => answers.push(resolve)) });
    const first = store.run();
    show({ key: "p1:4", draft: false, preview: false });
    const second = store.run();
    answers[1]!({ revision: 4 });
    await second;
    answers[0]!({ revision: 3 });
    await first;
    expect(store.getState().checked).toMatchObject({ revision: "4", result: { revision: 4 } });
    expect(store.getState().running).toBeNull();
  });

  it("keeps changed settings and checks 350 ms after the last change", async () => {
    const { store, deps } = setup();
    store.changeSettings({ nozzle: 0.6 });
    await vi.advanceTimersByTimeAsync(300);
    store.changeSettings({ layerHeight: 0.28 });
    await vi.advanceTimersByTimeAsync(349);
    expect(deps.analyze).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(deps.analyze).toHaveBeenCalledTimes(1);
    expect(deps.analyze).toHaveBeenCalledWith("p1", "3", {
      layerHeight: 0.28,
      nozzleDiameter: 0.6,
      lineWidth: 0.62,
      minWall: 1.2,
    });
    expect(JSON.parse((deps.storage as ReturnType<typeof memory>).data.get(PRINT_SETTINGS_KEY)!)).toMatchObject({
      nozzle: 0.6,
    });
  });
});
