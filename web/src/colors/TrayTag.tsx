// The tray a colour prints from: its key with the tray's colour, the full match in the tooltip.
import "./colors.css";
import { tipAttributes } from "../controls/tooltip";
import type { trayTag } from "./color-rows";

export function TrayTag({ tag, className }: { tag: NonNullable<ReturnType<typeof trayTag>>; className: string }) {
  return (
    <span className={className} {...tipAttributes(tag.title)}>
      {tag.color ? <span className="tray-dot" style={{ background: tag.color }} aria-hidden="true" /> : null}
      {tag.text}
    </span>
  );
}
