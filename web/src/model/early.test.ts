// The model worker started as the page's script loads, against stand-in workers: which loader
// takes it over, and when the first load's bytes reach it.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cube, model, region } from "../testing/models";
import { encodeModel } from "./encode";

class FakeWorker {
  onmessage: ((event: MessageEvent) => void) | null = null;
  onerror: ((event: ErrorEvent) => void) | null = null;
  terminated = false;
  posted: unknown[] = [];
  static made: FakeWorker[] = [];
  constructor() {
    FakeWorker.made.push(this);
  }
  postMessage(message: unknown) {
    this.posted.push(message);
  }
  terminate() {
    this.terminated = true;
  }
  ready() {
    this.onmessage?.({ data: { ready: true } } as MessageEvent);
  }
  fail() {
    this.onerror?.({ preventDefault() {} } as ErrorEvent);
  }
}

const documentOf = (size: number) => encodeModel(model([region(cube(size))]));

async function fresh() {
  vi.resetModules();
  const early = await import("./early");
  const { ModelLoader } = await import("./loader");
  return { ...early, ModelLoader };
}

beforeEach(() => {
  FakeWorker.made = [];
  vi.stubGlobal("Worker", FakeWorker);
});
afterEach(() => vi.unstubAllGlobals());

describe("the model worker started early", () => {
  it("is started once, however often it is asked for", async () => {
    const { startModelWorker } = await fresh();
    startModelWorker();
    startModelWorker();
    expect(FakeWorker.made).toHaveLength(1);
  });

  it("takes the first load's bytes within the call once it has said it is ready", async () => {
    const { startModelWorker, ModelLoader } = await fresh();
    startModelWorker();
    FakeWorker.made[0].ready();
    const loader = new ModelLoader();
    void loader.load(documentOf(1));
    expect(FakeWorker.made).toHaveLength(1);
    expect(FakeWorker.made[0].posted).toHaveLength(1);
  });

  it("takes the bytes when it says it is ready, when it had not yet", async () => {
    const { startModelWorker, ModelLoader } = await fresh();
    startModelWorker();
    const loader = new ModelLoader();
    void loader.load(documentOf(1));
    await new Promise((next) => setTimeout(next, 0));
    expect(FakeWorker.made[0].posted).toHaveLength(0);
    FakeWorker.made[0].ready();
    await new Promise((next) => setTimeout(next, 0));
    expect(FakeWorker.made[0].posted).toHaveLength(1);
  });

  it("is replaced by a new worker when it failed before it was taken", async () => {
    const { startModelWorker, ModelLoader } = await fresh();
    startModelWorker();
    FakeWorker.made[0].fail();
    const loader = new ModelLoader();
    void loader.load(documentOf(1));
    expect(FakeWorker.made[0].terminated).toBe(true);
    expect(FakeWorker.made).toHaveLength(2);
    FakeWorker.made[1].ready();
    await new Promise((next) => setTimeout(next, 0));
    expect(FakeWorker.made[1].posted).toHaveLength(1);
  });

  it("is not started once a loader has made a worker of its own", async () => {
    const { startModelWorker, ModelLoader } = await fresh();
    new ModelLoader().warm();
    startModelWorker();
    expect(FakeWorker.made).toHaveLength(1);
  });

  it("goes to the first loader only", async () => {
    const { startModelWorker, ModelLoader } = await fresh();
    startModelWorker();
    FakeWorker.made[0].ready();
    new ModelLoader().warm();
    new ModelLoader().warm();
    expect(FakeWorker.made).toHaveLength(2);
  });
});
