// The Parts tab: the recipe's features as a tree with selection, keys, inline renaming, drag
// reordering within a group, hide and lock buttons and the part menu.
import "./parts.css";
import { type KeyboardEvent, memo, type PointerEvent, useEffect, useMemo, useRef, useState } from "react";
import { Icon } from "../controls/icons";
import { Menu } from "../controls/Menu";
import { tipAttributes } from "../controls/tooltip";
import { usePage, useWorkbench } from "../workbench/context";
import { featureName, kindName } from "../recipe/tree";
import type { Feature } from "../recipe/types";
import { editBlocker } from "../workbench/pipeline";
import { hideIntent, lockIntent, renamePartIntent, reorderIntent } from "../workbench/tree-intents";
import { partMenuItems } from "./menu";
import { brushDecision } from "../recipe/brush";
import { applyPaintPlan } from "../paint/apply";
import {
  ancestorsOf,
  dropIndex,
  PARTS_TEXTS,
  rangeSelection,
  rowLabel,
  rowSwatches,
  rowTip,
  sameShownRows,
  sameSwatches,
  type CachedSwatch,
  type RowSwatch,
  stripes,
  treeMove,
  treeRows,
  type TreeRow,
} from "./rows";

/** Asks the parts list to show a part and start renaming it (the view's menu sends it). */
export const RENAME_EVENT = "quillmere:rename-part";
export function requestRename(path: string) {
  window.dispatchEvent(new CustomEvent(RENAME_EVENT, { detail: { path } }));
}

const DRAG_PX = 6;
const NARROW_CLOSE_MS = 400;

const OP_ICONS: Record<string, string> = { add: "■", cut: "□", intersect: "◧", paint: "◍", blend: "≈" };

function OperationIcon({ feature }: { feature: Feature }) {
  const group = feature.shape?.kind === "group" && feature.op === "add";
  return (
    <span className={`op-icon op-${feature.op}`} aria-hidden="true">
      {group ? "▤" : (OP_ICONS[feature.op] ?? "■")}
    </span>
  );
}

interface Drag {
  path: string;
  pointer: number;
  y: number;
  moving: boolean;
  target: { path: string; index: number } | null;
}

