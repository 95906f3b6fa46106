// The model panel's Colors section: the palette slot by slot, with recolour, rename, material,
// the row menu, replace and delete, reordering by drag or keys, and the notices for duplicate
// and unused colours.
import "./colors.css";
import { type KeyboardEvent, type PointerEvent, useEffect, useRef, useState } from "react";
import { useStore } from "zustand";
import { ColorPicker } from "../controls/ColorPicker";
import { Menu } from "../controls/Menu";
import { Popover } from "../controls/Popover";
import { Section } from "../controls/Section";
import { tipAttributes } from "../controls/tooltip";
import { amountText, colorRows, partsText, type ColorRow } from "../recipe/color-rows";
import {
  colorWarnings,
  FILAMENT_CATALOGUE,
  MATERIALS,
  suggestColor,
  trayList,
  unusedBeforeLastUsed,
} from "../recipe/filament";
import { duplicateColors, unusedColors } from "../recipe/palette";
import { effectivePalette, type Recipe } from "../recipe/types";
import { usePage, useWorkbench } from "../shell/context";
import {
  addColorIntent,
  deleteColorIntent,
  deleteUnusedIntent,
  mergeColorsIntent,
  moveColorIntent,
  replaceColorIntent,
  updateColorIntent,
} from "../workbench/palette-intents";
import { editBlocker } from "../workbench/pipeline";
import { FilamentWarnings } from "./FilamentSlots";

export const COLORS_TEXTS = {
  title: (n: number) => `Colors · ${n}`,
  myAms: "My AMS",
  myAmsTip: "My AMS: the filaments loaded in your printer",
  add: "Add a color",
  addTip: "Add a filament color",
  full: "A palette holds at most 32 colors.",
  duplicateOne: (names: string, n: number) => `${names} are the same filament: they take ${n} slots.`,
  duplicateMany: (n: number) => `${n} sets of colors are the same filament.`,
  merge: "Merge",
  mergeTip: "Keep the first of each and move the parts of the others to it",
  unusedOne: (name: string) => `“${name}” isn’t used by any part but takes a filament slot.`,
  unusedMany: (n: number) => `${n} colors aren’t used by any part but take filament slots.`,
  removeUnused: (n: number) => `Remove ${n} unused color${n === 1 ? "" : "s"}`,
  removeTip: (n: number, names: string) =>
    `${n === 1 ? "Remove it from the palette" : "Remove them from the palette"}: ${names}`,
  rows: "Colors in slot order",
  grip: (n: number, name: string) => `Slot ${n}: ${name}. Move with the arrow keys`,
  gripTip: "Drag (or use the arrow keys) to change its slot",
  slotTip: (n: number) => `Filament slot ${n}`,
  recolor: (name: string) => `Recolor ${name}`,
  recolorTip: (hex: string) => `${hex} · recolor`,
  nameOf: (n: number) => `Name of color ${n}`,
  materialOf: (name: string) => `Material of ${name}`,
  more: (name: string) => `More for ${name}`,
  moreTip: "Paint with it, replace, reorder, delete",
  noPart: "No part prints in this color",
  footer: "New parts get the model’s main color. Slots load in this order: drag to reorder.",
  matchAms: "Match my AMS…",
  setupAms: "Set up My AMS…",
  paint: "Paint parts",
  paintTip: "The paint tool (P): click parts to color them",
  recolorTitle: (name: string) => `Recolor “${name}”`,
  done: "Done",
  lastColor: "A model needs at least one color.",
} as const;

const quoted = (names: readonly string[]) => names.map((n) => `“${n}”`).join(" and ");
const DRAG_PX = 5;

/** The slot a dragged row lands in when released over a row (before it in its upper half). */
export function colorDropSlot(from: number, over: number, lowerHalf: boolean): number {
  let to = over + (lowerHalf ? 1 : 0);
  if (from < to) to -= 1;
  return to;
}

