// Preview revision keys and the committed-preview link.
//
// The viewport names what it shows by a revision text: a stored revision's id, or
// "preview:<generation>" for a live preview. When a live edit is committed while its last
// preview is still on screen, the committed revision is linked to that preview so the viewport
// can keep the model it already has instead of reading the revision again.

const PREVIEW_KEY = /^preview:(\d+)$/;

export function previewRevision(generation: number): string {
  return `preview:${generation}`;
}

/** The generation a revision text names, or null when it names a stored revision. */
export function previewGeneration(revision: string): number | null {
  const match = PREVIEW_KEY.exec(revision);
  return match ? Number(match[1]) : null;
}

let link: { committed: string; preview: string } | null = null;

/** Remembers that the revision was committed from the preview; replaces any earlier link. */
export function linkCommittedPreview(projectId: string, revision: string, generation: number): void {
  link = {
    committed: `${projectId}:${revision}`,
    preview: `${projectId}:${previewRevision(generation)}`,
  };
}

/** The preview key ("<id>:preview:<generation>") linked to a committed revision, or null. */
export function committedPreviewFor(projectId: string, revision: string): string | null {
  return link && link.committed === `${projectId}:${revision}` ? link.preview : null;
}

export function forgetCommittedPreview(): void {
  link = null;
}
