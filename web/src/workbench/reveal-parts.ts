// `reveal` is a chunk of its own: it is fetched the first time parts are revealed, so the page's
// first load does without it.

/** Brings the parts into view with a pulse, once the reveal module has loaded. */
export function revealParts(paths: readonly string[]): Promise<void> {
  if (!paths.length) return Promise.resolve();
  return import("../viewport/reveal").then(
    (m) => m.reveal(paths),
    // A module that cannot be fetched leaves the parts where they are: the edit itself is done.
    () => {},
  );
}
