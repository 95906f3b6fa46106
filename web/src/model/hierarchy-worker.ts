// The model worker's helper: builds the ray-cast hierarchies of a model's parts while the model
// worker prepares their surfaces, and hands their buffers back, with those of the job's triangles
// for the next job. A large hierarchy is built in pieces, its subtrees shared between this thread
// and a few workers of its own started once. Working arrays and the subtrees' buffers are kept
// from one job to the next.
import { errorText } from "../api/errors";
import { buildHierarchy, hierarchyBuffers, HelperWorker, turn, type HierarchyJob } from "./hierarchy";
import { BufferPool, Scratch } from "./scratch";
import { buildHierarchyInParts, type Subtree, type SubtreeBuilder, type SubtreeResult } from "./hierarchy-parts";
import type { SerializedHierarchy } from "./types";

const scope = self as unknown as {
  postMessage(message: unknown, transfer?: Transferable[]): void;
  onmessage: ((event: MessageEvent<{ id: number; jobs: HierarchyJob[] }>) => void) | null;
};

// Three levels built here make eight subtrees, shared between this thread and three workers as
// each comes free: more pieces than threads, so that a thread slower than the others (this one,
// busy with the top of the tree, or any on a loaded machine) holds the rest up by less. That
// leaves the model worker and the page a core each on a four-core machine and more on a larger
// one; below this size the messages would cost more than the pieces save.
const DEPTH = 3;
const PIECE_WORKERS = Math.max(0, Math.min(3, (navigator.hardwareConcurrency ?? 1) - 2));
const SPLIT_FROM = 16384;

type Piece = HelperWorker<SubtreeResult>;

const scratch = new Scratch();
// Two buffers for each subtree sent out, of the one large part a model usually has.
const pool = new BufferPool(4 * PIECE_WORKERS + 8);

const pieces: Piece[] = [];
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

interface Job {
  subtree: Subtree;
  settle(nodes: ArrayBuffer): void;
  fail(error: unknown): void;
}

/** Builds a subtree on this thread; its failure fails the hierarchy instead of leaving it open. */
function here(job: Job) {
  try {
    job.settle(job.subtree.build());
  } catch (error) {
    job.fail(error);
  }
}

/**
 * Shares one hierarchy's subtrees out: each goes to a piece worker that runs and is idle, else
 * this thread builds it, looking between subtrees for workers that have started or finished
 * meanwhile (just after the model worker starts, they may not have started). A subtree a piece
 * worker could not build is built here.
 */
function share(): SubtreeBuilder {
  const queue: Job[] = [];
  const busy = new Set<Piece>();
  const hand = () => {
    for (const piece of pieces) {
      if (queue.length === 0) return;
      if (!piece.available || busy.has(piece)) continue;
      const job = queue.shift()!;
      const task = job.subtree.task();
      busy.add(piece);
      void piece.ask({ task }, [task.bounds.buffer as ArrayBuffer, task.order.buffer as ArrayBuffer]).then((built) => {
        busy.delete(piece);
        if (built) job.settle(job.subtree.take(built));
        else here(job);
        hand();
      });
    }
  };
  const run = async () => {
    do {
      await turn();
      hand();
      const own = queue.shift();
      if (own) here(own);
    } while (queue.length > 0);
  };
  return (subtree) =>
    new Promise((settle, fail) => {
      // The subtrees are asked for all at once; sharing starts when the last is queued.
      if (queue.push({ subtree, settle, fail }) === 1) queueMicrotask(() => void run());
    });
}

function build(job: HierarchyJob): Promise<SerializedHierarchy> | SerializedHierarchy {
  if (pieces.length === 0 || job.index.length / 3 < SPLIT_FROM) return buildHierarchy(job.positions, job.index);
  return buildHierarchyInParts(job.positions, job.index, DEPTH, share(), scratch, pool);
}

async function answer(id: number, jobs: HierarchyJob[]) {
  try {
    const built: SerializedHierarchy[] = [];
    for (const job of jobs) built.push(await build(job));
    const spare = [...new Set(jobs.flatMap((j) => [j.positions.buffer as ArrayBuffer, j.index.buffer as ArrayBuffer]))];
    scope.postMessage({ id, built, spare }, [...hierarchyBuffers(built), ...spare]);
  } catch (error) {
    scope.postMessage({ id, error: errorText(error) });
  }
}

// One job at a time, in the order they came: they share the working arrays.
let queue = Promise.resolve();
scope.onmessage = (event) => {
  const { id, jobs } = event.data;
  queue = queue.then(() => answer(id, jobs));
};

scope.postMessage({ ready: true });
