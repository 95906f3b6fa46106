// The canvas context menu: on a part, "Fit in view", Copy, Cut, "Save to My shapes" and the
// parts list's entries; on empty space, "Paste here", "Select all", "Fit everything", "Show all
// holes" and "Show all hidden parts". Opened by the select tool's right click; moved up so that it
// fits above the window's bottom.
import { useEffect, useRef } from "react";
import { useStore } from "zustand";
import { Menu, type MenuEntry } from "../../controls/Menu";
import { featureName, findFeature } from "../../recipe/tree";
import { hiddenPaths, selectAllPaths } from "../../workbench/arrange";
import { hideIntent } from "../../workbench/tree-intents";
import { editBlocker, type Workbench } from "../../workbench/pipeline";
import type { GizmoStore } from "../../workbench/viewport/gizmo-state";
import type { ViewportStage } from "../stage/stage";
import { toggleHoles } from "../tools/select/select-tool";
import { menuTargets } from "../../parts/menu";
import { rayPlane } from "../tools/select/drag";
import type { ToolsStore } from "../../workbench/viewport/tools-state";
import { DEFAULT_FRAME, type Frame } from "../../model/frame";
import type { Vec3 } from "../stage/camera";

/** Where a view point meets the workplane (the bed without one), or null when it looks past it. */
function pointAt(stage: ViewportStage, x: number, y: number, plane: Frame): Vec3 | null {
  return rayPlane(stage.tools.ray(x, y), plane.origin, plane.z);
}

/** The menu's top: its height taken as 14 px plus 30 per item, 9 per separator and 24 per heading, 8 px above the bottom. */
export function menuTop(y: number, items: readonly MenuEntry[], windowHeight: number): number {
  const height = items.reduce((h, i) => h + (i.kind === "separator" ? 9 : i.kind === "heading" ? 24 : 30), 14);
  return Math.min(y, Math.max(0, windowHeight - 8 - height));
}

export const CANVAS_MENU_TEXTS = {
  copy: "Copy",
  cut: "Cut",
  save: "Save to My shapes",
  saveTip: "Keep this group in the Shapes panel, under My shapes, to add it to any model",
} as const;

/** Copy, Cut and "Save to My shapes" on a part: they act on the selection when the part is in it, else on the part. */
function clipboardEntries(workbench: Workbench, path: string, blocked: string | null): MenuEntry[] {
  const seams = workbench.viewport.menu.seams();
  const { copy, saveShape } = seams;
  const targets = () => {
    if (!workbench.store.getState().selection.includes(path)) workbench.select([path]);
  };
  const one = menuTargets(workbench.store.getState().selection, path).length === 1;
  const problem = saveShape && one ? (blocked ?? saveShape.problem(path)) : null;
  const entries: MenuEntry[] = [];
  if (copy)
    entries.push(
      {
        label: CANVAS_MENU_TEXTS.copy,
        shortcut: "Ctrl+C",
        onSelect: () => {
          targets();
          copy(false);
        },
      },
      {
        label: CANVAS_MENU_TEXTS.cut,
        shortcut: "Ctrl+X",
        disabled: blocked !== null,
        title: blocked ?? undefined,
        onSelect: () => {
          targets();
          copy(true);
        },
      },
    );
  if (saveShape && one)
    entries.push({
      label: CANVAS_MENU_TEXTS.save,
      disabled: problem !== null,
      title: problem ?? CANVAS_MENU_TEXTS.saveTip,
      onSelect: () => saveShape.save(path),
    });
  return entries.length ? [{ kind: "separator" }, ...entries] : [];
}

export function CanvasMenu({
  stage,
  workbench,
  gizmo,
  tools,
}: {
  stage: ViewportStage | null;
  workbench: Workbench;
  gizmo: GizmoStore;
  /** The precision tools' store, whose workplane pasted parts land on. */
  tools?: ToolsStore;
}) {
  const menu = useStore(gizmo, (g) => g.menu);
  const holes = useStore(gizmo, (g) => g.holes);
  const anchor = useRef<HTMLSpanElement>(null);
  const open = menu !== null;
  // Escape closes the menu wherever the focus is (the right click leaves it on the canvas).
  useEffect(() => {
    if (!open) return;
    const key = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      e.stopPropagation();
      gizmo.closeMenu();
    };
    window.addEventListener("keydown", key, true);
    return () => window.removeEventListener("keydown", key, true);
  }, [open, gizmo]);
  if (!menu || !stage) return <span ref={anchor} hidden />;
  const s = workbench.store.getState();
  const close = () => gizmo.closeMenu();
  const rect = stage.canvas.getBoundingClientRect();
  const feature = menu.path && s.recipe ? findFeature(s.recipe, menu.path) : undefined;
  const blocked = editBlocker(s);
  const hidden = s.recipe ? hiddenPaths(s.recipe) : [];
  const seams = workbench.viewport.menu.seams();
  const workplane = (s.project && tools?.getState().workplanes[s.project.id]) || DEFAULT_FRAME;
  const partEntries = feature && seams.partEntries ? seams.partEntries(menu.path!) : [];
  const paste = seams.paste;
  const items: MenuEntry[] = feature
    ? [
        {
          label: "Fit in view",
          shortcut: "F",
          onSelect: () => {
            const b = stage.tools.featureBounds(menu.path!);
            if (b) stage.tools.frame(b, "fit");
          },
        },
        ...clipboardEntries(workbench, menu.path!, blocked),
        ...(partEntries.length ? [{ kind: "separator" } as const, ...partEntries] : []),
      ]
    : [
        {
          label: "Paste here",
          shortcut: "Ctrl+V",
          disabled: blocked !== null || !paste,
          title: blocked ?? undefined,
          onSelect: () => {
            const at = pointAt(stage, menu.x, menu.y, workplane);
            if (at && paste) paste(at);
          },
        },
        {
          label: "Select all",
          shortcut: "Ctrl+A",
          onSelect: () => workbench.select(selectAllPaths(workbench.store.getState())),
        },
        { kind: "separator" },
        { label: "Fit everything", shortcut: "Home", onSelect: () => stage.look("fit") },
        {
          label: "Show all holes",
          shortcut: "H",
          checked: holes,
          checkbox: true,
          onSelect: () => toggleHoles(gizmo, workbench),
        },
        {
          label: "Show all hidden parts",
          shortcut: "Ctrl+Shift+H",
          disabled: blocked !== null || hidden.length === 0,
          onSelect: () => workbench.applyEdit(hideIntent(workbench.store.getState().recipe!, hidden, false)),
        },
      ];
  const x = rect.left + menu.x;
  const y = menuTop(rect.top + menu.y, items, window.innerHeight);
  return (
    <>
      <span ref={anchor} hidden />
      <Menu
        open
        anchor={anchor}
        onClose={close}
        label={feature ? `Actions for ${featureName(feature)}` : "View"}
        items={items}
        at={{ x, y }}
      />
    </>
  );
}
