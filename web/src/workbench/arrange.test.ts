import { testSettings } from "../testing/page";
import { describe, expect, it, vi } from "vitest";
import type { ProjectRef } from "../api/client";
import type { PreviewResult, ProjectView } from "../api/types";
import type { Edit, Feature, Recipe } from "../recipe/types";
import { createWorkbench, type EditCommands } from "./pipeline";
import { initialState, type WorkbenchState } from "./state";
import {
  colorIntent,
  deleteIntent,
  fieldIntent,
  groupIntent,
  hideIntent,
  operationIntent,
  renameDesignIntent,
  renamePartIntent,
  separateObjectIntent,
  ungroupIntent,
} from "./tree-intents";
import { arrangeReason, runShortcut, selectAllPaths, shortcutOf, type KeyLike } from "./arrange";

const box = (id: string, extra: Partial<Feature> = {}): Feature => ({
  id,
  op: "add",
  shape: { kind: "box", size: [10, 10, 10] },
  ...extra,
});
const group = (id: string, features: Feature[], extra: Partial<Feature> = {}): Feature => ({
  id,
  op: "add",
  shape: { kind: "group", features },
  ...extra,
});
const recipeOf = (features: Feature[]): Recipe => ({
  version: 3,
  title: "Model",
  palette: [
    { id: "main", name: "Main", color: "#D28F61" },
    { id: "red", name: " Red ", color: "#C0392B" },
  ],
  features,
});

function view(recipe: Recipe): ProjectView {
  return {
    id: "p1",
    name: "Bracket",
    revision: "r1",
    revisionNumber: 1,
    revisionCount: 1,
    epoch: 1,
    recipe,
    palette: [],
    report: null,
    canUndo: true,
    canRedo: false,
    messages: [],
    history: [],
  };
}

const stateOf = (recipe: Recipe, selection: string[], extra: Partial<WorkbenchState> = {}): WorkbenchState => ({
  ...initialState(),
  project: view(recipe),
  recipe,
  settings: testSettings(),
  selection,
  ...extra,
});

describe("history labels", () => {
  const r = recipeOf([box("lid", { name: "Lid" }), box("knob1"), group("tray", [box("a"), box("b")])]);
  it.each<[string, () => { label: string; coalesce?: string }, string, string?]>([
    ["rename", () => renamePartIntent(r, "lid", " Top  lid "), 'Rename "Lid" to "Top lid"'],
    ["rename to the id", () => renamePartIntent(r, "lid", "lid"), 'Rename "Lid" to "Lid"'],
    ["rename to nothing", () => renamePartIntent(r, "knob1", ""), 'Rename "Knob 1" to "Knob 1"'],
    ["hide one", () => hideIntent(r, ["lid"], true), 'Hide "Lid"'],
    ["show two", () => hideIntent(r, ["lid", "knob1"], false), "Show 2 parts"],
    ["delete inside", () => deleteIntent(r, ["tray", "tray/a"]), 'Delete "Tray"'],
    ["group", () => groupIntent(r, ["lid", "knob1"]), "Group 2 parts"],
    ["ungroup", () => ungroupIntent(r, "tray"), 'Ungroup "Tray"'],
    ["make a hole", () => operationIntent(r, ["knob1"], "cut"), 'Make "Knob 1" a hole'],
    ["make solid", () => operationIntent(r, ["knob1", "lid"], "add"), "Make 2 parts solid"],
    ["colour", () => colorIntent(r, ["lid"], "red"), 'Set color of "Lid" to Red'],
    ["default colour", () => colorIntent(r, ["lid"], null), 'Set color of "Lid" to the default color'],
    ["separate", () => separateObjectIntent(r, "lid", true), 'Print "Lid" as a separate object'],
    ["with the model", () => separateObjectIntent(r, "lid", false), 'Print "Lid" with the model'],
    ["a gone part", () => hideIntent(r, ["roundBox02"], true), 'Hide "Round box 2"'],
    [
      "field",
      () => fieldIntent(r, "tray/a", ["shape", "size", 0], 5, "Resize"),
      'Resize "Box"',
      "field:tray/a:shape.size.0",
    ],
    ["title", () => renameDesignIntent("  My   bracket "), 'Rename the model to "My bracket"'],
  ])("%s", (_n, make, label, coalesce) => {
    const intent = make();
    expect(intent.label).toBe(label);
    if (coalesce) expect(intent.coalesce).toBe(coalesce);
  });
});

describe("arrange reasons", () => {
  const r = recipeOf([box("a"), box("b"), group("g", [box("c")]), box("h", { op: "cut" })]);
  it.each<[string, WorkbenchState, Parameters<typeof arrangeReason>[1], string | null]>([
    ["no design", initialState(), "group", "Open a model first."],
    [
      "a job",
      stateOf(r, ["a", "b"], { job: { kind: "import", status: "" } }),
      "delete",
      "Wait for the current task to finish.",
    ],
    ["group one", stateOf(r, ["a"]), "group", "select two or more parts"],
    ["group a part and its group counts once", stateOf(r, ["g", "g/c"]), "group", "select two or more parts"],
    ["group two", stateOf(r, ["a", "b"]), "group", null],
    ["group across lists", stateOf(r, ["a", "g/c"]), "group", "Select parts in the same group to group them."],
    ["ungroup a box", stateOf(r, ["a"]), "ungroup", "select one group"],
    ["ungroup a group", stateOf(r, ["g"]), "ungroup", null],
    ["delete nothing", stateOf(r, []), "delete", "select parts first"],
    ["duplicate", stateOf(r, ["h"]), "duplicate", null],
  ])("%s", (_n, state, tool, reason) => {
    expect(arrangeReason(state, tool)).toBe(reason);
  });

  it("ungroup shows the structure rule's reason", () => {
    const rotated = recipeOf([group("g", [box("c")], { rotate: [0, 0, 10] })]);
    expect(arrangeReason(stateOf(rotated, ["g"]), "ungroup")).toBe(
      "“Group” is rotated or scaled as a whole, so its parts can’t keep their places on their own.",
    );
  });
});

