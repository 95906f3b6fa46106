import { describe, expect, it } from "vitest";
import { buildPhotoHierarchy, mergeParts, startHierarchy, type BuiltHierarchy } from "./scene";

const square = {
  positions: new Float32Array([0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0]),
  normals: new Float32Array([0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1]),
  index: new Uint32Array([0, 1, 2, 0, 2, 3]),
  groups: [{ start: 0, count: 6, filament: 2 }],
  matrix: [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1],
};

type Answer = "hierarchy" | "error" | "fails to run" | "cannot be made";

/** A stand-in for the worker that answers as told once it gets its mesh. */
function fakeWorker(answer: Answer) {
  const state = { made: false, posted: 0, terminated: false };
  const factory = () => {
    if (answer === "cannot be made") throw new Error("no workers here");
    state.made = true;
    const worker = {
      onmessage: null as ((e: MessageEvent) => void) | null,
      onerror: null as ((e: ErrorEvent) => void) | null,
      postMessage(data: { positions: Float32Array; index: Uint32Array }) {
        state.posted++;
        setTimeout(() => {
          if (answer === "fails to run") worker.onerror?.({ preventDefault() {} } as ErrorEvent);
          else if (answer === "error") worker.onmessage?.({ data: { error: "out of memory" } } as MessageEvent);
          else worker.onmessage?.({ data: buildPhotoHierarchy(data.positions, data.index) } as MessageEvent);
        }, 0);
      },
      terminate() {
        state.terminated = true;
      },
    };
    return worker as unknown as Worker;
  };
  return { factory, state };
}

describe("the photo hierarchy's worker", () => {
  it.each<[Answer, string, boolean]>([
    ["hierarchy", "from the worker", true],
    ["fails to run", "from the page's thread", true],
    ["cannot be made", "from the page's thread", false],
  ])("when it %s, the hierarchy comes %s", async (answer, _from, posted) => {
    const { factory, state } = fakeWorker(answer);
    const job = startHierarchy(factory);
    // The worker is made before the mesh exists, so that it loads while the parts merge.
    expect(state.made).toBe(answer !== "cannot be made");
    const mesh = mergeParts([square]);
    let during = 0;
    const built: BuiltHierarchy = await job.build(mesh, () => during++);
    expect(during).toBe(1);
    expect(state.posted).toBe(posted ? 1 : 0);
    expect([...built.indirectBuffer].sort()).toEqual([0, 1]);
    // The page keeps its own arrays whole for the uploads.
    expect([...mesh.index]).toEqual([0, 1, 2, 0, 2, 3]);
    expect(mesh.positions.length).toBe(12);
  });

  it("fails with the worker's error text", async () => {
    const { factory, state } = fakeWorker("error");
    await expect(startHierarchy(factory).build(mergeParts([square]))).rejects.toThrow("out of memory");
    expect(state.terminated).toBe(true);
  });
});
