// The ray-cast hierarchy of a prepared part (three-mesh-bvh, indirect mode, its default centre
// split), and a helper worker that builds hierarchies while the model worker smooths the same
// parts. A hierarchy depends only on its triangles' corners in output order, which the region
// already holds, so the two can run side by side; without the helper the model worker builds
// them itself, with the same result.
import { BufferAttribute, BufferGeometry } from "three";
import { MeshBVH } from "three-mesh-bvh";
import { BufferPool } from "./scratch";
import type { SerializedHierarchy } from "./types";

/** Builds and serialises a hierarchy over positions and index, without copying its buffers. */
export function buildHierarchy(positions: Float32Array, index: Uint32Array): SerializedHierarchy {
  const geometry = new BufferGeometry();
  geometry.setAttribute("position", new BufferAttribute(positions, 3));
  geometry.setIndex(new BufferAttribute(index, 1));
  const bvh = new MeshBVH(geometry, { indirect: true, verbose: false, setBoundingBox: false });
  const serial = MeshBVH.serialize(bvh, { cloneBuffers: false });
  return {
    version: 1,
    roots: serial.roots,
    indirectBuffer: serial.indirectBuffer as unknown as Uint32Array | Uint16Array,
  };
}

export interface HierarchyJob {
  positions: Float32Array;
  index: Uint32Array;
}

/** The buffers a list of hierarchies holds, for transferring them. */
export function hierarchyBuffers(list: SerializedHierarchy[]): ArrayBuffer[] {
  const out = new Set<ArrayBuffer>();
  for (const h of list) {
    out.add(h.indirectBuffer.buffer as ArrayBuffer);
    for (const root of h.roots) out.add(root);
  }
  return [...out];
}

export type HelperFactory = () => Worker;

/**
 * A helper worker that answers numbered requests ({`id`, …} or {`id`, `error`}) and says
 * {`ready`: true} once it runs. `ask` answers null whenever the helper cannot do the work (none
 * could be started, it died, or it failed on this request): the caller then does it itself.
 * Requests may be posted before the helper runs (they wait in its queue), but only a helper that
 * has said it runs is worth waiting for: an engine may make the worker and never run it.
 */
export class HelperWorker<Answer> {
  private worker: Worker | null = null;
  private ready = false;
  private sequence = 0;
  private readonly waiting = new Map<number, (answer: Answer | null) => void>();
  private answerStart: (runs: boolean) => void = () => {};
  /** Settles true once the helper runs, false once it cannot (never made, or failed). */
  readonly started = new Promise<boolean>((answer) => (this.answerStart = answer));

  constructor(create: HelperFactory) {
    try {
      const worker = create();
      worker.onmessage = (event: MessageEvent<{ ready: true } | ({ id: number; error?: string } & Answer)>) => {
        const answer = event.data;
        if ("ready" in answer) {
          this.ready = true;
          this.answerStart(true);
          return;
        }
        const settle = this.waiting.get(answer.id);
        this.waiting.delete(answer.id);
        settle?.("error" in answer ? null : answer);
      };
      worker.onerror = (event) => {
        event.preventDefault?.();
        this.drop();
      };
      this.worker = worker;
    } catch {
      this.worker = null;
      this.answerStart(false);
    }
  }

  /** Whether the helper runs and is worth waiting for. */
  get available(): boolean {
    return this.worker !== null && this.ready;
  }

  /** Posts the request with its buffers transferred and settles with the answer. */
  ask(request: object, transfer: Transferable[]): Promise<Answer | null> {
    const worker = this.worker;
    if (!worker) return Promise.resolve(null);
    const id = ++this.sequence;
    return new Promise((settle) => {
      this.waiting.set(id, settle);
      try {
        worker.postMessage({ ...request, id }, transfer);
      } catch {
        this.drop();
      }
    });
  }

  private drop() {
    this.worker?.terminate();
    this.worker = null;
    this.answerStart(false);
    for (const settle of this.waiting.values()) settle(null);
    this.waiting.clear();
  }
}

// Engines without workers inside workers have no Worker here; creating throws then.
const helperWorker: HelperFactory = () =>
  new Worker(new URL("./hierarchy-worker.ts", import.meta.url), { type: "module", name: "model-hierarchy" });

/** Lets the messages that have arrived meanwhile, a helper's first one among them, be handled. */
export function turn(): Promise<void> {
  const { port1, port2 } = new MessageChannel();
  return new Promise((done) => {
    port1.onmessage = () => {
      port1.close();
      done();
    };
    port2.postMessage(null);
  });
}

/**
 * The helper's answer: the hierarchies, and the buffers of the job's triangles handed back to be
 * filled again for the next job.
 */
export interface HierarchyAnswer {
  built: SerializedHierarchy[];
  spare?: ArrayBuffer[];
}

/** The model worker's side of its hierarchy helper. */
export class HierarchyHelper {
  private readonly helper: HelperWorker<HierarchyAnswer>;
  /** Buffers back from the helper, for the next job's copies of the triangles. */
  readonly pool = new BufferPool();

  constructor(create: HelperFactory = helperWorker) {
    this.helper = new HelperWorker(create);
  }

  get available(): boolean {
    return this.helper.available;
  }

  /**
   * Settles once the helper runs or cannot, or after `patience` ms. A worker's helper starts
   * only while the worker's own thread is free, so the model worker waits for it before its
   * first job instead of starving it; the bound keeps an engine that never runs it from holding
   * models up.
   */
  started(patience: number): Promise<void> {
    return new Promise((done) => {
      const timer = setTimeout(done, patience);
      void this.helper.started.then(() => {
        clearTimeout(timer);
        done();
      });
    });
  }

  /**
   * Hands the parts' triangles over at once (their buffers are transferred), even to a helper
   * still starting; `take`, called when the caller could use them, settles with their
   * hierarchies, or with null when the helper is not worth waiting for or failed, and the caller
   * builds them itself.
   */
  build(jobs: HierarchyJob[]): { take(): Promise<SerializedHierarchy[] | null> } {
    const transfer = jobs.flatMap((j) => [j.positions.buffer as ArrayBuffer, j.index.buffer as ArrayBuffer]);
    const answer = this.helper.ask({ jobs }, transfer).then((answer) => {
      if (answer?.spare) this.pool.give(answer.spare);
      return answer;
    });
    return {
      take: async () => {
        await turn();
        return this.helper.available ? ((await answer)?.built ?? null) : null;
      },
    };
  }
}
