// Loaded on demand after a part is added from an outline: asks the viewport to bring the parts
// at the given paths into view and make them pulse. It reaches the viewport through a window
// event, so that loading it pulls in nothing else of the page.

/** The window event the viewport panel answers with its framing operation. */
export const REVEAL_EVENT = "quillmere:reveal";

export interface RevealRequest {
  paths: string[];
  pulse: true;
}

export function reveal(paths: readonly string[]) {
  if (!paths.length) return;
  const detail: RevealRequest = { paths: [...paths], pulse: true };
  window.dispatchEvent(new CustomEvent(REVEAL_EVENT, { detail }));
}

export default reveal;
