// Frame statistics over the last second: what the viewport reports after each frame, with GPU
// times that arrive later from timer queries.

export interface FrameEntry {
  time: number;
  cpu: number;
  gpu: number | null;
  scale: number;
  pixels: number;
}

export interface FrameSummary {
  fps: number;
  gpu: number | null;
  cpu: number | null;
  scale: number | null;
  pixels: number | null;
}

export class FrameStats {
  private entries: FrameEntry[] = [];

  record(entry: FrameEntry) {
    this.entries.push({ ...entry });
    const since = entry.time - 1000;
    while (this.entries.length > 120 || (this.entries.length && this.entries[0].time < since)) this.entries.shift();
  }

  /** A GPU time fills the newest entry still missing one. */
  gpu(ms: number) {
    for (let i = this.entries.length - 1; i >= 0; i--) {
      if (this.entries[i].gpu === null) {
        this.entries[i].gpu = ms;
        return;
      }
    }
  }

  summary(): FrameSummary {
    const e = this.entries;
    const newest = e[e.length - 1];
    const span = e.length > 1 ? newest.time - e[0].time : 0;
    const mean = (values: number[]) => (values.length ? values.reduce((a, b) => a + b, 0) / values.length : null);
    return {
      fps: span > 0 ? ((e.length - 1) * 1000) / span : 0,
      gpu: mean(e.flatMap((x) => (x.gpu === null ? [] : [x.gpu]))),
      cpu: mean(e.map((x) => x.cpu)),
      scale: newest?.scale ?? null,
      pixels: newest?.pixels ?? null,
    };
  }
}
