import { describe, expect, it, vi } from "vitest";
import {
  adapterText,
  cleanName,
  describeAdapter,
  tierByName,
  tierUsed,
  type Adapter,
  type AdapterProbe,
  type BenchmarkResult,
  type GpuInfo,
} from "./adapter";
import { versionInfo } from "../about/credits";
import { qualityFor, readBenchmark, readPreset, ROWS } from "./quality";
import { Graphics } from "./state";
import { FrameStats } from "./stats";

const caps = { maxSamples: 8, maxTextureSize: 16384, floatTargets: true, timerQuery: true, anisotropy: 16 };
const probe = (renderer: string, vendor = ""): AdapterProbe => ({ renderer, vendor, caps });
const bench = (fill: number, msaa = 1.2): BenchmarkResult => ({ fill, msaa, triangles: 100, ms: 200, at: 1 });

class MemoryStorage {
  items = new Map<string, string>();
  getItem(key: string) {
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    this.items.set(key, value);
  }
}

describe("adapter names", () => {
  it.each([
    [
      "ANGLE (Intel, Intel(R) UHD Graphics 620 Direct3D11 vs_5_0 ps_5_0, D3D11)",
      "Google Inc. (Intel)",
      "Intel UHD Graphics 620",
      "Intel",
      "D3D11",
    ],
    [
      "ANGLE (NVIDIA, NVIDIA GeForce RTX 4060 Laptop GPU (0x000028A0) Direct3D11 vs_5_0 ps_5_0, D3D11)",
      "Google Inc. (NVIDIA)",
      "NVIDIA GeForce RTX 4060 Laptop GPU",
      "NVIDIA",
      "D3D11",
    ],
    [
      "ANGLE (Apple, ANGLE Metal Renderer: Apple M2 Pro, Unspecified Version)",
      "Google Inc. (Apple)",
      "Apple M2 Pro",
      "Apple",
      "Unspecified Version",
    ],
    ["Mesa Intel(R) Xe Graphics (TGL GT2)", "Intel", "Intel Xe Graphics (TGL GT2)", "Intel", null],
    [
      "AMD Radeon RX 6800 XT (radeonsi, navi21, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)",
      "AMD",
      "AMD Radeon RX 6800 XT (radeonsi, navi21, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)",
      "AMD",
      null,
    ],
    ["GeForce GTX 1080/PCIe/SSE2", "NVIDIA Corporation", "GeForce GTX 1080", "NVIDIA", null],
    ["llvmpipe (LLVM 15.0.6, 256 bits)", "Mesa", "llvmpipe (LLVM 15.0.6, 256 bits)", "Mesa", null],
    [
      "ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device (Subzero) (0x0000C0DE)), SwiftShader driver)",
      "Google Inc. (Google)",
      "Vulkan 1.3.0 (SwiftShader Device (Subzero))",
      "Google",
      "SwiftShader driver",
    ],
  ])("%s", (renderer, vendor, name, vendorName, backEnd) => {
    const cleaned = cleanName(renderer, vendor);
    expect(cleaned.name).toBe(name);
    expect(cleaned.vendor).toBe(vendorName);
    if (backEnd) expect(cleaned.backEnd).toBe(backEnd);
  });
});

describe("tiers by name", () => {
  it.each([
    ["NVIDIA GeForce RTX 4060 Laptop GPU", "high"],
    ["NVIDIA GeForce RTX 4090", "ultra"],
    ["NVIDIA GeForce RTX 2050", "medium"],
    ["NVIDIA GeForce RTX 3080", "ultra"],
    ["NVIDIA RTX A2000", "high"],
    ["NVIDIA RTX A5000", "ultra"],
    ["NVIDIA RTX 4000 Ada Generation", "ultra"],
    ["NVIDIA GeForce GTX 1080", "high"],
    ["NVIDIA GeForce GTX 1660 SUPER", "medium"],
    ["NVIDIA GeForce GTX 970", "low"],
    ["NVIDIA GeForce MX 450", "low"],
    ["NVIDIA Quadro P2000", "medium"],
    ["AMD Radeon RX 7900 XTX", "ultra"],
    ["AMD Radeon RX 6600", "high"],
    ["AMD Radeon RX 5700", "high"],
    ["AMD Radeon RX 5500 XT", "medium"],
    ["AMD Radeon RX 580", "medium"],
    ["AMD Radeon 8060S Graphics", "ultra"],
    ["AMD Radeon 890M", "high"],
    ["AMD Radeon 780M Graphics", "medium"],
    ["AMD Radeon Pro W6800", "high"],
    ["AMD Radeon Graphics", "low"],
    ["Intel Arc A770 Graphics", "high"],
    ["Intel Arc B580", "high"],
    ["Intel Arc A380", "medium"],
    ["Intel Arc B390", "high"],
    ["Intel Arc 140V GPU", "medium"],
    ["Intel Iris Xe Graphics", "medium"],
    ["Intel UHD Graphics 620", "low"],
    ["Apple M3 Max", "ultra"],
    ["Apple M2 Pro", "high"],
    ["Apple M1", "medium"],
    ["Qualcomm Adreno X1-85", "medium"],
    ["Mali-G78", "low"],
    ["Vulkan 1.3.0 (SwiftShader Device)", null],
  ])("%s", (name, tier) => {
    expect(tierByName(name)).toBe(tier);
  });
});

