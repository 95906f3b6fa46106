// The command palette's table, built afresh from the page's state each time the palette opens.
import { openPhoto, photoStore } from "../photo/store";
import { layFlatReason } from "../print/LayFlat";
import { addLibraryItem, LIBRARY, placementFor } from "../recipe/library";
import { addLabel, CATEGORIES } from "../recipe/library-items";
import { arrangeReason, hiddenPaths, runShortcut, selectionHidden, type Shortcut } from "../shell/arrange";
import type { PageObjects } from "../shell/context";
import { SECTIONS } from "../settings/sections";
import { THEMES } from "../settings/SettingsDialog";
import { homeBlocker } from "../home/blocker";
import { SAMPLES, untouched } from "../workbench/actions";
import { editBlocker } from "../workbench/pipeline";
import { relativeTime } from "../workbench/screens";
import { listFeatures } from "../recipe/tree";
import { reasonText, type PaletteCommand } from "./score";

/** Keys whose handlers live with the viewport and its tools: the palette presses them. */
export function pressKey(key: string, init: KeyboardEventInit = {}) {
  window.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...init }));
}

const SHAPE_SIZE = { min: [-10, -10, 0] as [number, number, number], max: [10, 10, 20] as [number, number, number] };

export interface PaletteDeps extends Pick<
  PageObjects,
  "workbench" | "actions" | "screens" | "appearance" | "files" | "chat" | "lessons" | "storage" | "print"
> {
  openHelp: () => void;
}

