// The command palette: a modal search over every command, with the recent list, groups and keys.
import { useEffect, useRef, useState, type ReactNode } from "react";
import { tipAttributes } from "../controls/tooltip";
import { usePage, useScreens } from "../workbench/context";
import { buildCommands } from "./commands";
import { foldCommands, groupedCommands, pushRecent, rankCommands, readRecent, type PaletteCommand } from "./score";
import "./palette.css";

const PAGE_ROWS = 8;

function Highlighted({ label, spans }: { label: string; spans: [number, number][] }) {
  const out: ReactNode[] = [];
  let at = 0;
  spans.forEach(([a, b], i) => {
    if (a > at) out.push(label.slice(at, a));
    out.push(<mark key={i}>{label.slice(a, b)}</mark>);
    at = b;
  });
  if (at < label.length) out.push(label.slice(at));
  return <>{out}</>;
}

/** Ctrl+K (or Meta+K, without Alt or Shift) toggles the palette before other listeners. */
export function usePaletteKey() {
  const { screens } = usePage();
  useEffect(() => {
    const key = (e: KeyboardEvent) => {
      if (!(e.ctrlKey || e.metaKey) || e.altKey || e.shiftKey || e.key.toLowerCase() !== "k") return;
      e.preventDefault();
      e.stopPropagation();
      if (e.repeat) return;
      if (screens.store.getState().palette) screens.closePalette();
      else screens.openPalette();
    };
    window.addEventListener("keydown", key, true);
    return () => window.removeEventListener("keydown", key, true);
  }, [screens]);
}

export function CommandPalette() {
  const open = useScreens((s) => s.palette);
  if (!open) return null;
  return <OpenPalette />;
}

