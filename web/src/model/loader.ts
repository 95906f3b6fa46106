// Hands model documents to the model worker and settles with the prepared model. Loads are
// numbered: a newer load cancels the one in flight (terminating the worker rather than letting
// it finish), and a superseded load fails with ReplacedModelError. When no worker can run, the
// same decoding and preparation run on the page's thread.
import { ReplacedModelError } from "../api/errors";
import { decodeModel } from "./decode";
import { modelWorker, wasReadyEarly } from "./early";
import { prepareModel } from "./prepare";
import type { PreparedModel } from "./types";

export const WORKER_STOPPED = "The 3D preview stopped while reading this model; it may be too large for this computer.";

type Answer = { ready: true } | { id: number; prepared: PreparedModel } | { id: number; error: string };

interface Request {
  id: number;
  resolve(prepared: PreparedModel): void;
  reject(error: Error): void;
}

export type WorkerFactory = () => Worker;

export class ModelLoader {
  private sequence = 0;
  private worker: Worker | null = null;
  private starting: Promise<boolean> | null = null;
  private broken = false;
  private request: Request | null = null;
  /** Settles a start in progress; dropping the worker answers it with false. */
  private answerStart: ((started: boolean) => void) | null = null;

  constructor(private readonly createWorker: WorkerFactory = modelWorker) {}

  /**
   * Decodes and prepares a document; the bytes are handed over to the worker, before this call
   * returns when the worker is already running.
   */
  async load(bytes: ArrayBuffer | Uint8Array): Promise<PreparedModel> {
    const id = ++this.sequence;
    this.cancelRequest();
    const starting = this.start();
    const started = (this.worker !== null && this.starting === null) || (await starting);
    if (id !== this.sequence) throw new ReplacedModelError();
    if (!started || !this.worker) {
      await new Promise((next) => setTimeout(next, 0));
      if (id !== this.sequence) throw new ReplacedModelError();
      return prepareModel(decodeModel(bytes));
    }
    const data = ownBuffer(bytes);
    const worker = this.worker;
    return new Promise<PreparedModel>((resolve, reject) => {
      this.request = { id, resolve, reject };
      worker.postMessage({ id, data }, [data]);
    });
  }

  /** Starts the worker ahead of the first load. */
  warm(): void {
    void this.start();
  }

  /** Fails the load in flight with ReplacedModelError; the next load starts a fresh worker. */
  cancel(): void {
    this.cancelRequest();
  }

  dispose(): void {
    this.sequence++;
    this.cancelRequest();
    this.drop();
  }

  private cancelRequest() {
    const request = this.request;
    if (!request) return;
    this.request = null;
    this.drop();
    request.reject(new ReplacedModelError());
  }

  private drop() {
    this.worker?.terminate();
    this.worker = null;
    this.starting = null;
    const answer = this.answerStart;
    this.answerStart = null;
    answer?.(false);
  }

  private start(): Promise<boolean> {
    if (this.broken) return Promise.resolve(false);
    if (this.worker && !this.starting) return Promise.resolve(true);
    if (this.starting) return this.starting;
    let worker: Worker;
    try {
      worker = this.createWorker();
    } catch {
      this.broken = true;
      return Promise.resolve(false);
    }
    this.worker = worker;
    const early = wasReadyEarly(worker);
    const starting = new Promise<boolean>((answer) => {
      this.answerStart = answer;
      let ready = early;
      worker.onmessage = (event: MessageEvent<Answer>) => {
        const message = event.data;
        if ("ready" in message) {
          ready = true;
          if (this.starting === starting) {
            this.starting = null;
            this.answerStart = null;
          }
          answer(true);
          return;
        }
        const request = this.request;
        if (!request || request.id !== message.id) return;
        this.request = null;
        if ("prepared" in message) request.resolve(message.prepared);
        else request.reject(new Error(message.error));
      };
      worker.onerror = (event) => {
        event.preventDefault?.();
        if (!ready) {
          this.broken = true;
          if (this.worker === worker) this.drop();
          answer(false);
          return;
        }
        const request = this.request;
        this.request = null;
        if (this.worker === worker) this.drop();
        request?.reject(new Error(WORKER_STOPPED));
      };
    });
    if (early) {
      this.answerStart = null;
      return Promise.resolve(true);
    }
    this.starting = starting;
    return starting;
  }
}

/** A buffer holding exactly the document, so that transferring it moves nothing else. */
function ownBuffer(bytes: ArrayBuffer | Uint8Array): ArrayBuffer {
  if (bytes instanceof ArrayBuffer) return bytes;
  if (bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength && bytes.buffer instanceof ArrayBuffer) {
    return bytes.buffer;
  }
  return bytes.slice().buffer;
}
