// Test-only: the page's client and edit pipeline with the shape library and the quick meshes,
// reachable from a test as `window.__quillmereLibrary`. The library test bundles this and runs
// it before the page's scripts.
import { shellBridge } from "../../src/api/bridge";
import { CommandClient } from "../../src/api/client";
import { dimensionValues } from "../../src/recipe/check";
import { addLibraryItem, bedPlacement, LIBRARY } from "../../src/recipe/library";
import { featureMeshes, meshBounds } from "../../src/recipe/mesh";
import { saveDimension } from "../../src/recipe/palette";
import { moveParts } from "../../src/recipe/transform";
import { createWorkbench } from "../../src/workbench/pipeline";
import { fieldIntent, groupIntent, ungroupIntent } from "../../src/workbench/tree-intents";

function start() {
  const bridge = shellBridge();
  if (!bridge) throw new Error("The page has no shell bridge.");
  const client = new CommandClient(bridge);
  return {
    client,
    workbench: createWorkbench({ client, storage: null }),
    addLibraryItem,
    bedPlacement,
    LIBRARY,
    featureMeshes,
    meshBounds,
    dimensionValues,
    fieldIntent,
    groupIntent,
    ungroupIntent,
    saveDimension,
    moveParts,
  };
}

export type LibraryFlow = ReturnType<typeof start>;

Object.defineProperty(window, "__quillmereLibrary", { value: Object.freeze({ start }) });
