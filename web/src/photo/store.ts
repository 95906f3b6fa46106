// The photo mode's shortcut and texts: Shift+P toggles it outside text fields, with no dialog
// open and no other modifier, when available. Whether it is open is the workbench's
// (`workbench.viewport.photo`).
import type { PhotoOpen } from "../workbench/viewport/photo-state";

function typing(target: EventTarget | null) {
  const el = target as HTMLElement | null;
  return !!el && (el.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(el.tagName ?? ""));
}

/** Whether a key press is the photo mode's shortcut. */
export function isPhotoShortcut(
  e: Pick<KeyboardEvent, "key" | "shiftKey" | "ctrlKey" | "metaKey" | "altKey" | "target">,
) {
  return (e.key === "P" || e.key === "p") && e.shiftKey && !e.ctrlKey && !e.metaKey && !e.altKey && !typing(e.target);
}

/** Listens for Shift+P on the window; answers the function that stops listening. */
export function listenPhotoShortcut(photo: PhotoOpen, doc: Document = document): () => void {
  const key = (e: KeyboardEvent) => {
    if (e.defaultPrevented || !isPhotoShortcut(e)) return;
    // The photo mode's own dialog is the one dialog that Shift+P may close.
    const dialogs = [...doc.querySelectorAll("dialog[open]")];
    if (dialogs.some((d) => !d.classList.contains("photo-mode"))) return;
    e.preventDefault();
    if (e.repeat) return;
    photo.toggle();
  };
  doc.defaultView?.addEventListener("keydown", key);
  return () => doc.defaultView?.removeEventListener("keydown", key);
}

export const PHOTO_TIP = "Photo mode: a lifelike picture of the model (Shift+P)";
export const PHOTO_UNAVAILABLE_TIP = "Photo mode: build a model first";
export const PHOTO_MENU_TITLE = "A lifelike, path-traced picture of the model (Shift+P)";
