// Failures as the page sees them: one sentence, shown unchanged. A few of the back end's
// sentences are compared literally, because the page must react to them; they come from the
// back end's own list of them, so the two cannot part.
import { SENTENCES } from "./sentences";

export const SUPERSEDED = SENTENCES.supersededPreview.sentence;
export const PREVIEW_GONE = SENTENCES.previewGone.sentence;
export const PREVIEW_CANCELLED = SENTENCES.previewCancelled.sentence;
export const STALE_EPOCH = SENTENCES.staleEpoch.sentence;

/** Raised when a model read is overtaken by a newer one; the viewport drops it silently. */
export class ReplacedModelError extends Error {
  constructor() {
    super("A newer model replaced this one.");
    this.name = "ReplacedModelError";
  }
}

/** The text of any thrown or rejected value: an error's message, else the value as text. */
export function errorText(value: unknown): string {
  if (value instanceof Error) return value.message;
  if (typeof value === "object" && value !== null && typeof (value as { message?: unknown }).message === "string") {
    return (value as { message: string }).message;
  }
  return String(value);
}
