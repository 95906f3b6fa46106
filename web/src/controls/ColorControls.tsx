// The colour controls: `ColorSelect` (a palette colour, the default, or a new colour made on
// the spot) and `BambuColorSearch` (Bambu Studio's filament colour lines, searched by words).
import { useRef, useState } from "react";
import { FILAMENT_CATALOGUE, MATERIALS, suggestColor, normalizeColorText } from "../recipe/filament";
import type { Filament } from "../recipe/types";
import { moveFocus } from "./focus";
import { Popover } from "./Popover";
import { ColorPicker, type ColorPickerProps } from "./ColorPicker";
import { Swatch } from "./Swatch";

export const COLOR_TEXTS = {
  mixed: "Mixed",
  none: "None",
  defaultOf: (name: string) => `Default · ${name}`,
  defaultItem: "Default",
  slot: (n: number, material?: string) => (material ? `${material} · slot ${n}` : `slot ${n}`),
  newColor: "New color…",
  newTitle: "New color",
  name: "Name",
  material: "Material",
  materialPlaceholder: "PLA",
  cancel: "Cancel",
  add: "Add color",
  search: (n: number) => `Search ${n} Bambu colors…`,
  noMatch: (text: string) => `No Bambu color matches “${text}”.`,
  chip: (color: string, line: string) => `${color}, ${line}`,
  chipTitle: (color: string, line: string, hex: string) => `${color} · ${line} · ${hex}`,
} as const;

/** The palette's name for its n-th colour when it has no name of its own. */
export const plainColorName = (paletteSize: number) => `Color ${paletteSize + 1}`;

export interface NewColor {
  name: string;
  color: string;
  material?: string;
}

export interface ColorSelectProps {
  palette: readonly Filament[];
  /** The chosen colour id, or null for the default. */
  value: string | null;
  onChange: (id: string | null) => void;
  onNew?: (color: NewColor) => void;
  /** The reason the control is unavailable, or null. */
  disabled?: string | null;
  mixed?: boolean;
  allowDefault?: boolean;
  name?: string;
  defaultLabel?: string;
  /** Where the new-colour form's picker keeps the recent colours. */
  recentStorage?: ColorPickerProps["storage"];
}

export function ColorSelect({
  palette,
  value,
  onChange,
  onNew,
  disabled = null,
  mixed = false,
  allowDefault = true,
  name = "Color",
  defaultLabel,
  recentStorage = null,
}: ColorSelectProps) {
  const anchor = useRef<HTMLButtonElement>(null);
  const [open, setOpen] = useState(false);
  const [form, setForm] = useState<NewColor | null>(null);
  const first = palette[0]?.name ?? "Main";
  const current = value === null ? undefined : palette.find((f) => f.id === value);
  const shown = disabled
    ? COLOR_TEXTS.none
    : mixed
      ? COLOR_TEXTS.mixed
      : current
        ? current.name
        : (defaultLabel ?? COLOR_TEXTS.defaultOf(first));
  const choose = (id: string | null) => {
    setOpen(false);
    if (id === value && !mixed) return;
    onChange(id);
  };
  const close = () => {
    setOpen(false);
    setForm(null);
  };
  return (
    <>
      <button
        ref={anchor}
        type="button"
        className="color-select"
        aria-label={`${name}: ${shown}`}
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-disabled={disabled ? true : undefined}
        title={disabled ?? undefined}
        onClick={() => {
          if (!disabled) setOpen((o) => !o);
        }}
      >
        <Swatch color={disabled ? null : (current ?? palette[0])?.color} hole={!!disabled} />
        <span>{shown}</span>
      </button>
      <Popover open={open} anchor={anchor} onClose={close} label={name}>
        {form ? (
          <NewColorForm
            start={form}
            plainName={plainColorName(palette.length)}
            storage={recentStorage}
            onCancel={() => setForm(null)}
            onAdd={(c) => {
              close();
              onNew?.(c);
            }}
          />
        ) : (
          <div role="listbox" aria-label={name} onKeyDown={(e) => moveFocus(e, "[role=option]")}>
            {allowDefault && (
              <button type="button" role="option" aria-selected={!mixed && value === null} onClick={() => choose(null)}>
                <Swatch color={palette[0]?.color} />
                <span>{COLOR_TEXTS.defaultItem}</span>
                <small>{first}</small>
              </button>
            )}
            {palette.map((f, i) => (
              <button
                key={f.id}
                type="button"
                role="option"
                aria-selected={!mixed && value === f.id}
                onClick={() => choose(f.id)}
              >
                <Swatch color={f.color} />
                <span>{f.name}</span>
                <small>{COLOR_TEXTS.slot(i + 1, f.material)}</small>
              </button>
            ))}
            {onNew && (
              <button
                type="button"
                role="option"
                aria-selected={false}
                onClick={() => {
                  const pick = suggestColor(palette);
                  setForm({ name: pick.name, color: pick.color, material: pick.material });
                }}
              >
                <span>{COLOR_TEXTS.newColor}</span>
              </button>
            )}
          </div>
        )}
      </Popover>
    </>
  );
}

