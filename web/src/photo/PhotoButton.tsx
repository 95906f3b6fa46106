// The top bar's Photo mode button: a camera, pressed while photo mode is open.
import { useStore } from "zustand";
import { tipAttributes } from "../controls/tooltip";
import { usePage } from "../workbench/context";
import { PHOTO_TIP, PHOTO_UNAVAILABLE_TIP } from "./store";

export function PhotoButton() {
  const photo = usePage().workbench.viewport.photo;
  const { open, available } = useStore(photo.store);
  const [label, detail] = (available ? PHOTO_TIP : PHOTO_UNAVAILABLE_TIP).split(": ");
  return (
    <button
      type="button"
      className="icon photo-button"
      aria-label="Photo mode"
      aria-pressed={open}
      aria-disabled={!available || undefined}
      {...tipAttributes(label, available ? "Shift+P" : null, detail.replace(" (Shift+P)", ""))}
      onClick={() => available && photo.toggle()}
    >
      <svg width="16" height="16" viewBox="0 0 16 16" fill="none" stroke="currentColor" strokeWidth="1.4" aria-hidden>
        <path d="M2 5.5h2.5L6 3.5h4l1.5 2H14v7.5H2z" strokeLinejoin="round" />
        <circle cx="8" cy="9" r="2.4" />
      </svg>
    </button>
  );
}
