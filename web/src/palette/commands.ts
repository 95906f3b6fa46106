// The command palette's table, built afresh from the page's state each time the palette opens.
import { layFlatReason } from "../print/LayFlat";
import { addLibraryItem, LIBRARY, placementFor } from "../recipe/library";
import { addLabel, CATEGORIES } from "../recipe/library-items";
import { arrangeReason, hiddenPaths, runShortcut, selectionHidden, type Shortcut } from "../workbench/arrange";
import type { PageObjects } from "../workbench/context";
import { SECTIONS } from "../settings/sections";
import { THEMES } from "../settings/SettingsDialog";
import { homeBlocker } from "../workbench/home-blocker";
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

/** What the rows read, taken once as the palette opens. */
function readPage(page: PaletteDeps) {
  const s = page.workbench.store.getState();
  const open = !!s.project && !!s.recipe;
  const features = s.recipe ? listFeatures(s.recipe) : [];
  const needsOpen = open ? null : "Open a model first";
  return {
    page,
    s,
    features,
    edit: reasonText(editBlocker(s)),
    busy: s.job && s.job.kind !== "edit" ? "Wait for the current task" : null,
    needsOpen,
    needsSelection: needsOpen ?? (s.selection.length ? null : "Select parts first"),
    revisions: (s.project?.history as { label?: string }[] | undefined) ?? [],
    at: s.project ? s.project.revisionNumber : 0,
    holesAll: page.workbench.viewport.gizmo.getState().holes,
    home: homeBlocker(s.job),
    solidThere: features.some(
      (l) => l.feature.op === "add" && !l.feature.hidden && !l.feature.object && l.feature.shape?.kind !== "group",
    ),
  };
}

type Page = ReturnType<typeof readPage>;
type Text = string | ((p: Page) => string);

/** One command of the palette: `disabled` says why it cannot run now, null when it can. */
interface Row {
  id: string;
  group: string;
  label: Text;
  detail?: string | ((p: Page) => string | undefined);
  keywords?: string;
  keys?: string;
  disabled?: (p: Page) => string | null;
  run: (p: Page) => void;
}

const shortcut = (name: Shortcut) => (p: Page) =>
  void runShortcut({ workbench: p.page.workbench, actions: p.page.actions }, name);
const arrange = (tool: "group" | "ungroup" | "duplicate" | "hide" | "delete") => (p: Page) =>
  reasonText(arrangeReason(p.s, tool));
const tool = (mode: "align" | "mirror" | "workplane" | "ruler" | "measure") => (p: Page) =>
  void p.page.workbench.viewport.control.current?.toggle(mode);
const busy = (p: Page) => p.busy;
const needsOpen = (p: Page) => p.needsOpen;
const needsSelection = (p: Page) => p.needsSelection;

const LOOKS: [string, string, string, boolean][] = [
  ["front", "Front view", "1", false],
  ["back", "Back view", "1", true],
  ["right", "Right view", "3", false],
  ["left", "Left view", "3", true],
  ["top", "Top view", "7", false],
  ["bottom", "Bottom view", "7", true],
  ["iso", "3/4 view", "0", false],
];

const PANELS: [string, string, string, "left" | "right", string][] = [
  ["parts", "Show the parts list", "tree layers panel", "left", "parts"],
  ["shapes", "Show the shape library", "library panel add", "left", "shapes"],
  ["inspector", "Show the inspector", "properties panel", "right", "inspector"],
  ["chat", "Show the chat", "ai vintrel copilot panel", "right", "chat"],
  ["print", "Show the print check", "printability overhang panel", "right", "print"],
];

