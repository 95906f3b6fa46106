// The model worker: decodes and prepares model documents off the page's thread. The parts'
// hierarchies are built by a helper worker at the same time as their surfaces; each answer
// hands every buffer back instead of copying it. The working arrays of one load are kept for the
// next (`Scratch`), as are the buffers the helper hands back: writing fresh memory is a large
// share of a load's time.
import { errorText } from "../api/errors";
import { decodeModel } from "./decode";
import { buildHierarchy, HierarchyHelper, turn } from "./hierarchy";
import { groupingOf, hierarchyInput, prepareSurfaces, transferList } from "./prepare";
import { Scratch } from "./scratch";
import { warmDocument } from "./warm";

const scope = self as unknown as {
  postMessage(message: unknown, transfer?: Transferable[]): void;
  onmessage: ((event: MessageEvent<{ id: number; data: ArrayBuffer }>) => void) | null;
};

const helper = new HierarchyHelper();
const scratch = new Scratch();
// Long enough for a helper to start on a busy machine; only an engine that makes workers in
// workers and never runs them waits this long, once per model worker.
const HELPER_PATIENCE_MS = 1500;

async function answer(id: number, data: ArrayBuffer) {
  try {
    await helper.started(HELPER_PATIENCE_MS);
    const model = decodeModel(data);
    const grouping = groupingOf(model);
    const pending = helper.build(model.regions.map((r, i) => hierarchyInput(r, grouping[i].order, helper.pool)));
    // A message to a helper that has just started may wait for this thread to be free.
    await turn();
    const prepared = prepareSurfaces(model, grouping, scratch);
    const built = await pending.take();
    prepared.parts.forEach((part, i) => {
      part.bvh = built?.[i] ?? buildHierarchy(part.positions, part.index);
    });
    scope.postMessage({ id, prepared }, transferList(prepared));
  } catch (error) {
    scope.postMessage({ id, error: errorText(error) });
  }
}

// One request at a time, in the order they came.
let queue = Promise.resolve();
scope.onmessage = (event) => {
  const { id, data } = event.data;
  queue = queue.then(() => answer(id, data));
};

scope.postMessage({ ready: true });
// Before any request: a request that comes meanwhile waits the few milliseconds this takes.
queue = queue.then(() => {
  try {
    const model = decodeModel(warmDocument());
    prepareSurfaces(model, groupingOf(model), new Scratch());
  } catch {
    // only ever a warm-up
  }
});
