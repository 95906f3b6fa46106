// The export dialog's choice of format and, while Bambu Studio cannot be used, the ways to find it.
import { EXPORT_FORMATS } from "./choices";
import type { ExportDialogState } from "./useExportDialog";

export function ExportFormats({ dialog }: { dialog: ExportDialogState }) {
  const { format, blockedReason, running, set } = dialog;
  return (
    <fieldset className="export-formats" disabled={running}>
      <legend className="visually-hidden">Format</legend>
      {EXPORT_FORMATS.map((f) => {
        const disabled = f.id === "bambu" && blockedReason !== null;
        return (
          <label key={f.id} className="export-format" data-disabled={disabled || undefined}>
            <input
              type="radio"
              name="export-format"
              value={f.id}
              checked={format === f.id}
              disabled={disabled}
              onChange={() => set({ chosenByUser: true, format: f.id })}
            />
            <span className="export-format-title">{f.title}</span>
            {disabled ? <span className="export-format-reason">{blockedReason}</span> : null}
          </label>
        );
      })}
    </fieldset>
  );
}

export function BambuMissing({ dialog }: { dialog: ExportDialogState }) {
  const { client, locateBambu } = dialog;
  return (
    <div className="export-bambu-missing">
      <button type="button" className="small" onClick={locateBambu}>
        Locate Bambu Studio…
      </button>
      <button type="button" className="small" onClick={() => void client.openLink("bambu-download").catch(() => {})}>
        Get Bambu Studio
      </button>
    </div>
  );
}
