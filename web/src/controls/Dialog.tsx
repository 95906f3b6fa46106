// A modal dialog labelled by its title, with a close button; its content exists only while open.
import { useEffect, useRef, type ReactNode } from "react";
import { firstFocus } from "./focus";
import { tipAttributes } from "./tooltip";

/** "dialog-" and the title with runs of non-word characters made "-", lower case. */
export function dialogId(title: string): string {
  return `dialog-${title.replace(/\W+/g, "-").toLowerCase()}`;
}

export interface DialogProps {
  open: boolean;
  title: string;
  onClose: () => void;
  /** Hides the title visually (it still labels the dialog). */
  hideTitle?: boolean;
  className?: string;
  /** Replaces the default close button. */
  closeButton?: ReactNode;
  children: ReactNode;
}

export function Dialog(props: DialogProps) {
  if (!props.open) return null;
  return <OpenDialog {...props} />;
}

function OpenDialog({ title, onClose, hideTitle, className, closeButton, children }: DialogProps) {
  const ref = useRef<HTMLDialogElement>(null);
  const close = useRef(onClose);
  close.current = onClose;
  useEffect(() => {
    const el = ref.current!;
    const before = document.activeElement as HTMLElement | null;
    try {
      if (!el.open) el.showModal?.();
    } catch {
      el.setAttribute("open", "");
    }
    if (!el.open) el.setAttribute("open", "");
    firstFocus(el)?.focus();
    const cancel = (e: Event) => {
      e.preventDefault();
      close.current();
    };
    el.addEventListener("cancel", cancel);
    return () => {
      el.removeEventListener("cancel", cancel);
      if (before?.isConnected) before.focus();
    };
  }, []);
  const id = dialogId(title);
  return (
    <dialog
      ref={ref}
      aria-labelledby={id}
      aria-modal="true"
      className={className}
      onKeyDown={(e) => {
        if (e.key === "Escape") {
          e.preventDefault();
          e.stopPropagation();
          close.current();
        }
      }}
    >
      <h2 id={id} className={hideTitle ? "visually-hidden" : "dialog-title"}>
        {title}
      </h2>
      {closeButton ?? (
        <button
          type="button"
          className="icon dialog-close"
          aria-label="Close"
          {...tipAttributes("Close", "Esc")}
          onClick={onClose}
        >
          ×
        </button>
      )}
      {children}
    </dialog>
  );
}
