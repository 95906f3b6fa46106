// An anchored popover: below its anchor (or above when that has more room; over it when neither
// side holds it), kept inside the window (and 6 px inside a dialog it opens from), first focus inside, closed by Escape or a
// press outside, focus back to the anchor.
import { useLayoutEffect, useRef, useState, type ReactNode, type RefObject } from "react";
import { createPortal } from "react-dom";
import { firstFocus } from "./focus";

const GAP = 4;
const MARGIN = 8;
/** How far inside the dialog it opens from a popover stays. */
const DIALOG_MARGIN = 6;

interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** Where the popover goes: position and the height it may take; `dialog`, the box of the dialog
 * it opens from, bounds it too. */
export function placePopover(
  anchor: Box,
  content: { width: number; height: number },
  view: { width: number; height: number },
  align: "start" | "end" = "start",
  dialog?: Box,
): { left: number; top: number; maxHeight: number; maxWidth: number } {
  const area = {
    left: Math.max(MARGIN, dialog ? dialog.left + DIALOG_MARGIN : -Infinity),
    top: Math.max(MARGIN, dialog ? dialog.top + DIALOG_MARGIN : -Infinity),
    right: Math.min(view.width - MARGIN, dialog ? dialog.left + dialog.width - DIALOG_MARGIN : Infinity),
    bottom: Math.min(view.height - MARGIN, dialog ? dialog.top + dialog.height - DIALOG_MARGIN : Infinity),
  };
  const below = area.bottom - (anchor.top + anchor.height + GAP);
  const above = anchor.top - GAP - area.top;
  const up = content.height > below && above > below;
  let maxHeight = Math.max(0, up ? above : below);
  let height = Math.min(content.height, maxHeight);
  let top = up ? anchor.top - GAP - height : anchor.top + anchor.height + GAP;
  if (content.height > maxHeight) {
    // Taller than the room on either side of its anchor (a list turned into a form in a short
    // window): it moves over the anchor rather than leaving its last controls out of sight,
    // and scrolls only when even the whole window is too short for it.
    maxHeight = Math.max(0, area.bottom - area.top);
    height = Math.min(content.height, maxHeight);
    top = Math.max(area.top, Math.min(top, area.bottom - height));
  }
  let left = align === "end" ? anchor.left + anchor.width - content.width : anchor.left;
  left = Math.min(Math.max(area.left, left), Math.max(area.left, area.right - content.width));
  return { left, top, maxHeight, maxWidth: Math.max(0, area.right - left) };
}

export interface PopoverProps {
  open: boolean;
  anchor: RefObject<HTMLElement | null>;
  onClose: () => void;
  label: string;
  role?: "dialog" | "menu";
  align?: "start" | "end";
  /** A point to open at instead of below the anchor (a right-click). */
  at?: { x: number; y: number } | null;
  className?: string;
  onKeyDown?: (event: React.KeyboardEvent<HTMLDivElement>) => void;
  children: ReactNode;
}

export function Popover(props: PopoverProps) {
  if (!props.open) return null;
  return <OpenPopover {...props} />;
}

function OpenPopover({
  anchor,
  onClose,
  label,
  role = "dialog",
  align = "start",
  at,
  className,
  onKeyDown,
  children,
}: PopoverProps) {
  const ref = useRef<HTMLDivElement>(null);
  const close = useRef(onClose);
  close.current = onClose;
  // Opened from a modal dialog, the popover goes inside it: outside, the dialog would be drawn
  // over it and the page under the dialog is inert.
  const [host] = useState<Element>(() => anchor.current?.closest("dialog[open]") ?? document.body);

  useLayoutEffect(() => {
    const el = ref.current!;
    const fit = () => {
      const a = at
        ? { left: at.x, top: at.y, width: 0, height: 0 }
        : (anchor.current?.getBoundingClientRect() ?? { left: 0, top: 0, width: 0, height: 0 });
      // Measured at the window's left edge: a fixed box near the right edge shrinks to the room
      // it has there, which would hide how wide it wants to be.
      el.style.left = "0px";
      el.style.maxHeight = "";
      el.style.maxWidth = "";
      const dialog = host === document.body ? undefined : host.getBoundingClientRect();
      const place = placePopover(
        a,
        { width: el.offsetWidth, height: el.scrollHeight || el.offsetHeight },
        { width: window.innerWidth, height: window.innerHeight },
        align,
        dialog,
      );
      el.style.left = `${place.left}px`;
      el.style.top = `${place.top}px`;
      el.style.maxHeight = `${place.maxHeight}px`;
      el.style.maxWidth = `${place.maxWidth}px`;
    };
    fit();
    // A popover whose content changes (a list turning into a form) is placed again for its new
    // size, so that it never runs off the window's edge.
    let size = { width: el.offsetWidth, height: el.scrollHeight };
    const resized =
      typeof ResizeObserver === "undefined"
        ? null
        : new ResizeObserver(() => {
            const now = { width: el.offsetWidth, height: el.scrollHeight };
            if (now.width === size.width && now.height === size.height) return;
            fit();
            size = { width: el.offsetWidth, height: el.scrollHeight };
          });
    resized?.observe(el);
    for (const child of el.children) resized?.observe(child);
    firstFocus(el)?.focus();
    const outside = (e: PointerEvent) => {
      const t = e.target as Node;
      if (el.contains(t) || anchor.current?.contains(t)) return;
      // A press in a popover opened from inside this one (a card's menu) is not outside.
      const other = t instanceof Element ? t.closest(".popover, dialog[open]") : null;
      if (other && other !== el && el.compareDocumentPosition(other) & Node.DOCUMENT_POSITION_FOLLOWING) return;
      close.current();
    };
    window.addEventListener("resize", fit);
    document.addEventListener("pointerdown", outside, true);
    const anchorAtOpen = anchor.current;
    return () => {
      window.removeEventListener("resize", fit);
      resized?.disconnect();
      document.removeEventListener("pointerdown", outside, true);
      const active = document.activeElement;
      if (!active || active === document.body || el.contains(active) || !active.isConnected) anchorAtOpen?.focus();
    };
  }, [anchor, align, at, host]);

  return createPortal(
    <div
      ref={ref}
      role={role}
      aria-label={label}
      className={`popover ${className ?? ""}`}
      style={{ position: "fixed", overflow: "auto", zIndex: 50 }}
      onKeyDown={(e) => {
        if (e.key === "Escape") {
          e.stopPropagation();
          e.preventDefault();
          onClose();
          return;
        }
        onKeyDown?.(e);
      }}
    >
      {children}
    </div>,
    host,
  );
}
