// Background work in timer slices with a bound on each slice's length. A job is a generator
// that, before each piece of work, yields what the piece is (its kind and how many units of
// work it holds); the runner starts the piece only when its estimated time still fits in the
// slice, and otherwise leaves the job paused at that point for the next slice. Estimates are
// per kind, in milliseconds per unit, learnt from the pieces that ran.

export interface Piece {
  kind: string;
  units: number;
  /** Its cost cannot be told beforehand (it depends on what it makes): it runs only as the
   * first piece of a slice. */
  first?: boolean;
}

export type SliceWork<T> = Iterator<Piece, T, void>;

export interface SliceJob<T> {
  work: SliceWork<T>;
  done: (value: T | null) => void;
}

/** A measured piece longer than this share of the slice is taken as this long: such a piece
 * cannot be told from the page being descheduled, and counting it whole would hold the queue
 * at one piece per slice until the estimate decays. */
const OUTLIER_SHARE = 0.5;
/** How much an estimate falls towards lower measurements, per piece of its kind. */
const DECAY = 0.9;
/** Room left for a piece that takes longer than the last ones of its kind. */
const HEADROOM = 1.5;
/** The first pieces of a kind run before the page has compiled their code, many times slower
 * than later ones: they hold this share of a full piece. */
const COLD_SHARE = 64;

export class SliceRunner<T> {
  private readonly queue: { job: SliceJob<T>; next: Piece | null }[] = [];
  /** Milliseconds per unit, per kind: the recent longest, falling slowly. */
  private readonly rates = new Map<string, number>();
  /** The longest piece of each kind so far, for the benchmark. */
  readonly longest = new Map<string, number>();

  constructor(
    readonly budget: number,
    private readonly now: () => number,
  ) {}

  get pending(): number {
    return this.queue.length;
  }

  add(job: SliceJob<T>): void {
    this.queue.push({ job, next: null });
  }

  /** The estimated time of a piece, or null while its kind has never run. */
  estimate(piece: Piece): number | null {
    const rate = this.rates.get(piece.kind);
    return rate === undefined ? null : HEADROOM * rate * Math.max(piece.units, 1);
  }

  /** How many units of a kind a piece may hold to take about `ms`, at most `most`: while the
   * kind has never run (its code not yet compiled either), a small share of `most`. */
  unitsWithin(kind: string, ms: number, most: number): number {
    const rate = this.rates.get(kind);
    const units = rate === undefined ? most / COLD_SHARE : ms / (HEADROOM * rate);
    return Math.max(1, Math.min(most, Math.floor(units)));
  }

  private learn(piece: Piece, ms: number) {
    this.longest.set(piece.kind, Math.max(this.longest.get(piece.kind) ?? 0, ms));
    const perUnit = Math.min(ms, this.budget * OUTLIER_SHARE) / Math.max(piece.units, 1);
    const old = this.rates.get(piece.kind);
    this.rates.set(piece.kind, old === undefined ? perUnit : Math.max(perUnit, old * DECAY));
  }

  private step(entry: { job: SliceJob<T>; next: Piece | null }): boolean {
    let r: IteratorResult<Piece, T>;
    try {
      r = entry.job.work.next();
    } catch {
      this.queue.shift();
      entry.job.done(null);
      return false;
    }
    if (r.done) {
      this.queue.shift();
      entry.job.done(r.value);
      return false;
    }
    entry.next = r.value;
    return true;
  }

  /** Runs one slice; answers the time it took. The first piece of a slice always runs, so
   * that work goes on; any later piece runs only when its kind's estimate fits in what is
   * left, and a kind never measured, or a piece of unknown cost, runs only first. */
  runSlice(): number {
    const start = this.now();
    let t = start;
    let ran = false;
    while (this.queue.length) {
      const entry = this.queue[0]!;
      if (!entry.next) {
        // A new job: up to its first announcement, which does no work.
        this.step(entry);
        t = this.now();
        continue;
      }
      const piece = entry.next;
      const est = this.estimate(piece);
      if (ran && (piece.first || est === null || t - start + est > this.budget)) break;
      const before = t;
      this.step(entry);
      t = this.now();
      this.learn(piece, t - before);
      ran = true;
    }
    return t - start;
  }
}
