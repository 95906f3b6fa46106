// Builds one subtree of a large hierarchy for the model worker's hierarchy helper.
import { errorText } from "../api/errors";
import { buildSubtree, warmSubtreeBuild, type SubtreeTask } from "./hierarchy-parts";
import { Scratch } from "./scratch";

const scope = self as unknown as {
  postMessage(message: unknown, transfer?: Transferable[]): void;
  onmessage: ((event: MessageEvent<{ id: number; task: SubtreeTask }>) => void) | null;
};

const scratch = new Scratch();

scope.onmessage = (event) => {
  const { id, task } = event.data;
  try {
    const built = buildSubtree(task, scratch);
    scope.postMessage({ id, ...built }, [built.nodes, built.order.buffer as ArrayBuffer, built.spare]);
  } catch (error) {
    scope.postMessage({ id, error: errorText(error) });
  }
};

scope.postMessage({ ready: true });
// Until the first subtree comes, which is not before the helper has built the top of its tree.
warmSubtreeBuild(scratch);
