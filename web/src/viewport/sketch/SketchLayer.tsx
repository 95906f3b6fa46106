// The Sketch tool over the view: its tool palette, the hint line, the segment labels, the typing
// box and the make card. Part names show as text.
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { useStore } from "zustand";
import { ChipRadio } from "../../controls/ChipRadio";
import { tipAttributes } from "../../controls/tooltip";
import { parseLength } from "../../recipe/transform";
import type { Workbench } from "../../workbench/pipeline";
import { EDGE_TEXTS, type Rim, type RimKind } from "../../recipe/edges";
import { onBed, rimProblem, rimRoom, withMakeRim, withMakeRimSize, type MakeSettings } from "./make";
import { fieldsOf, SKETCH_TOOL_TEXTS, type SketchState, type SketchTool, type SketchToolName } from "./sketch-tool";
import { outlineSummary, segmentLength } from "./outline-edit";
import { round } from "./geometry";
import "./sketch.css";

const TOOLS: { tool: SketchToolName; label: string; key: string; detail: string }[] = [
  { tool: "line", label: "Line", key: "L", detail: "click point after point; click the first point to close" },
  { tool: "arc", label: "Arc", key: "A", detail: "click where it ends, then a point it passes through" },
  {
    tool: "tangent",
    label: "Tangent arc",
    key: "T",
    detail: "an arc carrying on from the last segment: click where it ends",
  },
  { tool: "rectangle", label: "Rectangle", key: "R", detail: "click two corners" },
  { tool: "circle", label: "Circle", key: "C", detail: "click the center, then a point on the circle" },
];

/** The hint line for the sketch's state. */
export function sketchHint(s: SketchState): string {
  const plane = s.plane && onBed(s.plane) ? "the bed" : "the workplane";
  if (s.typing) return "Type a value · Tab: the next one · Enter: place it · Esc: stop typing";
  if (s.phase === "edit")
    return "Drag points · drag a segment’s middle to bend it · double-click a segment to add a point · Alt: no snapping";
  if (s.phase === "make") return s.make.picking ? SKETCH_TOOL_TEXTS.pickHint : "";
  if (s.phase !== "draw") return "";
  if (s.tool === "rectangle")
    return s.corner
      ? "Click the opposite corner, or type the width (Tab: the height)."
      : `Click a corner of the rectangle on ${plane}.`;
  if (s.tool === "circle")
    return s.corner ? "Click a point on the circle, or type the radius." : `Click the circle’s center on ${plane}.`;
  if (!s.points.length) return `Click to start an outline on ${plane} · Alt: no snapping`;
  if (s.tool === "arc")
    return s.arcEnd ? "Click a point the arc passes through." : "Click where the arc ends, or type its length.";
  if (s.points.length < 3) return "Click the next point, or type a length (Tab: an angle).";
  return "Click the first point or press Enter to close the outline · Backspace takes back a point.";
}

const keep = (e: React.PointerEvent) => e.stopPropagation();

