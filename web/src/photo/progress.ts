// The renderer's pacing and the texts the panel shows: the adaptive tile budget, the filter's
// share of the picture and the progress line.

export type Phase = "preparing" | "rendering" | "done" | "error";

export interface Progress {
  phase: Phase;
  samples: number;
  target: number;
  /** Milliseconds spent sampling. */
  elapsed: number;
  width: number;
  height: number;
  error?: string;
}

/** Minutes and two-digit seconds. */
export function clockText(ms: number) {
  const total = Math.max(0, Math.round(ms / 1000));
  return `${Math.floor(total / 60)}:${String(total % 60).padStart(2, "0")}`;
}

export function progressText(p: Progress) {
  switch (p.phase) {
    case "preparing":
      return "Setting up the studio…";
    case "error":
      return p.error || "Photo mode stopped.";
    case "done":
      return `Done · ${p.target} samples in ${clockText(p.elapsed)}`;
    default: {
      const base = `${p.samples} of ${p.target} samples · ${clockText(p.elapsed)}`;
      if (p.samples < 2) return base;
      return `${base} · about ${clockText((p.elapsed / p.samples) * (p.target - p.samples))} left`;
    }
  }
}

/** Pictures above this many pixels are traced without the filter. */
export const DENOISE_LIMIT = 3_686_400;

/** How much of the filtered picture is blended in after a number of samples. */
export function denoiseAmount(samples: number, width: number, height: number) {
  if (width * height > DENOISE_LIMIT || samples >= 48) return 0;
  return (1 - samples / 48) ** 2;
}

export const FRAME_TARGET = 33;

/** Tiles traced per animation frame, adapted so that a frame takes about 33 ms. */
export class TileBudget {
  budget = 1;
  constructor(private readonly tilesPerPass: number) {}

  get max() {
    return Math.max(1, 8 * this.tilesPerPass);
  }

  /** Adapts to the last frame's time and answers the whole tiles to trace now. */
  next(frameMs: number) {
    if (frameMs > FRAME_TARGET * 1.5) this.budget = Math.max(1, this.budget * 0.7);
    else if (frameMs < FRAME_TARGET * 0.9) this.budget = Math.min(this.max, this.budget * 1.2 + 0.25);
    return Math.floor(this.budget);
  }
}

/** Passes progress at most every 100 ms unless forced. */
export class ProgressGate {
  private last = -Infinity;
  constructor(private readonly send: (p: Progress) => void) {}
  offer(p: Progress, now: number, force = false) {
    if (!force && now - this.last < 100) return false;
    this.last = now;
    this.send(p);
    return true;
  }
}