/** The palette's commands in their order; a function stands for a family of rows made from a list. */
const TABLE: (Row | ((p: Page) => Row[]))[] = [
  {
    id: "undo",
    group: "Edit",
    label: "Undo",
    detail: (p) => p.revisions[p.at - 1]?.label,
    keys: "Ctrl+Z",
    disabled: (p) => p.busy ?? (p.s.project?.canUndo || p.s.queued > 0 ? null : "Nothing to undo"),
    run: (p) => void p.page.actions.undoRedo(-1),
  },
  {
    id: "redo",
    group: "Edit",
    label: "Redo",
    detail: (p) => p.revisions[p.at]?.label,
    keys: "Ctrl+Y",
    disabled: (p) => p.busy ?? (p.s.project?.canRedo ? null : "Nothing to redo"),
    run: (p) => void p.page.actions.undoRedo(1),
  },
  {
    id: "duplicate",
    group: "Edit",
    label: "Duplicate",
    keywords: "copy clone",
    keys: "Ctrl+D",
    disabled: arrange("duplicate"),
    run: shortcut("duplicate"),
  },
  {
    id: "delete",
    group: "Edit",
    label: "Delete",
    keywords: "remove erase",
    keys: "Delete",
    disabled: arrange("delete"),
    run: shortcut("delete"),
  },
  {
    id: "group",
    group: "Edit",
    label: "Group",
    keywords: "combine join",
    keys: "Ctrl+G",
    disabled: arrange("group"),
    run: shortcut("group"),
  },
  {
    id: "ungroup",
    group: "Edit",
    label: "Ungroup",
    keywords: "split separate",
    keys: "Ctrl+Shift+G",
    disabled: arrange("ungroup"),
    run: shortcut("ungroup"),
  },
  {
    id: "hide",
    group: "Edit",
    label: (p) => (selectionHidden(p.s) ? "Show" : "Hide"),
    keywords: "hide show visible",
    keys: "Ctrl+H",
    disabled: arrange("hide"),
    run: shortcut("hide"),
  },
  {
    id: "show-all",
    group: "Edit",
    label: "Show all hidden parts",
    keywords: "unhide visible",
    keys: "Ctrl+Shift+H",
    disabled: (p) => (p.s.recipe && hiddenPaths(p.s.recipe).length ? p.edit : "No parts are hidden"),
    run: shortcut("showAll"),
  },
  {
    id: "select-all",
    group: "Edit",
    label: "Select all",
    keywords: "everything",
    keys: "Ctrl+A",
    disabled: (p) => (p.features.length ? null : "Nothing to select yet"),
    run: shortcut("selectAll"),
  },

  {
    id: "tool-select",
    group: "Tools",
    label: "Select tool",
    detail: "Select, move, turn and resize",
    keywords: "pointer move arrow",
    keys: "V",
    run: (p) => p.page.workbench.setTool("select"),
  },
  {
    id: "tool-paint",
    group: "Tools",
    label: "Paint tool",
    detail: "Click parts to color them",
    keywords: "color brush fill",
    keys: "P",
    disabled: (p) => p.edit ?? (p.features.length ? null : "Add a part first"),
    run: (p) => p.page.workbench.setTool("paint"),
  },
  {
    id: "tool-sketch",
    group: "Tools",
    label: "Sketch",
    detail: "Draw an outline on the workplane and make it a part",
    keywords: "draw outline polygon line",
    keys: "K",
    disabled: (p) => p.needsOpen ?? p.edit,
    run: () => pressKey("k"),
  },
  {
    id: "tool-align",
    group: "Tools",
    label: "Align",
    detail: "Line parts up with each other or the bed",
    keywords: "center distribute",
    keys: "L",
    disabled: needsSelection,
    run: tool("align"),
  },
  {
    id: "tool-mirror",
    group: "Tools",
    label: "Mirror",
    detail: "Flip parts across their middle",
    keywords: "flip reflect",
    keys: "M",
    disabled: needsSelection,
    run: tool("mirror"),
  },
  {
    id: "tool-workplane",
    group: "Tools",
    label: "Workplane",
    detail: "Work on any face",
    keywords: "plane face surface",
    keys: "W",
    disabled: needsOpen,
    run: tool("workplane"),
  },
  {
    id: "tool-ruler",
    group: "Tools",
    label: "Ruler",
    detail: "Distances and sizes you can type",
    keywords: "dimension distance",
    keys: "R",
    disabled: needsOpen,
    run: tool("ruler"),
  },
  {
    id: "tool-measure",
    group: "Tools",
    label: "Measure",
    detail: "Between two points",
    keywords: "distance tape",
    keys: "T",
    disabled: needsOpen,
    run: tool("measure"),
  },
  {
    id: "lay-flat",
    group: "Tools",
    label: "Lay flat",
    detail: "Click a face to put it down on the bed",
    keywords: "orient rotate face down bed",
    disabled: (p) => reasonText(layFlatReason(p.s)),
    run: (p) => p.page.print.setLayFlat(true),
  },
  {
    id: "photo",
    group: "Tools",
    label: "Photo mode",
    detail: "A rendered picture of the model",
    keywords: "render picture image screenshot",
    disabled: (p) =>
      p.s.project?.revision && p.page.workbench.viewport.photo.store.getState().available !== false
        ? null
        : "Build a model first",
    run: (p) => p.page.workbench.viewport.photo.open(),
  },
  {
    id: "copilot",
    group: "Tools",
    label: "Ask AI…",
    detail: "Describe a change in chat",
    keywords: "ai vintrel copilot chat help design",
    run: (p) => p.page.chat.askInChat(""),
  },

  {
    id: "fit",
    group: "View",
    label: (p) => (p.s.selection.length ? "Fit the selection" : "Fit everything"),
    keywords: "zoom frame focus",
    keys: "F",
    run: () => pressKey("f"),
  },
  {
    id: "fit-all",
    group: "View",
    label: "Fit everything",
    keywords: "zoom home frame all",
    keys: "Home",
    run: () => pressKey("Home"),
  },
  () =>
    LOOKS.map(([id, label, key, ctrl]) => ({
      id: `look-${id}`,
      group: "View",
      label,
      keywords: "camera look",
      keys: ctrl ? `Ctrl+${key}` : key,
      run: () => pressKey(key, { ctrlKey: ctrl }),
    })),
  {
    id: "holes",
    group: "View",
    label: (p) => (p.holesAll ? "Show only the useful holes" : "Show all holes"),
    detail: (p) =>
      p.holesAll ? "Selected, pointed at, or cutting nothing" : "Every hole as a faint ghost you can click",
    keywords: "ghost cut transparent hole",
    keys: "H",
    run: () => pressKey("h"),
  },
  () =>
    PANELS.map(([id, label, keywords, side, tab]) => ({
      id: `panel-${id}`,
      group: "View",
      label,
      keywords,
      run: (p) => (side === "left" ? p.page.actions.openLeftTab(tab) : p.page.actions.openRightTab(tab)),
    })),

  {
    id: "new-design",
    group: "Designs",
    label: "New design",
    keywords: "create start empty blank project",
    keys: "Ctrl+N",
    disabled: busy,
    run: ({ page }) => {
      page.screens.hideHome();
      const p = page.workbench.store.getState().project;
      if (p && untouched(p) && p.name === "Untitled model") return;
      void page.actions.newDesign();
    },
  },
  {
    id: "open-design",
    group: "Designs",
    label: "Open a design…",
    detail: "Your designs, with pictures",
    keywords: "home welcome gallery recent projects switch",
    disabled: busy,
    run: (p) => p.page.screens.showHome(),
  },
  {
    id: "import-design",
    group: "Designs",
    label: "Import a model…",
    detail: "From an STL, 3MF, OBJ or SVG file",
    keywords: "stl 3mf obj svg file open load",
    disabled: busy,
    run: (p) => void p.page.files.openFileFromHome(p.home, () => p.page.screens.hideHome()),
  },
  {
    id: "describe-design",
    group: "Designs",
    label: "Describe a new design to AI",
    keywords: "chat ai vintrel copilot ask",
    disabled: busy,
    run: (p) => void describeToAi(p.page),
  },
  () =>
    SECTIONS.map((section) => ({
      id: `settings-${section.id}`,
      group: "Settings",
      label: `Settings: ${section.name}`,
      keywords: `preferences options ${section.keywords}`,
      run: (p) => p.page.screens.openSettings(section.id),
    })),
  () =>
    THEMES.map((theme) => ({
      id: `theme-${theme.id}`,
      group: "Settings",
      label: `Theme: ${theme.name}`,
      keywords: "appearance color mode",
      run: (p) => p.page.appearance.setAppearance(theme.id),
    })),
  {
    id: "lesson",
    group: "Help",
    label: "Learn: make a name tag",
    detail: "A guided first design, about 2 minutes",
    keywords: "lesson tutorial tour guide first steps how",
    run: (p) => void p.page.lessons.startLesson(),
  },
  {
    id: "report-issue",
    group: "Help",
    label: "Report an issue",
    keywords: "bug problem support help feedback vintrel website",
    run: (p) => void p.page.chat.openVintrelPage("support"),
  },
  {
    id: "drawing",
    group: "Designs",
    label: "Add an SVG drawing…",
    detail: "Its outline becomes a part of this design",
    keywords: "svg vector logo outline",
    disabled: (p) => (p.s.project ? p.busy : "Open a design first"),
    run: (p) => void p.page.files.addOutline(),
  },
  {
    id: "export",
    group: "Designs",
    label: "Export…",
    detail: "For your slicer: 3MF, STL and more",
    keywords: "save bambu slicer print 3mf stl",
    disabled: (p) => (p.s.project?.revision ? null : "Build a model first"),
    run: (p) => p.page.screens.openExport(),
  },
  ({ s }) =>
    s.projects
      .filter((project) => project.id !== s.project?.id)
      .map((project) => ({
        id: `open:${project.id}`,
        group: "Designs",
        label: `Open “${project.name}”`,
        detail: `Edited ${relativeTime(project.updated)}`,
        keywords: "recent project design",
        disabled: busy,
        run: (p) => void p.page.actions.openDesign(project.id),
      })),
  {
    id: "cheat-sheet",
    group: "Help",
    label: "Keyboard and mouse",
    detail: "Every shortcut on one sheet",
    keywords: "shortcuts keys cheat sheet help",
    keys: "?",
    run: (p) => p.page.openHelp(),
  },
  {
    id: "about",
    group: "Help",
    label: "About Quillmere",
    detail: "Version, credits and licenses",
    keywords: "version licenses",
    run: (p) => p.page.screens.openAbout(),
  },
  () =>
    SAMPLES.map((sample) => ({
      id: `sample:${sample.id}`,
      group: "Samples",
      label: `Build the ${sample.name} sample`,
      detail: "In a new design",
      keywords: "example demo",
      disabled: (p) => (p.s.settings === null ? "Models can’t be built yet" : p.busy),
      run: (p) => {
        p.page.screens.hideHome();
        void p.page.actions.buildSample(sample.id, sample.name);
      },
    })),
  () =>
    LIBRARY.filter((item) => item.category !== "mine").map((item) => ({
      id: `shape:${item.id}`,
      group: "Add a shape",
      label: item.label(item.variant),
      detail: item.hint,
      keywords: `${item.name} ${item.keywords} ${CATEGORIES[item.category].name} shape`,
      disabled: (p) =>
        p.edit ?? (item.hole && !p.solidThere ? "Add a solid first: a hole needs material to cut" : null),
      run: ({ page }) => {
        const now = page.workbench.store.getState();
        page.workbench.applyEdit({
          label: addLabel(item.name),
          apply: (recipe) => {
            const placement = placementFor(item, now.project?.report, now.selection, SHAPE_SIZE);
            const result = addLibraryItem(recipe, item, null, placement, now.project?.report);
            return { recipe: result.recipe, select: result.select };
          },
        });
      },
    })),
];

const text = <T>(value: T | ((p: Page) => T), p: Page): T =>
  typeof value === "function" ? (value as (p: Page) => T)(p) : value;

export function buildCommands(deps: PaletteDeps): PaletteCommand[] {
  const p = readPage(deps);
  return TABLE.flatMap((entry) => (typeof entry === "function" ? entry(p) : [entry])).map((row) => {
    const command: PaletteCommand = {
      id: row.id,
      group: row.group,
      label: text(row.label, p),
      disabled: row.disabled?.(p) ?? null,
      run: () => row.run(p),
    };
    if (row.detail !== undefined) command.detail = text(row.detail, p);
    if (row.keywords !== undefined) command.keywords = row.keywords;
    if (row.keys !== undefined) command.shortcut = row.keys;
    return command;
  });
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
