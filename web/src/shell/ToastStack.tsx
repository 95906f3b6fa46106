// The toast stack over the viewport: status or alert per toast, timers held under the pointer
// and while focused.
import { useStore } from "zustand";
import { Illustration } from "../brand/Illustration";
import type { IllustrationName } from "../brand/illustrations";
import { usePage } from "./context";

const ICON = { success: "✓", info: "i", warning: "!", error: "!" } as const;

export function ToastStack() {
  const { toasts, actions } = usePage();
  const list = useStore(toasts.store, (s) => s.list);
  return (
    <section className="toasts" aria-label="Notifications">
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