export function ColorsSection({ recipe }: { recipe: Recipe }) {
  const page = usePage();
  const { workbench, actions, myAms } = page;
  const ams = useStore(myAms.store, (s) => s.ams);
  const report = useWorkbench((s) => s.preview.report ?? s.project?.report ?? null);
  const blocked = useWorkbench(editBlocker);
  const rows = colorRows(recipe, report, ams);
  const palette = effectivePalette(recipe);
  const [recolor, setRecolor] = useState<string | null>(null);
  const [menu, setMenu] = useState<string | null>(null);
  const [replace, setReplace] = useState<{ id: string; deleting: boolean } | null>(null);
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

  return (
    <Section
      id="palette"
      title={COLORS_TEXTS.title(palette.length)}
      actions={
        <>
          <button type="button" className="small" {...tipAttributes(COLORS_TEXTS.myAmsTip)} onClick={openAms}>
            {COLORS_TEXTS.myAms}
          </button>
          <button
            type="button"
            className="icon small"
            aria-label={COLORS_TEXTS.add}
            aria-disabled={blocked || full ? true : undefined}
            {...tipAttributes(COLORS_TEXTS.add, null, blocked ?? (full ? COLORS_TEXTS.full : COLORS_TEXTS.addTip))}
            onClick={addColor}
          >
            +
          </button>
        </>
      }
    >
      {duplicates.length ? (
        <div className="notice color-notice">
          <span>
            {duplicates.length === 1
              ? COLORS_TEXTS.duplicateOne(quoted(duplicates[0]!.map(nameOf)), duplicates[0]!.length)
              : COLORS_TEXTS.duplicateMany(duplicates.length)}
          </span>
          <button
            type="button"
            className="small"
            aria-disabled={blocked ? true : undefined}
            {...tipAttributes(COLORS_TEXTS.merge, null, blocked ?? COLORS_TEXTS.mergeTip)}
            onClick={() => {
              if (blocked) return;
              closeRecolor();
              workbench.applyEdit(mergeColorsIntent(recipe, duplicates));
            }}
          >
            {COLORS_TEXTS.merge}
          </button>
        </div>
      ) : null}
      {unused.length ? (
        <div className="notice color-notice">
          <span>
            {unused.length === 1 ? COLORS_TEXTS.unusedOne(nameOf(unused[0]!)) : COLORS_TEXTS.unusedMany(unused.length)}
          </span>
          <button
            type="button"
            className="small"
            aria-disabled={blocked ? true : undefined}
            {...tipAttributes(
              COLORS_TEXTS.removeUnused(unused.length),
              null,
              blocked ?? COLORS_TEXTS.removeTip(unused.length, unused.map(nameOf).join(", ")),
            )}
            onClick={() => {
              if (blocked) return;
              closeRecolor();
              workbench.applyEdit(deleteUnusedIntent(recipe, unused, actions.undoToast));
            }}
          >
            {COLORS_TEXTS.removeUnused(unused.length)}
          </button>
        </div>
      ) : null}
      <div
        ref={list}
        role="list"
        aria-label={COLORS_TEXTS.rows}
        className="color-rows"
        onPointerMove={moveDrag}
        onPointerUp={up}
        onPointerCancel={() => {
          drag.current = null;
          setDropAt(null);
        }}
      >
        {rows.map((row, i) => (
          <div
            key={row.color}
            role="listitem"
            data-color={row.color}
            className={`color-row${dropAt === i ? " drop-before" : ""}${dropAt === rows.length && i === rows.length - 1 ? " drop-after" : ""}`}
            onPointerDown={(e) => down(row, e)}
            onKeyDown={(e) => rowKey(row, e, false)}
          >
            <button
              type="button"
              className="grip"
              aria-label={COLORS_TEXTS.grip(row.slot, row.name)}
              {...tipAttributes(COLORS_TEXTS.gripTip)}
              onKeyDown={(e) => {
                e.stopPropagation();
                rowKey(row, e, true);
              }}
            >
              ⋮⋮
            </button>
            <span className="slot" {...tipAttributes(COLORS_TEXTS.slotTip(row.slot))}>
              {row.slot}
            </span>
            <button
              type="button"
              className="swatch-button"
              aria-label={COLORS_TEXTS.recolor(row.name)}
              {...tipAttributes(COLORS_TEXTS.recolorTip(row.hex))}
              ref={(el) => {
                if (el) anchors.current.set(row.color, el);
              }}
              onClick={() => !blocked && setRecolor(row.color)}
            >
              <span className="swatch" style={{ background: row.hex }} />
            </button>
            <TextCell
              label={COLORS_TEXTS.nameOf(row.slot)}
              value={row.name}
              max={40}
              disabled={blocked}
              onSave={(name) => {
                if (!name.trim()) return false;
                workbench.applyEdit(updateColorIntent(recipe, row.color, { name }));
                return true;
              }}
            />
            <TextCell
              label={COLORS_TEXTS.materialOf(row.name)}
              value={row.material ?? ""}
              placeholder="+ Material"
              max={20}
              list="quillmere-materials"
              disabled={blocked}
              tip={row.material ? "The filament type" : "Add the filament type"}
              onSave={(material) => {
                workbench.applyEdit(updateColorIntent(recipe, row.color, { material: material.trim() }));
                return true;
              }}
            />
            <button
              type="button"
              className="icon small"
              aria-label={COLORS_TEXTS.more(row.name)}
              {...tipAttributes(COLORS_TEXTS.moreTip)}
              ref={(el) => {
                if (el) anchors.current.set(`more:${row.color}`, el);
              }}
              onClick={() => setMenu(row.color)}
            >
              ⋯
            </button>
            <span
              className="usage"
              {...tipAttributes(row.parts.length ? row.parts.map((p) => p.name).join(", ") : COLORS_TEXTS.noPart)}
            >
              {row.tray ? <span className="chip tray-tag">{row.tray.key}</span> : null}
              {partsText(row)}
              {amountText(row) ? ` · ${amountText(row)}` : ""}
            </span>
          </div>
        ))}
      </div>
      <datalist id="quillmere-materials">
        {MATERIALS.map((m) => (
          <option key={m} value={m} />
        ))}
      </datalist>
      <FilamentWarnings warnings={warnings} />
      <p className="field-hint">{COLORS_TEXTS.footer}</p>
      <div className="button-row">
        <button type="button" className="small" onClick={openAms}>
          {trays.length ? COLORS_TEXTS.matchAms : COLORS_TEXTS.setupAms}
        </button>
        <button
          type="button"
          className="small"
          {...tipAttributes(COLORS_TEXTS.paintTip)}
          onClick={() => workbench.setTool("paint")}
        >
          {COLORS_TEXTS.paint}
        </button>
      </div>
      {recolorRow ? (
        <RecolorPopover
          key={recolorRow.color}
          recipe={recipe}
          row={recolorRow}
          anchor={{ current: anchors.current.get(recolorRow.color) ?? null }}
          onClose={closeRecolor}
        />
      ) : null}
      {menuRow ? (
        <Menu
          open
          anchor={{ current: anchors.current.get(`more:${menuRow.color}`) ?? null }}
          label={`Actions for ${menuRow.name}`}
          onClose={() => setMenu(null)}
          items={[
            { label: "Recolor…", disabled: !!blocked, onSelect: () => setRecolor(menuRow.color) },
            {
              label: "Paint with this color",
              title: "The paint tool (P): click parts to give them this color",
              onSelect: () => {
                workbench.setBrush(menuRow.color);
                workbench.setTool("paint");
              },
            },
            {
              label: "Select its parts",
              disabled: !menuRow.used,
              onSelect: () => workbench.select(menuRow.parts.map((p) => p.path)),
            },
            { kind: "separator" },
            {
              label: "Move up",
              shortcut: "Alt+↑",
              disabled: !!blocked || menuRow.slot === 1,
              onSelect: () => move(menuRow.color, menuRow.slot - 2),
            },
            {
              label: "Move down",
              shortcut: "Alt+↓",
              disabled: !!blocked || menuRow.slot === rows.length,
              onSelect: () => move(menuRow.color, menuRow.slot),
            },
            { kind: "separator" },
            {
              label: "Replace with…",
              title: "Move its parts to another color",
              disabled: !!blocked || rows.length === 1 || !menuRow.used,
              onSelect: () => setReplace({ id: menuRow.color, deleting: false }),
            },
            menuRow.used
              ? {
                  label: "Delete…",
                  title: "Its parts take another color first",
                  danger: true,
                  disabled: !!blocked || rows.length === 1,
                  onSelect: () => setReplace({ id: menuRow.color, deleting: true }),
                }
              : {
                  label: "Delete",
                  danger: true,
                  title: rows.length === 1 ? COLORS_TEXTS.lastColor : undefined,
                  disabled: !!blocked || rows.length === 1,
                  onSelect: () => workbench.applyEdit(deleteColorIntent(recipe, menuRow.color, null)),
                },
          ]}
        />
      ) : null}
      {replace ? (
        <ReplaceForm
          recipe={recipe}
          rows={rows}
          id={replace.id}
          deleting={replace.deleting}
          anchor={{ current: anchors.current.get(`more:${replace.id}`) ?? null }}
          onClose={() => setReplace(null)}
        />
      ) : null}
    </Section>
  );
}