function OpenPalette() {
  const page = usePage();
  const ref = useRef<HTMLDialogElement>(null);
  const input = useRef<HTMLInputElement>(null);
  const list = useRef<HTMLUListElement>(null);
  const before = useRef<HTMLElement | null>(document.activeElement as HTMLElement | null);
  const [commands] = useState(() => {
    const list = buildCommands({ ...page, openHelp: page.help.open });
    foldCommands(list);
    return list;
  });
  const [recent] = useState(() => readRecent(page.storage));
  const [query, setQuery] = useState("");
  const [active, setActive] = useState(0);
  const [note, setNote] = useState<string | null>(null);

  const searching = query.trim() !== "";
  const ranked = searching ? rankCommands(commands, query, recent) : null;
  const groups = searching ? null : groupedCommands(commands, recent);
  const rows: { command: PaletteCommand; spans: [number, number][]; group?: string }[] = ranked
    ? ranked.map((r) => ({ command: r.command, spans: r.spans }))
    : groups!.flatMap((g) => g.commands.map((c) => ({ command: c, spans: [] as [number, number][], group: g.group })));

  useEffect(() => {
    const el = ref.current!;
    try {
      el.showModal?.();
    } catch {
      el.setAttribute("open", "");
    }
    if (!el.open) el.setAttribute("open", "");
    input.current?.focus();
    const cancel = (e: Event) => {
      e.preventDefault();
      close();
    };
    el.addEventListener("cancel", cancel);
    return () => el.removeEventListener("cancel", cancel);
  }, []);

  useEffect(() => {
    list.current?.querySelector(`[data-row="${active}"]`)?.scrollIntoView?.({ block: "nearest" });
  }, [active]);

  function close() {
    page.screens.closePalette();
    const back = before.current;
    setTimeout(() => {
      if (back?.isConnected && !document.querySelector("dialog[open]")) back.focus();
    }, 0);
  }

  function run(command: PaletteCommand | undefined) {
    if (!command) return;
    if (command.disabled) {
      setNote(`${command.label}: ${command.disabled}`);
      return;
    }
    pushRecent(page.storage, command.id);
    close();
    setTimeout(() => command.run(), 0);
  }

  const move = (to: number) => {
    setNote(null);
    setActive(to);
  };

  const onKey = (e: React.KeyboardEvent<HTMLInputElement>) => {
    const n = rows.length;
    if (e.key === "ArrowDown") move(n ? (active + 1) % n : 0);
    else if (e.key === "ArrowUp") move(n ? (active - 1 + n) % n : 0);
    else if (e.key === "PageDown") move(Math.min(n - 1, active + PAGE_ROWS));
    else if (e.key === "PageUp") move(Math.max(0, active - PAGE_ROWS));
    else if (e.key === "Home" && e.ctrlKey) move(0);
    else if (e.key === "End" && e.ctrlKey) move(Math.max(0, n - 1));
    else if (e.key === "Enter" && !e.nativeEvent.isComposing) run(rows[active]?.command);
    else if (e.key === "Tab") {
      /* Tab stays in the search field. */
    } else if (e.key === "Escape") {
      e.stopPropagation();
      close();
    } else return;
    e.preventDefault();
  };

  const live = note ?? (searching ? `${rows.length} ${rows.length === 1 ? "result" : "results"}` : "");
  let lastGroup: string | undefined;

  return (
    <dialog
      ref={ref}
      className="palette"
      aria-label="Command palette"
      onMouseDown={(e) => {
        if (e.target === ref.current) close();
      }}
    >
      <div className="palette-box">
        <div className="palette-search">
          <label className="visually-hidden" htmlFor="palette-query">
            Search commands
          </label>
          <input
            id="palette-query"
            ref={input}
            role="combobox"
            aria-expanded="true"
            aria-controls="palette-list"
            aria-activedescendant={rows.length ? `palette-row-${active}` : undefined}
            placeholder="Search actions, shapes, designs and settings"
            autoComplete="off"
            value={query}
            onChange={(e) => {
              setQuery(e.target.value);
              setActive(0);
              setNote(null);
            }}
            onKeyDown={onKey}
          />
          <kbd>Esc</kbd>
        </div>
        {rows.length === 0 ? (
          <p className="palette-empty">{`Nothing matches “${query.trim()}”. Try “box”, “undo”, “export” or “dark”.`}</p>
        ) : (
          <ul id="palette-list" role="listbox" aria-label="Commands" ref={list} className="palette-list">
            {searching ? (
              <li className="palette-group" role="presentation">
                Results
              </li>
            ) : null}
            {rows.map((r, i) => {
              const head = !searching && r.group !== lastGroup ? r.group : null;
              lastGroup = r.group;
              return [
                head ? (
                  <li key={`g-${head}`} className="palette-group" role="presentation">
                    {head}
                  </li>
                ) : null,
                <li
                  key={`${r.group ?? ""}-${r.command.id}`}
                  id={`palette-row-${i}`}
                  data-row={i}
                  role="option"
                  aria-selected={i === active}
                  aria-disabled={r.command.disabled ? true : undefined}
                  className="palette-row"
                  onMouseMove={() => i !== active && move(i)}
                  onClick={() => run(r.command)}
                >
                  <span className="palette-label">
                    <Highlighted label={r.command.label} spans={r.spans} />
                  </span>
                  <span className="palette-detail">{r.command.disabled ?? r.command.detail ?? ""}</span>
                  {searching ? <span className="palette-row-group">{r.command.group}</span> : null}
                  {r.command.shortcut ? <kbd>{r.command.shortcut}</kbd> : null}
                </li>,
              ];
            })}
          </ul>
        )}
        <div className="palette-foot">
          <span>↑ ↓ to move</span>
          <span>Enter to run</span>
          <span className="palette-note" aria-live="polite">
            {live}
          </span>
        </div>
      </div>
    </dialog>
  );
}

export function PaletteButton() {
  const { screens } = usePage();
  return (
    <button
      type="button"
      className="palette-button"
      aria-label="Search or run a command"
      {...tipAttributes("Search or run a command", "Ctrl+K", "Actions, shapes, designs and settings")}
      onClick={() => screens.openPalette()}
    >
      <span aria-hidden="true">⌕</span>
      <span className="palette-long">Search or run a command…</span>
      <span className="palette-short">Search…</span>
    </button>
  );
}