describe("shortcuts", () => {
  const key = (k: string, mods: Partial<KeyLike> = {}): KeyLike => ({
    key: k,
    ctrlKey: false,
    metaKey: false,
    shiftKey: false,
    altKey: false,
    ...mods,
  });
  it.each<[string, KeyLike, string | null]>([
    ["Ctrl+Z", key("z", { ctrlKey: true }), "undo"],
    ["Meta+Z", key("z", { metaKey: true }), "undo"],
    ["Ctrl+Shift+Z", key("Z", { ctrlKey: true, shiftKey: true }), "redo"],
    ["Ctrl+Y", key("y", { ctrlKey: true }), "redo"],
    ["Ctrl+D", key("d", { ctrlKey: true }), "duplicate"],
    ["Ctrl+G", key("g", { ctrlKey: true }), "group"],
    ["Ctrl+Shift+G", key("G", { ctrlKey: true, shiftKey: true }), "ungroup"],
    ["Ctrl+H", key("h", { ctrlKey: true }), "hide"],
    ["Ctrl+Shift+H", key("H", { ctrlKey: true, shiftKey: true }), "showAll"],
    ["Ctrl+A", key("a", { ctrlKey: true }), "selectAll"],
    ["Delete", key("Delete"), "delete"],
    ["Backspace", key("Backspace"), "delete"],
    ["Escape", key("Escape"), "escape"],
    ["Alt+Z", key("z", { ctrlKey: true, altKey: true }), null],
    ["plain g", key("g"), null],
  ])("%s", (_n, e, shortcut) => {
    expect(shortcutOf(e)).toBe(shortcut);
  });

  it("selects all in the entered group", () => {
    const r = recipeOf([box("a"), group("g", [box("c"), box("d")])]);
    expect(selectAllPaths(stateOf(r, [], { focus: "g" }))).toEqual(["g/c", "g/d"]);
    expect(selectAllPaths(stateOf(r, []))).toEqual(["a", "g"]);
  });
});

class Commands implements EditCommands {
  previews: Edit[] = [];
  commits: { edit: Edit; label: string }[] = [];
  previewEdit(_p: ProjectRef, edit: Edit): Promise<PreviewResult> {
    this.previews.push(edit);
    return new Promise(() => {});
  }
  commitEdit(_p: ProjectRef, edit: Edit, label: string): Promise<ProjectView> {
    this.commits.push({ edit, label });
    return new Promise(() => {});
  }
  async open(): Promise<ProjectView> {
    throw new Error("not here");
  }
}

describe("shortcuts through the edit pipeline", () => {
  function setUp(features: Feature[], selection: string[]) {
    const commands = new Commands();
    const workbench = createWorkbench({ client: commands, storage: null });
    workbench.applyProjectView(view(recipeOf(features)), false);
    workbench.store.setState({ settings: testSettings(), selection });
    const actions = { undoRedo: vi.fn(async () => true), undoToast: () => () => {} };
    return { commands, workbench, actions };
  }

  it("a refused group keeps the recipe, shows its sentence and sends nothing", () => {
    const { commands, workbench, actions } = setUp([box("a"), box("o", { object: true })], ["a", "o"]);
    const before = workbench.store.getState().recipe;
    expect(runShortcut({ workbench, actions }, "group")).toBe(true);
    const state = workbench.store.getState();
    expect(state.recipe).toBe(before);
    expect(state.notice?.text).toBe("Separate print objects can’t go into a group.");
    expect(commands.previews).toEqual([]);
    expect(commands.commits).toEqual([]);
  });

  it("ungroup needs one selected group", () => {
    const { workbench, actions, commands } = setUp([box("a"), box("b")], ["a"]);
    runShortcut({ workbench, actions }, "ungroup");
    expect(workbench.store.getState().notice?.text).toBe("Select one group to ungroup.");
    expect(commands.commits).toEqual([]);
  });

  it("show all with nothing hidden says so", () => {
    const { workbench, actions } = setUp([box("a")], []);
    runShortcut({ workbench, actions }, "showAll");
    expect(workbench.store.getState().notice).toMatchObject({ kind: "ok", text: "No parts are hidden." });
  });

  it("groups, selects the group and commits with its label", () => {
    const { workbench, actions, commands } = setUp([box("a"), box("b")], ["a", "b"]);
    runShortcut({ workbench, actions }, "group");
    expect(workbench.store.getState().selection).toEqual(["group1"]);
    expect(commands.commits[0]?.label).toBe("Group 2 parts");
  });

  it("undo runs only when there is something to undo", () => {
    const { workbench, actions } = setUp([box("a")], []);
    runShortcut({ workbench, actions }, "undo");
    expect(actions.undoRedo).toHaveBeenCalledWith(-1);
    runShortcut({ workbench, actions }, "redo");
    expect(actions.undoRedo).toHaveBeenCalledTimes(1);
  });
});
