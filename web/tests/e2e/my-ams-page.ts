// Test-only: My AMS and Bambu Studio's colour lines over the page's real client, with a local storage of the test's own,
// reachable from a test as `window.__quillmereMyAms`. The My AMS test bundles this and runs it
// before the page's scripts.
import { shellBridge } from "../../src/api/bridge";
import { CommandClient } from "../../src/api/client";
import { createColorLines } from "../../src/workbench/color-lines";
import { createMyAms } from "../../src/workbench/my-ams";
import { createToasts } from "../../src/workbench/toasts";

function start(local: Record<string, string>) {
  const bridge = shellBridge();
  if (!bridge) throw new Error("The page has no shell bridge.");
  const client = new CommandClient(bridge);
  const map = new Map(Object.entries(local));
  const storage = { getItem: (k: string) => map.get(k) ?? null, removeItem: (k: string) => void map.delete(k) };
  const toasts = createToasts();
  const myAms = createMyAms({ client, storage, toasts });
  return {
    client,
    myAms,
    colorLines: createColorLines(client).colorLines,
    local: () => Object.fromEntries(map),
    toastTexts: () => toasts.store.getState().list.map((t) => t.text),
  };
}

export type MyAmsFlow = ReturnType<typeof start>;

Object.defineProperty(window, "__quillmereMyAms", { value: Object.freeze({ start }) });
