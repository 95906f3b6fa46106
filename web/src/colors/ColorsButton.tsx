// The top bar's Colors button: the first colours stacked, and a popover with the filament slots.
import "./colors.css";
import { useRef, useState } from "react";
import { Popover } from "../controls/Popover";
import { tipAttributes } from "../controls/tooltip";
import { sectionKey } from "../controls/Section";
import { effectivePalette } from "../recipe/types";
import { usePage, useWorkbench } from "../workbench/context";
import { FilamentSlots } from "./FilamentSlots";

export const COLORS_BUTTON_TEXTS = {
  label: (n: number) => `Colors: ${n} filament slot${n === 1 ? "" : "s"}`,
  tipMore: "; which AMS tray each prints from",
  edit: "Edit colors",
} as const;

export function ColorsButton() {
  const { workbench } = usePage();
  const recipe = useWorkbench((s) => s.recipe);
  const [open, setOpen] = useState(false);
  const anchor = useRef<HTMLButtonElement>(null);
  if (!recipe) return null;
  const palette = effectivePalette(recipe);
  const label = COLORS_BUTTON_TEXTS.label(palette.length);
  return (
    <>
      <button
        ref={anchor}
        type="button"
        className="colors-button"
        aria-label={label}
        aria-expanded={open}
        {...tipAttributes(label + COLORS_BUTTON_TEXTS.tipMore)}
        onClick={() => setOpen((o) => !o)}
      >
        <span className="swatch-stack" aria-hidden="true">
          {palette.slice(0, 4).map((f) => (
            <span key={f.id} className="swatch" style={{ background: f.color }} />
          ))}
        </span>
      </button>
      <Popover open={open} anchor={anchor} label="Colors" className="colors-popover" onClose={() => setOpen(false)}>
        <h3 className="popover-title">Colors</h3>
        <FilamentSlots compact onAction={() => setOpen(false)} />
        <button
          type="button"
          className="small"
          onClick={() => {
            setOpen(false);
            try {
              localStorage.setItem(sectionKey("palette"), "1");
            } catch {
              // The section opens by default anyway.
            }
            workbench.select([]);
            workbench.showTab("right", "inspector");
            requestAnimationFrame(() =>
              document.querySelector('[data-section="palette"]')?.scrollIntoView({ block: "start" }),
            );
          }}
        >
          {COLORS_BUTTON_TEXTS.edit}
        </button>
      </Popover>
    </>
  );
}
