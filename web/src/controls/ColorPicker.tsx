// The colour picker: a saturation-value square and a hue slider (pointer and keyboard), a hex
// field, the recent colours and the catalogue of real filament colours. The draft is kept in
// HSV so that the hue survives a trip through grey; only a commit leaves the picker.
import { useRef, useState, type KeyboardEvent, type PointerEvent } from "react";
import {
  FILAMENT_CATALOGUE,
  FILAMENT_TEXTS,
  fromHsv,
  hsvOf,
  normalizeColorText,
  readRecentColors,
  rememberColor,
  type RecentColor,
} from "../recipe/filament";
import { Swatch } from "./Swatch";
import { moveFocus } from "./focus";
import "./controls.css";

export const PICKER_TEXTS = {
  square: "Saturation and brightness",
  squareValue: (s: number, v: number) => `Saturation ${Math.round(s * 100)}%, brightness ${Math.round(v * 100)}%`,
  hue: "Hue",
  hex: "Hex color",
  recentTitle: "Recent colors",
  recentCaption: "Recent",
  recentChip: (label: string) => `Recent: ${label}`,
  commonTitle: "Common filament colors",
  commonCaption: FILAMENT_TEXTS.catalogueCaption,
  commonChip: (name: string, material: string) => `${name}, ${material}`,
  commonChipTitle: (name: string, material: string, color: string) => `${name} · ${material} · ${color}`,
} as const;

export type Hsv = readonly [number, number, number];

const clamp01 = (x: number) => Math.min(1, Math.max(0, x));
// Steps land on the grid of the step, so that repeated presses never drift.
const snap = (x: number) => Math.round(x * 1e6) / 1e6;

/** The square's keyboard step: saturation left and right, value up and down; null for other keys. */
export function stepSaturationValue(hsv: Hsv, key: string, shift: boolean): Hsv | null {
  const step = shift ? 0.1 : 0.02;
  const [h, s, v] = hsv;
  switch (key) {
    case "ArrowLeft":
      return [h, snap(clamp01(s - step)), v];
    case "ArrowRight":
      return [h, snap(clamp01(s + step)), v];
    case "ArrowDown":
      return [h, s, snap(clamp01(v - step))];
    case "ArrowUp":
      return [h, s, snap(clamp01(v + step))];
    default:
      return null;
  }
}

/** The saturation and value under a point of the square's box. */
export function saturationValueAt(
  hsv: Hsv,
  box: { left: number; top: number; width: number; height: number },
  x: number,
  y: number,
): Hsv {
  if (!(box.width > 0) || !(box.height > 0)) return hsv;
  return [hsv[0], clamp01((x - box.left) / box.width), clamp01(1 - (y - box.top) / box.height)];
}

/** The hue under a point of the slider's box, 0 to 359. */
export function hueAt(box: { left: number; width: number }, x: number, fallback: number): number {
  if (!(box.width > 0)) return fallback;
  return Math.round(clamp01((x - box.left) / box.width) * 359);
}

type RecentStorage = Parameters<typeof rememberColor>[0];

export interface ColorPickerProps {
  /** The colour the picker starts from and restores on Escape. */
  value: string;
  /** A colour was chosen; the entry names catalogue and recent picks. */
  onCommit: (color: string, entry?: RecentColor) => void;
  /** The draft while the user moves, for a live preview. */
  onDraft?: (color: string) => void;
  storage?: RecentStorage;
}

