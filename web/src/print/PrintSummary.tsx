// The Print tab's numbers (for the whole model or one object) and the overlay it colours the view with.
import { ChipRadio } from "../controls/ChipRadio";
import { tipAttributes } from "../controls/tooltip";
import { durationText, filamentText, lengthText, weightText } from "./measure";
import { OverlayLegend } from "./OverlayLegend";
import type { PrintPanelState } from "./usePrintPanel";

export function PrintSummary({
  panel,
  result,
  total,
}: {
  panel: PrintPanelState;
  result: NonNullable<PrintPanelState["result"]>;
  total: NonNullable<PrintPanelState["total"]>;
}) {
  const { several, chosen, setChoice, print, state, spec, hidden } = panel;
  return (
    <>
      {several ? (
        <label className="field-label print-numbers-for">
          Show numbers for
          <select
            value={String(chosen)}
            onChange={(e) => setChoice(e.target.value === "all" ? "all" : Number(e.target.value))}
          >
            <option value="all">All objects</option>
            {result.objects.map((o, i) => (
              <option key={i} value={i}>
                {o.name}
              </option>
            ))}
          </select>
        </label>
      ) : null}
      <div className="print-tiles">
        <div
          className="print-tile"
          {...tipAttributes(
            "Print time",
            null,
            "A rough estimate (±30 %) for a Bambu Lab X1 Carbon with these settings; heating and calibration come on top",
          )}
        >
          <span className="eyebrow">Print time</span>
          <strong>{durationText(total.printTime ?? 0)}</strong>
          {/* A narrow tile breaks after the comma, never between the figure and its sign. */}
          <span>
            rough, <span className="nowrap">±30 %</span>
          </span>
        </div>
        <div className="print-tile">
          <span className="eyebrow">Filament</span>
          <strong>{weightText(total.filaments.reduce((n, f) => n + (f.grams ?? 0), 0))}</strong>
          <span>{filamentText(total.filaments.reduce((n, f) => n + (f.meters ?? 0), 0))}</span>
        </div>
        <div className="print-tile">
          <span className="eyebrow">Height</span>
          <strong>{lengthText(total.height ?? 0)}</strong>
          <span>{`${total.layers.toLocaleString()} layer${total.layers === 1 ? "" : "s"}`}</span>
        </div>
      </div>
      <ChipRadio
        label="Show"
        className="print-show"
        labelClassName="field-label"
        options={
          [
            ["none", "Colors", "The model’s own colors"],
            ["overhangs", "Overhangs", "Faces that need support, by steepness (from this check)"],
            ["walls", "Walls", "Walls too thin to print (red) or thin (amber)"],
          ] as const
        }
        value={state.overlay}
        onChange={(id) => print.chooseOverlay(id)}
      />
      {state.overlayNote ? <p className="print-note">{state.overlayNote}</p> : null}
      {spec && !state.overlayNote && !state.previewing ? (
        <OverlayLegend spec={spec} hidden={hidden} onHide={() => print.chooseOverlay("none")} />
      ) : null}
    </>
  );
}
