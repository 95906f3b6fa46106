// The benchmark's anchor in a worker: three-mesh-bvh's hierarchy built whole, on one thread.
import { buildHierarchy, hierarchyBuffers, type HierarchyJob } from "../../src/model/hierarchy";

const scope = self as unknown as {
  postMessage(message: unknown, transfer?: Transferable[]): void;
  onmessage: ((event: MessageEvent<{ id: number; jobs: HierarchyJob[] }>) => void) | null;
};

scope.onmessage = (event) => {
  const { id, jobs } = event.data;
  const built = jobs.map((j) => buildHierarchy(j.positions, j.index));
  scope.postMessage({ id, built }, hierarchyBuffers(built));
};

scope.postMessage({ ready: true });
