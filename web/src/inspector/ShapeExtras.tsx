// The shape section's editors beyond the field table: the drawing of an SVG profile with its
// proportion lock, the outline row of extrusions and revolves, the edges editor with its figure,
// and the mating gear.
import { useEffect, useState } from "react";
import { Choice } from "../controls/Choice";
import { NumberField } from "../controls/NumberField";
import { tipAttributes } from "../controls/tooltip";
import { scalarValue, type DimensionValues, type Scalar } from "../recipe/expression";
import { addGearPartner, gearPartnerProblem } from "../recipe/library";
import type { Feature, Recipe, Shape } from "../recipe/types";
import { usePage, useWorkbench } from "../workbench/context";
import { editTarget } from "../viewport/sketch/outline-edit";
import { editBlocker, type Workbench } from "../workbench/pipeline";
import { fieldIntent, INTENT_TEXTS, partIntent, partLabel } from "../workbench/tree-intents";
import { liveHandlers } from "./edit";
import {
  defaultRim,
  EDGE_TEXTS,
  edgeInfo,
  largestBevel,
  largestRim,
  rimCheck,
  rimOf,
  withBevel,
  withCorners,
  withRim,
  withRimSize,
  type EdgeFigure,
  type Rim,
  type RimKind,
} from "../recipe/edges";

interface Props {
  workbench: Workbench;
  recipe: Recipe;
  path: string;
  feature: Feature;
  values: DimensionValues;
  disabled: string | null;
}

const r3 = (n: number) => Math.round(n * 1000) / 1000;

// ---- the drawing ----------------------------------------------------------------------------------

export interface ProfileAssetSummary {
  id: string;
  name?: string;
  size?: [number, number];
  contours?: number;
  points?: number;
}

const profileRequests = new Map<string, Promise<ProfileAssetSummary[]>>();

/** The design's outline assets: one request per design, shared, and forgotten when it fails or lacks the asset. */
export function designProfiles(
  client: { profiles(id: string): Promise<unknown[]> },
  design: string,
  asset: string,
): Promise<ProfileAssetSummary | null> {
  let request = profileRequests.get(design);
  if (!request) {
    request = client.profiles(design).then((list) =>
      list.flatMap((e) => {
        const a = e as Record<string, unknown>;
        if (typeof a?.id !== "string") return [];
        const size =
          Array.isArray(a.size) && a.size.length === 2 && a.size.every((n) => typeof n === "number" && n > 0)
            ? (a.size as [number, number])
            : undefined;
        return [
          {
            id: a.id,
            name: typeof a.name === "string" ? a.name : undefined,
            size,
            contours: typeof a.contours === "number" ? a.contours : undefined,
            points: typeof a.points === "number" ? a.points : undefined,
          },
        ];
      }),
    );
    profileRequests.set(design, request);
  }
  const forget = () => {
    if (profileRequests.get(design) === request) profileRequests.delete(design);
  };
  return request.then(
    (list) => {
      const found = list.find((a) => a.id === asset) ?? null;
      if (!found) forget();
      return found;
    },
    () => {
      forget();
      return null;
    },
  );
}

/** The size that follows a typed side: the other side keeps the aspect ratio, to 3 decimals. */
export function lockedSize(
  side: 0 | 1,
  value: Scalar,
  aspect: number | null,
  current: Scalar[],
  values: DimensionValues,
) {
  const n = scalarValue(value, values);
  const out = [...current];
  out[side] = value;
  if (n !== null && aspect !== null && aspect > 0) out[1 - side] = r3(side === 0 ? n * aspect : n / aspect);
  return out;
}

