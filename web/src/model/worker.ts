// The model worker: decodes and prepares model documents off the page's thread. Each answer
// hands every buffer back instead of copying it.
import { errorText } from "../api/errors";
import { decodeModel } from "./decode";
import { prepareModel, transferList } from "./prepare";

const scope = self as unknown as {
  postMessage(message: unknown, transfer?: Transferable[]): void;
  onmessage: ((event: MessageEvent<{ id: number; data: ArrayBuffer }>) => void) | null;
};

scope.onmessage = (event) => {
  const { id, data } = event.data;
  try {
    const prepared = prepareModel(decodeModel(data));
    scope.postMessage({ id, prepared }, transferList(prepared));
  } catch (error) {
    scope.postMessage({ id, error: errorText(error) });
  }
};

scope.postMessage({ ready: true });
