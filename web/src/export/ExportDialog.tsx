// The export dialog: the format, for a Bambu Studio project the printer, process and a filament
// per colour, the estimate, the slots, what blocks and what warns, and the export itself. It
// exports only what the viewport shows as saved.
import { useStore } from "zustand";
import { Dialog } from "../controls/Dialog";
import { Icon } from "../controls/icons";
import { tipAttributes } from "../controls/tooltip";
import { usePage, useScreens, useWorkbench } from "../workbench/context";
import { LESSON_DONE } from "../workbench/lesson";
import { estimateText } from "./choices";
import { BambuMissing, ExportFormats } from "./ExportFormats";
import { StlSection, SlotsSection } from "./ExportSlots";
import { FileSection, ProjectSection } from "./ExportTarget";
import { useExportDialog } from "./useExportDialog";
import "../import/files.css";

export function ExportDialog() {
  const open = useScreens((s) => s.exporting);
  const hasRevision = useWorkbench((s) => !!s.project?.revision);
  if (!open || !hasRevision) return null;
  return <OpenExportDialog />;
}

function OpenExportDialog() {
  const dialog = useExportDialog();
  const { format, blockedReason, isProject, estimate, warnings, running, saving, blockers, screens } = dialog;
  return (
    <Dialog open title="Export" onClose={() => !running && screens.closeExport()} className="export-dialog" keepTop>
      <p className="export-lede">The saved model, exactly as the preview shows it.</p>
      <ExportFormats dialog={dialog} />
      {format === "bambu" || blockedReason === null ? null : <BambuMissing dialog={dialog} />}
      {isProject ? <ProjectSection dialog={dialog} /> : <FileSection dialog={dialog} />}
      {format === "stl" ? <StlSection /> : <SlotsSection dialog={dialog} />}
      <p className="export-estimate">{estimateText(estimate).join(" ")}</p>
      {warnings.length ? (
        <ul className="export-warnings" aria-label="Warnings">
          {warnings.map((w) => (
            <li key={w}>{w}</li>
          ))}
        </ul>
      ) : null}
      {running ? (
        <p role="status" className="export-progress">
          {saving ? `Saving “${saving}”…` : "Choose where to save it…"}
        </p>
      ) : null}
      <div className="dialog-buttons">
        {blockers.length ? <span className="export-blocker">{blockers[0]}</span> : null}
        <button type="button" onClick={screens.closeExport} disabled={running}>
          Cancel
        </button>
        <button
          type="button"
          className="primary"
          disabled={blockers.length > 0 || running}
          onClick={() => void dialog.runExport()}
        >
          {running ? "Exporting…" : "Export…"}
        </button>
      </div>
    </Dialog>
  );
}

/** The top bar's Export button. */
export function ExportButton() {
  const { screens, lessons } = usePage();
  const hasRevision = useWorkbench((s) => !!s.project?.revision);
  const projectId = useWorkbench((s) => s.project?.id ?? null);
  // The lesson's last step exports for Bambu Studio, whatever format was used last.
  const lessonExports = useStore(
    lessons.store,
    (s) => !!s.lesson && s.lesson.project === projectId && s.lesson.step === LESSON_DONE - 1,
  );
  return (
    <button
      type="button"
      className="export-button"
      aria-label="Export"
      aria-disabled={!hasRevision || undefined}
      {...tipAttributes(
        "Export",
        null,
        hasRevision ? "Save the model for your slicer: 3MF, STL and more" : "Build a model to export it",
      )}
      onClick={() => hasRevision && screens.openExport(lessonExports ? "bambu" : null)}
    >
      <Icon name="export" />
      <span className="tool-label">Export</span>
    </button>
  );
}