export function DrawingEditor(p: Props) {
  const { client } = usePage();
  const design = useWorkbench((s) => s.project?.id ?? null);
  const shape = p.feature.shape!;
  const asset = typeof shape.asset === "string" ? shape.asset : "";
  const [drawing, setDrawing] = useState<ProfileAssetSummary | null>(null);
  const [locked, setLocked] = useState(true);
  useEffect(() => {
    let live = true;
    setDrawing(null);
    if (design && asset) void designProfiles(client, design, asset).then((d) => live && setDrawing(d));
    return () => {
      live = false;
    };
  }, [client, design, asset]);
  const stored = Array.isArray(shape.size) && shape.size.length === 2 ? (shape.size as Scalar[]) : null;
  const current = stored ?? drawing?.size ?? [60, 60];
  const own = drawing?.size;
  const now = current.map((s) => scalarValue(s, p.values));
  const aspect = own ? own[1] / own[0] : now[0] && now[1] ? now[1] / now[0] : null;
  const tip =
    drawing && drawing.contours !== undefined && drawing.points !== undefined
      ? `${drawing.contours} outlines, ${drawing.points} points`
      : asset;
  const side = (i: 0 | 1) =>
    liveHandlers<Scalar>(p.workbench, (v) =>
      fieldIntent(
        p.recipe,
        p.path,
        ["shape", "size"],
        locked ? lockedSize(i, v, aspect, [...current], p.values) : current.map((c, j) => (j === i ? v : c)),
        "Resize",
      ),
    );
  return (
    <div className="drawing-editor">
      <div className="field-row" {...tipAttributes("Drawing", null, tip)}>
        <span className="field-label">Drawing</span>
        <span className="drawing-name">{drawing?.name || "SVG drawing"}</span>
      </div>
      <NumberField
        label="Width"
        unit="mm"
        min={0.1}
        values={p.values}
        value={current[0]}
        disabled={p.disabled ?? undefined}
        {...side(0)}
      />
      <NumberField
        label="Depth"
        unit="mm"
        min={0.1}
        values={p.values}
        value={current[1]}
        disabled={p.disabled ?? undefined}
        {...side(1)}
      />
      <button
        type="button"
        className="small"
        aria-pressed={locked}
        {...tipAttributes(
          "Keep the drawing’s proportions",
          null,
          locked ? "Width and depth change together" : "Width and depth change on their own",
        )}
        onClick={() => setLocked((l) => !l)}
      >
        Keep the drawing’s proportions
      </button>
    </div>
  );
}

// ---- the outline row ------------------------------------------------------------------------------

/** "{n} points · {n} arcs" of an outline's entries. */
export function outlineCount(entries: unknown): string {
  const list = Array.isArray(entries) ? entries : [];
  const arcs = list.filter((e) => !Array.isArray(e)).length;
  const points = list.length - arcs;
  const words = [`${points} point${points === 1 ? "" : "s"}`];
  if (arcs) words.push(`${arcs} arc${arcs === 1 ? "" : "s"}`);
  return words.join(" · ");
}

export function OutlineRow(p: Props) {
  useWorkbench((s) => s.tool);
  const shape = p.feature.shape!;
  const entries = shape.kind === "extrude" ? shape.outline : shape.profile;
  const sketch = p.workbench.viewport.sketch.current;
  const editing = sketch?.state.getState().edit?.path === p.path;
  const target = editTarget(p.recipe, p.path);
  const reason = p.disabled ?? ("refused" in target ? target.refused : null);
  return (
    <div
      className="field-row outline-row"
      {...tipAttributes("Outline", null, "What the part is made from: its points and arcs")}
    >
      <span className="field-label">Outline</span>
      <span className="outline-count">{outlineCount(entries)}</span>
      <button
        type="button"
        className="small"
        aria-disabled={reason || editing || !sketch ? true : undefined}
        {...tipAttributes(
          editing ? "Editing…" : "Edit outline",
          null,
          reason ??
            "Edit the outline on the part’s own plane: drag points, add and delete them, bend segments into arcs",
        )}
        onClick={() => {
          if (!reason && !editing) sketch?.editOutline(p.path);
        }}
      >
        {editing ? "Editing…" : "Edit outline"}
      </button>
    </div>
  );
}

// ---- the edges --------------------------------------------------------------------------------------

type Lit = Rim | "corners" | "all" | null;

