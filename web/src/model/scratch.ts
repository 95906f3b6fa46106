// Working arrays kept from one load to the next. A large typed array is fresh memory that the
// system maps page by page as it is first written, and in the web view that costs as much as the
// arithmetic that fills it (measured in Chromium: 30-36 ms to fill a fresh 12 MB array, under
// 1 ms to fill it again); the engine hands freed buffers of this size back to the system, so
// every load would pay again. Kept arrays are written in place.

type Typed =
  | Int32Array<ArrayBuffer>
  | Uint32Array<ArrayBuffer>
  | Float32Array<ArrayBuffer>
  | Float64Array<ArrayBuffer>
  | Uint8Array<ArrayBuffer>;
type Maker<T> = new (length: number) => T;

/**
 * Named working arrays, each grown to the largest length asked of it and answered as a view of
 * that length. Their contents are whatever the last user left: every user writes before it
 * reads, or clears what it needs cleared.
 */
export class Scratch {
  private readonly kept = new Map<string, Typed>();

  int32(name: string, length: number): Int32Array<ArrayBuffer> {
    return this.take(name, length, Int32Array);
  }

  uint32(name: string, length: number): Uint32Array<ArrayBuffer> {
    return this.take(name, length, Uint32Array);
  }

  float32(name: string, length: number): Float32Array<ArrayBuffer> {
    return this.take(name, length, Float32Array);
  }

  float64(name: string, length: number): Float64Array<ArrayBuffer> {
    return this.take(name, length, Float64Array);
  }

  uint8(name: string, length: number): Uint8Array<ArrayBuffer> {
    return this.take(name, length, Uint8Array);
  }

  private take<T extends Typed>(name: string, length: number, make: Maker<T>): T {
    let array = this.kept.get(name) as T | undefined;
    if (!array || array.length < length || !(array instanceof make)) {
      array = new make(length);
      this.kept.set(name, array);
    }
    return (array.length === length ? array : array.subarray(0, length)) as T;
  }
}

/**
 * Buffers that come back from another thread after a job, to be handed out again for the next
 * one instead of fresh ones: a buffer transferred away is gone until it is transferred back.
 */
export class BufferPool {
  private readonly free: ArrayBuffer[] = [];

  /** Keeps at most `limit` buffers. */
  constructor(private readonly limit = 8) {}

  /** A buffer of at least `bytes`, the smallest kept one that fits, else a new one. */
  take(bytes: number): ArrayBuffer {
    let best = -1;
    for (let i = 0; i < this.free.length; i++) {
      const size = this.free[i].byteLength;
      if (size >= bytes && (best < 0 || size < this.free[best].byteLength)) best = i;
    }
    if (best < 0) return new ArrayBuffer(bytes);
    return this.free.splice(best, 1)[0];
  }

  /** Keeps buffers for later; detached ones, and the smallest beyond the limit, are dropped. */
  give(buffers: ArrayBuffer[]): void {
    for (const buffer of buffers) {
      if (buffer.byteLength === 0 || this.free.includes(buffer)) continue;
      this.free.push(buffer);
    }
    // The largest stay: they fit every later job that the small ones fit.
    this.free.sort((a, b) => b.byteLength - a.byteLength);
    this.free.length = Math.min(this.free.length, this.limit);
  }
}