function TextCell({
  label,
  value,
  max,
  placeholder,
  list,
  disabled,
  tip,
  onSave,
}: {
  label: string;
  value: string;
  max: number;
  placeholder?: string;
  list?: string;
  disabled: string | null;
  tip?: string;
  onSave: (text: string) => boolean;
}) {
  const [text, setText] = useState<string | null>(null);
  return (
    <input
      className="color-text"
      aria-label={label}
      value={text ?? value}
      placeholder={placeholder}
      maxLength={max}
      list={list}
      readOnly={!!disabled}
      {...(tip ? tipAttributes(tip, null, "Like PLA or PETG") : {})}
      onChange={(e) => setText(e.target.value)}
      onKeyDown={(e) => {
        if (e.key === "Enter") e.currentTarget.blur();
        else if (e.key === "Escape") {
          e.preventDefault();
          setText(null);
        }
      }}
      onBlur={() => {
        if (text !== null && text.trim() !== value.trim()) onSave(text);
        setText(null);
      }}
    />
  );
}

function RecolorPopover({
  recipe,
  row,
  anchor,
  onClose,
}: {
  recipe: Recipe;
  row: ColorRow;
  anchor: { current: HTMLElement | null };
  onClose: () => void;
}) {
  const { workbench, storage } = usePage();
  const start = useRef(row.hex);
  const catalogueName = FILAMENT_CATALOGUE.some((c) => c.name === row.name);
  return (
    <Popover open anchor={anchor} label={COLORS_TEXTS.recolorTitle(row.name)} onClose={onClose}>
      <h3>{COLORS_TEXTS.recolorTitle(row.name)}</h3>
      <ColorPicker
        value={start.current}
        storage={storage}
        onDraft={(color) => workbench.startLiveEdit(updateColorIntent(recipe, row.color, { color }))}
        onCommit={(color, entry) => {
          const catalogue = entry && FILAMENT_CATALOGUE.some((c) => c.color === entry.color && c.name === entry.name);
          if (catalogue) {
            workbench.endLiveEdit(false);
            workbench.applyEdit(
              updateColorIntent(recipe, row.color, {
                color,
                ...(catalogueName && entry.name ? { name: entry.name } : {}),
                ...(!row.material && entry.material ? { material: entry.material } : {}),
              }),
            );
            return;
          }
          if (workbench.isLiveEditing() && workbench.startLiveEdit(updateColorIntent(recipe, row.color, { color })))
            workbench.endLiveEdit(true);
          else workbench.applyEdit(updateColorIntent(recipe, row.color, { color }));
        }}
      />
      <div className="button-row end">
        <button
          type="button"
          onClick={() => {
            if (workbench.isLiveEditing()) workbench.endLiveEdit(true);
            onClose();
          }}
        >
          {COLORS_TEXTS.done}
        </button>
      </div>
    </Popover>
  );
}