export function SketchLayer({ sketch, workbench }: { sketch: SketchTool; workbench: Workbench }) {
  const s = useStore(sketch.state);
  const previewError = useStore(workbench.store, (w) => w.preview.error);
  const otherSolid = useStore(workbench.store, (w) =>
    (w.recipe?.features ?? []).some((f) => f.op === "add" && f.hidden !== true),
  );
  const layerRef = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => placeHint(layerRef.current));
  if (!s.phase) return null;
  const pending = s.points.length > 0 || s.arcEnd !== null || s.corner !== null;
  const canFinish = s.points.length >= 3 || (s.points.length === 2 && s.segs.some((g) => g.bulge !== 0));
  return (
    <div ref={layerRef} className="sketch-layer">
      {s.phase === "edit" ? null : (
        <div role="toolbar" aria-label="Sketch" className="sketch-palette" onPointerDown={keep}>
          {TOOLS.map((t) => {
            const refused =
              (t.tool === "rectangle" || t.tool === "circle") && s.points.length
                ? "finish or clear the outline first"
                : t.tool === "tangent" && s.points.length === 1
                  ? "draw a segment first"
                  : null;
            return (
              <button
                key={t.tool}
                type="button"
                className="chip"
                data-sketch-tool={t.tool}
                aria-pressed={s.tool === t.tool}
                aria-disabled={refused ? true : undefined}
                {...tipAttributes(t.label, t.key, refused ?? t.detail)}
                onClick={() => !refused && sketch.chooseTool(t.tool)}
              >
                {s.tool === t.tool ? `${t.label} · ${t.key}` : t.label}
              </button>
            );
          })}
          <button
            type="button"
            className="chip"
            aria-disabled={!pending || s.phase !== "draw" ? true : undefined}
            {...tipAttributes("Undo point", "Backspace", "Take back the last point")}
            onClick={() => pending && sketch.undoPoint()}
          >
            Undo point
          </button>
          <button
            type="button"
            className="chip"
            aria-disabled={!canFinish || s.phase !== "draw" ? true : undefined}
            {...tipAttributes(
              "Finish outline",
              "Enter",
              canFinish ? "Close the outline and make a part" : "click at least three points first",
            )}
            onClick={() => canFinish && sketch.finish()}
          >
            Finish outline
          </button>
          <button
            type="button"
            className="chip"
            {...tipAttributes("Leave sketch", "Esc", "Clear the outline, then leave the Sketch tool")}
            onClick={() => workbench.setTool("select")}
          >
            Leave sketch
          </button>
        </div>
      )}
      {s.labels.map((l) => (
        <span key={l.id} className="gizmo-label sketch-label" style={{ left: Math.round(l.x), top: Math.round(l.y) }}>
          {l.text}
        </span>
      ))}
      {s.typing && s.pointer ? <TypingBox sketch={sketch} s={s} /> : null}
      <div className="sketch-hint" role="status">
        {sketchHint(s)}
      </div>
      {s.phase === "edit" && s.edit ? <EditCard sketch={sketch} s={s} /> : null}
      {s.phase === "make" && s.part ? (
        <MakeCard sketch={sketch} s={s} previewError={previewError} otherSolid={otherSolid} />
      ) : null}
    </div>
  );
}

const UNITS: Record<string, string> = { Angle: "°" };

function TypingBox({ sketch, s }: { sketch: SketchTool; s: SketchState }) {
  const t = s.typing!;
  const fields = fieldsOf(s);
  const field = fields[t.field] ?? "Length";
  const unit = UNITS[field] ?? "mm";
  const value = parseLength(t.text);
  const invalid = t.text !== "" && (value === null || (field !== "Angle" && !(value > 0)));
  const others = fields
    .map((f, i) => (i === t.field || t.values[i] === null ? null : `${f} ${t.values[i]}${f === "Angle" ? "°" : " mm"}`))
    .filter(Boolean)
    .join(" · ");
  return (
    <div
      className="sketch-typing"
      style={{ left: Math.round(s.pointer![0]), top: Math.round(s.pointer![1] + 30) }}
      onPointerDown={keep}
    >
      <label>
        <span>{field}</span>
        <input
          aria-label={field}
          value={t.text}
          aria-invalid={invalid || undefined}
          {...tipAttributes(
            invalid
              ? field === "Angle"
                ? "Type an angle in degrees"
                : "Type a length above 0"
              : "Enter places the point; Tab types the next value",
          )}
          readOnly
          onChange={(e) => sketch.typeText(e.currentTarget.value)}
        />
        <span>{unit}</span>
      </label>
      {others ? <span className="sketch-typing-others">{others}</span> : null}
    </div>
  );
}

