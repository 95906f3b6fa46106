// The View button and menu (look, edges and the analysis modes) and the panel of the mode that
// is on, with its controls and note.
import { useRef, useState } from "react";
import { Menu, type MenuEntry } from "../../controls/Menu";
import { tipAttributes } from "../../controls/tooltip";
import type { ModelBounds } from "../../model/types";
import { layerOf, type ViewMode, type ViewSettings } from "../stage/view";
import { LAYER_HEIGHTS, noteLength } from "../stage/view-record";
import { PHOTO_MENU_TITLE } from "../../photo/store";
import type { PhotoOpen } from "../../workbench/viewport/photo-state";

export const MODES: { id: ViewMode; label: string; title: string }[] = [
  { id: "normal", label: "Normal", title: "The model as it will print" },
  { id: "xray", label: "X-ray", title: "See through the surfaces: hidden walls, holes and overlapping parts show" },
  { id: "section", label: "Section", title: "Cut the model along X, Y or Z to see walls and colors inside" },
  { id: "layers", label: "Layers", title: "Hide everything above a print layer" },
  { id: "overhangs", label: "Overhangs", title: "Mark downward-facing surfaces that may need supports" },
  {
    id: "exploded",
    label: "Exploded colors",
    title: "Pull each color region apart to check which filament goes where",
  },
];

export type ViewChange = (change: Partial<ViewSettings>) => void;

/** Whether every hole shows as a faint ghost, and how to switch it. */
export interface HolesSwitch {
  on: boolean;
  toggle(): void;
}

export function viewMenuItems(
  view: ViewSettings,
  change: ViewChange,
  photo: PhotoOpen | null,
  holes: HolesSwitch | null = null,
): MenuEntry[] {
  return [
    { kind: "heading", label: "Look" },
    {
      label: "Realistic",
      title: "Studio lighting, soft shadows and shading in crevices",
      checked: view.look === "realistic",
      onSelect: () => change({ look: "realistic" }),
    },
    {
      label: "Flat",
      title: "Plain filament colors with simple shading; fastest",
      checked: view.look === "flat",
      onSelect: () => change({ look: "flat" }),
    },
    {
      label: "Edges",
      title: "Ink outlines, creases and steps, like a technical drawing",
      checked: view.edges,
      checkbox: true,
      onSelect: () => change({ edges: !view.edges }),
    },
    { kind: "heading", label: "Mode" },
    ...MODES.map((m): MenuEntry => ({
      label: m.label,
      title: m.title,
      checked: view.mode === m.id,
      autofocus: view.mode === m.id,
      onSelect: () => change({ mode: m.id }),
    })),
    ...(holes
      ? [
          { kind: "heading", label: "Show" } as const,
          {
            label: "All holes",
            tip: "Show all holes",
            shortcut: "H",
            title:
              "Every hole as a faint ghost. Off: a hole shows when it’s selected or pointed at, or when it cuts nothing",
            checked: holes.on,
            checkbox: true,
            onSelect: () => holes.toggle(),
          },
        ]
      : []),
    { kind: "heading", label: "Picture" },
    {
      label: "Photo mode…",
      title: PHOTO_MENU_TITLE,
      disabled: !photo?.store.getState().available,
      onSelect: () => photo?.open(),
    },
  ];
}

export function ViewButton({
  view,
  change,
  disabled,
  holes = null,
  photo = null,
}: {
  view: ViewSettings;
  change: ViewChange;
  disabled: boolean;
  holes?: HolesSwitch | null;
  photo?: PhotoOpen | null;
}) {
  const [open, setOpen] = useState(false);
  const anchor = useRef<HTMLButtonElement>(null);
  return (
    <>
      <button
        ref={anchor}
        type="button"
        className="small view-button"
        aria-haspopup="menu"
        aria-expanded={open && !disabled}
        disabled={disabled}
        {...tipAttributes(
          "View",
          null,
          "Look, edges and analysis modes: x-ray, section, layers, overhangs, exploded colors",
        )}
        onClick={() => setOpen((o) => !o)}
      >
        View
      </button>
      <Menu
        open={open && !disabled}
        anchor={anchor}
        onClose={() => setOpen(false)}
        label="View"
        sideways
        items={viewMenuItems(view, change, photo, holes)}
      />
    </>
  );
}

