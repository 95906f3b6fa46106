// The model loader against a stand-in worker that runs the real decoding on request, so the
// tests decide when answers, errors and readiness arrive.
import { describe, expect, it } from "vitest";
import { ReplacedModelError } from "../api/errors";
import { cube, model, region, tetrahedron } from "../testing/models";
import { decodeModel } from "./decode";
import { encodeModel } from "./encode";
import { ModelLoader, WORKER_STOPPED } from "./loader";
import { prepareModel, transferList } from "./prepare";

class FakeWorker {
  onmessage: ((event: MessageEvent) => void) | null = null;
  onerror: ((event: ErrorEvent) => void) | null = null;
  terminated = false;
  posted: { id: number; data: ArrayBuffer; transfer: Transferable[] }[] = [];
  static made: FakeWorker[] = [];
  constructor() {
    FakeWorker.made.push(this);
  }
  postMessage(message: { id: number; data: ArrayBuffer }, transfer: Transferable[]) {
    this.posted.push({ ...message, transfer });
  }
  terminate() {
    this.terminated = true;
  }
  ready() {
    this.onmessage?.({ data: { ready: true } } as MessageEvent);
  }
  /** Answers the oldest request as the real worker would. */
  answer() {
    const { id, data } = this.posted.shift()!;
    try {
      const prepared = prepareModel(decodeModel(data));
      this.onmessage?.({
        data: structuredClone({ id, prepared }, { transfer: transferList(prepared) }),
      } as MessageEvent);
    } catch (error) {
      this.onmessage?.({ data: { id, error: (error as Error).message } } as MessageEvent);
    }
  }
  fail() {
    this.onerror?.({ preventDefault() {} } as ErrorEvent);
  }
}

const flush = () => new Promise((next) => setTimeout(next, 0));
const documentOf = (size: number) => encodeModel(model([region(cube(size))]));

function loaderWithFakes() {
  FakeWorker.made = [];
  return new ModelLoader(() => new FakeWorker() as unknown as Worker);
}

describe("the model loader", () => {
  it("hands the bytes over and resolves with the worker's prepared model", async () => {
    const loader = loaderWithFakes();
    const bytes = documentOf(3);
    const loading = loader.load(bytes);
    const worker = FakeWorker.made[0];
    worker.ready();
    await flush();
    expect(worker.posted[0].transfer).toEqual([worker.posted[0].data]);
    expect(worker.posted[0].data).toBe(bytes.buffer);
    worker.answer();
    const prepared = await loading;
    expect(prepared.bounds.max).toEqual([3, 3, 3]);
  });

  it("hands the bytes over within the call when the worker is already running", async () => {
    const loader = loaderWithFakes();
    const first = loader.load(documentOf(1));
    const worker = FakeWorker.made[0];
    worker.ready();
    await flush();
    worker.answer();
    await first;
    const second = loader.load(documentOf(2));
    expect(worker.posted).toHaveLength(1);
    worker.answer();
    expect((await second).bounds.max).toEqual([2, 2, 2]);
  });

  it("rejects a load overtaken in the worker and resolves only the newer one", async () => {
    const loader = loaderWithFakes();
    const first = loader.load(documentOf(1));
    FakeWorker.made[0].ready();
    await flush();
    const second = loader.load(documentOf(2));
    await expect(first).rejects.toBeInstanceOf(ReplacedModelError);
    expect(FakeWorker.made[0].terminated).toBe(true);
    const fresh = FakeWorker.made[1];
    fresh.ready();
    await flush();
    fresh.answer();
    expect((await second).bounds.max).toEqual([2, 2, 2]);
  });

  it("fails a load that a newer one overtook while the worker was starting", async () => {
    const loader = loaderWithFakes();
    const first = loader.load(documentOf(1));
    const second = loader.load(documentOf(2));
    FakeWorker.made[0].ready();
    await expect(first).rejects.toBeInstanceOf(ReplacedModelError);
    await flush();
    expect(FakeWorker.made).toHaveLength(1);
    FakeWorker.made[0].answer();
    expect((await second).bounds.max).toEqual([2, 2, 2]);
  });

  it("rejects with the worker's sentence and keeps the worker", async () => {
    const loader = loaderWithFakes();
    const loading = loader.load(new Uint8Array([1, 2, 3, 4, 5, 6, 7, 8]));
    FakeWorker.made[0].ready();
    await flush();
    FakeWorker.made[0].answer();
    await expect(loading).rejects.toThrow("Unrecognized model data.");
    expect(FakeWorker.made[0].terminated).toBe(false);
  });

  it("rejects the open request when the worker dies and starts a fresh one next time", async () => {
    const loader = loaderWithFakes();
    const loading = loader.load(documentOf(1));
    FakeWorker.made[0].ready();
    await flush();
    FakeWorker.made[0].fail();
    await expect(loading).rejects.toThrow(WORKER_STOPPED);
    const next = loader.load(documentOf(4));
    expect(FakeWorker.made).toHaveLength(2);
    FakeWorker.made[1].ready();
    await flush();
    FakeWorker.made[1].answer();
    expect((await next).bounds.max).toEqual([4, 4, 4]);
  });

  it("decodes on the page's thread, after a turn of the event loop, when no worker can be made", async () => {
    let attempts = 0;
    const loader = new ModelLoader(() => {
      attempts++;
      throw new Error("no workers here");
    });
    let turned = false;
    setTimeout(() => (turned = true), 0);
    const first = loader.load(documentOf(5)).then((p) => ({ p, turned }));
    expect((await first).turned).toBe(true);
    expect((await first).p.parts[0].max).toEqual([5, 5, 5]);
    await expect(loader.load(new Uint8Array(3))).rejects.toThrow("Unrecognized model data.");
    expect(attempts).toBe(1);
  });

  it("falls back for good when the worker fails before it is ready", async () => {
    const loader = loaderWithFakes();
    const loading = loader.load(encodeModel(model([region(tetrahedron(7))])));
    FakeWorker.made[0].fail();
    expect((await loading).bounds.max).toEqual([7, 7, 7]);
    await loader.load(documentOf(1));
    expect(FakeWorker.made).toHaveLength(1);
  });

  it("settles pending loads as replaced on cancel and dispose", async () => {
    const loader = loaderWithFakes();
    loader.warm();
    const starting = loader.load(documentOf(1));
    loader.dispose();
    await expect(starting).rejects.toBeInstanceOf(ReplacedModelError);

    const again = loaderWithFakes();
    const inFlight = again.load(documentOf(1));
    FakeWorker.made[0].ready();
    await flush();
    again.cancel();
    await expect(inFlight).rejects.toBeInstanceOf(ReplacedModelError);
    expect(FakeWorker.made[0].terminated).toBe(true);
  });
});