function MakeCard({
  sketch,
  s,
  previewError,
  otherSolid,
}: {
  sketch: SketchTool;
  s: SketchState;
  previewError: string | null;
  otherSolid: boolean;
}) {
  const name = s.part!.name;
  const make = s.make;
  const bed = s.plane ? onBed(s.plane) : true;
  const problem = s.problem ?? (previewError ? SKETCH_TOOL_TEXTS.buildError(previewError) : null);
  const holeRefused = !otherSolid && make.op !== "cut" ? "Add a solid first: a hole needs material to cut" : null;
  const [ref, style] = useCardPlace(s.anchor);
  const choice = <T extends string>(
    label: string,
    value: T,
    options: [T, string, string, string | null][],
    change: (v: T) => void,
  ) => <ChipRadio label={label} className="sketch-choice" options={options} value={value} onChange={change} />;
  const hole = make.op === "cut";
  return (
    <div ref={ref} className="sketch-card" role="dialog" aria-label={`Make ${name}`} style={style} onPointerDown={keep}>
      <h3>
        {name} <span>from the outline</span>
      </h3>
      {choice(
        "Make",
        make.kind,
        [
          ["extrude", "Extrude", "Raise the outline straight up from its plane", null],
          ["revolve", "Revolve", "Turn the outline about a line, like a pot on a potter’s wheel", null],
        ],
        (kind) => sketch.setMake({ kind }),
      )}
      {choice(
        "Solid or hole",
        make.op,
        [
          ["add", "Solid", "Add material", null],
          [
            "cut",
            "Hole",
            make.kind === "revolve"
              ? "Cut the turned shape away"
              : bed
                ? "Cut up into the part above the outline"
                : "Cut into the material under the outline",
            holeRefused,
          ],
        ],
        (op) => sketch.setMake({ op }),
      )}
      {make.kind === "extrude" ? (
        <label className="sketch-field">
          <span>{hole ? "Depth" : "Height"}</span>
          <input
            type="number"
            min={0.01}
            step={1}
            aria-label={hole ? "Hole depth" : "Height"}
            {...tipAttributes(
              hole
                ? bed
                  ? "How far the hole goes up into the part above the outline (it starts 1 mm below the bed, so it opens cleanly)"
                  : "How deep the hole goes into the material under the outline (it starts 1 mm above, so it opens cleanly)"
                : "How far the part rises from the outline’s plane",
            )}
            key={hole ? "depth" : "height"}
            defaultValue={hole ? make.depth : make.height}
            onChange={(e) => {
              const v = parseLength(e.currentTarget.value);
              if (v !== null && v >= 0.01) sketch.setMake(hole ? { depth: v } : { height: v });
            }}
            onKeyDown={(e) => makeOnEnter(e, sketch)}
          />
          <span>mm</span>
        </label>
      ) : null}
      {make.kind === "extrude" && !hole ? (
        <div className="sketch-rims" aria-label={EDGE_TEXTS.heading} role="group">
          {(["top", "bottom"] as const).map((t) => (
            <RimRow key={t} sketch={sketch} make={make} rim={t} />
          ))}
        </div>
      ) : null}
      {make.kind === "revolve" ? <TurnAbout sketch={sketch} make={make} below={s.below} /> : null}
      {problem ? (
        <p role="alert" className="sketch-problem">
          {problem}
        </p>
      ) : s.note ? (
        <p className="sketch-note">{s.note}</p>
      ) : null}
      <div className="sketch-card-buttons">
        <button type="button" {...tipAttributes("Back to the outline (Esc)")} onClick={() => sketch.back()}>
          Back
        </button>
        <button
          type="button"
          className="primary"
          autoFocus
          disabled={problem !== null}
          {...tipAttributes(problem ?? `Add ${name} to the model (Enter)`)}
          onClick={() => sketch.makePart()}
        >
          Make part
        </button>
      </div>
    </div>
  );
}

/** Enter in a make card's number field makes the part, as the card's button would. */
function makeOnEnter(e: React.KeyboardEvent, sketch: SketchTool) {
  if (e.key !== "Enter") return;
  e.preventDefault();
  sketch.makePart();
}

