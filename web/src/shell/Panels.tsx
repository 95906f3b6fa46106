// The side panels: rails, tab lists, hide buttons, resizers and the narrow-window drawer.
import { useEffect, useRef, type KeyboardEvent } from "react";
import { tipAttributes } from "../controls/tooltip";
import type { Panel } from "../workbench/state";
import { usePage, useWorkbench } from "../workbench/context";
import { PrintBadge, PrintPanel } from "../print/PrintPanel";
import { FilamentSlots } from "../colors/FilamentSlots";
import { ChatBadge } from "../chat/ChatBadge";
import { ChatPanel } from "../chat/ChatPanel";
import { PartsList } from "../parts/PartsList";
import { Inspector } from "../inspector/Inspector";
import { ShapesPanel } from "../library/ShapesPanel";
import { clampWidth, keyedWidth, leftColumn, NARROW_MAX, RANGES, rightColumn, type Side } from "../workbench/layout";

export const TABS = {
  left: [
    { id: "parts", name: "Parts" },
    { id: "shapes", name: "Shapes" },
  ],
  right: [
    { id: "inspector", name: "Inspector" },
    { id: "chat", name: "Chat" },
    { id: "print", name: "Print" },
  ],
} as const;

const PANEL_LABEL = { left: "parts panel", right: "inspector and chat panel" };

/** Left and Right move between tabs and wrap, Home and End jump; the focused tab is chosen. */
export function tabKey(
  e: KeyboardEvent<HTMLElement>,
  ids: readonly string[],
  current: string,
  choose: (id: string) => void,
) {
  const at = ids.indexOf(current);
  let to: number | null = null;
  if (e.key === "ArrowRight") to = (at + 1) % ids.length;
  else if (e.key === "ArrowLeft") to = (at - 1 + ids.length) % ids.length;
  else if (e.key === "Home") to = 0;
  else if (e.key === "End") to = ids.length - 1;
  if (to === null) return;
  e.preventDefault();
  const id = ids[to]!;
  choose(id);
  const list = e.currentTarget;
  requestAnimationFrame(() => list.querySelector<HTMLElement>(`[data-tab="${id}"]`)?.focus());
}

function Resizer({ side, panel, other }: { side: Side; panel: Panel; other: number }) {
  const { workbench } = usePage();
  const setWidth = (width: number) => {
    workbench.setPanelWidth(side, clampWidth(side, width, window.innerWidth, other));
  };
  const drag = useRef<{ x: number; width: number } | null>(null);
  const { min, max, fallback } = RANGES[side];
  return (
    <div
      role="separator"
      tabIndex={0}
      aria-orientation="vertical"
      aria-label={`Resize the ${PANEL_LABEL[side]}`}
      aria-valuemin={min}
      aria-valuemax={max}
      aria-valuenow={panel.width}
      className={`resizer ${side}`}
      onPointerDown={(e) => {
        if (e.button !== 0) return;
        e.currentTarget.setPointerCapture?.(e.pointerId);
        drag.current = { x: e.clientX, width: panel.width };
      }}
      onPointerMove={(e) => {
        if (!drag.current) return;
        const travel = e.clientX - drag.current.x;
        setWidth(drag.current.width + (side === "left" ? travel : -travel));
      }}
      onPointerUp={() => (drag.current = null)}
      onPointerCancel={() => (drag.current = null)}
      onDoubleClick={() => setWidth(fallback)}
      onKeyDown={(e) => {
        const w = keyedWidth(side, panel.width, e.key, e.shiftKey);
        if (w === null) return;
        e.preventDefault();
        setWidth(w);
      }}
    />
  );
}