export function buildCommands(page: PaletteDeps): PaletteCommand[] {
  const { workbench, actions, screens, appearance, files, chat, lessons } = page;
  const s = workbench.store.getState();
  const stores = workbench.viewport;
  const edit = reasonText(editBlocker(s));
  const busy = s.job && s.job.kind !== "edit" ? "Wait for the current task" : null;
  const open = !!s.project && !!s.recipe;
  const features = s.recipe ? listFeatures(s.recipe) : [];
  const deps = { workbench, actions };
  const shortcut = (name: Shortcut) => () => void runShortcut(deps, name);
  const arrange = (tool: "group" | "ungroup" | "duplicate" | "hide" | "delete") => reasonText(arrangeReason(s, tool));
  const needsOpen = open ? null : "Open a model first";
  const needsSelection = needsOpen ?? (s.selection.length ? null : "Select parts first");
  const revisions = (s.project?.history as { label?: string }[] | undefined) ?? [];
  const at = s.project ? s.project.revisionNumber : 0;
  const holesAll = stores.gizmo.getState().holes;
  const tool = (mode: "align" | "mirror" | "workplane" | "ruler" | "measure") => () =>
    void stores.control.current?.toggle(mode);
  const list: PaletteCommand[] = [];
  const add = (c: Omit<PaletteCommand, "disabled"> & { disabled?: string | null }) =>
    list.push({ ...c, disabled: c.disabled ?? null });

  add({
    id: "undo",
    group: "Edit",
    label: "Undo",
    detail: revisions[at - 1]?.label,
    shortcut: "Ctrl+Z",
    disabled: busy ?? (s.project?.canUndo || s.queued > 0 ? null : "Nothing to undo"),
    run: () => void actions.undoRedo(-1),
  });
  add({
    id: "redo",
    group: "Edit",
    label: "Redo",
    detail: revisions[at]?.label,
    shortcut: "Ctrl+Y",
    disabled: busy ?? (s.project?.canRedo ? null : "Nothing to redo"),
    run: () => void actions.undoRedo(1),
  });
  add({
    id: "duplicate",
    group: "Edit",
    label: "Duplicate",
    keywords: "copy clone",
    shortcut: "Ctrl+D",
    disabled: arrange("duplicate"),
    run: shortcut("duplicate"),
  });
  add({
    id: "delete",
    group: "Edit",
    label: "Delete",
    keywords: "remove erase",
    shortcut: "Delete",
    disabled: arrange("delete"),
    run: shortcut("delete"),
  });
  add({
    id: "group",
    group: "Edit",
    label: "Group",
    keywords: "combine join",
    shortcut: "Ctrl+G",
    disabled: arrange("group"),
    run: shortcut("group"),
  });
  add({
    id: "ungroup",
    group: "Edit",
    label: "Ungroup",
    keywords: "split separate",
    shortcut: "Ctrl+Shift+G",
    disabled: arrange("ungroup"),
    run: shortcut("ungroup"),
  });
  add({
    id: "hide",
    group: "Edit",
    label: selectionHidden(s) ? "Show" : "Hide",
    keywords: "hide show visible",
    shortcut: "Ctrl+H",
    disabled: arrange("hide"),
    run: shortcut("hide"),
  });
  add({
    id: "show-all",
    group: "Edit",
    label: "Show all hidden parts",
    keywords: "unhide visible",
    shortcut: "Ctrl+Shift+H",
    disabled: s.recipe && hiddenPaths(s.recipe).length ? edit : "No parts are hidden",
    run: shortcut("showAll"),
  });
  add({
    id: "select-all",
    group: "Edit",
    label: "Select all",
    keywords: "everything",
    shortcut: "Ctrl+A",
    disabled: features.length ? null : "Nothing to select yet",
    run: shortcut("selectAll"),
  });

  add({
    id: "tool-select",
    group: "Tools",
    label: "Select tool",
    detail: "Select, move, turn and resize",
    keywords: "pointer move arrow",
    shortcut: "V",
    run: () => workbench.setTool("select"),
  });
  add({
    id: "tool-paint",
    group: "Tools",
    label: "Paint tool",
    detail: "Click parts to color them",
    keywords: "color brush fill",
    shortcut: "P",
    disabled: edit ?? (features.length ? null : "Add a part first"),
    run: () => workbench.setTool("paint"),
  });
  add({
    id: "tool-sketch",
    group: "Tools",
    label: "Sketch",
    detail: "Draw an outline on the workplane and make it a part",
    keywords: "draw outline polygon line",
    shortcut: "K",
    disabled: needsOpen ?? edit,
    run: () => pressKey("k"),
  });
  add({
    id: "tool-align",
    group: "Tools",
    label: "Align",
    detail: "Line parts up with each other or the bed",
    keywords: "center distribute",
    shortcut: "L",
    disabled: needsSelection,
    run: tool("align"),
  });
  add({
    id: "tool-mirror",
    group: "Tools",
    label: "Mirror",
    detail: "Flip parts across their middle",
    keywords: "flip reflect",
    shortcut: "M",
    disabled: needsSelection,
    run: tool("mirror"),
  });
  add({
    id: "tool-workplane",
    group: "Tools",
    label: "Workplane",
    detail: "Work on any face",
    keywords: "plane face surface",
    shortcut: "W",
    disabled: needsOpen,
    run: tool("workplane"),
  });
  add({
    id: "tool-ruler",
    group: "Tools",
    label: "Ruler",
    detail: "Distances and sizes you can type",
    keywords: "dimension distance",
    shortcut: "R",
    disabled: needsOpen,
    run: tool("ruler"),
  });
  add({
    id: "tool-measure",
    group: "Tools",
    label: "Measure",
    detail: "Between two points",
    keywords: "distance tape",
    shortcut: "T",
    disabled: needsOpen,
    run: tool("measure"),
  });
  add({
    id: "lay-flat",
    group: "Tools",
    label: "Lay flat",
    detail: "Click a face to put it down on the bed",
    keywords: "orient rotate face down bed",
    disabled: reasonText(layFlatReason(s)),
    run: () => page.print.setState({ layFlat: true }),
  });
  add({
    id: "photo",
    group: "Tools",
    label: "Photo mode",
    detail: "A rendered picture of the model",
    keywords: "render picture image screenshot",
    disabled: s.project?.revision && photoStore.getState().available !== false ? null : "Build a model first",
    run: () => openPhoto(),
  });
  add({
    id: "copilot",
    group: "Tools",
    label: "Ask AI…",
    detail: "Describe a change in chat",
    keywords: "ai vintrel copilot chat help design",
    run: () => chat.askInChat(""),
  });

  add({
    id: "fit",
    group: "View",
    label: s.selection.length ? "Fit the selection" : "Fit everything",
    keywords: "zoom frame focus",
    shortcut: "F",
    run: () => pressKey("f"),
  });
  add({
    id: "fit-all",
    group: "View",
    label: "Fit everything",
    keywords: "zoom home frame all",
    shortcut: "Home",
    run: () => pressKey("Home"),
  });
  const looks: [string, string, string, boolean][] = [
    ["front", "Front view", "1", false],
    ["back", "Back view", "1", true],
    ["right", "Right view", "3", false],
    ["left", "Left view", "3", true],
    ["top", "Top view", "7", false],
    ["bottom", "Bottom view", "7", true],
    ["iso", "3/4 view", "0", false],
  ];
  for (const [id, label, key, ctrl] of looks)
    add({
      id: `look-${id}`,
      group: "View",
      label,
      keywords: "camera look",
      shortcut: ctrl ? `Ctrl+${key}` : key,
      run: () => pressKey(key, { ctrlKey: ctrl }),
    });
  add({
    id: "holes",
    group: "View",
    label: holesAll ? "Show only the useful holes" : "Show all holes",
    detail: holesAll ? "Selected, pointed at, or cutting nothing" : "Every hole as a faint ghost you can click",
    keywords: "ghost cut transparent hole",
    shortcut: "H",
    run: () => pressKey("h"),
  });
  const panels: [string, string, string, "left" | "right", string][] = [
    ["parts", "Show the parts list", "tree layers panel", "left", "parts"],
    ["shapes", "Show the shape library", "library panel add", "left", "shapes"],
    ["inspector", "Show the inspector", "properties panel", "right", "inspector"],
    ["chat", "Show the chat", "ai vintrel copilot panel", "right", "chat"],
    ["print", "Show the print check", "printability overhang panel", "right", "print"],
  ];
  for (const [id, label, keywords, side, tab] of panels)
    add({
      id: `panel-${id}`,
      group: "View",
      label,
      keywords,
      run: () => (side === "left" ? actions.openLeftTab(tab) : actions.openRightTab(tab)),
    });

  const home = homeBlocker(s.job);
  add({
    id: "new-design",
    group: "Designs",
    label: "New design",
    keywords: "create start empty blank project",
    shortcut: "Ctrl+N",
    disabled: busy,
    run: () => {
      screens.hideHome();
      const p = workbench.store.getState().project;
      if (p && untouched(p) && p.name === "Untitled model") return;
      void actions.newDesign();
    },
  });
  add({
    id: "open-design",
    group: "Designs",
    label: "Open a design…",
    detail: "Your designs, with pictures",
    keywords: "home welcome gallery recent projects switch",
    disabled: busy,
    run: () => screens.showHome(),
  });
  add({
    id: "import-design",
    group: "Designs",
    label: "Import a model…",
    detail: "From an STL, 3MF, OBJ or SVG file",
    keywords: "stl 3mf obj svg file open load",
    disabled: busy,
    run: () => void files.openFileFromHome(home, () => screens.hideHome()),
  });
  add({
    id: "describe-design",
    group: "Designs",
    label: "Describe a new design to AI",
    keywords: "chat ai vintrel copilot ask",
    disabled: busy,
    run: () => void describeToAi(page),
  });
  for (const section of SECTIONS)
    add({
      id: `settings-${section.id}`,
      group: "Settings",
      label: `Settings: ${section.name}`,
      keywords: `preferences options ${section.keywords}`,
      run: () => screens.openSettings(section.id),
    });
  for (const theme of THEMES)
    add({
      id: `theme-${theme.id}`,
      group: "Settings",
      label: `Theme: ${theme.name}`,
      keywords: "appearance color mode",
      run: () => appearance.setAppearance(theme.id),
    });
  add({
    id: "lesson",
    group: "Help",
    label: "Learn: make a name tag",
    detail: "A guided first design, about 2 minutes",
    keywords: "lesson tutorial tour guide first steps how",
    run: () => void lessons.startLesson(),
  });
  add({
    id: "report-issue",
    group: "Help",
    label: "Report an issue",
    keywords: "bug problem support help feedback vintrel website",
    run: () => void chat.openVintrelPage("support"),
  });
  add({
    id: "drawing",
    group: "Designs",
    label: "Add an SVG drawing…",
    detail: "Its outline becomes a part of this design",
    keywords: "svg vector logo outline",
    disabled: s.project ? busy : "Open a design first",
    run: () => void files.addOutline(),
  });
  add({
    id: "export",
    group: "Designs",
    label: "Export…",
    detail: "For your slicer: 3MF, STL and more",
    keywords: "save bambu slicer print 3mf stl",
    disabled: s.project?.revision ? null : "Build a model first",
    run: () => screens.openExport(),
  });
  for (const p of s.projects)
    if (p.id !== s.project?.id)
      add({
        id: `open:${p.id}`,
        group: "Designs",
        label: `Open “${p.name}”`,
        detail: `Edited ${relativeTime(p.updated)}`,
        keywords: "recent project design",
        disabled: busy,
        run: () => void actions.openDesign(p.id),
      });
  add({
    id: "cheat-sheet",
    group: "Help",
    label: "Keyboard and mouse",
    detail: "Every shortcut on one sheet",
    keywords: "shortcuts keys cheat sheet help",
    shortcut: "?",
    run: page.openHelp,
  });
  add({
    id: "about",
    group: "Help",
    label: "About Quillmere",
    detail: "Version, credits and licenses",
    keywords: "version licenses",
    run: () => screens.openAbout(),
  });
  for (const sample of SAMPLES)
    add({
      id: `sample:${sample.id}`,
      group: "Samples",
      label: `Build the ${sample.name} sample`,
      detail: "In a new design",
      keywords: "example demo",
      disabled: s.settings === null ? "Models can’t be built yet" : busy,
      run: () => {
        screens.hideHome();
        void actions.buildSample(sample.id, sample.name);
      },
    });
  const solidThere = features.some(
    (l) => l.feature.op === "add" && !l.feature.hidden && !l.feature.object && l.feature.shape?.kind !== "group",
  );
  for (const item of LIBRARY) {
    if (item.category === "mine") continue;
    add({
      id: `shape:${item.id}`,
      group: "Add a shape",
      label: item.label(item.variant),
      detail: item.hint,
      keywords: `${item.name} ${item.keywords} ${CATEGORIES[item.category].name} shape`,
      disabled: edit ?? (item.hole && !solidThere ? "Add a solid first: a hole needs material to cut" : null),
      run: () => {
        const now = workbench.store.getState();
        workbench.applyEdit({
          label: addLabel(item.name),
          apply: (recipe) => {
            const placement = placementFor(item, now.project?.report, now.selection, SHAPE_SIZE);
            const result = addLibraryItem(recipe, item, null, placement, now.project?.report);
            return { recipe: result.recipe, select: result.select };
          },
        });
      },
    });
  }
  return list;
}

/** Opens an empty design and the chat with an empty question. */
export async function describeToAi(page: Pick<PageObjects, "workbench" | "screens" | "actions" | "chat">) {
  const blocker = homeBlocker(page.workbench.store.getState().job);
  if (blocker) return page.workbench.showNotice(blocker);
  page.screens.hideHome();
  try {
    await page.actions.emptyDesign();
  } catch {
    return;
  }
  page.chat.askInChat("");
}
