// The Print tab's "Filament and details": the filament per colour of the chosen summary, the
// colour changes, and the measures behind the issues, with the overhangs by steepness.
import type { RegionOverlay } from "../model/overlay";
import type { DecodedModel } from "../model/types";
import { effectivePalette } from "../recipe/types";
import { usePage, useWorkbench } from "../workbench/context";
import "./print-details.css";
import { amountText, colorChangeText, detailRows, steepnessBands, steepnessText, type Summary } from "./details";
import { triangleAreas } from "./measure";
import { useSection } from "./sections";
import type { PrintSettings } from "./settings";

// A shown model never changes, and its triangles' areas are a pass over every vertex.
const areasOf = new WeakMap<DecodedModel, Float64Array[]>();
function areas(model: DecodedModel | null) {
  if (!model) return null;
  let a = areasOf.get(model);
  if (!a) areasOf.set(model, (a = triangleAreas(model)));
  return a;
}

export function FilamentDetails({
  summary,
  warnings,
  object,
  objectNames,
  data,
  model,
  settings,
}: {
  summary: Summary;
  warnings: readonly string[];
  /** The chosen object (index and name), or null for the whole model. */
  object: { index: number; name: string } | null;
  objectNames: readonly string[];
  data: readonly RegionOverlay[] | null;
  model: DecodedModel | null;
  /** The settings the shown check ran with. */
  settings: PrintSettings;
}) {
  const { storage } = usePage();
  const recipe = useWorkbench((s) => s.recipe);
  const { open, onToggle } = useSection(storage, "filament");
  const palette = recipe ? effectivePalette(recipe) : [];
  const grams = summary.filaments.reduce((t, f) => t + (f.grams ?? 0), 0);
  const meters = summary.filaments.reduce((t, f) => t + (f.meters ?? 0), 0);
  const bands = open ? steepnessBands(data, model, areas(model), settings.overhang, object?.index ?? null) : null;
  const steepness = bands ? steepnessText(bands) : null;
  const changes = colorChangeText(summary, warnings, object, objectNames);
  const total = bands ? bands.reduce((t, b) => t + b.area, 0) : 0;
  return (
    <details className="print-section" open={open} onToggle={onToggle}>
      <summary>Filament and details</summary>
      {open ? (
        <>
          <ul className="print-filaments" aria-label="Filament per color">
            {summary.filaments.map((f) => {
              const entry = palette.find((p) => p.id === f.filament);
              return (
                <li key={f.filament}>
                  <span className="swatch" style={entry ? { background: entry.color } : undefined} aria-hidden="true" />
                  <span className="print-filament-name">{entry?.name ?? f.filament}</span>
                  <span className="print-filament-amount">{amountText(f.grams ?? 0, f.meters ?? 0)}</span>
                </li>
              );
            })}
          </ul>
          {summary.filaments.length > 1 ? (
            <p className="print-together">{`Together ${amountText(grams, meters)}`}</p>
          ) : null}
          {changes ? <p className="print-detail">{changes}</p> : null}
          <dl className="print-details">
            {detailRows(summary, settings.nozzle).map((row) => (
              <div key={row.label}>
                <dt>{row.label}</dt>
                <dd>
                  {row.text}
                  {row.label === "Overhangs" && bands && steepness ? (
                    <>
                      <span className="print-steepness" role="img" aria-label={steepness.label}>
                        {bands.map((b) =>
                          b.area > 0 ? (
                            <span key={b.label} style={{ width: `${(100 * b.area) / total}%`, background: b.color }} />
                          ) : null,
                        )}
                      </span>
                      <span className="print-note">{steepness.note}</span>
                    </>
                  ) : null}
                </dd>
              </div>
            ))}
          </dl>
        </>
      ) : null}
    </details>
  );
}
