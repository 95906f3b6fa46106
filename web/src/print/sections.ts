// Which of the Print tab's folding sections are open, kept between sessions.
import { useState, type SyntheticEvent } from "react";
import type { PreferenceStorage } from "../workbench/state";

export interface PrintSections {
  filament: boolean;
  orient: boolean;
  split: boolean;
  settings: boolean;
}

export const PRINT_SECTIONS_KEY = "print-sections";
export const DEFAULT_SECTIONS: PrintSections = { filament: true, orient: true, split: false, settings: false };

export function readSections(storage: PreferenceStorage | null): PrintSections {
  let stored: unknown = null;
  try {
    stored = JSON.parse(storage?.getItem(PRINT_SECTIONS_KEY) ?? "null");
  } catch {
    stored = null;
  }
  const out = { ...DEFAULT_SECTIONS };
  if (stored && typeof stored === "object")
    for (const k of Object.keys(out) as (keyof PrintSections)[]) {
      const v = (stored as Record<string, unknown>)[k];
      if (typeof v === "boolean") out[k] = v;
    }
  return out;
}

export function writeSection(storage: PreferenceStorage | null, name: keyof PrintSections, open: boolean) {
  try {
    storage?.setItem(PRINT_SECTIONS_KEY, JSON.stringify({ ...readSections(storage), [name]: open }));
  } catch {
    // A full or refused storage keeps the sections as they are for this session.
  }
}

/** A folding section's open state, read once and kept when the reader opens or closes it. */
export function useSection(storage: PreferenceStorage | null, name: keyof PrintSections) {
  const [open, setOpen] = useState(() => readSections(storage)[name]);
  const onToggle = (e: SyntheticEvent<HTMLDetailsElement>) => {
    const now = e.currentTarget.open;
    if (now === open) return;
    setOpen(now);
    writeSection(storage, name, now);
  };
  return { open, setOpen, onToggle };
}
