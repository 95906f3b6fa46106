// The workbench's pointing state: the selected features, the group in focus, the hovered
// feature and where the hover came from, the tool and the paint brush.
import { featurePaths, parentPath } from "../recipe/paths";
import { effectivePalette } from "../recipe/types";
import { defaultPaint, sameList, unique, type SelectMode, type WorkbenchCore } from "./edit-intent";
import type { ClickedPoint, WorkbenchState } from "./state";

export function createSelection({ get, set }: WorkbenchCore) {
  let hoverFrom = "list";

  function select(paths: string[], mode: SelectMode = "replace") {
    const s = get();
    if (!s.recipe) return;
    const existing = featurePaths(s.recipe);
    let next: string[];
    if (mode === "replace") next = paths;
    else if (mode === "add") next = [...s.selection.filter((p) => !paths.includes(p)), ...paths];
    else next = [...s.selection.filter((p) => !paths.includes(p)), ...paths.filter((p) => !s.selection.includes(p))];
    next = unique(next.filter((p) => existing.has(p)));
    if (sameList(next, s.selection)) return;
    const patch: Partial<WorkbenchState> = { selection: next };
    if (next.length) {
      if (s.right.tab !== "inspector") patch.right = { ...s.right, tab: "inspector" };
      const focus = s.focus;
      if (focus !== null && !next.every((p) => p.startsWith(`${focus}/`))) patch.focus = null;
    }
    set(patch);
  }

  function setFocus(path: string | null) {
    const recipe = get().recipe;
    if (path === null) set({ focus: null });
    else if (recipe && featurePaths(recipe).get(path)?.shape?.kind === "group") set({ focus: path });
  }

  /** The last plain click on a model face, kept for the tools that start from it. */
  function setClicked(clicked: ClickedPoint | null) {
    set({ clicked });
  }

  function escape() {
    const s = get();
    if (s.selection.length) set({ selection: [] });
    else if (s.focus !== null) set({ focus: parentPath(s.focus) });
  }

  function hover(path: string | null, source = "list") {
    hoverFrom = source;
    set({ hover: path });
  }

  const hoverSource = () => hoverFrom;

  function setTool(tool: string) {
    const s = get();
    const patch: Partial<WorkbenchState> = { tool };
    if (tool === "paint" && s.recipe && !effectivePalette(s.recipe).some((f) => f.id === s.brush)) {
      patch.brush = defaultPaint(s.recipe);
    }
    set(patch);
  }

  function setBrush(id: string | null) {
    set({ brush: id });
  }

  return { select, setFocus, setClicked, escape, hover, hoverSource, setTool, setBrush };
}
