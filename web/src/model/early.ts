// The model worker, started as the page's script loads: its script and the hierarchy helpers it
// starts are loaded and compiled before a design's model arrives, instead of after the viewport
// has mounted, when the view's first frames keep the page's thread busy. The first loader takes
// it over; every later one starts its own.

interface Spare {
  worker: Worker;
  ready: boolean;
  failed: boolean;
}

let spare: Spare | null = null;
const readyEarly = new WeakSet<Worker>();

const makeWorker = () => new Worker(new URL("./worker.ts", import.meta.url), { type: "module", name: "model" });

/** Starts the spare worker once; where no worker can be made, the loader finds that out itself. */
export function startModelWorker(): void {
  if (spare || typeof Worker === "undefined") return;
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
  const taken = spare;
  spare = null;
  if (taken && !taken.failed) {
    taken.worker.onmessage = null;
    taken.worker.onerror = null;
    if (taken.ready) readyEarly.add(taken.worker);
    return taken.worker;
  }
  taken?.worker.terminate();
  return makeWorker();
}

/** Whether the worker said it was ready before it was taken over (its message is spent). */
export const wasReadyEarly = (worker: Worker) => readyEarly.has(worker);
