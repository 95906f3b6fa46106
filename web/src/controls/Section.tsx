// A collapsible inspector section whose open state is remembered per section id.
import "./controls.css";
import { type ReactNode, useEffect, useId, useRef, useState } from "react";

export interface SectionProps {
  id: string;
  title: ReactNode;
  /** Buttons shown in the header beside the toggle. */
  actions?: ReactNode;
  /** Open when nothing is stored yet. */
  open?: boolean;
  /** A counter: any change opens the section (and remembers it open). */
  reveal?: number;
  children?: ReactNode;
}

export const sectionKey = (id: string) => `inspector-${id}`;

function storedOpen(id: string, fallback: boolean): boolean {
  try {
    const stored = localStorage.getItem(sectionKey(id));
    if (stored === "1") return true;
    if (stored === "0") return false;
  } catch {
    // Storage unreadable: the default holds.
  }
  return fallback;
}

function storeOpen(id: string, open: boolean) {
  try {
    localStorage.setItem(sectionKey(id), open ? "1" : "0");
  } catch {
    // A preference that cannot be kept is only lost.
  }
}

export function Section({ id, title, actions, open: initial = true, reveal, children }: SectionProps) {
  const [open, setOpen] = useState(() => storedOpen(id, initial));
  const bodyId = useId();
  const seenReveal = useRef(reveal);

  useEffect(() => {
    if (reveal === seenReveal.current) return;
    seenReveal.current = reveal;
    setOpen(true);
    storeOpen(id, true);
  }, [id, reveal]);

  const toggle = () => {
    setOpen(!open);
    storeOpen(id, !open);
  };

  return (
    <section className="inspector-section" data-section={id} data-open={open || undefined}>
      <header className="section-header">
        <button type="button" className="section-toggle" aria-expanded={open} aria-controls={bodyId} onClick={toggle}>
          <span className="chevron" aria-hidden="true">
            {open ? "▾" : "▸"}
          </span>
          <span className="section-title">{title}</span>
        </button>
        {actions ? <span className="section-actions">{actions}</span> : null}
      </header>
      {open ? (
        <div id={bodyId} className="section-body">
          {children}
        </div>
      ) : null}
    </section>
  );
}