describe("the adapter record", () => {
  it("reads ANGLE's Intel UHD 620 as low with MSAA off while there is no benchmark", () => {
    const gpu = describeAdapter(
      probe("ANGLE (Intel, Intel(R) UHD Graphics 620 Direct3D11 vs_5_0 ps_5_0, D3D11)", "Google Inc. (Intel)"),
      null,
    );
    expect(gpu).toMatchObject({ name: "Intel UHD Graphics 620", vendor: "Intel", tier: "low", software: false });
    expect(qualityFor("high", gpu).msaa).toBe(0);
    expect(qualityFor("ultra", gpu).msaa).toBe(4);
  });

  it.each([
    "Microsoft Basic Render Driver",
    "llvmpipe (LLVM 15.0.6, 256 bits)",
    "Google SwiftShader",
    "Microsoft WARP",
    "",
  ])("classes %j as software, tier low", (renderer) => {
    const gpu = describeAdapter(probe(renderer), bench(9000));
    expect(gpu.software).toBe(true);
    expect(gpu.tier).toBe("low");
  });

  it.each<[string, Parameters<typeof tierUsed>[0], number | null, string]>([
    ["a medium name with a fill of 6000 rises only to high", "medium", 6000, "high"],
    ["a high name with a fill of 100 drops only to medium", "high", 100, "medium"],
    ["a high name with a fill of 1300 stays", "high", 1300, "high"],
    ["no name tier: the fill decides alone", null, 5000, "ultra"],
    ["no name tier and no benchmark", null, null, "medium"],
    ["a low name without a benchmark", "low", null, "low"],
  ])("%s", (_, prior, fill, tier) => {
    expect(tierUsed(prior, false, fill === null ? null : bench(fill))).toBe(tier);
  });

  it("describes itself for system information", () => {
    expect(adapterText(describeAdapter(probe("NVIDIA GeForce RTX 4090"), null))).toBe(
      "NVIDIA GeForce RTX 4090 (NVIDIA, ultra tier, hardware)",
    );
    expect(adapterText(describeAdapter(probe("llvmpipe (LLVM 15.0.6)", "Mesa"), null))).toBe(
      "llvmpipe (LLVM 15.0.6) (Mesa, low tier, software rendering)",
    );
    expect(adapterText(describeAdapter(null, null))).toBe("No 3D graphics (WebGL unavailable)");
  });
});

