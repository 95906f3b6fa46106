// The model worker's helper: builds the ray-cast hierarchies of a model's parts while the model
// worker prepares their surfaces, and hands their buffers back.
import { errorText } from "../api/errors";
import { buildHierarchy, hierarchyBuffers, type HierarchyJob } from "./hierarchy";

const scope = self as unknown as {
  postMessage(message: unknown, transfer?: Transferable[]): void;
  onmessage: ((event: MessageEvent<{ id: number; jobs: HierarchyJob[] }>) => void) | null;
};

scope.onmessage = (event) => {
  const { id, jobs } = event.data;
  try {
    const built = jobs.map((j) => buildHierarchy(j.positions, j.index));
    scope.postMessage({ id, built }, hierarchyBuffers(built));
  } catch (error) {
    scope.postMessage({ id, error: errorText(error) });
  }
};

scope.postMessage({ ready: true });
