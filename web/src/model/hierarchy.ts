// The ray-cast hierarchy of a prepared part (three-mesh-bvh, indirect mode, its default centre
// split), and a helper worker that builds hierarchies while the model worker smooths the same
// parts. A hierarchy depends only on its triangles' corners in output order, which the region
// already holds, so the two can run side by side; without the helper the model worker builds
// them itself, with the same result.
import { BufferAttribute, BufferGeometry } from "three";
import { MeshBVH } from "three-mesh-bvh";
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
 * A helper worker that answers numbered requests ({`id`, …} or {`id`, `error`}) after saying
 * {`ready`: true}. `ask` answers null whenever the helper cannot do the work (none could be
 * started, it has not said it is ready, it died, or it failed on this request): the caller then
 * does it itself. Waiting for the first message means an engine that makes the worker but never
 * runs it cannot hold the work up.
 */
export class HelperWorker<Answer> {
  private worker: Worker | null = null;
  private ready = false;
  private sequence = 0;
  private readonly waiting = new Map<number, (answer: Answer | null) => void>();

  constructor(create: HelperFactory) {
    try {
      const worker = create();
      worker.onmessage = (event: MessageEvent<{ ready: true } | ({ id: number; error?: string } & Answer)>) => {
        const answer = event.data;
        if ("ready" in answer) {
          this.ready = true;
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
    }
  }

  /** Whether requests go to the helper. */
  get available(): boolean {
    return this.worker !== null && this.ready;
  }

  /** Posts the request with its buffers transferred and settles with the answer. */
  ask(request: object, transfer: Transferable[]): Promise<Answer | null> {
    const worker = this.worker;
    if (!worker || !this.ready) return Promise.resolve(null);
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
    for (const settle of this.waiting.values()) settle(null);
    this.waiting.clear();
  }
}

// Engines without workers inside workers have no Worker here; creating throws then.
const helperWorker: HelperFactory = () =>
  new Worker(new URL("./hierarchy-worker.ts", import.meta.url), { type: "module", name: "model-hierarchy" });

/** The model worker's side of its hierarchy helper; null means build them yourself. */
export class HierarchyHelper {
  private readonly helper: HelperWorker<{ built: SerializedHierarchy[] }>;

  constructor(create: HelperFactory = helperWorker) {
    this.helper = new HelperWorker(create);
  }

  get available(): boolean {
    return this.helper.available;
  }

  /** Hands the parts' triangles over (their buffers are transferred) and settles with their hierarchies. */
  async build(jobs: HierarchyJob[]): Promise<SerializedHierarchy[] | null> {
    const transfer = jobs.flatMap((j) => [j.positions.buffer as ArrayBuffer, j.index.buffer as ArrayBuffer]);
    const answer = await this.helper.ask({ jobs }, transfer);
    return answer?.built ?? null;
  }
}
