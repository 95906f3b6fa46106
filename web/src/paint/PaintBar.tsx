// The paint bar docked over the stage while the paint tool is on: the brush swatches, a new
// colour to paint with, the plan under the pointer or the last result, and Done; and the
// pointer tip that shows the plan beside the pointer.
import "./paint.css";
import { type KeyboardEvent, useEffect, useRef, useState } from "react";
import { useStore } from "zustand";
import { NewColorForm, plainColorName } from "../controls/ColorControls";
import { Popover } from "../controls/Popover";
import { tipAttributes } from "../controls/tooltip";
import { brushHint } from "../recipe/brush";
import { suggestColor } from "../recipe/filament";
import { effectivePalette } from "../recipe/types";
import { usePage, useWorkbench } from "../workbench/context";
import { addColorIntent } from "../workbench/palette-intents";

export const PAINT_TEXTS = {
  title: "Paint",
  swatches: "Paint color",
  swatch: (name: string, n: number) => `${name}, slot ${n}`,
  swatchDetail: (material: string | undefined, n: number) => (material ? `${material} · slot ${n}` : `slot ${n}`),
  newColor: "New color…",
  newTip: "Add a color to paint with",
  newTitle: "New color to paint with",
  addAndPaint: "Add and paint",
  idle: "Click: paint · Shift: all of that color · Alt: pick up a color",
  done: "Done",
  doneDetail: "Back to selecting parts",
} as const;

const RESULT_MS = 5000;

export function PaintBar() {
  const page = usePage();
  const { workbench } = page;
  const tool = useWorkbench((s) => s.tool);
  const recipe = useWorkbench((s) => s.recipe);
  const brush = useWorkbench((s) => s.brush);
  const { plan, result } = useStore(workbench.viewport.paintStatus.store);
  const [adding, setAdding] = useState(false);
  const newButton = useRef<HTMLButtonElement>(null);
  const [, tick] = useState(0);
  useEffect(() => {
    if (!result) return;
    const t = setTimeout(() => tick((n) => n + 1), RESULT_MS + 10);
    return () => clearTimeout(t);
  }, [result]);
  if (tool !== "paint" || !recipe) return null;
  const palette = effectivePalette(recipe);
  const fresh = result && Date.now() - result.at < RESULT_MS ? result : null;
  const status = plan ? brushHint(recipe, plan) : fresh ? fresh.text : PAINT_TEXTS.idle;
  const warn = plan ? plan.kind === "refuse" : !!fresh?.error;
  const choose = (id: string) => workbench.setBrush(id);
  const key = (e: KeyboardEvent<HTMLElement>, at: number) => {
    const step =
      e.key === "ArrowRight" || e.key === "ArrowDown" ? 1 : e.key === "ArrowLeft" || e.key === "ArrowUp" ? -1 : 0;
    if (!step) return;
    e.preventDefault();
    const next = (at + step + palette.length) % palette.length;
    choose(palette[next]!.id);
    (e.currentTarget.parentElement?.children[next] as HTMLElement | undefined)?.focus();
  };
  return (
    <div className="paint-bar" role="toolbar" aria-label={PAINT_TEXTS.title}>
      <span className="paint-title" {...tipAttributes(PAINT_TEXTS.title, "P")}>
        {PAINT_TEXTS.title}
      </span>
      <div className="paint-swatches" role="radiogroup" aria-label={PAINT_TEXTS.swatches}>
        {palette.map((f, i) => (
          <button
            key={f.id}
            type="button"
            role="radio"
            className="paint-swatch"
            aria-checked={brush === f.id}
            aria-label={PAINT_TEXTS.swatch(f.name, i + 1)}
            tabIndex={brush === f.id || (!palette.some((p) => p.id === brush) && i === 0) ? 0 : -1}
            {...tipAttributes(f.name, i < 9 ? String(i + 1) : null, PAINT_TEXTS.swatchDetail(f.material, i + 1))}
            onClick={() => choose(f.id)}
            onKeyDown={(e) => key(e, i)}
          >
            <span className="swatch" style={{ background: f.color }} />
          </button>
        ))}
      </div>
      <button
        ref={newButton}
        type="button"
        className="small"
        {...tipAttributes("New color", null, PAINT_TEXTS.newTip)}
        onClick={() => setAdding(true)}
      >
        {PAINT_TEXTS.newColor}
      </button>
      <span className={`paint-status${warn ? " warning" : ""}`}>{status}</span>
      <span className="visually-hidden" aria-live="polite">
        {fresh?.text ?? ""}
      </span>
      <button
        type="button"
        className="small primary"
        {...tipAttributes(PAINT_TEXTS.done, "Esc", PAINT_TEXTS.doneDetail)}
        onClick={() => workbench.setTool("select")}
      >
        {PAINT_TEXTS.done}
      </button>
      <Popover open={adding} anchor={newButton} label={PAINT_TEXTS.newTitle} onClose={() => setAdding(false)}>
        <NewColorForm
          title={PAINT_TEXTS.newTitle}
          submit={PAINT_TEXTS.addAndPaint}
          start={{ ...suggestColor(palette) }}
          plainName={plainColorName(palette.length)}
          storage={page.storage}
          onCancel={() => setAdding(false)}
          onAdd={(c) => {
            setAdding(false);
            workbench.applyEdit(addColorIntent(c, (id) => workbench.setBrush(id)));
          }}
        />
      </Popover>
    </div>
  );
}

/** The pointer tip: the plan beside the pointer, kept inside the window. */
export function PaintTip() {
  const tool = useWorkbench((s) => s.tool);
  const recipe = useWorkbench((s) => s.recipe);
  const { plan, pointer } = useStore(usePage().workbench.viewport.paintStatus.store);
  const tip = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState<{ left: number; top: number } | null>(null);
  useEffect(() => {
    if (!pointer || !tip.current) return setPlace(null);
    const box = tip.current.getBoundingClientRect();
    let left = pointer.x + 18;
    let top = pointer.y + 22;
    if (left + box.width > window.innerWidth - 4) left = pointer.x - 10 - box.width;
    if (top + box.height > window.innerHeight - 4) top = pointer.y - 10 - box.height;
    setPlace({ left, top });
  }, [pointer, plan]);
  if (tool !== "paint" || !recipe || !plan || !pointer) return null;
  const palette = effectivePalette(recipe);
  const hex = (id: string | null) => palette.find((f) => f.id === id)?.color;
  const text = brushHint(recipe, plan);
  return (
    <div
      ref={tip}
      className={`paint-tip kind-${plan.kind}`}
      style={place ?? { left: pointer.x + 18, top: pointer.y + 22 }}
    >
      {plan.kind === "paint" || plan.kind === "mesh" || plan.kind === "replace" ? (
        <>
          <span className="swatch" style={{ background: hex("from" in plan ? plan.from : null) }} />
          <span aria-hidden="true">→</span>
          <span className="swatch" style={{ background: hex(plan.color) }} />
        </>
      ) : plan.kind === "pick" ? (
        <>
          <span aria-hidden="true">⌖</span>
          <span className="swatch" style={{ background: hex(plan.color) }} />
        </>
      ) : plan.kind === "same" ? (
        <span aria-hidden="true">✓</span>
      ) : (
        <span aria-hidden="true">⚠</span>
      )}
      <span>{text}</span>
    </div>
  );
}
