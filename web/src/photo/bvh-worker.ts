// The "photo-bvh" worker: builds the photo mode's hierarchy once and ends after its answer.
import { buildPhotoHierarchy } from "./scene";

self.onmessage = (e: MessageEvent<{ positions: Float32Array; index: Uint32Array }>) => {
  try {
    const built = buildPhotoHierarchy(e.data.positions, e.data.index);
    const transfer = [...built.roots, built.indirectBuffer.buffer as ArrayBuffer];
    (self as unknown as Worker).postMessage(built, transfer);
  } catch (error) {
    (self as unknown as Worker).postMessage({ error: error instanceof Error ? error.message : String(error) });
  }
};
