/** The hint under the view; a narrow layout has room for the two drags only. */
export const VIEW_HINTS = {
  wide: "Right-drag or Ctrl+drag to orbit · Middle-drag or Ctrl+Shift+drag to pan · Scroll or pinch to zoom",
  narrow: "Orbit: right-drag or Ctrl+drag · Pan: Ctrl+Shift+drag",
} as const;
