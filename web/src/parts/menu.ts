// The part menu shared by the parts list's rows and the view's context menu: it acts on the
// selection when the clicked part is in it, else on that part alone.
import { errorText } from "../api/errors";
import type { MenuEntry } from "../controls/Menu";
import { hiddenPaths, SHORTCUT_TEXTS } from "../workbench/arrange";
import { findFeature, OPERATION_NAMES, parentOf, type Operation } from "../recipe/tree";
import type { Recipe } from "../recipe/types";
import type { Actions } from "../workbench/actions";
import { editBlocker, type EditIntent, type Workbench } from "../workbench/pipeline";
import {
  deleteIntent,
  duplicateIntent,
  groupIntent,
  hideIntent,
  lockIntent,
  operationIntent,
  reorderIntent,
  separateObjectIntent,
  ungroupIntent,
} from "../workbench/tree-intents";

export const MENU_TEXTS = {
  rename: "Rename",
  duplicate: "Duplicate",
  delete: "Delete",
  hide: "Hide",
  show: "Show",
  lock: "Lock",
  unlock: "Unlock",
  showHidden: "Show the hidden part",
  showAllHidden: (n: number) => `Show all ${n} hidden parts`,
  object: "Separate print object",
  objectTip: "Arranged on its own in the slicer",
  group: "Group",
  groupMore: "Select two or more parts to group them.",
  ungroup: "Ungroup",
  enter: "Enter group",
  enterTip: "Clicks in the view select its parts",
  up: "Move up",
  down: "Move down",
} as const;

const OPS: readonly Operation[] = ["add", "cut", "intersect", "paint"];

export interface PartMenuDeps {
  workbench: Workbench;
  actions: Pick<Actions, "undoToast">;
  /** Starts renaming the part inline. */
  rename: (path: string) => void;
}

function refusal(intent: EditIntent, recipe: Recipe): string | null {
  try {
    intent.apply(recipe);
    return null;
  } catch (error) {
    return errorText(error);
  }
}

/** The paths a menu on the clicked part acts on. */
export function menuTargets(selection: readonly string[], clicked: string): string[] {
  return selection.includes(clicked) ? [...selection] : [clicked];
}

export function partMenuItems({ workbench, actions, rename }: PartMenuDeps, clicked: string): MenuEntry[] {
  const state = workbench.store.getState();
  const recipe = state.recipe;
  if (!recipe) return [];
  const paths = menuTargets(state.selection, clicked);
  const features = paths.map((p) => findFeature(recipe, p)).filter((f) => f !== undefined);
  if (!features.length) return [];
  const blocked = editBlocker(state) !== null;
  const run = (intent: EditIntent) => () => {
    if (!state.selection.includes(clicked)) workbench.select([clicked]);
    workbench.applyEdit(intent);
  };
  const one = paths.length === 1;
  const items: MenuEntry[] = [];
  if (one)
    items.push({ label: MENU_TEXTS.rename, shortcut: "F2", disabled: blocked, onSelect: () => rename(paths[0]!) });
  items.push(
    {
      label: MENU_TEXTS.duplicate,
      shortcut: SHORTCUT_TEXTS.duplicate,
      disabled: blocked,
      onSelect: run(duplicateIntent(recipe, paths)),
    },
    {
      label: MENU_TEXTS.delete,
      shortcut: SHORTCUT_TEXTS.delete,
      danger: true,
      disabled: blocked,
      onSelect: run(deleteIntent(recipe, paths, actions.undoToast)),
    },
    { kind: "separator" },
  );
  if (!features.some((f) => f.op === "blend")) {
    for (const op of OPS) {
      items.push({
        label: OPERATION_NAMES[op]!.name,
        title: OPERATION_NAMES[op]!.detail,
        checked: features.every((f) => f.op === op),
        disabled: blocked,
        onSelect: run(operationIntent(recipe, paths, op)),
      });
    }
    items.push({ kind: "separator" });
  }
  const allHidden = features.every((f) => f.hidden === true);
  const allLocked = features.every((f) => f.locked === true);
  items.push(
    {
      label: allHidden ? MENU_TEXTS.show : MENU_TEXTS.hide,
      shortcut: SHORTCUT_TEXTS.hide,
      disabled: blocked,
      onSelect: run(hideIntent(recipe, paths, !allHidden)),
    },
    {
      label: allLocked ? MENU_TEXTS.unlock : MENU_TEXTS.lock,
      disabled: blocked,
      onSelect: run(lockIntent(recipe, paths, !allLocked)),
    },
  );
  const hidden = hiddenPaths(recipe);
  if (hidden.length) {
    items.push({
      label: hidden.length === 1 ? MENU_TEXTS.showHidden : MENU_TEXTS.showAllHidden(hidden.length),
      shortcut: SHORTCUT_TEXTS.showAll,
      disabled: blocked,
      onSelect: () => workbench.applyEdit(hideIntent(recipe, hidden, false)),
    });
  }
  if (one) {
    const isObject = features[0]!.object === true;
    const reason = isObject ? null : refusal(separateObjectIntent(recipe, paths[0]!, true), recipe);
    items.push({
      label: MENU_TEXTS.object,
      checkbox: true,
      checked: isObject,
      title: reason ?? MENU_TEXTS.objectTip,
      disabled: blocked || reason !== null,
      onSelect: run(separateObjectIntent(recipe, paths[0]!, !isObject)),
    });
  }
  const group = groupIntent(recipe, paths);
  const groupReason = paths.length < 2 ? MENU_TEXTS.groupMore : refusal(group, recipe);
  items.push(
    { kind: "separator" },
    {
      label: MENU_TEXTS.group,
      shortcut: SHORTCUT_TEXTS.group,
      title: groupReason ?? undefined,
      disabled: blocked || groupReason !== null,
      onSelect: run(group),
    },
  );
  if (one && features[0]!.shape?.kind === "group") {
    const ungroup = ungroupIntent(recipe, paths[0]!, actions.undoToast);
    const reason = refusal(ungroup, recipe);
    items.push(
      {
        label: MENU_TEXTS.ungroup,
        shortcut: SHORTCUT_TEXTS.ungroup,
        title: reason ?? undefined,
        disabled: blocked || reason !== null,
        onSelect: run(ungroup),
      },
      {
        label: MENU_TEXTS.enter,
        title: MENU_TEXTS.enterTip,
        onSelect: () => {
          workbench.setFocus(paths[0]!);
          workbench.select([]);
        },
      },
    );
  }
  if (one) {
    const path = paths[0]!;
    const list =
      parentOf(path) === null ? (recipe.features ?? []) : (findFeature(recipe, parentOf(path)!)?.shape?.features ?? []);
    const index = list.findIndex((f) => f.id === features[0]!.id);
    items.push(
      { kind: "separator" },
      {
        label: MENU_TEXTS.up,
        disabled: blocked || index <= 0,
        onSelect: run(reorderIntent(recipe, path, index - 1)),
      },
      {
        label: MENU_TEXTS.down,
        disabled: blocked || index < 0 || index >= list.length - 1,
        onSelect: run(reorderIntent(recipe, path, index + 1)),
      },
    );
  }
  return items;
}