function ReplaceForm({
  recipe,
  rows,
  id,
  deleting,
  anchor,
  onClose,
}: {
  recipe: Recipe;
  rows: ColorRow[];
  id: string;
  deleting: boolean;
  anchor: { current: HTMLElement | null };
  onClose: () => void;
}) {
  const { workbench, actions } = usePage();
  const row = rows.find((r) => r.color === id)!;
  const others = rows.filter((r) => r.color !== id);
  const [chosen, setChosen] = useState<string | null>(others[0]?.color ?? null);
  const names = row.parts.slice(0, 3).map((p) => `“${p.name}”`);
  const partsLine =
    row.parts.length === 0
      ? "No part uses this color."
      : `${names.join(", ")}${row.parts.length > 3 ? ` and ${row.parts.length - 3} more` : ""} ${row.parts.length === 1 ? "prints" : "print"} in this color.`;
  const title = deleting ? `Delete “${row.name}”` : `Replace “${row.name}”`;
  return (
    <Popover open anchor={anchor} label={title} onClose={onClose}>
      <form
        className="replace-form"
        onSubmit={(e) => {
          e.preventDefault();
          if (row.parts.length && !chosen) return;
          const ok = deleting
            ? workbench.applyEdit(deleteColorIntent(recipe, id, row.parts.length ? chosen : null))
            : workbench.applyEdit(replaceColorIntent(recipe, id, chosen!, actions.undoToast));
          if (ok) onClose();
        }}
      >
        <h3>{title}</h3>
        <p>{partsLine}</p>
        {row.parts.length ? (
          <>
            <p>{deleting ? "Before it goes, they take this color instead:" : "They take this color instead:"}</p>
            <div role="radiogroup" aria-label="Replacement color" className="replacement-list">
              {others.map((r) => (
                <label key={r.color} className="replacement">
                  <input
                    type="radio"
                    name="replacement"
                    checked={chosen === r.color}
                    onChange={() => setChosen(r.color)}
                  />
                  <span className="swatch" style={{ background: r.hex }} />
                  <span>{r.name}</span>
                  <span className="muted">{`slot ${r.slot}`}</span>
                </label>
              ))}
            </div>
          </>
        ) : null}
        <div className="button-row end">
          <button type="button" onClick={onClose}>
            Cancel
          </button>
          <button type="submit" className="primary" disabled={row.parts.length > 0 && !chosen}>
            {deleting ? (row.parts.length ? "Replace and delete" : "Delete") : "Replace"}
          </button>
        </div>
      </form>
    </Popover>
  );
}
