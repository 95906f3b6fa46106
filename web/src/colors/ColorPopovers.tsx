// The Colors section's popovers: recolouring a colour, and replacing or deleting one.
import { useRef, useState } from "react";
import { ColorPicker } from "../controls/ColorPicker";
import { Popover } from "../controls/Popover";
import type { ColorRow } from "./color-rows";
import { FILAMENT_CATALOGUE } from "../recipe/filament";
import type { Recipe } from "../recipe/types";
import { usePage } from "../workbench/context";
import { deleteColorIntent, replaceColorIntent, updateColorIntent } from "../workbench/palette-intents";
import { COLORS_TEXTS } from "./colors-texts";

export function RecolorPopover({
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

export function ReplaceForm({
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
