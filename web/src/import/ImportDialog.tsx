// The import dialog: plate chips, one check box per object, the choice's summary and the
// import's progress. Every text from the file (names, notes, the program that made it) is
// rendered as text.
import { useStore } from "zustand";
import { Dialog } from "../controls/Dialog";
import {
  choiceSummary,
  dialogTitle,
  importButton,
  importingText,
  importNotes,
  objectLine,
  plateChips,
  summaryLine,
  type ImportDialogStore,
} from "./dialog";

export function ImportDialog({
  store,
  status,
  onCancelImport,
}: {
  store: ImportDialogStore;
  status: string | null;
  onCancelImport: () => void;
}) {
  const dialog = useStore(store, (s) => s.dialog);
  if (!dialog) return null;
  const { inspection: i, chosen, phase, progress } = dialog;
  const chips = plateChips(i);
  const notes = importNotes(i);
  const button = importButton(i, chosen);
  const chipPressed = (plate: number | null) => {
    const of = i.objects.flatMap((o, k) => (plate === null || o.plate === plate ? [k] : []));
    return of.length === chosen.length && of.every((k, n) => chosen[n] === k);
  };
  return (
    <Dialog
      open
      title={dialogTitle(i)}
      onClose={() => (phase === "choose" ? store.closeImportDialog() : onCancelImport())}
      className="import-dialog"
    >
      <p className="import-summary">{summaryLine(i)}</p>
      {phase === "choose" ? (
        <>
          {chips.length ? (
            <div className="import-plates" role="group" aria-label="Plates">
              {chips.map((c) => (
                <button
                  key={c.label}
                  type="button"
                  className="chip"
                  aria-pressed={chipPressed(c.plate)}
                  onClick={() =>
                    store.setChosen(i.objects.flatMap((o, k) => (c.plate === null || o.plate === c.plate ? [k] : [])))
                  }
                >
                  {c.label} <span className="import-count">{c.count.toLocaleString()}</span>
                </button>
              ))}
            </div>
          ) : null}
          <ul className="import-objects">
            {i.objects.map((o, k) => {
              const line = objectLine(i, k);
              const on = chosen.includes(k);
              return (
                <li key={k}>
                  <label>
                    <input
                      type="checkbox"
                      checked={on}
                      onChange={() => store.setChosen(on ? chosen.filter((c) => c !== k) : [...chosen, k])}
                    />
                    <span className="import-name">{o.name}</span>
                    <span className="import-detail">{line.detail}</span>
                    <span className="import-swatches" aria-hidden="true">
                      {line.swatches.map((color, n) => (
                        <span key={n} className="swatch" style={{ background: color }} />
                      ))}
                      {line.more ? <span className="import-more">{line.more}</span> : null}
                    </span>
                  </label>
                </li>
              );
            })}
          </ul>
          <p className="import-choice">{choiceSummary(i, chosen)}</p>
          {notes.length ? (
            <ul className="import-notes">
              {notes.map((n) => (
                <li key={n}>{n}</li>
              ))}
            </ul>
          ) : null}
          <div className="dialog-buttons">
            <button type="button" onClick={() => store.closeImportDialog()}>
              Cancel
            </button>
            <button type="button" className="primary" disabled={button.disabled} onClick={() => store.confirmImport()}>
              {button.label}
            </button>
          </div>
        </>
      ) : (
        <>
          <p>{importingText(i, chosen)}</p>
          {progress && progress.total > 0 ? (
            <progress max={progress.total} value={progress.done} aria-label="Import progress" />
          ) : (
            <progress aria-label="Import progress" />
          )}
          <p className="import-progress-text">{progress?.text || status || "Starting…"}</p>
          <div className="dialog-buttons">
            <button type="button" onClick={onCancelImport}>
              Cancel import
            </button>
          </div>
        </>
      )}
    </Dialog>
  );
}
