// The "Filament slots" legend beside the palette and in the Print tab: each slot's colour, what
// prints in it, the loaded tray it would print from, and a brush to paint with it.
import "./colors.css";
import { useStore } from "zustand";
import { Icon } from "../controls/icons";
import { tipAttributes } from "../controls/tooltip";
import { amountText, colorRows, partsText, trayTag } from "./color-rows";
import { colorWarnings, paletteInTrayOrder, trayList } from "../recipe/filament";
import { usePrintedFilaments } from "../print/usePrintPanel";
import { usePage, useWorkbench } from "../workbench/context";
import { TrayTag } from "./TrayTag";

export const SLOTS_TEXTS = {
  title: "Filament slots",
  colors: (n: number) => `${n} color${n === 1 ? "" : "s"}`,
  trays: (n: number) => ` · ${n} tray${n === 1 ? "" : "s"} loaded`,
  slotTip: (n: number) => `Filament slot ${n}`,
  paint: (name: string) => `Paint with ${name}`,
  paintTip: (name: string, n: number) => `Paint with ${name} (slot ${n})`,
  notInOrder:
    "Slots don’t follow your tray order yet. Match my AMS to make slot N print from tray N after syncing filaments in Bambu Studio.",
  tellUs: "Tell Quillmere what’s loaded in your AMS to see which tray each slot prints from.",
  match: "Match my AMS…",
  myAms: "My AMS…",
} as const;

/**
 * The shown recipe's slots, with the preview's report while one shows, else the design's;
 * `onAction` runs before a button's action (a popover closes itself there).
 */
export function FilamentSlots({ compact = false, onAction }: { compact?: boolean; onAction?: () => void }) {
  const { workbench, myAms } = usePage();
  const recipe = useWorkbench((s) => s.recipe);
  const report = useWorkbench((s) => s.preview.report ?? s.project?.report ?? null);
  const printed = usePrintedFilaments();
  const ams = useStore(myAms.store, (s) => s.ams);
  if (!recipe) return null;
  const rows = colorRows(recipe, report, ams, printed.filaments);
  const trays = trayList(ams);
  const warnings = colorWarnings(rows, ams);
  const inOrder = paletteInTrayOrder(recipe, trays);
  return (
    <section className="filament-slots" aria-label={SLOTS_TEXTS.title} data-compact={compact || undefined}>
      <h4 className="filament-slots-head">
        {SLOTS_TEXTS.title}{" "}
        <span className="muted">
          {SLOTS_TEXTS.colors(rows.length)}
          {trays.length ? SLOTS_TEXTS.trays(trays.length) : ""}
        </span>
      </h4>
      <ol className="filament-slot-rows">
        {rows.map((row) => {
          const tag = trays.length ? trayTag(row) : null;
          const amount = compact ? null : amountText(row);
          const detail = [row.material, partsText(row)].filter(Boolean).join(" · ");
          return (
            <li key={row.color} className="filament-slot">
              <span className="slot" {...tipAttributes(SLOTS_TEXTS.slotTip(row.slot))}>
                {row.slot}
              </span>
              <span className="swatch" style={{ background: row.hex }} aria-hidden="true" />
              <span className="filament-slot-text">
                <span className="filament-slot-name">{row.name}</span>
                <span
                  className="muted"
                  {...(row.parts.length ? tipAttributes(row.parts.map((p) => p.name).join(", ")) : {})}
                >
                  {detail}
                  {amount ? (
                    <span className="amount" data-faded={printed.older || undefined}>
                      {detail ? ` · ${amount}` : amount}
                    </span>
                  ) : null}
                </span>
              </span>
              {tag ? <TrayTag tag={tag} className="chip tray-tag" /> : null}
              <button
                type="button"
                className="icon small"
                aria-label={SLOTS_TEXTS.paint(row.name)}
                {...tipAttributes(SLOTS_TEXTS.paintTip(row.name, row.slot))}
                onClick={() => {
                  workbench.setBrush(row.color);
                  workbench.setTool("paint");
                  onAction?.();
                }}
              >
                <Icon name="paint" size={14} />
              </button>
            </li>
          );
        })}
      </ol>
      <FilamentWarnings warnings={warnings} />
      {trays.length && !inOrder ? <p className="field-hint">{SLOTS_TEXTS.notInOrder}</p> : null}
      {trays.length ? null : <p className="field-hint">{SLOTS_TEXTS.tellUs}</p>}
      <div className="button-row">
        {trays.length ? (
          <button
            type="button"
            className="small"
            onClick={() => {
              onAction?.();
              myAms.openAmsDialog("match");
            }}
          >
            {SLOTS_TEXTS.match}
          </button>
        ) : null}
        <button
          type="button"
          className="small"
          onClick={() => {
            onAction?.();
            myAms.openAmsDialog("trays");
          }}
        >
          {SLOTS_TEXTS.myAms}
        </button>
      </div>
    </section>
  );
}

/** The filament warnings of a palette, as the Colors section and the slots legend list them. */
export function FilamentWarnings({ warnings }: { warnings: string[] }) {
  return warnings.length ? (
    <ul className="filament-warnings" aria-label="Filament warnings">
      {warnings.map((w) => (
        <li key={w}>{w}</li>
      ))}
    </ul>
  ) : null;
}
