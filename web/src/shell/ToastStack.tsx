// The toast stack over the viewport: status or alert per toast, timers held under the pointer
// and while focused.
import { useLayoutEffect, useRef } from "react";
import { useStore } from "zustand";
import { Illustration } from "../brand/Illustration";
import type { IllustrationName } from "../brand/illustrations";
import { usePage } from "./context";

const ICON = { success: "✓", info: "i", warning: "!", error: "!" } as const;

interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

/**
 * Where the stack sits: centred over the viewport, its width the viewport's less 24 within
 * 240 to 560 px, at least 12 px above the window's bottom and 10 px above a bottom overlay of
 * the viewport's lower half.
 */
export function stackPlace(viewport: Box | null, windowSize: { width: number; height: number }, bottomOverlays: Box[]) {
  const v = viewport ?? { left: 0, top: 0, width: windowSize.width, height: windowSize.height };
  const width = Math.min(560, Math.max(240, v.width - 24));
  let bottom = Math.max(12, windowSize.height - (v.top + v.height));
  for (const o of bottomOverlays)
    if (o.top > v.top + v.height / 2) bottom = Math.max(bottom, windowSize.height - o.top + 10);
  return { centre: v.left + v.width / 2, width, bottom };
}

export function ToastStack() {
  const { toasts, actions } = usePage();
  const list = useStore(toasts.store, (s) => s.list);
  const ref = useRef<HTMLElement>(null);
  useLayoutEffect(() => {
    const place = () => {
      const el = ref.current;
      if (!el) return;
      const viewport = document.querySelector(".viewport")?.getBoundingClientRect() ?? null;
      const overlays = [...document.querySelectorAll(".viewport-bottom")].map((o) => o.getBoundingClientRect());
      const p = stackPlace(viewport, { width: window.innerWidth, height: window.innerHeight }, overlays);
      el.style.left = `${p.centre}px`;
      el.style.width = `${p.width}px`;
      el.style.bottom = `${p.bottom}px`;
    };
    place();
    window.addEventListener("resize", place);
    return () => window.removeEventListener("resize", place);
  }, [list]);
  return (
    <section ref={ref} className="toasts" aria-label="Notifications">
      {list.map((t) => (
        <div
          key={t.id}
          className={`toast${t.leaving ? " leaving" : ""}`}
          data-kind={t.kind}
          role={t.kind === "error" ? "alert" : "status"}
          onPointerEnter={() => toasts.hold(t.id, "pointer", true)}
          onPointerLeave={() => toasts.hold(t.id, "pointer", false)}
          onFocus={() => toasts.hold(t.id, "focus", true)}
          onBlur={(e) => {
            if (!e.currentTarget.contains(e.relatedTarget as Node | null)) toasts.hold(t.id, "focus", false);
          }}
        >
          {t.art ? (
            <Illustration name={t.art as IllustrationName} className="toast-art" />
          ) : (
            <span className="toast-icon" aria-hidden="true">
              {ICON[t.kind]}
            </span>
          )}
          <span className="toast-text">{t.text}</span>
          {t.actions.map((a) => (
            <button
              key={a.label}
              type="button"
              className="small"
              onClick={() => {
                a.run();
                if (!a.keep) actions.closeToast(t.id);
              }}
            >
              {a.label}
            </button>
          ))}
          <button type="button" className="icon small" aria-label="Dismiss" onClick={() => actions.closeToast(t.id)}>
            ×
          </button>
        </div>
      ))}
    </section>
  );
}
