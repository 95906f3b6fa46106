// The shortcut vocabulary in one place: the key maps by where they are handled, and the rows of
// the "Keyboard and mouse" sheet.

export const SHORTCUT_MAPS = {
  workbench: {
    undo: "Ctrl+Z",
    redo: "Ctrl+Y",
    duplicate: "Ctrl+D",
    group: "Ctrl+G",
    ungroup: "Ctrl+Shift+G",
    hide: "Ctrl+H",
    showAll: "Ctrl+Shift+H",
    remove: "Delete",
    all: "Ctrl+A",
    select: "V",
    paint: "P",
    newDesign: "Ctrl+N",
    palette: "Ctrl+K",
  },
  precision: {
    align: "L",
    mirror: "M",
    workplane: "W",
    ruler: "R",
    measure: "T",
    drop: "D",
    copy: "Ctrl+C",
    cut: "Ctrl+X",
    paste: "Ctrl+V",
    pasteHere: "Ctrl+Shift+V",
    help: "?",
  },
  view: {
    fit: "F",
    fitAll: "Home",
    front: "1",
    back: "Ctrl+1",
    right: "3",
    left: "Ctrl+3",
    top: "7",
    bottom: "Ctrl+7",
    iso: "0",
    holes: "H",
  },
  sketch: {
    sketch: "K",
    line: "L",
    arc: "A",
    tangent: "T",
    rectangle: "R",
    circle: "C",
    undo: "Backspace",
    finish: "Enter",
    cancel: "Esc",
  },
} as const;

export type ShortcutMap = keyof typeof SHORTCUT_MAPS;

/** The key of an action in a map, as the user reads it. */
export function keyOf<M extends ShortcutMap>(map: M, action: keyof (typeof SHORTCUT_MAPS)[M]): string {
  return SHORTCUT_MAPS[map][action] as string;
}

/** The actions a key means, in every map that binds it. */
export function actionsOfKey(key: string): { map: ShortcutMap; action: string }[] {
  const out: { map: ShortcutMap; action: string }[] = [];
  for (const [map, entries] of Object.entries(SHORTCUT_MAPS) as [ShortcutMap, Record<string, string>][])
    for (const [action, k] of Object.entries(entries))
      if (k.toLowerCase() === key.toLowerCase()) out.push({ map, action });
  return out;
}

export interface SheetSection {
  name: string;
  rows: [key: string, meaning: string][];
}

export const HELP_SECTIONS: readonly SheetSection[] = [
  {
    name: "Tools",
    rows: [
      ["V", "Select, move, turn and resize"],
      ["P", "Paint parts"],
      ["K", "Sketch an outline on the workplane"],
      ["L", "Align the selection (or with the bed)"],
      ["M", "Mirror: then X, Y or Z flips"],
      ["W", "Workplane: click a face (the bed: back)"],
      ["R", "Ruler: click where it goes"],
      ["T", "Measure between two points"],
      ["D", "Drop onto the workplane"],
      ["Ctrl+K", "Find any command, shape or setting"],
      ["Ctrl+N", "Start a new design"],
      ["?", "This cheat sheet"],
      ["Esc", "Leave a tool, clear the selection"],
    ],
  },
  {
    name: "Edit",
    rows: [
      ["Ctrl+Z", "Undo"],
      ["Ctrl+Y", "Redo"],
      ["Ctrl+C", "Copy"],
      ["Ctrl+X", "Cut"],
      ["Ctrl+V", "Paste (at the pointer once it moved)"],
      ["Ctrl+Shift+V", "Paste at the pointer"],
      ["Ctrl+D", "Duplicate (repeats the last move)"],
      ["Ctrl+G", "Group"],
      ["Ctrl+Shift+G", "Ungroup"],
      ["Ctrl+H", "Hide or show"],
      ["Ctrl+Shift+H", "Show all hidden parts"],
      ["Delete", "Delete"],
      ["Ctrl+A", "Select everything"],
    ],
  },
  {
    name: "Moving parts",
    rows: [
      ["← ↑ → ↓", "Nudge by the grid step"],
      ["Shift + arrows", "Nudge 10 steps"],
      ["PgUp PgDn", "Lift or lower (also Ctrl+↑ ↓)"],
      ["Drag a part", "Slide it on the bed or workplane"],
      ["Shift", "Keep a move on one axis; resize in proportion"],
      ["Alt", "Resize about the middle; no snapping"],
      ["Ctrl, once dragging", "No snapping"],
      ["Click a size", "Type an exact value"],
      ["Type while dragging", "Move or turn exactly that much (Enter)"],
      ["Esc", "Cancel a drag"],
    ],
  },
  {
    name: "Mouse and view",
    rows: [
      ["Click", "Select (Shift or Ctrl: add)"],
      ["Double-click", "Open a group"],
      ["Drag on empty space", "Select with a box (Shift adds)"],
      ["Right-drag", "Orbit"],
      ["Ctrl+drag", "Orbit, without a right button (laptops)"],
      ["Right-click", "A part’s menu, or paste and view options"],
      ["Middle-drag", "Pan"],
      ["Ctrl+Shift+drag", "Pan, without a middle button"],
      ["Wheel or pinch", "Zoom (also + and −)"],
      ["Drag the view cube", "Orbit; click a side to look from it"],
      ["F", "Fit the selection (nothing selected: everything)"],
      ["Home / Shift+F", "Fit everything"],
      ["1 3 7", "Look from the front, right, top"],
      ["Ctrl+1 3 7", "Look from the back, left, bottom"],
      ["0", "3/4 view"],
      ["H", "Show all holes"],
      ["Shift+P", "Photo mode: a lifelike picture of the model"],
    ],
  },
];

/**
 * The sections with the rows whose key, meaning and section name hold every word of the query,
 * in the order typed: "ctrl shift" finds the Ctrl+Shift keys, not "Shift or Ctrl".
 */
export function searchSheet(query: string, sections: readonly SheetSection[] = HELP_SECTIONS): SheetSection[] {
  const words = query.toLowerCase().split(/\s+/).filter(Boolean);
  return sections
    .map((s) => ({
      name: s.name,
      rows: s.rows.filter(([key, meaning]) => {
        const text = `${key} ${meaning} ${s.name}`.toLowerCase();
        let from = 0;
        return words.every((w) => {
          const at = text.indexOf(w, from);
          if (at < 0) return false;
          from = at + w.length;
          return true;
        });
      }),
    }))
    .filter((s) => s.rows.length > 0);
}

/** Whether a key press targets a text field, where keys type. */
export function inTextField(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  return !!el && (el.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(el.tagName ?? ""));
}
