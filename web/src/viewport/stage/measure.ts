// Measured turns of the camera: a full turn about +z drawn frame by frame, timed on the card
// (the benchmark) or at the animation frames' own pace (the orbit). The stage's frame loop is
// held for the turn, and the view and scale are restored after it.
import type { Pose } from "./rig";

export interface BenchmarkReport {
  frames: number;
  scale: number;
  /** Milliseconds per frame. */
  moving: number;
  still: number;
  /** The moving frames' drawn size in device pixels. */
  drawn: { width: number; height: number };
}

export interface OrbitReport {
  frames: number;
  /** Milliseconds between frames. */
  mean: number;
  p95: number;
  /** Mean milliseconds on the card per frame, or null without timer queries. */
  gpu: number | null;
  /** The render scales used, in order of first use. */
  scales: number[];
}

/** What a measured turn needs of the stage. */
export interface TurnStage {
  readonly disposed: boolean;
  /** The render scale pinned for every frame, or null for the adaptive one. */
  pinned: number | null;
  /** Card times of the frames, collected while set. */
  gpuTimes: number[] | null;
  /** The largest render scale the image pipeline draws at. */
  readonly maxScale: number;
  /** The moving frames' last drawn size in device pixels. */
  readonly drawn: { width: number; height: number };
  readonly timerAvailable: boolean;
  pose(): Pose;
  place(pose: Pose): void;
  spin(angle: number): void;
  /** Waits until the card has finished what it was given. */
  finish(): void;
  /** Card times of finished frames. */
  collectTimes(): number[];
  /** Holds the frame loop (true) or lets it draw again (false). */
  hold(on: boolean): void;
  /** Draws one frame, moving or the given still sample; answers the scale drawn at. */
  paint(now: number, moving: boolean, still: number | null): number;
  /** Draws a moving frame of a camera just moved; answers the scale drawn at. */
  paintTurned(now: number): number;
}

/**
 * A full turn about +z in `frames` frames, drawn once moving (at `scale`, pinned for the
 * turn) and once as still frames (sample 0, full size), each frame waited for on the card.
 * Answers the milliseconds per frame of each.
 */
export async function benchmarkTurn(stage: TurnStage, frames: number, scale: number): Promise<BenchmarkReport> {
  const n = Math.max(1, Math.round(frames));
  const pose = stage.pose();
  const pinned = stage.pinned;
  stage.hold(true);
  stage.pinned = Math.min(stage.maxScale, Math.max(0.25, scale));
  let drawn = { width: 0, height: 0 };
  const turn = (moving: boolean) => {
    stage.finish();
    const started = performance.now();
    for (let i = 0; i < n; i++) {
      stage.spin((2 * Math.PI) / n);
      stage.paint(performance.now(), moving, moving ? null : 0);
      stage.finish();
    }
    const ms = (performance.now() - started) / n;
    if (moving) drawn = { ...stage.drawn };
    return ms;
  };
  try {
    const moving = turn(true);
    await new Promise((next) => setTimeout(next, 0));
    const still = stage.disposed ? 0 : turn(false);
    return { frames: n, scale: stage.pinned, moving, still, drawn };
  } finally {
    stage.pinned = pinned;
    stage.place(pose);
    stage.hold(false);
  }
}

/**
 * An animated full turn about +z in `frames` frames, one per animation frame, drawn as moving
 * frames with the adaptive scale at work. Answers the mean and 95th-percentile intervals
 * between frames, the mean time on the card (when timer queries exist) and the scales used.
 */
export function orbitTurn(stage: TurnStage, frames: number): Promise<OrbitReport> {
  const n = Math.max(2, Math.round(frames));
  const pose = stage.pose();
  stage.hold(true);
  const gpu: number[] = [];
  stage.gpuTimes = gpu;
  const intervals: number[] = [];
  const scales: number[] = [];
  return new Promise((done) => {
    let drawn = 0;
    let last: number | null = null;
    let draining = 0;
    const report = (): OrbitReport => {
      const sorted = [...intervals].sort((a, b) => a - b);
      const mean = sorted.reduce((a, b) => a + b, 0) / Math.max(1, sorted.length);
      return {
        frames: drawn,
        mean,
        p95: sorted.length ? sorted[Math.ceil(0.95 * sorted.length) - 1] : 0,
        gpu: gpu.length ? gpu.reduce((a, b) => a + b, 0) / gpu.length : null,
        scales: [...new Set(scales)],
      };
    };
    const end = () => {
      stage.gpuTimes = null;
      stage.place(pose);
      stage.hold(false);
      done(report());
    };
    const tick = (now: number) => {
      if (stage.disposed) return done(report());
      if (drawn >= n) {
        // Timer queries finish a few frames late.
        for (const ms of stage.collectTimes()) gpu.push(ms);
        if (++draining < 4 && stage.timerAvailable) requestAnimationFrame(tick);
        else end();
        return;
      }
      if (last !== null) intervals.push(now - last);
      last = now;
      stage.spin((2 * Math.PI) / n);
      scales.push(stage.paintTurned(now));
      drawn++;
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  });
}
