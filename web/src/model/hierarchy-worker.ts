// The model worker's helper: builds the ray-cast hierarchies of a model's parts while the model
// worker prepares their surfaces, and hands their buffers back. A large hierarchy is built in
// pieces, its subtrees shared between this thread and a few workers of its own started once.
import { errorText } from "../api/errors";
import { buildHierarchy, hierarchyBuffers, HelperWorker, type HierarchyJob } from "./hierarchy";
import { buildHierarchyInParts, buildSubtree, type SubtreeResult, type SubtreeTask } from "./hierarchy-parts";
import type { SerializedHierarchy } from "./types";

const scope = self as unknown as {
  postMessage(message: unknown, transfer?: Transferable[]): void;
  onmessage: ((event: MessageEvent<{ id: number; jobs: HierarchyJob[] }>) => void) | null;
};

// Two levels built here make four subtrees: this thread builds one, three workers the rest.
// That leaves the model worker and the page a core each on a four-core machine and more on a
// larger one; below this size the messages would cost more than the pieces save.
const DEPTH = 2;
const PIECE_WORKERS = Math.max(0, Math.min(3, (navigator.hardwareConcurrency ?? 1) - 2));
const SPLIT_FROM = 16384;

const pieces: HelperWorker<SubtreeResult>[] = [];
for (let i = 0; i < PIECE_WORKERS; i++) {
  pieces.push(
    new HelperWorker<SubtreeResult>(
      () =>
        new Worker(new URL("./hierarchy-part-worker.ts", import.meta.url), {
          type: "module",
          name: "model-hierarchy-part",
        }),
    ),
  );
}

async function build(job: HierarchyJob): Promise<SerializedHierarchy> {
  const ready = pieces.filter((p) => p.available);
  if (ready.length === 0 || job.index.length / 3 < SPLIT_FROM) return buildHierarchy(job.positions, job.index);
  let next = 0;
  return buildHierarchyInParts(job.positions, job.index, DEPTH, async (task: SubtreeTask) => {
    const helper = ready[next++ % (ready.length + 1)];
    if (helper) return helper.ask({ task }, [task.bounds.buffer as ArrayBuffer, task.order.buffer as ArrayBuffer]);
    // This thread's own piece, once the others are on their way.
    await null;
    return buildSubtree(task);
  });
}

scope.onmessage = async (event) => {
  const { id, jobs } = event.data;
  try {
    const built: SerializedHierarchy[] = [];
    for (const job of jobs) built.push(await build(job));
    scope.postMessage({ id, built }, hierarchyBuffers(built));
  } catch (error) {
    scope.postMessage({ id, error: errorText(error) });
  }
};

scope.postMessage({ ready: true });