export function PartsList({ narrow = false }: { narrow?: boolean }) {
  const page = usePage();
  const { workbench, actions } = page;
  const { setPlan: setPaintPlan, setResult: setPaintResult } = workbench.viewport.paintStatus;
  const recipe = useWorkbench((s) => s.recipe);
  const selection = useWorkbench((s) => s.selection);
  const focus = useWorkbench((s) => s.focus);
  const tool = useWorkbench((s) => s.tool);
  const blocker = useWorkbench(editBlocker);
  const [expanded, setExpanded] = useState<Set<string>>(() => new Set());
  const [cursor, setCursor] = useState<string | null>(null);
  const [renaming, setRenaming] = useState<string | null>(null);
  const [menu, setMenu] = useState<{ path: string; at: { x: number; y: number } } | null>(null);
  const anchor = useRef<string | null>(null);
  const drag = useRef<Drag | null>(null);
  const dragEnded = useRef(false);
  const closeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const tree = useRef<HTMLDivElement>(null);
  const menuAnchor = useRef<HTMLElement | null>(null);
  const [dropMark, setDropMark] = useState<{ path: string; after: boolean } | null>(null);
  // While the list is shown, the view's context menu offers its entries for a part.
  useEffect(
    () =>
      workbench.viewport.menu.provide({
        partEntries: (path) => partMenuItems({ workbench, actions, rename: requestRename }, path),
      }),
    [workbench, actions],
  );

  // The expanded set grows to reveal every selected part and the group being worked in.
  useEffect(() => {
    const need = ancestorsOf([...selection, ...(focus ? [`${focus}/x`] : [])]);
    if (need.every((p) => expanded.has(p))) return;
    setExpanded((e) => new Set([...e, ...need]));
  }, [selection, focus, expanded]);

  useEffect(() => {
    const start = (e: Event) => {
      const path = (e as CustomEvent<{ path: string }>).detail?.path;
      if (!path) return;
      setExpanded((s) => new Set([...s, ...ancestorsOf([path])]));
      setCursor(path);
      setRenaming(path);
    };
    window.addEventListener(RENAME_EVENT, start);
    return () => window.removeEventListener(RENAME_EVENT, start);
  }, []);

  useEffect(() => () => void (closeTimer.current && clearTimeout(closeTimer.current)), []);

  const rows = useMemo(() => (recipe ? treeRows(recipe, expanded) : []), [recipe, expanded]);
  const selected = useMemo(() => new Set(selection), [selection]);
  const swatchCache = useRef(new WeakMap<Feature, CachedSwatch>());
  const swatches = useMemo(
    () => (recipe ? rowSwatches(recipe, rows, swatchCache.current) : new Map<string, RowSwatch>()),
    [recipe, rows],
  );
  // What the rows are given keeps its identity while every row shows the same.
  const shownRows = useSame<readonly TreeRow[]>(rows, sameShownRows);
  const shownSwatches = useSame<ReadonlyMap<string, RowSwatch>>(swatches, sameSwatches);
  const latest = useRef<RowHandlers | null>(null);
  const handlers = useMemo(() => stableHandlers(latest), []);
  const withRow = (path: string, act: (row: TreeRow) => void) => {
    const row = rows.find((r) => r.path === path);
    if (row) act(row);
  };
  const current = cursor && rows.some((r) => r.path === cursor) ? cursor : (selection[0] ?? rows[0]?.path ?? null);

  const focusRow = (path: string) =>
    requestAnimationFrame(() => tree.current?.querySelector<HTMLElement>(`[data-path="${CSS.escape(path)}"]`)?.focus());

  if (!recipe || rows.length === 0) {
    return (
      <div className="parts-empty">
        <p className="empty-title">{PARTS_TEXTS.empty}</p>
        <p>{PARTS_TEXTS.emptyDetail}</p>
        <button type="button" onClick={() => workbench.showTab("left", "shapes")}>
          {PARTS_TEXTS.browse}
        </button>
      </div>
    );
  }

  const toggleGroup = (path: string) =>
    setExpanded((e) => {
      const next = new Set(e);
      if (next.has(path)) next.delete(path);
      else next.add(path);
      return next;
    });

  const planFor = (path: string, keys: { altKey: boolean; shiftKey: boolean }) => {
    const s = workbench.store.getState();
    if (!s.recipe) return null;
    return brushDecision(
      s.recipe,
      { color: null, feature: path, point: [0, 0, 0] },
      s.focus,
      s.brush,
      { alt: keys.altKey, shift: keys.shiftKey },
      s.project?.report ?? null,
    );
  };

  const paintRow = (path: string, keys: { altKey: boolean; shiftKey: boolean }) => {
    const plan = planFor(path, keys);
    const s = workbench.store.getState();
    if (!plan || !s.recipe) return;
    // The row's plan was made before the click; the result is what shows until the pointer
    // comes back to a row.
    setPaintPlan(null);
    applyPaintPlan(workbench, s.recipe, plan, setPaintResult);
  };

  const click = (
    row: TreeRow,
    e: { shiftKey: boolean; ctrlKey: boolean; metaKey: boolean; altKey: boolean; detail: number },
  ) => {
    if (dragEnded.current) {
      dragEnded.current = false;
      return;
    }
    setCursor(row.path);
    if (tool === "paint") return paintRow(row.path, e);
    if (e.shiftKey) return workbench.select(rangeSelection(rows, anchor.current, row.path));
    if (e.ctrlKey || e.metaKey) return workbench.select([row.path], "toggle");
    anchor.current = row.path;
    workbench.select([row.path]);
    if (!narrow) return;
    if (closeTimer.current) clearTimeout(closeTimer.current);
    closeTimer.current = null;
    // A second click (of a double-click) keeps the drawer open.
    if (e.detail <= 1) closeTimer.current = setTimeout(workbench.closeDrawer, NARROW_CLOSE_MS);
  };

  const startRename = (path: string) => {
    if (tool === "paint" || blocker) return;
    if (closeTimer.current) clearTimeout(closeTimer.current);
    setRenaming(path);
  };

  const openMenu = (path: string, at: { x: number; y: number }) => {
    if (!selection.includes(path)) workbench.select([path]);
    setMenu({ path, at });
  };

  const key = (row: TreeRow, e: KeyboardEvent<HTMLElement>) => {
    if (e.target !== e.currentTarget) return;
    if (e.key === "F2") {
      e.preventDefault();
      return startRename(row.path);
    }
    if (e.key === "ContextMenu" || (e.key === "F10" && e.shiftKey)) {
      e.preventDefault();
      const box = e.currentTarget.getBoundingClientRect();
      return openMenu(row.path, { x: box.left + 24, y: box.bottom });
    }
    if (e.key === "Enter") {
      e.preventDefault();
      if (tool === "paint") return paintRow(row.path, e);
      if (row.feature.shape?.kind === "group") toggleGroup(row.path);
      return;
    }
    if (e.key === " ") {
      e.preventDefault();
      if (tool === "paint") return paintRow(row.path, e);
      anchor.current = row.path;
      return workbench.select([row.path], "toggle");
    }
    const move = treeMove(rows, expanded, row.path, e.key);
    if (!move) return;
    e.preventDefault();
    if (move.kind === "expand" || move.kind === "collapse") return toggleGroup(move.path);
    setCursor(move.path);
    focusRow(move.path);
    if (e.ctrlKey) return;
    if (e.shiftKey) workbench.select(rangeSelection(rows, anchor.current ?? row.path, move.path));
    else {
      anchor.current = move.path;
      workbench.select([move.path]);
    }
  };

  const rowAt = (y: number): { row: TreeRow; lower: boolean } | null => {
    for (const el of tree.current?.querySelectorAll<HTMLElement>("[data-path]") ?? []) {
      const box = el.getBoundingClientRect();
      if (y >= box.top && y < box.bottom) {
        const row = rows.find((r) => r.path === el.dataset.path);
        if (row) return { row, lower: y >= box.top + box.height / 2 };
      }
    }
    return null;
  };

  const pointerDown = (row: TreeRow, e: PointerEvent<HTMLElement>) => {
    if (e.button !== 0 || blocker || renaming) return;
    if ((e.target as HTMLElement).closest("button, input")) return;
    drag.current = { path: row.path, pointer: e.pointerId, y: e.clientY, moving: false, target: null };
  };
  const pointerMove = (e: PointerEvent<HTMLElement>) => {
    const d = drag.current;
    if (!d || d.pointer !== e.pointerId) return;
    if (!d.moving && Math.abs(e.clientY - d.y) < DRAG_PX) return;
    if (!d.moving) {
      d.moving = true;
      e.currentTarget.setPointerCapture?.(e.pointerId);
    }
    const dragged = rows.find((r) => r.path === d.path);
    const over = rowAt(e.clientY);
    const index = dragged && over ? dropIndex(dragged, over.row, over.lower) : null;
    d.target = index === null || !over ? null : { path: over.row.path, index };
    setDropMark(index === null || !over ? null : { path: over.row.path, after: over.lower });
  };
  const pointerUp = (e: PointerEvent<HTMLElement>) => {
    const d = drag.current;
    drag.current = null;
    setDropMark(null);
    if (!d || d.pointer !== e.pointerId || !d.moving) return;
    dragEnded.current = true;
    setTimeout(() => (dragEnded.current = false), 0);
    if (d.target && recipe) workbench.applyEdit(reorderIntent(recipe, d.path, d.target.index));
  };
  const pointerCancel = () => {
    drag.current = null;
    setDropMark(null);
  };

  // The rows keep one set of handlers for the list's life, which call this render's functions:
  // a row re-renders only when what it shows changes, not on every selection or recipe change.
  latest.current = {
    click: (path, e) => withRow(path, (row) => click(row, e)),
    doubleClick: (path) => startRename(path),
    contextMenu: (path, at) => openMenu(path, at),
    key: (path, e) => withRow(path, (row) => key(row, e)),
    pointerDown: (path, e) => withRow(path, (row) => pointerDown(row, e)),
    pointerEnter: (path, e) => {
      workbench.hover(path, "list");
      if (tool === "paint") setPaintPlan(planFor(path, e), { x: e.clientX, y: e.clientY });
    },
    pointerLeave: () => {
      workbench.hover(null, "list");
      if (tool === "paint") setPaintPlan(null);
    },
    focus: (path) => setCursor(path),
    toggle: (path) => toggleGroup(path),
    renamed: (path, name, text) => {
      setRenaming(null);
      focusRow(path);
      if (text !== null && text.trim() && text.trim() !== name)
        workbench.applyEdit(renamePartIntent(recipe, path, text));
    },
    hide: (path, hidden) => {
      if (!blocker) workbench.applyEdit(hideIntent(recipe, [path], hidden));
    },
    lock: (path, locked) => {
      if (!blocker) workbench.applyEdit(lockIntent(recipe, [path], locked));
    },
  };

  const paint = tool === "paint";
  const menuRow = menu ? rows.find((r) => r.path === menu.path) : undefined;
  const menuLabel = menuRow ? `Actions for ${featureName(menuRow.feature)}` : "Actions";
  return (
    <div className="parts-list">
      <div
        ref={tree}
        role="tree"
        aria-label={PARTS_TEXTS.tree}
        aria-multiselectable="true"
        className="tree"
        onPointerMove={pointerMove}
        onPointerUp={pointerUp}
        onPointerCancel={pointerCancel}
      >
        <RowList
          rows={shownRows}
          swatches={shownSwatches}
          selected={selected}
          expanded={expanded}
          current={current}
          renaming={renaming}
          dropMark={dropMark}
          on={handlers}
        />
      </div>
      <p className="parts-hint">{paint ? PARTS_TEXTS.paintHint : PARTS_TEXTS.hint}</p>
      <Menu
        open={menu !== null}
        anchor={menuAnchor}
        at={menu?.at ?? null}
        label={menuLabel}
        onClose={() => {
          const path = menu?.path;
          setMenu(null);
          if (path) focusRow(path);
        }}
        items={menu ? partMenuItems({ workbench, actions, rename: startRename }, menu.path) : []}
      />
    </div>
  );
}

