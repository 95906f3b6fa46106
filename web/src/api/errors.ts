// Failures as the page sees them: one sentence, shown unchanged. A few of the back end's
// sentences are compared literally, because the page must react to them.

export const SUPERSEDED = "Superseded by a newer preview.";
export const PREVIEW_GONE = "That preview is no longer available.";
export const PREVIEW_CANCELLED = "Preview cancelled.";
export const STALE_EPOCH = "This model changed in the meantime. Refresh and try again.";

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
