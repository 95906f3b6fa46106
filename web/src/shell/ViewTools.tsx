// The tool strip's Tools group (Select, the snapping button and its popover, Paint) and the
// precision tools (Align, Mirror), with the P and V keys that switch between painting and
// selecting. The precision buttons ask the tools over the view, which show any refusal.
import { useEffect, useRef, useState, type ReactNode } from "react";
import { useStore } from "zustand";
import { ChipRadio } from "../controls/ChipRadio";
import { Icon } from "../controls/icons";
import { Popover } from "../controls/Popover";
import { Menu, type MenuEntry } from "../controls/Menu";
import { tipAttributes } from "../controls/tooltip";
import { ANGLE_STEPS, GRID_STEPS } from "../recipe/transform";
import { editBlocker } from "../workbench/pipeline";
import type { ToolMode } from "../workbench/viewport/tools-state";
import { usePage, useWorkbench } from "../workbench/context";

export const SNAPPING_HELP =
  "Drag parts to move them, the cone to lift, the curved arrows to turn, the white squares to resize (Shift: in proportion, Alt: from the middle). To place freely, hold Ctrl once you’re dragging (Ctrl as you press turns the view), or type a distance while dragging. Arrow keys nudge by one step (Shift: ten), Page Up and Down lift.";

const lowerFirst = (text: string) => text.charAt(0).toLowerCase() + text.slice(1);

function typing(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  return !!el && (el.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(el.tagName));
}

/** The tools of the top bar; `children` (Lay flat) go after Paint. */
export function ToolsGroup({ children }: { children?: ReactNode }) {
  const { workbench } = usePage();
  const { gizmo } = workbench.viewport;
  const tool = useWorkbench((s) => s.tool);
  const paintReason = useWorkbench((s) => {
    if (s.tool === "paint") return null;
    const blocker = editBlocker(s);
    if (blocker) return blocker;
    return (s.recipe?.features?.length ?? 0) === 0 ? "Add a part first" : null;
  });
  const sketchReason = useWorkbench((s) =>
    s.tool === "sketch" ? null : !s.project || !s.recipe ? "Open a model first." : editBlocker(s),
  );
  const grid = useStore(gizmo, (g) => g.grid);
  const angle = useStore(gizmo, (g) => g.angle);
  const [open, setOpen] = useState(false);
  const anchor = useRef<HTMLButtonElement>(null);

  // P switches between painting and selecting, V selects.
  useEffect(() => {
    const key = (e: KeyboardEvent) => {
      if (e.defaultPrevented || e.repeat || e.ctrlKey || e.metaKey || e.altKey || e.shiftKey || typing(e.target))
        return;
      if (document.querySelector("dialog[open]")) return;
      const s = workbench.store.getState();
      if (e.key === "v" || e.key === "V") workbench.setTool("select");
      else if (e.key === "p" || e.key === "P") {
        if (s.tool === "paint") workbench.setTool("select");
        else if (!editBlocker(s) && (s.recipe?.features?.length ?? 0) > 0) workbench.setTool("paint");
        else return;
      } else return;
      e.preventDefault();
    };
    window.addEventListener("keydown", key);
    return () => window.removeEventListener("keydown", key);
  }, [workbench]);

  return (
    <div role="group" aria-label="Tools" className="tool-group">
      <button
        type="button"
        className="tool"
        data-tool="select"
        aria-label="Select"
        aria-pressed={tool === "select"}
        {...tipAttributes("Select", "V", "Pick parts, then move, turn and resize them")}
        onClick={() => workbench.setTool("select")}
      >
        <Icon name="select" />
        <span className="tool-label">Select</span>
      </button>
      <button
        ref={anchor}
        type="button"
        className="tool"
        data-tool="snapping"
        aria-label={`Snapping: ${grid} mm, ${angle}°`}
        aria-expanded={open}
        {...tipAttributes(
          `Snapping: ${grid} mm, ${angle}°`,
          null,
          "Moves and sizes snap to the grid, turns to the angle step; hold Ctrl or Alt while dragging to place freely",
        )}
        onClick={() => setOpen((o) => !o)}
      >
        <span className="tool-label">{grid} mm</span>
      </button>
      <Popover open={open} anchor={anchor} onClose={() => setOpen(false)} label="Snapping" className="snapping-popover">
        <h3>Snapping</h3>
        <ChipRadio
          label="Grid (mm)"
          className="snap-choices"
          options={GRID_STEPS.map((g) => [String(g), String(g)] as const)}
          value={String(grid)}
          onChange={(g) => gizmo.setSnap(Number(g), angle)}
        />
        <ChipRadio
          label="Angles"
          className="snap-choices"
          options={ANGLE_STEPS.map((a) => [String(a), `${a}°`] as const)}
          value={String(angle)}
          onChange={(a) => gizmo.setSnap(grid, Number(a))}
        />
        <p className="snap-help">{SNAPPING_HELP}</p>
      </Popover>
      <button
        type="button"
        className="tool"
        data-tool="sketch"
        aria-label="Sketch"
        aria-pressed={tool === "sketch"}
        aria-disabled={sketchReason ? true : undefined}
        {...tipAttributes(
          "Sketch",
          "K",
          sketchReason
            ? lowerFirst(sketchReason).replace(/\.$/, "")
            : "draw an outline on the workplane and make it a part",
        )}
        onClick={() => workbench.viewport.sketch.current?.toggle()}
      >
        <Icon name="pencil" />
        <span className="tool-label">Sketch</span>
      </button>
      <button
        type="button"
        className="tool"
        data-tool="paint"
        aria-label="Paint"
        aria-pressed={tool === "paint"}
        aria-disabled={paintReason ? true : undefined}
        {...tipAttributes("Paint", "P", paintReason ? lowerFirst(paintReason) : "Color parts with the brush")}
        onClick={() => {
          if (paintReason) return;
          workbench.setTool(tool === "paint" ? "select" : "paint");
        }}
      >
        <Icon name="paint" />
        <span className="tool-label">Paint</span>
      </button>
      {children}
    </div>
  );
}
const PRECISION: { mode: ToolMode; label: string; key: string; detail: string; needsSelection: boolean }[] = [
  { mode: "align", label: "Align", key: "L", detail: "line parts up with each other or the bed", needsSelection: true },
  { mode: "mirror", label: "Mirror", key: "M", detail: "flip parts across their middle", needsSelection: true },
  { mode: "workplane", label: "Workplane", key: "W", detail: "work on any face", needsSelection: false },
  { mode: "ruler", label: "Ruler", key: "R", detail: "distances and sizes you can type", needsSelection: false },
  { mode: "measure", label: "Measure", key: "T", detail: "between two points", needsSelection: false },
];