export function NewColorForm({
  start,
  storage,
  onCancel,
  onAdd,
  title = COLOR_TEXTS.newTitle,
  submit = COLOR_TEXTS.add,
  plainName,
}: {
  start: NewColor;
  /** The name a colour gets that no filament names, as the palette names a blank one. */
  plainName: string;
  storage: ColorPickerProps["storage"];
  onCancel: () => void;
  onAdd: (c: NewColor) => void;
  title?: string;
  submit?: string;
}) {
  const [name, setName] = useState(start.name);
  const [color, setColor] = useState(start.color);
  const [material, setMaterial] = useState(start.material ?? "");
  // Typed by the user: a filament picked afterwards leaves these as they are.
  const own = useRef({ name: false, material: false });
  const hex = normalizeColorText(color);
  // The name follows the colour until the user types one: a named pick or a catalogue colour
  // keeps its name, any other colour takes the palette's plain name, never a preset's it is not.
  const follow = (picked: string, entry?: { color: string; name?: string; material?: string }) => {
    const at = normalizeColorText(picked);
    const named = entry?.name
      ? { name: entry.name, material: entry.material }
      : FILAMENT_CATALOGUE.find((c) => normalizeColorText(c.color) === at);
    if (!own.current.name) setName(named?.name ?? plainName);
    if (!own.current.material && named?.material) setMaterial(named.material);
  };
  const pick = (picked: string, entry?: { color: string; name?: string; material?: string }) => {
    setColor(picked);
    follow(picked, entry);
  };
  const draft = (picked: string) => {
    setColor(picked);
    follow(picked);
  };
  const ready = !!hex && name.trim().length > 0;
  return (
    <form
      className="new-color"
      aria-label={title}
      onSubmit={(e) => {
        e.preventDefault();
        if (ready) onAdd({ name: name.trim(), color: hex!, ...(material.trim() ? { material: material.trim() } : {}) });
      }}
    >
      <h3>{title}</h3>
      <ColorPicker value={start.color} storage={storage} onDraft={draft} onCommit={pick} />
      <label>
        {COLOR_TEXTS.name}
        <input
          autoFocus
          value={name}
          maxLength={40}
          onChange={(e) => {
            own.current.name = e.target.value.trim() !== "";
            setName(e.target.value);
          }}
        />
      </label>
      <label>
        {COLOR_TEXTS.material}
        <input
          value={material}
          maxLength={20}
          placeholder={COLOR_TEXTS.materialPlaceholder}
          list="color-materials"
          onChange={(e) => {
            own.current.material = e.target.value.trim() !== "";
            setMaterial(e.target.value);
          }}
        />
      </label>
      <datalist id="color-materials">
        {MATERIALS.map((m) => (
          <option key={m} value={m} />
        ))}
      </datalist>
      <button type="button" onClick={onCancel}>
        {COLOR_TEXTS.cancel}
      </button>
      <button type="submit" disabled={!ready}>
        {submit}
      </button>
    </form>
  );
}

export interface ColorLine {
  name: string;
  material?: string;
  colors: { name: string; color: string }[];
}

export interface PickedColor {
  name: string;
  color: string;
  material?: string;
}

/** Lines and colours matching every word of the search. */
export function filterLines(lines: readonly ColorLine[], text: string): ColorLine[] {
  const words = text.toLowerCase().split(/\s+/).filter(Boolean);
  return lines
    .map((line) => ({
      ...line,
      colors: line.colors.filter((c) => {
        const hay = `${c.name} ${line.name} ${c.color}`.toLowerCase();
        return words.every((w) => hay.includes(w));
      }),
    }))
    .filter((line) => line.colors.length > 0);
}

export function BambuColorSearch({
  lines,
  current,
  onPick,
}: {
  lines: readonly ColorLine[];
  current?: string | null;
  onPick: (color: PickedColor) => void;
}) {
  const [text, setText] = useState("");
  const total = lines.reduce((n, l) => n + l.colors.length, 0);
  const shown = filterLines(lines, text);
  const now = current ? normalizeColorText(current) : null;
  return (
    <div className="bambu-colors">
      <input
        type="search"
        aria-label={COLOR_TEXTS.search(total)}
        placeholder={COLOR_TEXTS.search(total)}
        value={text}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Escape" && text) {
            e.preventDefault();
            e.stopPropagation();
            setText("");
          }
        }}
      />
      {shown.length === 0 && text.trim() ? <p role="status">{COLOR_TEXTS.noMatch(text.trim())}</p> : null}
      <div
        className="bambu-color-grid"
        onKeyDown={(e) =>
          moveFocus(e, "button.chip", { next: ["ArrowRight", "ArrowDown"], previous: ["ArrowLeft", "ArrowUp"] })
        }
      >
        {shown.map((line) => (
          <section key={line.name} aria-label={line.name}>
            <h4>{line.name}</h4>
            {line.colors.map((c) => (
              <button
                key={`${line.name}:${c.name}:${c.color}`}
                type="button"
                className="chip"
                aria-label={COLOR_TEXTS.chip(c.name, line.name)}
                aria-pressed={now !== null && normalizeColorText(c.color) === now}
                title={COLOR_TEXTS.chipTitle(c.name, line.name, c.color)}
                onClick={() =>
                  onPick({ name: c.name, color: c.color, ...(line.material ? { material: line.material } : {}) })
                }
              >
                <Swatch color={c.color} />
              </button>
            ))}
          </section>
        ))}
      </div>
    </div>
  );
}