const AXES = ["x", "y", "z"] as const;

/** The note under the mode panel's controls. */
export function modeNote(view: ViewSettings, bounds: Pick<ModelBounds, "min" | "max"> | null): string {
  switch (view.mode) {
    case "section": {
      const k = AXES.indexOf(view.section.axis);
      const c = bounds ? bounds.min[k]! + view.section.at * (bounds.max[k]! - bounds.min[k]!) : 0;
      return `${view.section.axis.toUpperCase()} = ${noteLength(c)}`;
    }
    case "layers": {
      const { count, index, top } = layerOf(bounds ? bounds.max[2] : 0, view.layers);
      return `Layer ${index} of ${count} · z = ${noteLength(top)}`;
    }
    case "overhangs":
      return `Marks surfaces facing down more than ${view.overhang}° from vertical`;
    case "exploded":
      return "Each color region moves away from its part's center";
    case "xray":
      return "Hidden walls, holes and overlaps show through";
    default:
      return "";
  }
}

export function ModePanel({
  view,
  change,
  bounds,
}: {
  view: ViewSettings;
  change: ViewChange;
  bounds: ModelBounds | null;
}) {
  const mode = MODES.find((m) => m.id === view.mode);
  if (!mode || mode.id === "normal") return null;
  const layers = layerOf(bounds ? bounds.max[2] : 0, view.layers);
  return (
    <div className="mode-panel" role="group" aria-label={mode.label}>
      <div className="mode-head">
        <strong>{mode.label}</strong>
        <button
          type="button"
          className="small"
          {...tipAttributes("Back to the normal view")}
          onClick={() => change({ mode: "normal" })}
        >
          Leave {mode.label}
        </button>
      </div>
      {mode.id === "section" ? (
        <>
          <div role="radiogroup" aria-label="Cut axis" className="mode-axes">
            {AXES.map((a) => (
              <button
                key={a}
                type="button"
                role="radio"
                className="small"
                aria-checked={view.section.axis === a}
                aria-label={`Cut across ${a.toUpperCase()}`}
                onClick={() => change({ section: { ...view.section, axis: a } })}
              >
                {a.toUpperCase()}
              </button>
            ))}
          </div>
          <input
            type="range"
            aria-label="Cut position"
            min={0}
            max={1000}
            value={Math.round(view.section.at * 1000)}
            onChange={(e) => change({ section: { ...view.section, at: Number(e.target.value) / 1000 } })}
          />
          <label {...tipAttributes("Keep the other side of the cut")}>
            <input
              type="checkbox"
              className="switch"
              checked={view.section.flip}
              onChange={(e) => change({ section: { ...view.section, flip: e.target.checked } })}
            />{" "}
            Show the other side
          </label>
        </>
      ) : null}
      {mode.id === "layers" ? (
        <>
          <input
            type="range"
            aria-label="Top layer"
            min={1}
            max={layers.count}
            value={layers.index}
            onChange={(e) => change({ layers: { ...view.layers, at: Number(e.target.value) / layers.count } })}
          />
          <select
            aria-label="Layer height"
            value={view.layers.height}
            onChange={(e) => change({ layers: { ...view.layers, height: Number(e.target.value) } })}
          >
            {LAYER_HEIGHTS.map((h) => (
              <option key={h} value={h}>
                {h.toFixed(2)} mm
              </option>
            ))}
          </select>
        </>
      ) : null}
      {mode.id === "overhangs" ? (
        <>
          <div className="overhang-bar" aria-hidden="true">
            <span>{view.overhang}°</span>
            <span>90° (flat ceiling)</span>
          </div>
          <input
            type="range"
            aria-label="Overhang angle from vertical"
            min={20}
            max={80}
            step={1}
            value={view.overhang}
            onChange={(e) => change({ overhang: Number(e.target.value) })}
          />
        </>
      ) : null}
      {mode.id === "exploded" ? (
        <input
          type="range"
          aria-label="How far apart"
          min={0}
          max={100}
          value={Math.round(view.explode * 100)}
          onChange={(e) => change({ explode: Number(e.target.value) / 100 })}
        />
      ) : null}
      <p className="mode-note">{modeNote(view, bounds)}</p>
    </div>
  );
}
