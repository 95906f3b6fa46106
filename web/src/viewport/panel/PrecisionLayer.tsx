// The precision tools over the view: the align dots and flip arrows as buttons at their screen
// places, and the banner that explains the tool that is on, with its choices and "Done".
import { useSyncExternalStore } from "react";
import { useStore } from "zustand";
import { ChipRadio, type ChipOption } from "../../controls/ChipRadio";
import { tipAttributes } from "../../controls/tooltip";
import type { Workbench } from "../../workbench/pipeline";
import { AXIS } from "../tools/arrange/arrange";
import type { RulerTo } from "../tools/ruler/ruler";
import type { ArrangeTool } from "../tools/arrange/arrange-tool";
import type { PrecisionTool } from "../tools/precision/precision-tool";
import type { RulerTool } from "../tools/ruler/ruler-tool";
import type { SelectTool } from "../tools/select/select-tool";
import type { ToolsStore } from "../../workbench/viewport/tools-state";

interface Props {
  arrange: ArrangeTool;
  tools: ToolsStore;
  workbench: Workbench;
}

/** Presses on the layer's controls never reach the view. */
const keep = (e: React.PointerEvent) => e.stopPropagation();

export function PrecisionLayer({ arrange }: Props) {
  const { dots, flips } = useStore(arrange.overlay);
  if (!dots.length && !flips.length) return null;
  return (
    <div className="precision-layer" onPointerDown={keep}>
      {dots.map((d) => (
        <button
          key={d.id}
          type="button"
          className="align-dot"
          data-place={d.id}
          data-axis={AXIS[d.axis]}
          aria-label={d.title}
          {...tipAttributes(d.title)}
          style={{ left: Math.round(d.x), top: Math.round(d.y) }}
          onPointerEnter={() => arrange.preview(d)}
          onFocus={() => arrange.preview(d)}
          onPointerLeave={() => arrange.preview(null)}
          onBlur={() => arrange.preview(null)}
          onClick={() => arrange.align(d)}
        />
      ))}
      {flips.map((f) => (
        <button
          key={f.id}
          type="button"
          className="flip-arrow"
          data-place={f.id}
          data-axis={AXIS[f.axis]}
          aria-label={`Flip along ${AXIS[f.axis]}`}
          {...tipAttributes(f.title)}
          style={{ left: Math.round(f.x), top: Math.round(f.y) }}
          onClick={() => arrange.flip(f.axis)}
        >
          <span aria-hidden="true" style={{ transform: `rotate(${Math.round(f.angle)}deg)` }}>
            ⟷
          </span>
        </button>
      ))}
    </div>
  );
}

const HELP = {
  align: ["Click a dot to line the parts up.", "Click a dot to line the part up with the bed.", "Click a dot"],
  mirror: ["Click an arrow, or press X, Y or Z, to flip across the middle.", "Click an arrow or press X, Y or Z"],
} as const;

const MODE_HELP = {
  ruler: ["Click the bed or a face to put the ruler there.", "Click where it goes"],
  workplane: ["Click a face to work on it, or the bed to go back to it.", "Click a face (the bed: back)"],
  measure: ["Click two points: corners, edge middles and face middles snap (Alt: no snapping).", "Click two points"],
} as const;

const MODE_NAMES = { workplane: "Workplane", measure: "Measure", ruler: "Ruler" } as const;

const MEASURE_TO: readonly ChipOption<RulerTo>[] = [
  ["near", "Sides", "Distances to the near sides of the selection"],
  ["center", "Centers", "Distances to the middle of the selection"],
];

/** The ruler's labels (buttons that turn into fields) and its chip. */
export function RulerLayer({ ruler, select }: { ruler: RulerTool; select: SelectTool | null }) {
  const { labels, chip, to, editing } = useStore(ruler.overlay);
  if (!labels.length && !chip) return null;
  const stop = () => ruler.editLabel(null);
  return (
    <div className="precision-layer" onPointerDown={keep}>
      {labels.map((l) =>
        editing === l.id ? (
          <span
            key={l.id}
            data-place={l.id}
            className="ruler-label ruler-field"
            style={{ left: Math.round(l.x), top: Math.round(l.y) }}
          >
            <input
              aria-label={l.label}
              defaultValue={l.text}
              autoFocus
              onFocus={(e) => e.currentTarget.select()}
              onKeyDown={(e) => {
                e.stopPropagation();
                if (e.key === "Enter") {
                  e.preventDefault();
                  const r = ruler.ruler();
                  const text = e.currentTarget.value;
                  stop();
                  if (r && select) select.typeRuler(r, l.id.slice("ruler-".length), text);
                } else if (e.key === "Escape") stop();
              }}
              onBlur={() => ruler.overlay.getState().editing === l.id && stop()}
            />
            <span aria-hidden="true">mm</span>
          </span>
        ) : (
          <button
            key={l.id}
            type="button"
            data-place={l.id}
            data-kind={l.kind}
            className="ruler-label"
            aria-label={l.label}
            {...tipAttributes(l.title)}
            style={{ left: Math.round(l.x), top: Math.round(l.y) }}
            onClick={() => ruler.editLabel(l.id)}
          >
            {l.text}
          </button>
        ),
      )}
      {chip ? (
        <div
          className="ruler-chip"
          data-place="ruler-chip"
          role="group"
          aria-label="Ruler"
          style={{ left: Math.round(chip.x), top: Math.round(chip.y) }}
        >
          <ChipRadio
            label="Measure to"
            className="ruler-chip-choices"
            labelClassName="ruler-chip-label"
            options={MEASURE_TO}
            value={to}
            onChange={(t) => ruler.measureTo(t)}
          />
          <button
            type="button"
            className="ruler-remove"
            aria-label="Remove the ruler"
            {...tipAttributes("Remove the ruler")}
            onClick={() => ruler.remove()}
          >
            ✕
          </button>
        </div>
      ) : null}
    </div>
  );
}

