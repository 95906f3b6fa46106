// The page's graphics state: the adapter, the user's preset, the quality settings made of them,
// and whether the benchmark is running. Computed on first use and whenever something changes;
// subscribers (the settings screen, the viewport) hear of every change.
import { graphicsInfo } from "../api/direct";
import { shellBridge } from "../api/bridge";
import {
  describeAdapter,
  isMasked,
  probeAdapter,
  readGpuInfo,
  type Adapter,
  type AdapterProbe,
  type BenchmarkResult,
  type GpuInfo,
} from "./adapter";
import { runBenchmark, type BenchmarkHooks } from "./benchmark";
import {
  qualityFor,
  readBenchmark,
  readPreset,
  writeBenchmark,
  writePreset,
  type Preset,
  type Quality,
} from "./quality";
import { FrameStats } from "./stats";

export interface GraphicsState {
  gpu: Adapter;
  preset: Preset;
  quality: Quality;
  benchmarking: boolean;
}

export interface GraphicsDeps {
  storage: Pick<Storage, "getItem" | "setItem"> | null;
  probe(): AdapterProbe | null;
  benchmark(hooks: BenchmarkHooks): Promise<BenchmarkResult>;
  warn(...values: unknown[]): void;
  /** The back end's adapter list (`graphics_info`), or null outside the application. */
  adapters?(): Promise<unknown> | null;
}

export class Graphics {
  readonly frames = new FrameStats();
  private probe: AdapterProbe | null | undefined;
  /** The back end's adapters, asked once for a masked renderer; null until they are known. */
  private info: GpuInfo | null | undefined;
  private state: GraphicsState | null = null;
  private running = false;
  private listeners = new Set<(state: GraphicsState) => void>();

  constructor(private readonly deps: GraphicsDeps) {}

  get(): GraphicsState {
    if (!this.state) this.state = this.compute();
    return this.state;
  }

  subscribe(listener: (state: GraphicsState) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  setPreset(preset: Preset) {
    writePreset(this.deps.storage, preset);
    this.changed();
  }

  /** The viewport's own context, read when the first probe found no renderer. */
  adoptContext(probe: AdapterProbe) {
    if (this.probe === undefined) this.probe = this.deps.probe();
    if (this.probe && this.probe.renderer) return;
    this.probe = probe;
    this.changed();
  }

  /** Runs the benchmark once per adapter (not on software renderers) unless forced. */
  async benchmark(hooks: BenchmarkHooks, force = false): Promise<void> {
    const gpu = this.get().gpu;
    if (this.running || gpu.software || (gpu.benchmark && !force)) return;
    this.running = true;
    this.changed();
    try {
      const result = await this.deps.benchmark(hooks);
      writeBenchmark(this.deps.storage, gpu.renderer, result);
    } catch (error) {
      this.deps.warn("GPU benchmark failed:", error);
    } finally {
      this.running = false;
      this.changed();
    }
  }

  private compute(): GraphicsState {
    if (this.probe === undefined) this.probe = this.deps.probe();
    if (this.info === undefined && this.probe && isMasked(this.probe.renderer)) this.askAdapters();
    const benchmark = this.probe ? readBenchmark(this.deps.storage, this.probe.renderer) : null;
    const gpu = describeAdapter(this.probe, benchmark, this.info ?? null);
    const preset = readPreset(this.deps.storage);
    return { gpu, preset, quality: qualityFor(preset, gpu), benchmarking: this.running };
  }

  private askAdapters() {
    this.info = null;
    this.deps.adapters?.()?.then(
      (answer) => {
        this.info = readGpuInfo(answer);
        if (this.info) this.changed();
      },
      () => {},
    );
  }

  private changed() {
    this.state = this.compute();
    for (const listener of this.listeners) listener(this.state);
  }
}

let shared: Graphics | null = null;

/** The page's one graphics state. */
export function graphics(): Graphics {
  shared ??= new Graphics({
    storage: typeof localStorage === "undefined" ? null : localStorage,
    probe: probeAdapter,
    benchmark: runBenchmark,
    warn: (...values) => console.warn(...values),
    adapters: () => {
      const bridge = shellBridge();
      return bridge ? graphicsInfo(bridge) : null;
    },
  });
  return shared;
}