interface RowListProps {
  rows: readonly TreeRow[];
  swatches: ReadonlyMap<string, RowSwatch>;
  selected: ReadonlySet<string>;
  expanded: ReadonlySet<string>;
  current: string | null;
  renaming: string | null;
  dropMark: { path: string; after: boolean } | null;
  on: RowHandlers;
}

// The rows as one memoised list: an edit that changes nothing a row shows (a size or a position
// scrubbed in the inspector) renders the list's component but none of its hundreds of rows.
const RowList = memo(function RowList({
  rows,
  swatches,
  selected,
  expanded,
  current,
  renaming,
  dropMark,
  on,
}: RowListProps) {
  return rows.map((row) => {
    const group = row.feature.shape?.kind === "group";
    const mark = dropMark?.path === row.path ? (dropMark.after ? " drop-after" : " drop-before") : "";
    return (
      <PartRow
        key={row.path}
        path={row.path}
        feature={row.feature}
        depth={row.depth}
        index={row.index}
        count={row.count}
        swatch={swatches.get(row.path)!}
        selected={selected.has(row.path)}
        expanded={group ? expanded.has(row.path) : undefined}
        current={row.path === current}
        renaming={renaming === row.path}
        mark={mark}
        on={on}
      />
    );
  });
});

/** The value of the last render when it equals this one, so that memoised children keep it. */
function useSame<T>(value: T, same: (a: T, b: T) => boolean): T {
  const kept = useRef(value);
  if (kept.current !== value && !same(kept.current, value)) kept.current = value;
  return kept.current;
}

