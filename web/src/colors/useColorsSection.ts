// What the Colors section holds and does: the rows of the palette, the open recolour, menu and
// replace popovers, reordering by drag or keys, and the edits its notices offer.
import { type KeyboardEvent, type PointerEvent, useEffect, useRef, useState } from "react";
import { useStore } from "zustand";
import { colorRows, type ColorRow } from "./color-rows";
import { colorWarnings, suggestColor, trayList, unusedBeforeLastUsed } from "../recipe/filament";
import { duplicateColors, unusedColors } from "../recipe/palette";
import { effectivePalette, type Recipe } from "../recipe/types";
import { usePrintedFilaments } from "../print/usePrintPanel";
import { usePage, useWorkbench } from "../workbench/context";
import { addColorIntent, deleteUnusedIntent, mergeColorsIntent, moveColorIntent } from "../workbench/palette-intents";
import { editBlocker } from "../workbench/pipeline";
import { colorDropSlot } from "./colors-texts";

const DRAG_PX = 5;

/** Which colour's recolour popover, row menu and replace form are open. */
interface Open {
  recolor: string | null;
  menu: string | null;
  replace: { id: string; deleting: boolean } | null;
}

export function useColorsSection(recipe: Recipe) {
  const page = usePage();
  const { workbench, actions, myAms } = page;
  const ams = useStore(myAms.store, (s) => s.ams);
  const report = useWorkbench((s) => s.preview.report ?? s.project?.report ?? null);
  const printed = usePrintedFilaments();
  const blocked = useWorkbench(editBlocker);
  const rows = colorRows(recipe, report, ams, printed.filaments);
  const palette = effectivePalette(recipe);
  const [open, setOpen] = useState<Open>({ recolor: null, menu: null, replace: null });
  const { recolor, menu, replace } = open;
  const setRecolor = (recolor: string | null) => setOpen((o) => ({ ...o, recolor }));
  const setMenu = (menu: string | null) => setOpen((o) => ({ ...o, menu }));
  const setReplace = (replace: Open["replace"]) => setOpen((o) => ({ ...o, replace }));
  const anchors = useRef(new Map<string, HTMLElement>());
  const list = useRef<HTMLDivElement>(null);
  const drag = useRef<{
    id: string;
    from: number;
    y: number;
    pointer: number;
    moving: boolean;
    to: number | null;
  } | null>(null);
  const [dropAt, setDropAt] = useState<number | null>(null);
  const trays = trayList(ams);

  const move = (id: string, to: number) => {
    const intent = moveColorIntent(recipe, id, to);
    if (!intent) return;
    if (workbench.applyEdit(intent))
      requestAnimationFrame(() =>
        list.current?.querySelector<HTMLElement>(`[data-color="${CSS.escape(id)}"] .grip`)?.focus(),
      );
  };

  const duplicates = duplicateColors(recipe);
  const anyUsed = rows.some((r) => r.used);
  const kept = new Set(unusedBeforeLastUsed(recipe, trays));
  const unused = anyUsed ? unusedColors(recipe).filter((id) => !kept.has(id)) : [];
  const nameOf = (id: string) => palette.find((f) => f.id === id)?.name ?? id;
  const full = palette.length >= 32;

  const rowKey = (row: ColorRow, e: KeyboardEvent<HTMLElement>, onGrip: boolean) => {
    if (e.key !== "ArrowUp" && e.key !== "ArrowDown") return;
    if (!e.altKey && !onGrip) return;
    e.preventDefault();
    if (!blocked) move(row.color, row.slot - 1 + (e.key === "ArrowUp" ? -1 : 1));
  };

  const rowAt = (y: number) => {
    const els = [...(list.current?.querySelectorAll<HTMLElement>("[data-color]") ?? [])];
    for (let i = 0; i < els.length; i++) {
      const box = els[i]!.getBoundingClientRect();
      if (y >= box.top && y < box.bottom) return { index: i, lower: y >= box.top + box.height / 2 };
    }
    return null;
  };
  const down = (row: ColorRow, e: PointerEvent<HTMLElement>) => {
    if (e.button !== 0 || blocked) return;
    const t = e.target as HTMLElement;
    if (t.closest("input, button:not(.grip)")) return;
    drag.current = { id: row.color, from: row.slot - 1, y: e.clientY, pointer: e.pointerId, moving: false, to: null };
  };
  const moveDrag = (e: PointerEvent<HTMLElement>) => {
    const d = drag.current;
    if (!d || d.pointer !== e.pointerId) return;
    if (!d.moving && Math.abs(e.clientY - d.y) < DRAG_PX) return;
    d.moving = true;
    const over = rowAt(e.clientY);
    d.to = over ? colorDropSlot(d.from, over.index, over.lower) : null;
    setDropAt(over ? over.index + (over.lower ? 1 : 0) : null);
  };
  const up = (e: PointerEvent<HTMLElement>) => {
    const d = drag.current;
    drag.current = null;
    setDropAt(null);
    if (!d || d.pointer !== e.pointerId || !d.moving || d.to === null) return;
    move(d.id, d.to);
  };

  const openAms = () => myAms.openAmsDialog(trays.length ? "match" : "trays");
  const addColor = () => {
    if (blocked || full) return;
    const next = suggestColor(palette);
    workbench.applyEdit(addColorIntent({ name: next.name, color: next.color }, (id) => setRecolor(id)));
  };
  const recolorRow = rows.find((r) => r.color === recolor);
  // Closing the recolour popover keeps its running preview, so an edit made while it is open
  // (merging, deleting unused colours) is made after the recolouring, on what the user saw.
  const closeRecolor = () => {
    if (recolor !== null && workbench.isLiveEditing()) workbench.endLiveEdit(true);
    setRecolor(null);
  };
  // A colour taken away under the popover (by undo, say) leaves a draft of nothing to keep.
  useEffect(() => {
    if (recolor === null || recolorRow) return;
    if (workbench.isLiveEditing()) workbench.endLiveEdit(false);
    setRecolor(null);
  }, [recolor, recolorRow, workbench]);
  const menuRow = rows.find((r) => r.color === menu);
  const warnings = colorWarnings(rows, ams);

  const mergeDuplicates = () => {
    if (blocked) return;
    closeRecolor();
    workbench.applyEdit(mergeColorsIntent(recipe, duplicates));
  };
  const removeUnused = () => {
    if (blocked) return;
    closeRecolor();
    workbench.applyEdit(deleteUnusedIntent(recipe, unused, actions.undoToast));
  };
  const cancelDrag = () => {
    drag.current = null;
    setDropAt(null);
  };

  return {
    recipe,
    workbench,
    rows,
    /** The amounts are the saved model's earlier check, faded as the print chip is. */
    olderAmounts: printed.older,
    palette,
    blocked,
    full,
    trays,
    duplicates,
    unused,
    nameOf,
    anchors,
    list,
    dropAt,
    move,
    rowKey,
    down,
    moveDrag,
    up,
    cancelDrag,
    openAms,
    addColor,
    mergeDuplicates,
    removeUnused,
    setRecolor,
    setMenu,
    setReplace,
    recolorRow,
    closeRecolor,
    menuRow,
    replace,
    warnings,
  };
}

export type ColorsSectionState = ReturnType<typeof useColorsSection>;
