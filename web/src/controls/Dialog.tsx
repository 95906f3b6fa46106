// A modal dialog labelled by its title, with a close button; its content exists only while open.
import { useEffect, useRef, type ReactNode } from "react";
import { tipAttributes } from "./tooltip";
import { useModal } from "./useModal";

/** "dialog-" and the title with runs of non-word characters made "-", lower case. */
export function dialogId(title: string): string {
  return `dialog-${title.replace(/\W+/g, "-").toLowerCase()}`;
}

/** The room a dialog keeps below it: half of what the base styles take from its height. */
const DIALOG_MARGIN = 24;

export interface DialogProps {
  open: boolean;
  title: string;
  onClose: () => void;
  /** Hides the title visually (it still labels the dialog). */
  hideTitle?: boolean;
  className?: string;
  /** Replaces the default close button. */
  closeButton?: ReactNode;
  /** Keeps the top where the dialog opened as its content grows or shrinks, instead of
   * centring it again, so that what the pointer is over stays under it. */
  keepTop?: boolean;
  children: ReactNode;
}

export function Dialog(props: DialogProps) {
  if (!props.open) return null;
  return <OpenDialog {...props} />;
}

function OpenDialog({ title, onClose, hideTitle, className, closeButton, keepTop, children }: DialogProps) {
  const ref = useRef<HTMLDialogElement>(null);
  const close = useModal(ref, onClose, true);
  useEffect(() => {
    if (!keepTop) return;
    const el = ref.current!;
    // Where centring put it (the opening animation's offset left out), held from then on: it
    // moves up only as far as growing content needs to stay in the window. A resize of the
    // window centres it afresh.
    let top = 0;
    const place = () => {
      el.style.marginTop = `${top}px`;
      el.style.marginBottom = "auto";
    };
    const centre = () => {
      el.style.marginTop = el.style.marginBottom = "";
      top = Math.max(0, Math.round((window.innerHeight - el.offsetHeight) / 2));
      place();
    };
    const fit = () => {
      const room = Math.round(window.innerHeight - DIALOG_MARGIN - el.offsetHeight);
      if (room < top) {
        top = Math.max(0, room);
        place();
      }
    };
    centre();
    const sizes = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(fit);
    sizes?.observe(el);
    window.addEventListener("resize", centre);
    return () => {
      sizes?.disconnect();
      window.removeEventListener("resize", centre);
    };
  }, [keepTop]);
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
