// What counts as a click over the view rather than the start of a drag: the pointer moved no
// further than this and came up soon enough. The tools over the view share it so that a click
// means the same to each of them.
export const CLICK_PIXELS = 4;
export const CLICK_MS = 700;
export const RIGHT_CLICK_MS = 800;
