// A menu: a popover with role menu, keyboard movement through its enabled items, check marks,
// and the chosen item's action run after the menu closed.
import type { ReactNode, RefObject } from "react";
import { moveFocus } from "./focus";
import { Popover } from "./Popover";
import { tipAttributes } from "./tooltip";

export type MenuEntry =
  | { kind: "separator" }
  | { kind: "heading"; label: string }
  | {
      kind?: "item";
      label: string;
      detail?: string;
      icon?: ReactNode;
      /** Given: a radio item (or a check item with `checkbox`). */
      checked?: boolean;
      checkbox?: boolean;
      /** Takes the focus when the menu opens. */
      autofocus?: boolean;
      disabled?: boolean;
      danger?: boolean;
      title?: string;
      /** The tooltip's name when it differs from the label. */
      tip?: string;
      shortcut?: string;
      onSelect: () => void;
    };

export interface MenuProps {
  open: boolean;
  anchor: RefObject<HTMLElement | null>;
  onClose: () => void;
  label: string;
  items: MenuEntry[];
  at?: { x: number; y: number } | null;
  align?: "start" | "end";
  /** Also move with Left and Right. */
  sideways?: boolean;
  /** Tab closes the menu. */
  closeOnTab?: boolean;
}

export function Menu({ open, anchor, onClose, label, items, at, align, sideways, closeOnTab = true }: MenuProps) {
  return (
    <Popover
      open={open}
      anchor={anchor}
      onClose={onClose}
      label={label}
      role="menu"
      at={at}
      align={align}
      className="menu"
      onKeyDown={(e) => {
        if (e.key === "Tab" && closeOnTab) {
          onClose();
          return;
        }
        moveFocus(e, '[role^="menuitem"]', {
          next: sideways ? ["ArrowDown", "ArrowRight"] : ["ArrowDown"],
          previous: sideways ? ["ArrowUp", "ArrowLeft"] : ["ArrowUp"],
        });
      }}
    >
      {items.map((item, i) => {
        if (item.kind === "separator") return <div key={i} className="menu-separator" role="separator" />;
        if (item.kind === "heading")
          return (
            <div key={i} className="menu-heading eyebrow" role="presentation">
              {item.label}
            </div>
          );
        const role = item.checked === undefined ? "menuitem" : item.checkbox ? "menuitemcheckbox" : "menuitemradio";
        return (
          <button
            key={i}
            type="button"
            role={role}
            tabIndex={-1}
            className={`menu-item${item.danger ? " destructive" : ""}`}
            aria-checked={item.checked === undefined ? undefined : item.checked}
            aria-disabled={item.disabled ? true : undefined}
            data-autofocus={item.autofocus ? "" : undefined}
            {...(item.title ? tipAttributes(item.tip ?? item.label, item.shortcut, item.title, "right") : {})}
            onClick={() => {
              if (item.disabled) return;
              onClose();
              item.onSelect();
            }}
          >
            <span className="menu-check" aria-hidden="true">
              {item.checked ? "✓" : ""}
            </span>
            {item.icon}
            <span className="menu-label">
              {item.label}
              {item.detail ? <span className="menu-detail"> {item.detail}</span> : null}
            </span>
            {item.shortcut ? <kbd className="menu-keys">{item.shortcut}</kbd> : null}
          </button>
        );
      })}
    </Popover>
  );
}
