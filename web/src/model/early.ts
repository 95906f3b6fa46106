// The model worker, started as the design at the start is opened: its script and the hierarchy
// helpers it starts are loaded and compiled before the design's model arrives, instead of after
// the viewport has mounted, when the view's first frames keep the page's thread busy. The first
// loader takes it over; every later one starts its own, and none is started after that.

interface Spare {
  worker: Worker;
  ready: boolean;
  failed: boolean;
}

let spare: Spare | null = null;
// Once a loader has made or taken a worker, a spare would only be left over.
let taken = false;
const readyEarly = new WeakSet<Worker>();

const makeWorker = () => new Worker(new URL("./worker.ts", import.meta.url), { type: "module", name: "model" });

/** Starts the spare worker once; where no worker can be made, the loader finds that out itself. */
export function startModelWorker(): void {
  if (spare || taken || typeof Worker === "undefined") return;
  try {
    const entry: Spare = { worker: makeWorker(), ready: false, failed: false };
    entry.worker.onmessage = (event: MessageEvent<{ ready?: boolean }>) => {
      if (event.data?.ready) entry.ready = true;
    };
    entry.worker.onerror = (event) => {
      event.preventDefault?.();
      entry.failed = true;
    };
    spare = entry;
  } catch {
    spare = null;
  }
}

/** The spare when there is one still sound, else a new worker. */
export function modelWorker(): Worker {
  const kept = spare;
  spare = null;
  taken = true;
  if (kept && !kept.failed) {
    kept.worker.onmessage = null;
    kept.worker.onerror = null;
    if (kept.ready) readyEarly.add(kept.worker);
    return kept.worker;
  }
  kept?.worker.terminate();
  return makeWorker();
}

/** Whether the worker said it was ready before it was taken over (its message is spent). */
export const wasReadyEarly = (worker: Worker) => readyEarly.has(worker);
