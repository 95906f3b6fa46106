// The user's quality preset and the adapter's tier made into the render settings the viewport
// and the photo mode use, and the stored benchmark results they are refined by.
import { isFastIntel, type Adapter, type BenchmarkResult, type Tier } from "./adapter";

export type Preset = "auto" | "battery" | "balanced" | "high" | "ultra";

export const PRESETS: { id: Preset; label: string; detail: string }[] = [
  { id: "auto", label: "Auto", detail: "Matched to your graphics card" },
  { id: "battery", label: "Battery saver", detail: "Lowest power: 30 fps while moving, simpler shading" },
  { id: "balanced", label: "Balanced", detail: "Good looks on integrated graphics" },
  { id: "high", label: "High", detail: "Sharper, smoother edges and finer shadows" },
  { id: "ultra", label: "Ultra", detail: "Everything at full resolution, for powerful graphics cards" },
];

export interface Quality {
  preset: Preset;
  tier: Tier;
  pixelRatioCap: number;
  msaa: number;
  stillSamples: number;
  ao: { scale: number; samples: number; denoise: number; whileMoving: boolean };
  shadow: { size: number; soft: boolean };
  environmentSize: number;
  anisotropy: number;
  /** Milliseconds a moving frame should take. */
  frameTarget: number;
  minScale: number;
  maxScale: number;
  /** Frames per second while moving, or null for no cap. */
  frameCap: number | null;
}

type Row = Omit<Quality, "preset" | "tier">;
const row = (
  pixelRatioCap: number,
  msaa: number,
  stillSamples: number,
  ao: Row["ao"],
  shadow: Row["shadow"],
  environmentSize: number,
  anisotropy: number,
  frameTarget: number,
  maxScale: number,
  frameCap: number | null,
): Row => ({
  pixelRatioCap,
  msaa,
  stillSamples,
  ao,
  shadow,
  environmentSize,
  anisotropy,
  frameTarget,
  minScale: 0.5,
  maxScale,
  frameCap,
});

// prettier-ignore
export const ROWS: Record<"battery" | Tier, Row> = {
  battery: row(1,   0, 4,  { scale: 0.5, samples: 8,  denoise: 8,  whileMoving: false }, { size: 256,  soft: false }, 64,  1,  33, 1,   30),
  low:     row(1,   0, 6,  { scale: 0.5, samples: 8,  denoise: 8,  whileMoving: true },  { size: 256,  soft: false }, 128, 2,  22, 1,   null),
  medium:  row(1.5, 0, 8,  { scale: 0.5, samples: 16, denoise: 12, whileMoving: true },  { size: 512,  soft: false }, 128, 4,  22, 1,   null),
  high:    row(2,   4, 12, { scale: 0.5, samples: 16, denoise: 12, whileMoving: true },  { size: 1024, soft: true },  256, 8,  16, 1,   null),
  ultra:   row(3,   4, 16, { scale: 1,   samples: 24, denoise: 16, whileMoving: true },  { size: 2048, soft: true },  256, 16, 16, 1.5, null),
};

export function qualityFor(preset: Preset, adapter: Adapter): Quality {
  const base =
    preset === "auto"
      ? ROWS[adapter.tier]
      : preset === "battery"
        ? ROWS.battery
        : preset === "balanced"
          ? ROWS.medium
          : ROWS[preset];
  const q: Quality = { preset, tier: adapter.tier, ...base, ao: { ...base.ao }, shadow: { ...base.shadow } };
  const slowMsaa = adapter.benchmark
    ? adapter.benchmark.msaa > 2.2
    : adapter.vendor === "Intel" && !isFastIntel(adapter.name);
  if (preset !== "ultra" && slowMsaa) q.msaa = 0;
  q.msaa = Math.min(q.msaa, adapter.caps.maxSamples);
  q.anisotropy = Math.min(Math.max(q.anisotropy, 1), Math.max(1, adapter.caps.anisotropy));
  if (!adapter.caps.floatTargets) q.ao.samples = Math.min(q.ao.samples, 16);
  return q;
}

// ---- local storage --------------------------------------------------------------------------

export const PRESET_KEY = "graphics-quality";
export const BENCHMARK_KEY = "graphics-benchmark";

type Store = Pick<Storage, "getItem" | "setItem">;

function read(storage: Store | null, key: string): string | null {
  try {
    return storage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

function write(storage: Store | null, key: string, value: string) {
  try {
    storage?.setItem(key, value);
  } catch {
    // A preference that cannot be kept is only forgotten.
  }
}

export function readPreset(storage: Store | null): Preset {
  const value = read(storage, PRESET_KEY);
  return PRESETS.some((p) => p.id === value) ? (value as Preset) : "auto";
}

export function writePreset(storage: Store | null, preset: Preset) {
  write(storage, PRESET_KEY, preset);
}

function results(storage: Store | null): Record<string, unknown> {
  try {
    const parsed = JSON.parse(read(storage, BENCHMARK_KEY) ?? "null");
    if (parsed && parsed.version === 2 && parsed.results && typeof parsed.results === "object") return parsed.results;
  } catch {
    // Damaged data reads as none.
  }
  return {};
}

/** The stored benchmark of a renderer; only results of version 2 with numeric fill and msaa count. */
export function readBenchmark(storage: Store | null, renderer: string): BenchmarkResult | null {
  const r = results(storage)[renderer] as Partial<BenchmarkResult> | undefined;
  if (!r || typeof r !== "object" || typeof r.fill !== "number" || typeof r.msaa !== "number") return null;
  return r as BenchmarkResult;
}

export function writeBenchmark(storage: Store | null, renderer: string, result: BenchmarkResult) {
  write(storage, BENCHMARK_KEY, JSON.stringify({ version: 2, results: { ...results(storage), [renderer]: result } }));
}
