// A modal dialog labelled by its title, with a close button; its content exists only while open.
import { useRef, type ReactNode } from "react";
import { tipAttributes } from "./tooltip";
import { useModal } from "./useModal";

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
  const close = useModal(ref, onClose, true);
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
          close();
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