export function SidePanel({ side, narrow }: { side: Side; narrow: boolean }) {
  const { workbench } = usePage();
  const panel = useWorkbench((s) => s[side]);
  const drawer = useWorkbench((s) => s.drawer);
  const otherPanel = useWorkbench((s) => s[side === "left" ? "right" : "left"]);
  const tabs = TABS[side];
  const label = PANEL_LABEL[side];

  useEffect(() => {
    if (side !== "left" || !narrow || !drawer) return;
    const key = (e: globalThis.KeyboardEvent) => {
      if (e.key !== "Escape" || e.defaultPrevented) return;
      if (document.querySelector("dialog[open], .popover")) return;
      workbench.closeDrawer();
    };
    window.addEventListener("keydown", key);
    return () => window.removeEventListener("keydown", key);
  }, [side, narrow, drawer, workbench]);

  const showRail = side === "left" ? narrow || !panel.open : !panel.open;
  const showPanel = side === "left" ? (narrow ? drawer : panel.open) : panel.open;
  const otherColumn = side === "left" ? rightColumn(otherPanel, narrow) : leftColumn(otherPanel, narrow);

  const openTab = (id: string) => {
    if (side === "left" && narrow && drawer && panel.tab === id) workbench.closeDrawer();
    else workbench.openTab(side, id);
  };

  return (
    <div className={`side ${side}${narrow && side === "left" ? " narrow" : ""}`}>
      {showRail ? (
        <nav className="rail" aria-label={`${side === "left" ? "Parts" : "Inspector and chat"} rail`}>
          {tabs.map((t) => (
            <button
              key={t.id}
              type="button"
              className="icon"
              aria-label={t.name}
              {...tipAttributes(t.name)}
              onClick={() => openTab(t.id)}
            >
              {t.name.charAt(0)}
            </button>
          ))}
          {side === "left" && !narrow ? (
            <button
              type="button"
              className="icon"
              aria-label={`Show the ${label}`}
              onClick={() => workbench.setPanelOpen(side, true)}
            >
              »
            </button>
          ) : null}
        </nav>
      ) : null}
      {showPanel ? (
        <section
          className={`panel${narrow && side === "left" ? " drawer" : ""}`}
          aria-label={side === "left" ? "Parts and shapes" : "Inspector and chat"}
          style={narrow && side === "left" ? { width: Math.min(panel.width, NARROW_MAX) } : undefined}
        >
          <div className="panel-head">
            <div
              role="tablist"
              aria-label={side === "left" ? "Parts and shapes" : "Inspector and chat"}
              onKeyDown={(e) =>
                tabKey(
                  e,
                  tabs.map((t) => t.id),
                  panel.tab,
                  (id) => workbench.chooseTab(side, id),
                )
              }
            >
              {tabs.map((t) => (
                <button
                  key={t.id}
                  type="button"
                  role="tab"
                  data-tab={t.id}
                  aria-selected={panel.tab === t.id}
                  tabIndex={panel.tab === t.id ? 0 : -1}
                  onClick={() => workbench.chooseTab(side, t.id)}
                >
                  {t.name}
                  {t.id === "print" ? <PrintBadge /> : null}
                  {t.id === "chat" ? <ChatBadge /> : null}
                </button>
              ))}
            </div>
            <button
              type="button"
              className="icon"
              aria-label={`Hide the ${label}`}
              {...tipAttributes("Hide the panel")}
              onClick={() =>
                side === "left" && narrow ? workbench.closeDrawer() : workbench.setPanelOpen(side, false)
              }
            >
              «
            </button>
          </div>
          <div role="tabpanel" className="panel-body" aria-label={tabs.find((t) => t.id === panel.tab)?.name}>
            {side === "right" && panel.tab === "print" ? <PrintPanel filamentSlots={<FilamentSlots />} /> : null}
            {side === "right" && panel.tab === "chat" ? <ChatPanel /> : null}
            {side === "left" && panel.tab === "parts" ? <PartsList narrow={narrow} /> : null}
            {side === "right" && panel.tab === "inspector" ? <Inspector /> : null}
            {side === "left" && panel.tab === "shapes" ? <ShapesPanel narrow={narrow} /> : null}
          </div>
        </section>
      ) : null}
      {showPanel && !narrow ? <Resizer side={side} panel={panel} other={otherColumn} /> : null}
    </div>
  );
}