export function PrecisionTools() {
  const { workbench, help: helpSheet } = usePage();
  const stores = workbench.viewport;
  const mode = useStore(stores.tools, (t) => t.mode);
  const help = useStore(helpSheet.store, (s) => s.open);
  const toggleHelp = helpSheet.toggle;
  const open = useWorkbench((s) => s.project !== null && s.recipe !== null);
  const selected = useWorkbench((s) => s.selection.length > 0);
  const [menu, setMenu] = useState(false);
  const fold = useRef<HTMLButtonElement>(null);
  const reasonOf = (p: (typeof PRECISION)[number]) =>
    !open ? "open a model first" : p.needsSelection && !selected ? "select parts first" : null;
  const items: MenuEntry[] = [
    ...PRECISION.map((p): MenuEntry => {
      const reason = reasonOf(p);
      return {
        label: p.label,
        shortcut: p.key,
        checked: mode === p.mode,
        checkbox: true,
        disabled: reason !== null && mode !== p.mode,
        title: reason ?? p.detail,
        onSelect: () => stores.control.current?.toggle(p.mode),
      };
    }),
    { kind: "separator" },
    { label: "Keyboard and mouse", shortcut: "?", checked: help, checkbox: true, onSelect: toggleHelp },
  ];
  return (
    <>
      <div role="group" aria-label="Precision tools" className="tool-group precision-group">
        {PRECISION.map((p) => {
          const reason = reasonOf(p);
          return (
            <button
              key={p.mode}
              type="button"
              className="tool"
              data-tool={p.mode}
              aria-label={p.label}
              aria-pressed={mode === p.mode}
              aria-disabled={reason && mode !== p.mode ? true : undefined}
              {...tipAttributes(p.label, p.key, reason ?? p.detail)}
              onClick={() => stores.control.current?.toggle(p.mode)}
            >
              <span className="tool-label">{p.label}</span>
            </button>
          );
        })}
        <button
          type="button"
          className="tool"
          data-tool="help"
          aria-label="Keyboard and mouse"
          aria-pressed={help}
          {...tipAttributes("Keyboard and mouse", "?", "Every shortcut on one sheet")}
          onClick={toggleHelp}
        >
          <span className="tool-label">Keyboard and mouse</span>
        </button>
      </div>
      <button
        ref={fold}
        type="button"
        className="tool precision-fold"
        data-tool="precision"
        aria-label="Precision tools"
        aria-pressed={mode !== null}
        aria-haspopup="menu"
        aria-expanded={menu}
        {...tipAttributes("Precision tools", null, "Align, mirror, workplane, ruler and measure")}
        onClick={() => setMenu((m) => !m)}
      >
        <Icon name="ruler" />
        <span className="tool-label">Precision tools</span>
      </button>
      <Menu open={menu} anchor={fold} onClose={() => setMenu(false)} label="Precision tools" items={items} />
    </>
  );
}
