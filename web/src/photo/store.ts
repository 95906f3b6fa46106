// Whether photo mode is open and whether it can be (a model is shown), and its shortcut: Shift+P
// toggles it outside text fields, with no dialog open and no other modifier, when available.
import { createStore } from "zustand/vanilla";

export interface PhotoOpenState {
  open: boolean;
  available: boolean;
}

export const photoStore = createStore<PhotoOpenState>()(() => ({ open: false, available: false }));

export function setPhotoAvailable(available: boolean) {
  // Losing availability closes it.
  photoStore.setState((s) => ({ available, open: available && s.open }));
}

export function openPhoto() {
  if (photoStore.getState().available) photoStore.setState({ open: true });
}

export function closePhoto() {
  photoStore.setState({ open: false });
}

export function togglePhoto() {
  if (photoStore.getState().open) closePhoto();
  else openPhoto();
}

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
export function listenPhotoShortcut(doc: Document = document): () => void {
  const key = (e: KeyboardEvent) => {
    if (e.defaultPrevented || !isPhotoShortcut(e)) return;
    // The photo mode's own dialog is the one dialog that Shift+P may close.
    const dialogs = [...doc.querySelectorAll("dialog[open]")];
    if (dialogs.some((d) => !d.classList.contains("photo-mode"))) return;
    e.preventDefault();
    if (e.repeat) return;
    togglePhoto();
  };
  doc.defaultView?.addEventListener("keydown", key);
  return () => doc.defaultView?.removeEventListener("keydown", key);
}

export const PHOTO_TIP = "Photo mode: a lifelike picture of the model (Shift+P)";
export const PHOTO_UNAVAILABLE_TIP = "Photo mode: build a model first";
export const PHOTO_MENU_TITLE = "A lifelike, path-traced picture of the model (Shift+P)";