export function ColorPicker({ value, onCommit, onDraft, storage = null }: ColorPickerProps) {
  const start = normalizeColorText(value) ?? "#000000";
  const [hsv, setHsv] = useState<Hsv>(() => hsvOf(start));
  const [hexText, setHexText] = useState(start);
  const [recent, setRecent] = useState<RecentColor[]>(() => readRecentColors(storage));
  const dragging = useRef<"square" | "hue" | null>(null);
  // The pointer's release commits what its last move showed, even before a new render.
  const latest = useRef<Hsv>(hsv);
  const draft = fromHsv(hsv[0], hsv[1], hsv[2]);

  const show = (next: Hsv) => {
    latest.current = next;
    setHsv(next);
    const hex = fromHsv(next[0], next[1], next[2]);
    setHexText(hex);
    onDraft?.(hex);
  };
  // Escape goes back to the last committed colour.
  const base = useRef(start);
  const restore = () => show(hsvOf(base.current));
  // With nothing to restore, Escape is left to the popover around the picker, which closes.
  const untouched = () => {
    const [h, sat, val] = latest.current;
    const shown = fromHsv(h, sat, val);
    const at = fromHsv(...hsvOf(base.current));
    return shown === at && (hexText === at || normalizeColorText(hexText) === base.current);
  };
  const commit = (color: string, entry?: RecentColor) => {
    const hex = normalizeColorText(color);
    if (!hex) return;
    base.current = hex;
    const [h, sat, val] = latest.current;
    if (fromHsv(h, sat, val) !== hex) {
      // A chip or the hex field chose it: the square and the slider follow.
      latest.current = hsvOf(hex);
      setHsv(latest.current);
      setHexText(hex);
    }
    setRecent(rememberColor(storage, entry ? { ...entry, color: hex } : { color: hex }));
    onCommit(hex, entry);
  };
  // Escape and Enter act on the draft wherever the focus is in the drawing controls.
  const finishKeys = (e: KeyboardEvent) => {
    if (e.key === "Escape") {
      if (untouched()) return true;
      e.preventDefault();
      e.stopPropagation();
      restore();
      return true;
    }
    if (e.key === "Enter") {
      e.preventDefault();
      commit(draft);
      return true;
    }
    return false;
  };

  const squareMove = (e: PointerEvent<HTMLDivElement>) =>
    show(saturationValueAt(latest.current, e.currentTarget.getBoundingClientRect(), e.clientX, e.clientY));
  const hueMove = (e: PointerEvent<HTMLDivElement>) => {
    const [h, sat, val] = latest.current;
    show([hueAt(e.currentTarget.getBoundingClientRect(), e.clientX, h), sat, val]);
  };
  const pointer = (which: "square" | "hue", move: (e: PointerEvent<HTMLDivElement>) => void) => ({
    onPointerDown: (e: PointerEvent<HTMLDivElement>) => {
      if (e.button !== 0) return;
      dragging.current = which;
      e.currentTarget.setPointerCapture?.(e.pointerId);
      e.currentTarget.focus();
      move(e);
    },
    onPointerMove: (e: PointerEvent<HTMLDivElement>) => {
      if (dragging.current === which) move(e);
    },
    onPointerUp: (e: PointerEvent<HTMLDivElement>) => {
      if (dragging.current !== which) return;
      dragging.current = null;
      e.currentTarget.releasePointerCapture?.(e.pointerId);
      const [h, sat, val] = latest.current;
      commit(fromHsv(h, sat, val));
    },
    onPointerCancel: () => {
      if (dragging.current === which) {
        dragging.current = null;
        restore();
      }
    },
  });

  const hue = Math.round(hsv[0]) % 360;
  return (
    <div className="color-picker">
      <div
        className="color-square"
        role="slider"
        tabIndex={0}
        aria-label={PICKER_TEXTS.square}
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={Math.round(hsv[1] * 100)}
        aria-valuetext={PICKER_TEXTS.squareValue(hsv[1], hsv[2])}
        style={{ backgroundColor: fromHsv(hue, 1, 1) }}
        onKeyDown={(e) => {
          if (finishKeys(e)) return;
          const next = stepSaturationValue(latest.current, e.key, e.shiftKey);
          if (!next) return;
          e.preventDefault();
          show(next);
        }}
        {...pointer("square", squareMove)}
      >
        <span
          className="color-square-knob"
          style={{ left: `${hsv[1] * 100}%`, top: `${(1 - hsv[2]) * 100}%`, background: draft }}
        />
      </div>
      <div
        className="color-hue"
        role="slider"
        tabIndex={0}
        aria-label={PICKER_TEXTS.hue}
        aria-valuemin={0}
        aria-valuemax={359}
        aria-valuenow={hue}
        onKeyDown={(e) => {
          if (finishKeys(e)) return;
          const step = e.shiftKey ? 10 : 1;
          const to: Record<string, number> = {
            ArrowLeft: hue - step,
            ArrowDown: hue - step,
            ArrowRight: hue + step,
            ArrowUp: hue + step,
            Home: 0,
            End: 359,
          };
          if (!(e.key in to)) return;
          e.preventDefault();
          show([Math.min(359, Math.max(0, to[e.key]!)), hsv[1], hsv[2]]);
        }}
        {...pointer("hue", hueMove)}
      >
        <span className="color-hue-knob" style={{ left: `${(hue / 359) * 100}%` }} />
      </div>
      <div className="color-picker-row">
        <Swatch color={draft} />
        <input
          aria-label={PICKER_TEXTS.hex}
          value={hexText}
          maxLength={9}
          spellCheck={false}
          onChange={(e) => {
            setHexText(e.target.value);
            const hex = normalizeColorText(e.target.value);
            if (hex) {
              latest.current = hsvOf(hex);
              setHsv(latest.current);
              onDraft?.(hex);
            }
          }}
          onKeyDown={(e) => {
            if (e.key === "Escape") {
              if (untouched()) return;
              e.preventDefault();
              e.stopPropagation();
              restore();
            } else if (e.key === "Enter") {
              e.preventDefault();
              const hex = normalizeColorText(hexText);
              if (hex) commit(hex);
            }
          }}
        />
      </div>
      {recent.length > 0 && (
        <ChipSection
          title={PICKER_TEXTS.recentTitle}
          caption={PICKER_TEXTS.recentCaption}
          chips={recent.map((r) => ({
            entry: r,
            label: PICKER_TEXTS.recentChip(r.name ?? r.color),
            title: [r.name, r.material, r.color].filter(Boolean).join(" · "),
          }))}
          onPick={(r) => commit(r.color, r)}
        />
      )}
      <ChipSection
        title={PICKER_TEXTS.commonTitle}
        caption={PICKER_TEXTS.commonCaption}
        chips={FILAMENT_CATALOGUE.map((c) => ({
          entry: { color: c.color, name: c.name, material: c.material },
          label: PICKER_TEXTS.commonChip(c.name, c.material),
          title: PICKER_TEXTS.commonChipTitle(c.name, c.material, c.color),
        }))}
        onPick={(r) => commit(r.color, r)}
      />
    </div>
  );
}

function ChipSection({
  title,
  caption,
  chips,
  onPick,
}: {
  title: string;
  caption: string;
  chips: { entry: RecentColor; label: string; title: string }[];
  onPick: (entry: RecentColor) => void;
}) {
  return (
    <section aria-label={title} title={title}>
      <h4>{caption}</h4>
      <div className="color-chips" onKeyDown={(e) => moveFocus(e, "button.chip", chipKeys)}>
        {chips.map((c) => (
          <button
            key={`${c.entry.color}:${c.label}`}
            type="button"
            className="chip"
            aria-label={c.label}
            title={c.title}
            onClick={() => onPick(c.entry)}
          >
            <Swatch color={c.entry.color} />
          </button>
        ))}
      </div>
    </section>
  );
}

const chipKeys = { next: ["ArrowRight", "ArrowDown"], previous: ["ArrowLeft", "ArrowUp"] };