export function ToolBanner({ arrange, precision, tools, workbench }: Props & { precision: PrecisionTool }) {
  const mode = useStore(tools, (t) => t.mode);
  const alignTo = useStore(tools, (t) => t.alignTo);
  const spacing = useStore(tools, (t) => t.spacing);
  const count = useStore(workbench.store, (s) => s.selection.length);
  const project = useStore(workbench.store, (s) => s.project?.id ?? null);
  const workplane = useStore(tools, (t) => (project ? (t.workplanes[project] ?? null) : null));
  // The sketch's own strip takes the banner's place while it draws.
  const sketching = useStore(workbench.store, (s) => s.tool === "sketch");
  const measure = useSyncExternalStore(
    (l) => precision.subscribe(l),
    () => precision.measure,
  );
  if (mode === null && workplane && !sketching) {
    return (
      <div className="tool-banner" role="region" aria-label="Workplane" onPointerDown={keep}>
        <span>Working on a workplane</span>
        <button
          type="button"
          className="small"
          {...tipAttributes("Put the workplane back on the bed (W, then click the bed)")}
          onClick={() => precision.setWorkplane(null)}
        >
          Back to the bed
        </button>
      </div>
    );
  }
  if (mode === "workplane" || mode === "measure" || mode === "ruler") {
    const readout = mode === "measure" ? measure.readout : null;
    return (
      <div className="tool-banner" role="region" aria-label={MODE_NAMES[mode]} onPointerDown={keep}>
        <strong>{MODE_NAMES[mode]}</strong>
        {readout ? (
          <span className="measure-readout" role="status">
            <b>{readout.distance}</b> {readout.legs.join(" · ")}
            {readout.angle ? ` · ${readout.angle}` : ""}
          </span>
        ) : (
          <>
            <span className="tool-banner-long">{MODE_HELP[mode][0]}</span>
            <span className="tool-banner-short">{MODE_HELP[mode][1]}</span>
          </>
        )}
        <button
          type="button"
          className="small"
          {...tipAttributes("Leave this tool", "Esc")}
          onClick={() => arrange.leave()}
        >
          Done
        </button>
      </div>
    );
  }
  if (mode !== "align" && mode !== "mirror") return null;
  const long = mode === "align" ? (count > 1 ? HELP.align[0] : HELP.align[1]) : HELP.mirror[0];
  const short = mode === "align" ? HELP.align[2] : HELP.mirror[1];
  return (
    <div className="tool-banner" role="region" aria-label={mode === "align" ? "Align" : "Mirror"} onPointerDown={keep}>
      <strong>{mode === "align" ? "Align" : "Mirror"}</strong>
      <span className="tool-banner-long">{long}</span>
      <span className="tool-banner-short">{short}</span>
      {mode === "align" && count > 1 ? (
        <span role="group" aria-label="Line up with" className="tool-banner-group">
          Line up with
          {(["selection", "bed"] as const).map((to) => (
            <button
              key={to}
              type="button"
              className="chip"
              aria-pressed={alignTo === to}
              onClick={() => tools.setAlignTo(to)}
            >
              {to === "selection" ? "Each other" : "The bed"}
            </button>
          ))}
        </span>
      ) : null}
      {mode === "align" && count > 2 ? (
        <>
          <span role="group" aria-label="Spread out" className="tool-banner-group">
            Spread out:
            {[0, 1, 2].map((axis) => (
              <button
                key={axis}
                type="button"
                className="chip"
                {...tipAttributes(
                  `Spread out along ${AXIS[axis]}`,
                  null,
                  spacing === "gaps" ? "Equal gaps between the parts" : "Equal spacing of their middles",
                )}
                onClick={() => arrange.distribute(axis)}
              >
                {AXIS[axis]}
              </button>
            ))}
          </span>
          <span role="group" aria-label="Spread with" className="tool-banner-group">
            Spread with
            {(["gaps", "centers"] as const).map((s) => (
              <button
                key={s}
                type="button"
                className="chip"
                aria-pressed={spacing === s}
                onClick={() => tools.setSpacing(s)}
              >
                {s === "gaps" ? "equal gaps" : "equal middles"}
              </button>
            ))}
          </span>
        </>
      ) : null}
      <button
        type="button"
        className="small"
        {...tipAttributes("Leave this tool", "Esc")}
        onClick={() => arrange.leave()}
      >
        Done
      </button>
    </div>
  );
}
