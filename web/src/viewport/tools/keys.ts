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

// Chords a text field keeps for its own editing: with a modifier, these still edit text there.
const FIELD_CHORDS = /^(a|c|v|x|y|z|backspace|delete|arrowleft|arrowright|arrowup|arrowdown|home|end)$/i;

function disabledTextField(target: EventTarget | null): HTMLElement | null {
  const el = target as HTMLElement | null;
  if (!el || typeof el.closest !== "function") return null;
  const field = el.closest<HTMLElement>("input, textarea, select, [contenteditable]");
  if (!field) return null;
  const disabled = (field as HTMLInputElement).disabled === true || field.getAttribute("aria-disabled") === "true";
  return disabled && typingIn(field) ? field : null;
}

/**
 * Keeps the keys typed after a press on a disabled text field away from every shortcut. Such a
 * field takes no focus, so its keys would land on the page and run the workbench's commands
 * (a letter typed into the unavailable chat box would open a tool); they go nowhere instead,
 * until focus or the pointer moves elsewhere. Tab and Escape keep their meaning. Installed once,
 * before any other key handler, since it stops the rest from seeing the key.
 */
export function holdDisabledFieldKeys(win: Window = window): () => void {
  const doc = win.document;
  let pointed: HTMLElement | null = null;
  const press = (e: Event) => {
    pointed = disabledTextField(e.target);
  };
  const focus = (e: Event) => {
    const to = e.target as Node | null;
    if (pointed && !(to && typeof to.contains === "function" && to.contains(pointed))) pointed = null;
  };
  const key = (e: KeyboardEvent) => {
    if (!pointed) return;
    const active = doc.activeElement;
    if (!pointed.isConnected || (active && active !== doc.body && !active.contains(pointed))) {
      pointed = null;
      return;
    }
    if (e.key === "Tab" || e.key === "Escape") return;
    if ((e.ctrlKey || e.metaKey) && !FIELD_CHORDS.test(e.key)) return;
    e.stopImmediatePropagation();
  };
  doc.addEventListener("pointerdown", press, true);
  doc.addEventListener("focusin", focus, true);
  win.addEventListener("keydown", key, true);
  return () => {
    doc.removeEventListener("pointerdown", press, true);
    doc.removeEventListener("focusin", focus, true);
    win.removeEventListener("keydown", key, true);
  };
}
