// Test-only: the page's own command client and edit pipeline, over the bridge the host injected,
// reachable from a test as `window.__quillmereFlow`. The flow test bundles this and runs it
// before the page's scripts; the page build itself stays as the program embeds it.
import { shellBridge } from "../../src/api/bridge";
import { CommandClient } from "../../src/api/client";
import { errorText } from "../../src/api/errors";
import { previewRevision } from "../../src/api/preview";
import { createWorkbench } from "../../src/workbench/pipeline";

function start() {
  const bridge = shellBridge();
  if (!bridge) throw new Error("The page has no shell bridge.");
  const client = new CommandClient(bridge);
  return { bridge, client, workbench: createWorkbench({ client, storage: null }), previewRevision, errorText };
}

export type Flow = ReturnType<typeof start>;

Object.defineProperty(window, "__quillmereFlow", { value: Object.freeze({ start }) });