/** A rim of the solid: sharp, a fillet or a chamfer, and the size of a set one. */
function RimRow({ sketch, make, rim: t }: { sketch: SketchTool; make: MakeSettings; rim: Rim }) {
  const rim = make.edges[t];
  const other = t === "top" ? "bottom" : "top";
  const noRoom = !rim && rimRoom(make, t) === 0 ? EDGE_TEXTS.noRoom(other) : null;
  const [invalid, setInvalid] = useState<string | null>(null);
  const sizeName = rim?.kind === "fillet" ? EDGE_TEXTS.radius : EDGE_TEXTS.size;
  return (
    <div className="sketch-rim" {...tipAttributes(EDGE_TEXTS.rim[t], null, EDGE_TEXTS.rimTip[t])}>
      <ChipRadio<RimKind>
        label={EDGE_TEXTS.rim[t]}
        className="sketch-choice"
        options={EDGE_TEXTS.kinds.map((k) => [k.value, k.label, k.title, k.value === "sharp" ? null : noRoom] as const)}
        value={rim?.kind ?? "sharp"}
        onChange={(kind) => {
          setInvalid(null);
          sketch.setMake({ edges: withMakeRim(make, t, kind) });
        }}
      />
      {rim ? (
        <label className="sketch-field">
          <span>{sizeName}</span>
          <input
            type="number"
            min={0.01}
            step={0.1}
            aria-label={`${EDGE_TEXTS.rim[t]} ${sizeName.toLowerCase()}`}
            aria-invalid={invalid ? true : undefined}
            {...tipAttributes(invalid ?? (rim.kind === "fillet" ? EDGE_TEXTS.radiusHint(t) : EDGE_TEXTS.sizeHint(t)))}
            key={rim.kind}
            defaultValue={rim.size}
            onChange={(e) => {
              const v = parseLength(e.currentTarget.value);
              const refused = v !== null && v >= 0.01 ? rimProblem(make, t, v) : null;
              setInvalid(refused);
              if (v !== null && v >= 0.01 && !refused) sketch.setMake({ edges: withMakeRimSize(make, t, v) });
            }}
            onKeyDown={(e) => makeOnEnter(e, sketch)}
          />
          <span>mm</span>
        </label>
      ) : null}
    </div>
  );
}

/** What a revolve turns about, and whether it is lifted onto the bed. */
function TurnAbout({ sketch, make, below }: { sketch: SketchTool; make: MakeSettings; below: number }) {
  const picked = make.axis.kind === "edge";
  const pickText = make.picking ? "Click one…" : picked ? "Picked edge" : "Pick an edge";
  return (
    <>
      <div
        {...tipAttributes(
          "Turn about",
          null,
          "The line the outline turns about: its left edge, or a straight edge you pick",
        )}
      >
        <ChipRadio<"left" | "edge">
          label="Turn about"
          className="sketch-choice"
          options={[
            ["left", "Left edge", "The vertical line through the outline’s leftmost point"],
            ["edge", pickText, "Click a straight edge of the outline"],
          ]}
          value={make.picking || picked ? "edge" : "left"}
          onChange={(v) =>
            sketch.setMake(v === "left" ? { axis: { kind: "left" }, picking: false } : { picking: true })
          }
        />
      </div>
      {picked && !make.picking ? (
        <button type="button" className="chip sketch-pick-again" onClick={() => sketch.setMake({ picking: true })}>
          Pick another edge
        </button>
      ) : null}
      {below > 0 ? (
        <label
          className="sketch-check"
          {...tipAttributes("Rest it on the bed", null, SKETCH_TOOL_TEXTS.restBelow(below))}
        >
          <input
            type="checkbox"
            checked={make.rest}
            onChange={(e) => sketch.setMake({ rest: e.currentTarget.checked })}
          />
          <span>Rest it on the bed</span>
        </label>
      ) : null}
    </>
  );
}

type Box = { left: number; right: number; top: number; bottom: number };

/**
 * Where a card of size w × h goes in a view of size W × H beside the outline's screen box: to the
 * right with an 18 px gap when it fits with a 10 px margin, else to the left, else below, else
 * above, keeping 48 px free at the top and bottom of the view; else at the right edge.
 */