/** A small drawing of the kind's shape: the pointed-at row's edges lit, set edges marked. */
function EdgeFigureView({ figure, lit, set }: { figure: EdgeFigure; lit: Lit; set: Set<Lit> }) {
  const cls = (what: Exclude<Lit, null>) =>
    `edge${lit === what || lit === "all" ? " lit" : ""}${set.has(what) || set.has("all") ? " set" : ""}`;
  if (figure === "round")
    return (
      <svg className="edge-figure" viewBox="0 0 60 44" aria-hidden="true">
        <line className="body" x1="10" y1="10" x2="10" y2="34" />
        <line className="body" x1="50" y1="10" x2="50" y2="34" />
        <ellipse className={cls("top")} cx="30" cy="10" rx="20" ry="6" />
        <path className={cls("bottom")} d="M10 34 A20 6 0 0 0 50 34" />
      </svg>
    );
  // A box or a prism: top and bottom outlines and the upright edges.
  const top = figure === "box" ? "M8 14 L34 8 L52 14 L26 20 Z" : "M12 12 L26 6 L44 8 L52 14 L38 20 L20 18 Z";
  const bottom = figure === "box" ? "M8 36 L26 42 L52 36" : "M12 34 L20 40 L38 42 L52 36";
  const uprights = figure === "box" ? "M8 14 V36 M26 20 V42 M52 14 V36" : "M12 12 V34 M20 18 V40 M38 20 V42 M52 14 V36";
  return (
    <svg className="edge-figure" viewBox="0 0 60 46" aria-hidden="true">
      <path className={cls("corners")} d={uprights} />
      <path className={cls("top")} d={top} />
      <path className={cls("bottom")} d={bottom} />
    </svg>
  );
}

export function EdgesEditor(p: Props) {
  const shape = p.feature.shape!;
  const info = edgeInfo(shape, p.values);
  const [lit, setLit] = useState<Lit>(null);
  if (!info) return null;
  const edit = (verb: string, f: (s: Shape) => Shape) =>
    p.workbench.applyEdit(partIntent(p.recipe, p.path, verb, (x) => ({ ...x, shape: f(x.shape!) })));
  const shapeLive = (verb: string, f: (s: Shape, v: Scalar) => Shape, key: string) =>
    liveHandlers<Scalar>(p.workbench, (v) => ({
      ...partIntent(p.recipe, p.path, verb, (x) => ({ ...x, shape: f(x.shape!, v) })),
      coalesce: `field:${p.path}:shape.${key}`,
    }));
  const bevel = scalarValue(shape.bevel as Scalar | undefined, p.values) ?? 0;
  const top = rimOf(shape, "top");
  const bottom = rimOf(shape, "bottom");
  const corners = shape.corners !== undefined && scalarValue(shape.corners as Scalar, p.values) !== 0;
  const set = new Set<Lit>([
    ...(top ? (["top"] as const) : []),
    ...(bottom ? (["bottom"] as const) : []),
    ...(corners ? (["corners"] as const) : []),
    ...(bevel > 0 ? (["all"] as const) : []),
  ]);
  const largest = largestRim(info);
  const hover = (what: Lit) => ({
    onPointerEnter: () => setLit(what),
    onPointerLeave: () => setLit(null),
    onFocus: () => setLit(what),
    onBlur: () => setLit(null),
  });
  const isBox = shape.kind === "box";
  const allRow = isBox && !top && !bottom && !corners;
  return (
    <section className="edges-editor" aria-label={EDGE_TEXTS.heading}>
      <div className="edges-head">
        <h4 className="field-group">{EDGE_TEXTS.heading}</h4>
        <EdgeFigureView figure={info.figure} lit={lit} set={set} />
      </div>
      {allRow || bevel > 0 ? (
        <div {...hover("all")}>
          <NumberField
            label={EDGE_TEXTS.all}
            unit="mm"
            hint={EDGE_TEXTS.allTip}
            min={0}
            step={0.5}
            max={largestBevel(shape, p.values)}
            values={p.values}
            value={shape.bevel as Scalar | undefined}
            fallback={0}
            disabled={p.disabled ?? undefined}
            {...shapeLive(EDGE_TEXTS.allVerb, (s, v) => withBevel(s, v, p.values), "bevel")}
          />
        </div>
      ) : null}
      {bevel > 0 ? (
        <button
          type="button"
          className="link small"
          aria-disabled={p.disabled ? true : undefined}
          {...tipAttributes(EDGE_TEXTS.separatelyTip, null, p.disabled ?? EDGE_TEXTS.separatelyDetail)}
          onClick={() => {
            if (p.disabled) return;
            edit(EDGE_TEXTS.separatelyVerb, (s) => {
              const out = { ...s };
              delete out.bevel;
              return out;
            });
          }}
        >
          {EDGE_TEXTS.separately}
        </button>
      ) : (
        <>
          {(["top", "bottom"] as const).map((t) => {
            const rim = t === "top" ? top : bottom;
            const room = defaultRim(shape, t, info, p.values);
            const noRoom = room === 0 && !rim ? EDGE_TEXTS.noRoom(t === "top" ? "bottom" : "top") : undefined;
            return (
              <div key={t} className="rim-row" {...hover(t)}>
                <div className="field-row" {...tipAttributes(EDGE_TEXTS.rim[t], null, EDGE_TEXTS.rimTip[t])}>
                  <span className="field-label">{EDGE_TEXTS.rim[t]}</span>
                  <Choice<RimKind>
                    label={EDGE_TEXTS.rim[t]}
                    value={rim?.kind ?? "sharp"}
                    disabled={p.disabled ?? undefined}
                    options={EDGE_TEXTS.kinds.map((k) => ({
                      ...k,
                      disabled: k.value !== "sharp" ? noRoom : undefined,
                    }))}
                    onChange={(k) => edit(`${EDGE_TEXTS.verb[k]} the ${t} rim of`, (s) => withRim(s, t, k, p.values))}
                  />
                </div>
                {rim ? (
                  <NumberField
                    label={rim.kind === "fillet" ? EDGE_TEXTS.radius : EDGE_TEXTS.size}
                    name={`${EDGE_TEXTS.rim[t]} ${rim.kind === "fillet" ? "radius" : "size"}`}
                    unit="mm"
                    hint={rim.kind === "fillet" ? EDGE_TEXTS.radiusHint(t) : EDGE_TEXTS.sizeHint(t)}
                    min={0.01}
                    max={largest}
                    step={0.1}
                    check={rimCheck(shape, t, info, p.values)}
                    values={p.values}
                    value={rim.size as Scalar}
                    disabled={p.disabled ?? undefined}
                    {...shapeLive(EDGE_TEXTS.resizeVerb(t), (s, v) => withRimSize(s, t, v), `edges.${t}.size`)}
                  />
                ) : null}
              </div>
            );
          })}
          {info.corners ? (
            <div {...hover("corners")}>
              <NumberField
                label={EDGE_TEXTS.corners}
                unit="mm"
                hint={EDGE_TEXTS.cornersHint}
                min={0}
                max={largest}
                step={0.5}
                values={p.values}
                value={shape.corners as Scalar | undefined}
                fallback={0}
                disabled={p.disabled ?? undefined}
                {...shapeLive(EDGE_TEXTS.cornersVerb, (s, v) => withCorners(s, v, p.values), "corners")}
              />
            </div>
          ) : null}
        </>
      )}
    </section>
  );
}

