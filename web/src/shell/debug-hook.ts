// With "page-debug" set to "1" in local storage, the page's own objects and its pure recipe
// functions on the window as `__quillmerePage`, for a driver that can only run scripts (the real
// window's WebKitWebDriver) to change a design through the page's store, and to ask the same
// questions of each browser engine. Loaded only when asked for, so the page never carries it.
import { checkRecipe, codePoints } from "../recipe/check";
import { addLibraryItem, bedPlacement, LIBRARY, placementFor, searchLibrary } from "../recipe/library";
import { newDimensionId, saveDimension } from "../recipe/palette";
import { moveParts } from "../recipe/transform";
import { allIds, designTitle, newId, newName } from "../recipe/tree";
import { clickIntent } from "../library/items";
import { fieldIntent, groupIntent, separateObjectIntent, ungroupIntent } from "../workbench/tree-intents";
import type { PageObjects } from "../workbench/context";

const lib = {
  LIBRARY,
  searchLibrary,
  placementFor,
  bedPlacement,
  addLibraryItem,
  clickIntent,
  checkRecipe,
  codePoints,
  newId,
  newName,
  allIds,
  designTitle,
  newDimensionId,
  saveDimension,
  moveParts,
  fieldIntent,
  groupIntent,
  ungroupIntent,
  separateObjectIntent,
};

export interface PageHook {
  objects: PageObjects;
  lib: typeof lib;
}

export function installPageHook(objects: PageObjects) {
  const hook: PageHook = { objects, lib };
  Object.defineProperty(window, "__quillmerePage", { value: Object.freeze(hook), configurable: true });
}
