// What the export dialog asks of the chosen format: for a Bambu Studio project its title, printer
// and process; for a file what it is.
import type { ExportDialogState } from "./useExportDialog";

export function ProjectSection({ dialog }: { dialog: ExportDialogState }) {
  const { title, printer, process, profiles, openAfter, byModel, set } = dialog;
  return (
    <section aria-label="Bambu Studio project" className="export-section">
      <h3>Bambu Studio project</h3>
      <label className="field-label">
        Title
        <input value={title} maxLength={120} onChange={(e) => set({ title: e.target.value })} />
      </label>
      <label className="field-label">
        Printer
        <select value={printer ?? ""} onChange={(e) => set({ printer: e.target.value || null })}>
          {[...byModel.entries()].map(([model, list]) => (
            <optgroup key={model} label={model.replace(/^Bambu Lab /, "")}>
              {list.map((p) => (
                <option key={p.name} value={p.name}>
                  {`${p.model.replace(/^Bambu Lab /, "")} · ${p.nozzle} mm`}
                </option>
              ))}
            </optgroup>
          ))}
        </select>
      </label>
      <label className="field-label">
        Process
        <select value={process ?? ""} onChange={(e) => set({ process: e.target.value || null })} disabled={!profiles}>
          {profiles === undefined ? <option value="">Reading Bambu Studio’s presets for this printer…</option> : null}
          {(profiles?.processes ?? []).map((p) => (
            <option key={p.name} value={p.name}>
              {p.name}
            </option>
          ))}
        </select>
      </label>
      <label className="export-open">
        <input type="checkbox" checked={openAfter} onChange={(e) => set({ openAfter: e.target.checked })} />
        Open in Bambu Studio after saving
      </label>
    </section>
  );
}

export function FileSection({ dialog }: { dialog: ExportDialogState }) {
  const { info, format, colors } = dialog;
  return (
    <section aria-label={info.title} className="export-section">
      <h3>{info.title}</h3>
      <p>{info.detail}</p>
      {format === "3mf" && colors.length > 1 ? (
        <p>
          Bambu Studio opens it with each color on its own filament slot; “Sync filaments from AMS” picks up colors in
          tray order.
        </p>
      ) : null}
    </section>
  );
}
