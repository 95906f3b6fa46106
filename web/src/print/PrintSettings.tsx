// The Print tab's "Print settings": the settings every check and orientation runs with. Numbers
// are taken only when the user leaves the field (or presses Enter) with a value in range, so a
// half-typed "5" on the way to "50" never starts a check.
import { useStore } from "zustand";
import { NumberField } from "../controls/NumberField";
import { scalarValue, type Scalar } from "../recipe/expression";
import { effectivePalette, type Recipe } from "../recipe/types";
import { usePage, useWorkbench } from "../workbench/context";
import "./print-details.css";
import { limitText } from "./overlay";
import { useSection } from "./sections";
import {
  DEFAULT_PRINT_SETTINGS,
  DENSITY_RANGE,
  densityOf,
  INFILL_RANGE,
  LAYER_HEIGHTS,
  NOZZLES,
  OVERHANG_RANGE,
  type PrintSettings,
} from "./settings";

export const PRINT_SETTINGS_TEXTS = {
  infillHint: "How solid the inside prints; 15 % is typical",
  supportHint: "Faces leaning further than this from upright need support",
  density: (material: string) => `${material} density`,
  note: (nozzle: number) =>
    `Walls under ${limitText(2 * nozzle)} mm (two lines of the nozzle) are too thin. Times follow Bambu Studio’s estimates for an X1 Carbon.`,
  reset: "Reset",
} as const;

/** The palette's materials, upper case, in palette order; PLA stands for colours without one. */
export function paletteMaterials(recipe: Recipe | null): string[] {
  const out: string[] = [];
  for (const f of recipe ? effectivePalette(recipe) : []) {
    const m = (f.material ?? "").trim().toUpperCase() || "PLA";
    if (!out.includes(m)) out.push(m);
  }
  return out;
}

const NO_VALUES = {};
const numberOf = (v: Scalar) => scalarValue(v, NO_VALUES);

export function PrintSettingsSection() {
  const { print, storage } = usePage();
  const settings = useStore(print, (s) => s.settings);
  const recipe = useWorkbench((s) => s.recipe);
  const { open, onToggle } = useSection(storage, "settings");
  const change = (c: Partial<PrintSettings>) => print.changeSettings(c);
  const builtIn = (material: string) => densityOf(material, { ...settings, densities: {} });
  return (
    <details className="print-section" open={open} onToggle={onToggle}>
      <summary>Print settings</summary>
      {open ? (
        // Enter takes the number (the field does that itself) and then leaves the field: only once
        // the field has drawn itself done, or leaving would take the number a second time.
        <div
          className="print-settings"
          onKeyDown={(e) => {
            const input = e.target;
            if (e.key === "Enter" && input instanceof HTMLInputElement) setTimeout(() => input.blur(), 0);
          }}
        >
          <label className="field-label">
            Layer height
            <select value={settings.layerHeight} onChange={(e) => change({ layerHeight: Number(e.target.value) })}>
              {LAYER_HEIGHTS.map((h) => (
                <option key={h} value={h}>{`${h} mm`}</option>
              ))}
            </select>
          </label>
          <label className="field-label">
            Nozzle
            <select value={settings.nozzle} onChange={(e) => change({ nozzle: Number(e.target.value) })}>
              {NOZZLES.map((n) => (
                <option key={n} value={n}>{`${n} mm`}</option>
              ))}
            </select>
          </label>
          <NumberField
            label="Infill"
            value={settings.infill}
            values={NO_VALUES}
            step={5}
            integer
            {...INFILL_RANGE}
            unit="%"
            hint={PRINT_SETTINGS_TEXTS.infillHint}
            onSave={(v) => {
              const infill = numberOf(v);
              if (infill !== null) change({ infill });
            }}
          />
          <p className="print-detail">{PRINT_SETTINGS_TEXTS.infillHint}</p>
          <NumberField
            label="Support past"
            value={settings.overhang}
            values={NO_VALUES}
            step={1}
            integer
            {...OVERHANG_RANGE}
            unit="°"
            hint={PRINT_SETTINGS_TEXTS.supportHint}
            onSave={(v) => {
              const overhang = numberOf(v);
              if (overhang !== null) change({ overhang });
            }}
          />
          <p className="print-detail">{PRINT_SETTINGS_TEXTS.supportHint}</p>
          {paletteMaterials(recipe).map((material) => (
            <NumberField
              key={material}
              label={PRINT_SETTINGS_TEXTS.density(material)}
              value={settings.densities[material] ?? builtIn(material)}
              values={NO_VALUES}
              step={0.01}
              {...DENSITY_RANGE}
              unit="g/cm³"
              onSave={(v) => {
                const d = numberOf(v);
                if (d !== null) change({ densities: { ...settings.densities, [material]: d } });
              }}
            />
          ))}
          <p className="print-detail">{PRINT_SETTINGS_TEXTS.note(settings.nozzle)}</p>
          <div className="button-row">
            <button
              type="button"
              className="small"
              onClick={() => change({ ...DEFAULT_PRINT_SETTINGS, densities: {} })}
            >
              {PRINT_SETTINGS_TEXTS.reset}
            </button>
          </div>
        </div>
      ) : null}
    </details>
  );
}