describe("a renderer the web view masks", () => {
  const masked = probe("Apple GPU", "Apple Inc.");
  const card = (name: string, vendor = "") => ({ name, vendor, memory: 4096, software: false });
  const hybrid = (applied: boolean): GpuInfo => ({
    adapters: [
      card("GA107M [GeForce RTX 3050 Mobile]", "NVIDIA"),
      card("Alder Lake-P GT2 [Iris Xe Graphics]", "Intel"),
    ],
    highPerformance: "GA107M [GeForce RTX 3050 Mobile]",
    hybrid: true,
    applied,
  });
  it.each<[string, GpuInfo | null, BenchmarkResult | null, Partial<Adapter>]>([
    [
      "has no name until the back end answers, and takes the benchmark's tier",
      null,
      bench(87),
      { name: "Unknown graphics processor", vendor: "Unknown", software: false, prior: null, tier: "low" },
    ],
    [
      "is software rendering when the back end finds no graphics hardware",
      { adapters: [], hybrid: false, highPerformance: null },
      null,
      { name: "Software renderer", software: true, tier: "low" },
    ],
    [
      "is the back end's one adapter, its tier measured rather than read from the name",
      { adapters: [card("TU117 [GeForce GTX 1650]", "NVIDIA")], hybrid: false },
      bench(1600),
      { name: "TU117 [GeForce GTX 1650]", vendor: "NVIDIA", software: false, prior: null, tier: "high" },
    ],
    [
      "is the fast adapter of a hybrid computer when it was applied",
      hybrid(true),
      null,
      { name: "GA107M [GeForce RTX 3050 Mobile]", vendor: "NVIDIA" },
    ],
    [
      "is the other adapter of a hybrid computer when the fast one was not applied",
      hybrid(false),
      null,
      { name: "Alder Lake-P GT2 [Iris Xe Graphics]", vendor: "Intel" },
    ],
  ])("%s", (_, info, benchmark, expected) => {
    const gpu = describeAdapter(masked, benchmark, info);
    expect(gpu).toMatchObject({ ...expected, masked: true });
    expect(gpu.name).not.toBe("Apple GPU");
  });

  it("is never named in the version information", () => {
    const gpu = describeAdapter(masked, null, { adapters: [], hybrid: false });
    expect(versionInfo({ version: "1.0.0" }, gpu, { adapters: [] })).toBe(
      [
        "Quillmere 1.0.0",
        "Linux (version unknown)",
        "WebKitGTK unknown",
        "GPU: Software renderer (Unknown, low tier, software rendering)",
      ].join("\n"),
    );
  });

  it("asks the back end once and describes the adapter again with its answer", async () => {
    let answer: (value: unknown) => void = () => {};
    const adapters = vi.fn(() => new Promise<unknown>((resolve) => (answer = resolve)));
    const g = new Graphics({
      storage: new MemoryStorage(),
      probe: () => masked,
      benchmark: async () => bench(100),
      warn: () => {},
      adapters,
    });
    const seen: string[] = [];
    g.subscribe((s) => seen.push(s.gpu.name));
    expect(g.get().gpu.name).toBe("Unknown graphics processor");
    answer({ adapters: [], hybrid: false, highPerformance: null, preference: "highPerformance", applied: false });
    await Promise.resolve();
    g.get();
    expect(seen).toEqual(["Software renderer"]);
    expect(g.get().gpu.software).toBe(true);
    expect(adapters).toHaveBeenCalledTimes(1);
  });

  it("leaves an unmasked renderer to its own name, without asking", () => {
    const adapters = vi.fn(() => Promise.resolve({ adapters: [] }));
    const g = new Graphics({
      storage: null,
      probe: () => probe("NVIDIA GeForce RTX 4090"),
      benchmark: async () => bench(1),
      warn: () => {},
      adapters,
    });
    expect(g.get().gpu).toMatchObject({ name: "NVIDIA GeForce RTX 4090", masked: false });
    expect(adapters).not.toHaveBeenCalled();
  });
});

describe("quality settings", () => {
  const gpu = describeAdapter(probe("NVIDIA GeForce RTX 4060 Laptop GPU"), null);
  it.each([
    ["auto", "high"],
    ["battery", "battery"],
    ["balanced", "medium"],
    ["high", "high"],
    ["ultra", "ultra"],
  ] as const)("%s takes the %s row", (preset, rowName) => {
    const q = qualityFor(preset, gpu);
    expect(q).toMatchObject({ preset, tier: "high", ...ROWS[rowName], ao: ROWS[rowName].ao });
  });

  it("adjusts the row to the adapter's capabilities and benchmark", () => {
    const weak = describeAdapter(
      {
        renderer: "NVIDIA GeForce RTX 4090",
        vendor: "",
        caps: { ...caps, maxSamples: 2, anisotropy: 0, floatTargets: false },
      },
      null,
    );
    expect(qualityFor("ultra", weak)).toMatchObject({ msaa: 2, anisotropy: 1, ao: { samples: 16 } });
    const costly = describeAdapter(probe("NVIDIA GeForce RTX 4090"), bench(9000, 2.5));
    expect(qualityFor("high", costly).msaa).toBe(0);
    expect(qualityFor("ultra", costly).msaa).toBe(4);
    const arc = describeAdapter(probe("Intel(R) Arc(TM) A770 Graphics"), null);
    expect(qualityFor("high", arc).msaa).toBe(4);
  });

  it("reads the preset and stored benchmarks leniently", () => {
    const storage = new MemoryStorage();
    expect(readPreset(storage)).toBe("auto");
    storage.setItem("graphics-quality", "fancy");
    expect(readPreset(storage)).toBe("auto");
    storage.setItem("graphics-quality", "battery");
    expect(readPreset(storage)).toBe("battery");
    storage.setItem("graphics-benchmark", JSON.stringify({ version: 1, results: { r: bench(10) } }));
    expect(readBenchmark(storage, "r")).toBeNull();
    storage.setItem("graphics-benchmark", JSON.stringify({ version: 2, results: { r: { fill: "10", msaa: 1 } } }));
    expect(readBenchmark(storage, "r")).toBeNull();
    storage.setItem("graphics-benchmark", "{damaged");
    expect(readBenchmark(storage, "r")).toBeNull();
    expect(
      readPreset({
        getItem: () => {
          throw new Error("denied");
        },
        setItem() {},
      }),
    ).toBe("auto");
  });
});