// ---- the mating gear -------------------------------------------------------------------------------

export function MatingGear(p: Props) {
  const own = scalarValue(p.feature.shape!.teeth as Scalar | undefined, p.values);
  const [text, setText] = useState(String(own !== null ? Math.round(own) : 20));
  const blocked = useWorkbench(editBlocker);
  const n = Number(text.trim());
  const valid = /^\d+$/.test(text.trim()) && n >= 6 && n <= 200;
  const reason = blocked ?? gearPartnerProblem(p.recipe, p.path) ?? (valid ? null : "Use 6 to 200 teeth");
  const add = () => {
    if (reason) return;
    p.workbench.applyEdit({
      label: INTENT_TEXTS.field("Add a mating gear for", partLabel(p.recipe, p.path)),
      apply: (r) => addGearPartner(r, p.path, n),
    });
  };
  return (
    <div
      className="field-row mating-gear"
      {...tipAttributes(
        "Mating gear",
        null,
        "A partner gear placed to mesh with this one: same module and pressure angle, turned so a gap meets a tooth",
      )}
    >
      <span className="field-label">Mating gear</span>
      <input
        aria-label="Teeth of the partner gear"
        inputMode="numeric"
        value={text}
        aria-invalid={valid ? undefined : true}
        {...tipAttributes(valid ? "Teeth of the partner gear" : "Use 6 to 200 teeth")}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter") {
            e.preventDefault();
            add();
          }
        }}
      />
      <button
        type="button"
        className="small"
        aria-disabled={reason ? true : undefined}
        {...tipAttributes("Add", null, reason ?? `Add a ${n}-tooth gear meshing with this one`)}
        onClick={add}
      >
        Add
      </button>
    </div>
  );
}