interface RowHandlers {
  click(
    path: string,
    e: { shiftKey: boolean; ctrlKey: boolean; metaKey: boolean; altKey: boolean; detail: number },
  ): void;
  doubleClick(path: string): void;
  contextMenu(path: string, at: { x: number; y: number }): void;
  key(path: string, e: KeyboardEvent<HTMLElement>): void;
  pointerDown(path: string, e: PointerEvent<HTMLElement>): void;
  pointerEnter(path: string, e: PointerEvent<HTMLElement>): void;
  pointerLeave(path: string): void;
  focus(path: string): void;
  toggle(path: string): void;
  renamed(path: string, name: string, text: string | null): void;
  hide(path: string, hidden: boolean): void;
  lock(path: string, locked: boolean): void;
}

function stableHandlers(latest: { current: RowHandlers | null }): RowHandlers {
  const out = {} as Record<keyof RowHandlers, (...args: never[]) => void>;
  const names: (keyof RowHandlers)[] = [
    "click",
    "doubleClick",
    "contextMenu",
    "key",
    "pointerDown",
    "pointerEnter",
    "pointerLeave",
    "focus",
    "toggle",
    "renamed",
    "hide",
    "lock",
  ];
  for (const name of names)
    out[name] = (...args: never[]) => (latest.current![name] as (...a: never[]) => void)(...args);
  return out as unknown as RowHandlers;
}

interface PartRowProps {
  path: string;
  feature: Feature;
  depth: number;
  index: number;
  count: number;
  swatch: RowSwatch;
  selected: boolean;
  expanded: boolean | undefined;
  current: boolean;
  renaming: boolean;
  mark: string;
  on: RowHandlers;
}