describe("the graphics state", () => {
  const setup = (renderer: string, stored?: unknown) => {
    const storage = new MemoryStorage();
    if (stored) storage.setItem("graphics-benchmark", JSON.stringify(stored));
    const benchmark = vi.fn(async () => bench(6000));
    const warn = vi.fn();
    const g = new Graphics({ storage, probe: () => probe(renderer), benchmark, warn });
    return { g, storage, benchmark, warn };
  };
  const hooks = { sinceDraw: () => Infinity };

  it("benchmarks once per adapter and refines the tier", async () => {
    const { g, benchmark } = setup("AMD Radeon 780M Graphics");
    const seen: boolean[] = [];
    g.subscribe((s) => seen.push(s.benchmarking));
    expect(g.get().gpu.tier).toBe("medium");
    await g.benchmark(hooks);
    await g.benchmark(hooks);
    expect(benchmark).toHaveBeenCalledTimes(1);
    expect(seen).toEqual([true, false]);
    expect(g.get().gpu).toMatchObject({ tier: "high", prior: "medium", score: 6000 });
  });

  it("runs again over a stored result of version 1, and never on a software renderer", async () => {
    const old = setup("AMD Radeon 780M Graphics", { version: 1, results: { "AMD Radeon 780M Graphics": bench(1) } });
    await old.g.benchmark(hooks);
    expect(old.benchmark).toHaveBeenCalledTimes(1);
    const software = setup("Microsoft Basic Render Driver");
    await software.g.benchmark(hooks);
    expect(software.benchmark).not.toHaveBeenCalled();
  });

  it("keeps nothing from a failed benchmark and says so", async () => {
    const { g, storage, warn } = setup("AMD Radeon 780M Graphics");
    (g as unknown as { deps: { benchmark: () => Promise<never> } }).deps.benchmark = async () => {
      throw new Error("the clock did not move (a fake clock?)");
    };
    await g.benchmark(hooks);
    expect(warn).toHaveBeenCalledWith("GPU benchmark failed:", expect.any(Error));
    expect(storage.getItem("graphics-benchmark")).toBeNull();
  });

  it("stores the preset and recomputes", () => {
    const { g, storage } = setup("NVIDIA GeForce RTX 4090");
    g.setPreset("battery");
    expect(storage.getItem("graphics-quality")).toBe("battery");
    expect(g.get().quality.frameCap).toBe(30);
  });
});

describe("frame statistics", () => {
  it("keep the last second and fill GPU times into the newest entry missing one", () => {
    const stats = new FrameStats();
    for (let i = 0; i <= 10; i++) stats.record({ time: 1000 + 100 * i, cpu: 2, gpu: null, scale: 1, pixels: 100 });
    stats.gpu(4);
    stats.gpu(6);
    stats.record({ time: 2100, cpu: 4, gpu: null, scale: 0.75, pixels: 50 });
    const s = stats.summary();
    expect(s.fps).toBeCloseTo((10 * 1000) / 1000, 9);
    expect(s.gpu).toBe(5);
    expect(s.cpu).toBeCloseTo((10 * 2 + 4) / 11, 9);
    expect(s).toMatchObject({ scale: 0.75, pixels: 50 });
  });
});
