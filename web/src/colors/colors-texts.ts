// The Colors section's own words, and where a dragged row lands.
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
  olderAmounts: "Filament for the saved model, as the print check last measured it",
  footer: "New parts get the model’s main color. Slots load in this order: drag to reorder.",
  matchAms: "Match my AMS…",
  setupAms: "Set up My AMS…",
  paint: "Paint parts",
  paintTip: "The paint tool (P): click parts to color them",
  recolorTitle: (name: string) => `Recolor “${name}”`,
  done: "Done",
  lastColor: "A model needs at least one color.",
} as const;

export const quoted = (names: readonly string[]) => names.map((n) => `“${n}”`).join(" and ");

/** The slot a dragged row lands in when released over a row (before it in its upper half). */
export function colorDropSlot(from: number, over: number, lowerHalf: boolean): number {
  let to = over + (lowerHalf ? 1 : 0);
  if (from < to) to -= 1;
  return to;
}