const PartRow = memo(function PartRow(props: PartRowProps) {
  const { path, feature: f, depth, swatch, expanded, on } = props;
  const name = featureName(f);
  const kind = kindName(f.shape?.kind);
  const group = f.shape?.kind === "group";
  return (
    <div
      role="treeitem"
      data-path={path}
      className={`tree-row${props.mark}`}
      style={{ "--depth": depth } as React.CSSProperties}
      aria-level={depth + 1}
      aria-setsize={props.count}
      aria-posinset={props.index + 1}
      aria-selected={props.selected}
      aria-expanded={expanded}
      aria-label={rowLabel(f, kind)}
      tabIndex={props.current ? 0 : -1}
      onClick={(e) => on.click(path, e)}
      onDoubleClick={() => on.doubleClick(path)}
      onContextMenu={(e) => {
        e.preventDefault();
        on.contextMenu(path, { x: e.clientX, y: e.clientY });
      }}
      onKeyDown={(e) => on.key(path, e)}
      onPointerDown={(e) => on.pointerDown(path, e)}
      onPointerEnter={(e) => on.pointerEnter(path, e)}
      onPointerLeave={() => on.pointerLeave(path)}
      onFocus={() => on.focus(path)}
    >
      {group ? (
        <button
          type="button"
          className="twisty"
          tabIndex={-1}
          aria-hidden="true"
          onClick={(e) => {
            e.stopPropagation();
            on.toggle(path);
          }}
        >
          {expanded ? "▾" : "▸"}
        </button>
      ) : (
        <span className="twisty" aria-hidden="true" />
      )}
      <OperationIcon feature={f} />
      {props.renaming ? (
        <RenameField name={name} onDone={(text) => on.renamed(path, name, text)} />
      ) : (
        <span className="row-name" {...tipAttributes(rowTip(f, kind))}>
          {name}
        </span>
      )}
      {/* An icon beside the name rather than the words, which left the name a letter or two. */}
      {f.object === true ? (
        <span className="object-tag" {...tipAttributes(PARTS_TEXTS.objectTag)}>
          <Icon name="cube" size={14} />
        </span>
      ) : null}
      {f.hidden === true ? (
        <span className="state-icon" title={PARTS_TEXTS.hiddenIcon}>
          ◌
        </span>
      ) : null}
      {f.locked === true ? (
        <span className="state-icon" title={PARTS_TEXTS.lockedIcon}>
          ⚿
        </span>
      ) : null}
      <span
        className={`swatch${swatch.hole ? " swatch-hole" : ""}`}
        aria-hidden="true"
        title={swatch.hole ? PARTS_TEXTS.holeSwatch : undefined}
        style={swatch.hole ? undefined : { background: stripes(swatch.colors) }}
      />
      <span className="row-buttons">
        <button
          type="button"
          className="icon small"
          tabIndex={-1}
          aria-label={f.hidden ? PARTS_TEXTS.show(name) : PARTS_TEXTS.hide(name)}
          {...tipAttributes(f.hidden ? PARTS_TEXTS.showTip : PARTS_TEXTS.hideTip)}
          onClick={(e) => {
            e.stopPropagation();
            on.hide(path, f.hidden !== true);
          }}
        >
          {f.hidden ? "◌" : "◉"}
        </button>
        <button
          type="button"
          className="icon small"
          tabIndex={-1}
          aria-label={f.locked ? PARTS_TEXTS.unlock(name) : PARTS_TEXTS.lock(name)}
          {...tipAttributes(f.locked ? PARTS_TEXTS.unlockTip : PARTS_TEXTS.lockTip)}
          onClick={(e) => {
            e.stopPropagation();
            on.lock(path, f.locked !== true);
          }}
        >
          {f.locked ? "⚿" : "○"}
        </button>
        <button
          type="button"
          className="icon small"
          tabIndex={-1}
          aria-label={PARTS_TEXTS.more(name)}
          {...tipAttributes(PARTS_TEXTS.moreTip)}
          onClick={(e) => {
            e.stopPropagation();
            const box = e.currentTarget.getBoundingClientRect();
            on.contextMenu(path, { x: box.left, y: box.bottom });
          }}
        >
          ⋯
        </button>
      </span>
    </div>
  );
});

function RenameField({ name, onDone }: { name: string; onDone: (text: string | null) => void }) {
  const input = useRef<HTMLInputElement>(null);
  const done = useRef(false);
  useEffect(() => {
    input.current?.focus();
    input.current?.select();
  }, []);
  const finish = (text: string | null) => {
    if (done.current) return;
    done.current = true;
    onDone(text);
  };
  return (
    <input
      ref={input}
      className="row-rename"
      aria-label={PARTS_TEXTS.rename(name)}
      defaultValue={name}
      maxLength={60}
      onClick={(e) => e.stopPropagation()}
      onDoubleClick={(e) => e.stopPropagation()}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === "Enter") finish(e.currentTarget.value);
        else if (e.key === "Escape") {
          e.preventDefault();
          finish(null);
        }
      }}
      onBlur={(e) => finish(e.currentTarget.value)}
    />
  );
}
