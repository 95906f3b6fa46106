// One row of the Colors section: its slot, swatch, name, material, menu button and what uses it.
import { useState } from "react";
import { tipAttributes } from "../controls/tooltip";
import { amountText, partsText, type ColorRow } from "./color-rows";
import { updateColorIntent } from "../workbench/palette-intents";
import { COLORS_TEXTS } from "./colors-texts";
import type { ColorsSectionState } from "./useColorsSection";

export function ColorRowItem({ colors, row, i }: { colors: ColorsSectionState; row: ColorRow; i: number }) {
  const { recipe, workbench, rows, olderAmounts, dropAt, down, rowKey, anchors, blocked, setRecolor, setMenu } = colors;
  return (
    <div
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
        {...tipAttributes(
          row.parts.length ? row.parts.map((p) => p.name).join(", ") : COLORS_TEXTS.noPart,
          null,
          olderAmounts && amountText(row) ? COLORS_TEXTS.olderAmounts : null,
        )}
      >
        {row.tray ? <span className="chip tray-tag">{row.tray.key}</span> : null}
        {partsText(row)}
        {amountText(row) ? (
          <span className="amount" data-faded={olderAmounts || undefined}>
            {` · ${amountText(row)}`}
          </span>
        ) : null}
      </span>
    </div>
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
