// "Keyboard and mouse": every shortcut and gesture on one sheet, with a search; "?" outside text
// fields opens and closes it.
import { useEffect, useRef, useState } from "react";
import { createStore } from "zustand/vanilla";
import { useStore } from "zustand";
import { usePage } from "../workbench/context";
import { HELP_SECTIONS, inTextField, searchSheet } from "./shortcuts";
import "./help.css";

/** Whether the sheet is open: one for each page, among the page's objects. */
export function createHelpSheet() {
  const store = createStore<{ open: boolean }>()(() => ({ open: false }));
  return {
    store,
    open: () => store.setState({ open: true }),
    close: () => store.setState({ open: false }),
    toggle: () => store.setState({ open: !store.getState().open }),
  };
}

export type HelpSheetControl = ReturnType<typeof createHelpSheet>;

// Every page holds the help sheet, as `usePage().help`.
declare module "../workbench/context" {
  interface PageObjects {
    help: HelpSheetControl;
  }
}

/** "?" without Ctrl, Meta or Alt, outside text fields and not taken already, toggles the sheet. */
export function useHelpKey() {
  const { help } = usePage();
  useEffect(() => {
    const key = (e: KeyboardEvent) => {
      if (e.key !== "?" || e.ctrlKey || e.metaKey || e.altKey || e.defaultPrevented || e.repeat) return;
      if (inTextField(e.target)) return;
      if (help.store.getState().open) {
        e.preventDefault();
        help.close();
        return;
      }
      if (document.querySelector("dialog[open]")) return;
      e.preventDefault();
      help.open();
    };
    window.addEventListener("keydown", key);
    return () => window.removeEventListener("keydown", key);
  }, [help]);
}

export function HelpSheet() {
  const open = useStore(usePage().help.store, (s) => s.open);
  if (!open) return null;
  return <OpenSheet />;
}

function OpenSheet() {
  const { lessons, help } = usePage();
  const ref = useRef<HTMLDialogElement>(null);
  const closeButton = useRef<HTMLButtonElement>(null);
  const [query, setQuery] = useState("");
  const close = help.close;
  useEffect(() => {
    const el = ref.current!;
    const before = document.activeElement as HTMLElement | null;
    try {
      el.showModal?.();
    } catch {
      el.setAttribute("open", "");
    }
    if (!el.open) el.setAttribute("open", "");
    closeButton.current?.focus();
    const cancel = (e: Event) => {
      e.preventDefault();
      close();
    };
    el.addEventListener("cancel", cancel);
    return () => {
      el.removeEventListener("cancel", cancel);
      if (before?.isConnected) before.focus();
    };
  }, []);
  const sections = query.trim() ? searchSheet(query) : HELP_SECTIONS;
  return (
    <dialog
      ref={ref}
      className="help-sheet"
      aria-labelledby="help-title"
      onMouseDown={(e) => {
        if (e.target === ref.current) close();
      }}
      onKeyDown={(e) => {
        if (e.key === "Escape") {
          e.preventDefault();
          e.stopPropagation();
          close();
        } else if (e.key === "?" && !inTextField(e.target)) {
          e.preventDefault();
          e.stopPropagation();
          close();
        }
      }}
    >
      <div className="help-head">
        <h2 id="help-title">Keyboard and mouse</h2>
        <input
          type="search"
          aria-label="Search shortcuts"
          placeholder="Search shortcuts"
          value={query}
          onChange={(e) => setQuery(e.target.value)}
        />
        <button ref={closeButton} type="button" className="icon" aria-label="Close" onClick={close}>
          ×
        </button>
      </div>
      <div className="help-body">
        {sections.length === 0 ? (
          <p>{`No shortcut matches “${query.trim()}”.`}</p>
        ) : (
          sections.map((s) => (
            <section key={s.name} aria-label={s.name}>
              <h3>{s.name}</h3>
              <dl>
                {s.rows.map(([key, meaning]) => (
                  <div key={`${key}-${meaning}`} className="help-row">
                    <dt>
                      <kbd>{key}</kbd>
                    </dt>
                    <dd>{meaning}</dd>
                  </div>
                ))}
              </dl>
            </section>
          ))
        )}
      </div>
      <p className="help-foot">
        New to Quillmere?{" "}
        <button
          type="button"
          className="link"
          onClick={() => {
            close();
            void lessons.startLesson();
          }}
        >
          Take the 2-minute lesson
        </button>
      </p>
    </dialog>
  );
}