export function cardPlace(a: Box, w: number, h: number, W: number, H: number): { left: number; top: number } {
  const gap = 18;
  const margin = 10;
  const free = 48;
  const clamp = (v: number, lo: number, hi: number) => Math.max(lo, Math.min(v, hi));
  const top = clamp(a.top, free, H - free - h);
  const left = clamp(a.left, margin, W - margin - w);
  if (a.right + gap + w + margin <= W) return { left: a.right + gap, top: Math.max(free, top) };
  if (a.left - gap - w >= margin) return { left: a.left - gap - w, top: Math.max(free, top) };
  if (a.bottom + gap + h <= H - free) return { left, top: a.bottom + gap };
  if (a.top - gap - h >= free) return { left, top: a.top - gap - h };
  return { left: Math.max(margin, W - margin - w), top: free };
}

/**
 * Where the hint line goes when the card (its box in a view W × H) would cover it at its own
 * place (`hint`, above the view's bottom line): beside the card on its wider side, 8 px from it
 * and 12 px from the view's edge, or above the card when neither side has `min` pixels. Null
 * when the card leaves the hint alone.
 */
export function hintPlace(
  card: Box,
  hint: Box,
  W: number,
  H: number,
  min = 200,
): { left: number; right: number; bottom?: number } | null {
  const gap = 8;
  const edge = 12;
  const clear =
    card.right + gap <= hint.left ||
    hint.right + gap <= card.left ||
    card.bottom + gap <= hint.top ||
    hint.bottom + gap <= card.top;
  if (clear) return null;
  const leftRoom = card.left - gap - edge;
  const rightRoom = W - edge - card.right - gap;
  if (Math.max(leftRoom, rightRoom) < min) return { left: edge, right: edge, bottom: H - card.top + gap };
  return leftRoom >= rightRoom ? { left: edge, right: W - card.left + gap } : { left: card.right + gap, right: edge };
}

/** Keeps the hint line where it is seen: puts it back at its own place, then aside when the card
 * covers it there. Run after every render of the layer and of the card, which follows the outline. */
function placeHint(layer: HTMLElement | null) {
  const hint = layer?.querySelector<HTMLElement>(":scope > .sketch-hint");
  if (!layer || !hint) return;
  hint.style.left = hint.style.right = hint.style.bottom = "";
  const card = layer.querySelector<HTMLElement>(":scope > .sketch-card");
  if (!card || !hint.textContent) return;
  const box = (e: HTMLElement): Box => ({
    left: e.offsetLeft,
    top: e.offsetTop,
    right: e.offsetLeft + e.offsetWidth,
    bottom: e.offsetTop + e.offsetHeight,
  });
  const at = hintPlace(box(card), box(hint), layer.clientWidth, layer.clientHeight);
  if (!at) return;
  hint.style.left = `${Math.round(at.left)}px`;
  hint.style.right = `${Math.round(at.right)}px`;
  if (at.bottom !== undefined) hint.style.bottom = `${Math.round(at.bottom)}px`;
}

function useCardPlace(anchor: Box | null): [React.RefObject<HTMLDivElement | null>, React.CSSProperties] {
  const ref = useRef<HTMLDivElement>(null);
  const [size, setSize] = useState<[number, number, number, number] | null>(null);
  useLayoutEffect(() => {
    const card = ref.current;
    const view = card?.parentElement;
    if (!card || !view) return;
    const next: [number, number, number, number] = [
      card.offsetWidth,
      card.offsetHeight,
      view.clientWidth,
      view.clientHeight,
    ];
    if (!size || next.some((v, i) => v !== size[i])) setSize(next);
    placeHint(view);
  });
  if (!anchor || !size)
    return [ref, anchor ? { left: Math.round(anchor.right + 18), top: 48 } : { right: 12, top: 60 }];
  const at = cardPlace(anchor, ...size);
  return [ref, { left: Math.round(at.left), top: Math.round(at.top) }];
}

