// Where a key press belongs to a control rather than to the view: typing in a field, moving in a
// tree, menu, list box, slider or toolbar, or anything inside a dialog; and whether a dialog or a
// popover is open, which keeps the view's keys off everywhere.

const CONTROLS =
  '[role="tree"],[role="menu"],[role="menubar"],[role="listbox"],[role="slider"],[role="toolbar"],dialog';

// Inputs that take no text: keys pressed on them (Ctrl+Z after dragging a slider) belong to the
// page's shortcuts, not to the browser's own text editing.
const TEXTLESS_INPUTS = /^(range|checkbox|radio|button|submit|reset|color|file|image)$/i;

/** Whether a key press at `target` types into a text field, text area, select or editable element. */
export function typingIn(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  if (!el || typeof el.tagName !== "string") return false;
  if (el.isContentEditable || /^(TEXTAREA|SELECT)$/.test(el.tagName)) return true;
  return el.tagName === "INPUT" && !TEXTLESS_INPUTS.test((el as HTMLInputElement).type);
}

/** Whether a key press at `target` is in a field of any kind: an input, text area, select or editable element. */
export function inField(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  return (
    !!el && typeof el.tagName === "string" && (el.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(el.tagName))
  );
}

/** Whether a key press at `target` is a control's own. */
export function inControl(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  if (!el || typeof el.closest !== "function") return false;
  return inField(el) || el.closest(CONTROLS) !== null;
}

/** Whether a dialog or popover is open over the page. */
export function overlayOpen(doc: Pick<Document, "querySelector"> = document): boolean {
  return doc.querySelector("dialog[open], .popover") !== null;
}

/** Whether the camera keys leave this press alone. */
export function cameraKeysOff(e: { target: EventTarget | null }, doc: Pick<Document, "querySelector"> = document) {
  return inControl(e.target) || overlayOpen(doc);
}
