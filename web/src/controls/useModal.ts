import { useCallback, useEffect, useRef, type RefObject } from "react";
import { firstFocus } from "./focus";

/**
 * Shows the dialog modally while mounted (merely open where the engine cannot) and turns its
 * cancel, which Escape raises, into the latest `onClose`; answers a stable function calling it.
 * With `takeFocus` the focus moves to the dialog's first control and returns where it was after.
 */
export function useModal(ref: RefObject<HTMLDialogElement | null>, onClose: () => void, takeFocus = false): () => void {
  const close = useRef(onClose);
  close.current = onClose;
  useEffect(() => {
    const el = ref.current!;
    const before = takeFocus ? (document.activeElement as HTMLElement | null) : null;
    try {
      if (!el.open) el.showModal?.();
    } catch {
      el.setAttribute("open", "");
    }
    if (!el.open) el.setAttribute("open", "");
    if (takeFocus) firstFocus(el)?.focus();
    const cancel = (e: Event) => {
      e.preventDefault();
      close.current();
    };
    el.addEventListener("cancel", cancel);
    return () => {
      el.removeEventListener("cancel", cancel);
      if (el.open) el.close();
      if (before?.isConnected) before.focus();
    };
    // Opened once per mounting.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  return useCallback(() => close.current(), []);
}