/** A point's coordinate on the card: follows drags, and is left alone while it is being typed in. */
function PointField(props: {
  name: string;
  detail: string;
  value: number;
  min: number | undefined;
  onValue: (v: number) => void;
}) {
  const ref = useRef<HTMLInputElement>(null);
  useEffect(() => {
    const input = ref.current;
    if (input && document.activeElement !== input) input.value = String(round(props.value, 3));
  }, [props.value]);
  return (
    <label className="sketch-field">
      <span>{props.name}</span>
      <input
        ref={ref}
        type="number"
        step={1}
        min={props.min}
        aria-label={props.name}
        {...tipAttributes(props.detail)}
        defaultValue={round(props.value, 3)}
        onChange={(e) => {
          const v = parseLength(e.currentTarget.value);
          if (v !== null) props.onValue(v);
        }}
      />
      <span>mm</span>
    </label>
  );
}

/** The card beside the outline while its points are edited. */
function EditCard({ sketch, s }: { sketch: SketchTool; s: SketchState }) {
  const edit = s.edit!;
  const n = s.points.length;
  const sel = s.selected;
  const revolve = edit.kind === "revolve";
  const [ref, style] = useCardPlace(s.anchor);
  let body: React.ReactNode;
  if (sel?.kind === "point" && s.points[sel.index]) {
    const p = s.points[sel.index]!;
    const fields: [0 | 1, string, string][] = revolve
      ? [
          [0, "R", "Distance from the axis"],
          [1, "Z", "Along the axis"],
        ]
      : [
          [0, "X", "Across the outline’s plane"],
          [1, "Y", "Up the outline’s plane"],
        ];
    body = (
      <>
        <p>
          Point {sel.index + 1} of {n}
        </p>
        {fields.map(([axis, name, detail]) => (
          <PointField
            key={`${sel.index}:${axis}`}
            name={name}
            detail={detail}
            value={p[axis]}
            min={revolve && axis === 0 ? 0 : undefined}
            onValue={(v) => sketch.setPointValue(axis, v)}
          />
        ))}
        <button type="button" {...tipAttributes("Delete point", "Delete")} onClick={() => sketch.deleteSelected()}>
          Delete point
        </button>
      </>
    );
  } else if (sel?.kind === "segment" && s.segs[sel.index]) {
    const i = sel.index;
    const g = s.segs[i]!;
    const length = segmentLength({ points: s.points, segs: s.segs }, i);
    body = (
      <>
        <p>
          Segment {i + 1} · {round(length, 2)} mm
        </p>
        <div role="radiogroup" aria-label="Segment" className="sketch-choice">
          {(["Straight", "Arc"] as const).map((shape) => (
            <button
              key={shape}
              type="button"
              role="radio"
              className="chip"
              aria-checked={(g.bulge !== 0) === (shape === "Arc")}
              {...tipAttributes(shape, "A")}
              onClick={() => (g.bulge !== 0) !== (shape === "Arc") && sketch.toggleSegment()}
            >
              {shape}
            </button>
          ))}
        </div>
        <button type="button" onClick={() => sketch.addPointToSegment()}>
          Add a point
        </button>
      </>
    );
  } else body = <p>{outlineSummary({ points: s.points, segs: s.segs })}</p>;
  return (
    <div
      ref={ref}
      className="sketch-card"
      role="dialog"
      aria-label={`Edit outline ${edit.name}`}
      style={style}
      onPointerDown={keep}
    >
      <h3>
        Edit outline <span>{edit.name}</span>
      </h3>
      {body}
      {s.problem ? (
        <p role="alert" className="sketch-problem">
          {s.problem}
        </p>
      ) : s.note ? (
        <p className="sketch-note">{s.note}</p>
      ) : null}
      <div className="sketch-card-buttons">
        <button type="button" {...tipAttributes("Cancel", "Esc")} onClick={() => sketch.editCancel()}>
          Cancel
        </button>
        <button type="button" className="primary" {...tipAttributes("Done", "Enter")} onClick={() => sketch.editDone()}>
          Done
        </button>
      </div>
    </div>
  );
}
