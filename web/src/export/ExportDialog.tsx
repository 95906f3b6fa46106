// The export dialog: the format, for a Bambu Studio project the printer, process and a filament
// per colour, the estimate, the slots, what blocks and what warns, and the export itself. It
// exports only what the viewport shows as saved.
import { useEffect, useMemo, useState } from "react";
import { createStore, useStore, type StoreApi } from "zustand";
import { errorText } from "../api/errors";
import { Dialog } from "../controls/Dialog";
import { Icon } from "../controls/icons";
import { tipAttributes } from "../controls/tooltip";
import { usePage, useWorkbench } from "../shell/context";
import { effectivePalette } from "../recipe/types";
import { printerName, printerOf, readPrinter, type Vec3 } from "../workbench/printers";
import { savedModelShowing } from "../workbench/pipeline";
import {
  choosePrinter,
  defaultFormat,
  estimateText,
  EXPORT_FORMATS,
  exportBlockers,
  exportSlots,
  filamentFor,
  filamentGroups,
  projectBlocked,
  readChoices,
  sizeWarnings,
  unusedLabel,
  writeChoices,
  familyOf,
  type BambuStatus,
  type Estimate,
  type ExportFormat,
  type FilamentPreset,
} from "./choices";
import "../import/files.css";

export interface ExportDialogState {
  exporting: boolean;
}

export type ExportDialogStore = StoreApi<ExportDialogState>;

/** The dialog's one flag, shared by the top bar's button and the command palette. */
export const exportDialog: ExportDialogStore = createStore<ExportDialogState>()(() => ({ exporting: false }));
export const openExport = () => exportDialog.setState({ exporting: true });
export const closeExport = () => exportDialog.setState({ exporting: false });

interface ModelFacts {
  objects: { name: string; size: Vec3 }[];
  colors: { id: string; layers: number; used: boolean }[];
  layers: number;
}

interface PrinterProfiles {
  name: string;
  processes: { name: string; layerHeight: number | null }[];
  defaultProcess: string | null;
  filaments: FilamentPreset[];
  defaultFilament: string | null;
}

interface AnalysisTotal {
  total?: {
    printTime: number | null;
    filaments?: { filament: string; grams: number | null; meters: number | null; purgeGrams: number | null }[];
    colorChanges: number;
    purgeGrams: number | null;
  };
}

export function ExportDialog() {
  const open = useStore(exportDialog, (s) => s.exporting);
  const hasRevision = useWorkbench((s) => !!s.project?.revision);
  if (!open || !hasRevision) return null;
  return <OpenExportDialog />;
}

function OpenExportDialog() {
  const { client, files, storage, workbench } = usePage();
  const project = useWorkbench((s) => s.project)!;
  const savedShown = useWorkbench(savedModelShowing);
  const choices = useMemo(() => readChoices(storage), [storage]);
  const [status, setStatus] = useState<BambuStatus | null | undefined>(undefined);
  const [statusError, setStatusError] = useState<string | null>(null);
  const [format, setFormat] = useState<ExportFormat>(
    choices.format && choices.format !== "bambu" ? choices.format : "3mf",
  );
  const [chosenByUser, setChosenByUser] = useState(false);
  const [facts, setFacts] = useState<ModelFacts | null | undefined>(undefined);
  const [estimate, setEstimate] = useState<Estimate | null | undefined>(undefined);
  const [printer, setPrinter] = useState<string | null>(null);
  const [profiles, setProfiles] = useState<PrinterProfiles | null | undefined>(undefined);
  const [profilesError, setProfilesError] = useState<string | null>(null);
  const [process, setProcess] = useState<string | null>(null);
  const [presets, setPresets] = useState<Record<string, string | null>>({});
  const [alsoUnused, setAlsoUnused] = useState(choices.unused ?? false);
  const [openAfter, setOpenAfter] = useState(choices.openProject ?? choices.openFile ?? true);
  const [title, setTitle] = useState(project.name);
  const [saving, setSaving] = useState<string | null>(null);
  const [running, setRunning] = useState(false);
  const palette = effectivePalette(project.recipe);
  const isProject = format === "bambu";

  useEffect(() => {
    let live = true;
    client.bambuInstall().then(
      (s) => {
        if (!live) return;
        const st = s as BambuStatus;
        setStatus(st);
        if (!chosenByUser) setFormat(defaultFormat(choices.format, st));
        setPrinter(choosePrinter(st.printers ?? [], readPrinter().id, choices.printer));
      },
      (error) => {
        if (!live) return;
        setStatus(null);
        setStatusError(errorText(error));
      },
    );
    return () => {
      live = false;
    };
    // Asked once per opening.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    if (!isProject || !printer) return;
    let live = true;
    setProfiles(undefined);
    setProfilesError(null);
    client.bambuPrinter(printer).then(
      (answer) => {
        if (!live) return;
        const p = answer as PrinterProfiles;
        setProfiles(p);
        const remembered = choices.processes[printer];
        setProcess(
          p.processes.some((x) => x.name === remembered)
            ? remembered!
            : (p.defaultProcess ?? p.processes[0]?.name ?? null),
        );
        const families = choices.filaments[printer] ?? {};
        setPresets(
          Object.fromEntries(
            palette.map((f) => [f.id, filamentFor(f.material, p.filaments, p.defaultFilament, families)]),
          ),
        );
      },
      (error) => {
        if (!live) return;
        setProfiles(null);
        setProfilesError(errorText(error));
      },
    );
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [isProject, printer]);

  const layerHeight = isProject ? (profiles?.processes.find((p) => p.name === process)?.layerHeight ?? null) : null;
  const nozzle = isProject ? (status?.printers.find((p) => p.name === printer)?.nozzle ?? null) : null;

  useEffect(() => {
    if (!project.revision) return;
    let live = true;
    setFacts(undefined);
    setEstimate(undefined);
    client.modelFacts(project.id, project.revision, layerHeight).then(
      (f) => live && setFacts(f as ModelFacts),
      () => live && setFacts(null),
    );
    const settings = isProject
      ? { ...(nozzle ? { nozzleDiameter: nozzle } : {}), ...(layerHeight ? { layerHeight } : {}) }
      : null;
    client.analyze(project.id, project.revision, settings && Object.keys(settings).length ? settings : null).then(
      (a) => {
        if (!live) return;
        const total = (a as AnalysisTotal).total;
        if (!total?.filaments) return setEstimate(null);
        const used = total.filaments.filter((f) => (f.grams ?? 0) > 0);
        setEstimate({
          seconds: total.printTime ?? 0,
          grams: total.filaments.reduce((n, f) => n + (f.grams ?? 0), 0),
          metres: total.filaments.reduce((n, f) => n + (f.meters ?? 0), 0),
          colors: used.length,
          changes: total.colorChanges,
          purge: total.purgeGrams ?? 0,
          mixChanges: 0,
        });
      },
      () => live && setEstimate(null),
    );
    return () => {
      live = false;
    };
  }, [client, project.id, project.revision, isProject, layerHeight, nozzle]);

  const colors = palette.map((f) => ({
    name: f.name,
    used: facts?.colors.find((c) => c.id === f.id)?.used ?? false,
  }));
  const slots = format === "stl" ? [] : exportSlots(colors, alsoUnused, false);
  const blockedReason = projectBlocked(status);
  const preset = status?.printers.find((p) => p.name === printer);
  const viewportPrinter = printerOf(readPrinter());
  const bed: Vec3 = isProject && preset ? preset.volume : viewportPrinter.bed;
  const bedName = isProject && preset ? preset.name : printerName(viewportPrinter);
  const warnings = [
    ...(facts ? sizeWarnings(facts.objects, bedName, bed) : []),
    ...(statusError ? [statusError] : []),
    ...(isProject && profilesError ? [profilesError] : []),
  ];
  const blockers = exportBlockers({
    format,
    savedShown,
    printer: isProject ? printer : null,
    process: isProject ? process : null,
    slots: isProject
      ? slots.map((s) => ({
          name: palette[s.color]!.name,
          mode: "spool" as const,
          preset: presets[palette[s.color]!.id] ?? null,
        }))
      : [],
  });
  const info = EXPORT_FORMATS.find((f) => f.id === format)!;
  const unused = unusedLabel(colors);

  async function runExport() {
    if (blockers.length || running) return;
    const next = { ...choices, format };
    if (isProject && printer) {
      next.printer = printer;
      if (process) next.processes = { ...choices.processes, [printer]: process };
      const families = { ...(choices.filaments[printer] ?? {}) };
      for (const s of slots) {
        const f = palette[s.color]!;
        const chosen = presets[f.id];
        const family = familyOf(f.material);
        if (chosen && family) families[family] = chosen;
      }
      next.filaments = { ...choices.filaments, [printer]: families };
      next.openProject = openAfter;
    } else next.openFile = openAfter;
    if (format !== "stl") next.unused = alsoUnused;
    writeChoices(storage, next);
    const launch = openAfter && info.opensInBambu && !!status?.installed && !!status.path;
    const projectSettings = isProject
      ? {
          printer,
          process,
          title: title.trim() || project.name,
          filaments: slots.map((s) => ({ kind: "spool", preset: presets[palette[s.color]!.id] })),
        }
      : null;
    setRunning(true);
    setSaving(null);
    const answer = await files.exportDesign(
      format,
      launch,
      projectSettings,
      format === "stl" ? null : slots.map((s) => s.color),
      (file) => setSaving(file),
    );
    setRunning(false);
    if (answer === "saved") closeExport();
  }

  const groups = profiles ? filamentGroups(profiles.filaments) : [];
  const byModel = new Map<string, BambuStatus["printers"]>();
  for (const p of status?.printers ?? []) byModel.set(p.model, [...(byModel.get(p.model) ?? []), p]);

  return (
    <Dialog open title="Export" onClose={() => !running && closeExport()} className="export-dialog">
      <p className="export-lede">The saved model, exactly as the preview shows it.</p>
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
                onChange={() => {
                  setChosenByUser(true);
                  setFormat(f.id);
                }}
              />
              <span className="export-format-title">{f.title}</span>
              {disabled ? <span className="export-format-reason">{blockedReason}</span> : null}
            </label>
          );
        })}
      </fieldset>
      {format === "bambu" || blockedReason === null ? null : (
        <div className="export-bambu-missing">
          <button
            type="button"
            className="small"
            onClick={() =>
              void client.choose("bambu").then(
                (settings) => {
                  if (!settings) return;
                  workbench.store.setState({ settings });
                  void client.bambuInstall().then((s) => setStatus(s as BambuStatus));
                },
                (error) => setStatusError(errorText(error)),
              )
            }
          >
            Locate Bambu Studio…
          </button>
          <button
            type="button"
            className="small"
            onClick={() => void client.openLink("bambu-download").catch(() => {})}
          >
            Get Bambu Studio
          </button>
        </div>
      )}
      {isProject ? (
        <section aria-label="Bambu Studio project" className="export-section">
          <h3>Bambu Studio project</h3>
          <label className="field-label">
            Title
            <input value={title} maxLength={120} onChange={(e) => setTitle(e.target.value)} />
          </label>
          <label className="field-label">
            Printer
            <select value={printer ?? ""} onChange={(e) => setPrinter(e.target.value || null)}>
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
            <select value={process ?? ""} onChange={(e) => setProcess(e.target.value || null)} disabled={!profiles}>
              {profiles === undefined ? (
                <option value="">Reading Bambu Studio’s presets for this printer…</option>
              ) : null}
              {(profiles?.processes ?? []).map((p) => (
                <option key={p.name} value={p.name}>
                  {p.name}
                </option>
              ))}
            </select>
          </label>
          <label className="export-open">
            <input type="checkbox" checked={openAfter} onChange={(e) => setOpenAfter(e.target.checked)} />
            Open in Bambu Studio after saving
          </label>
        </section>
      ) : (
        <section aria-label={info.title} className="export-section">
          <h3>{info.title}</h3>
          <p>{info.detail}</p>
          {format === "3mf" && colors.length > 1 ? (
            <p>
              Bambu Studio opens it with each color on its own filament slot; “Sync filaments from AMS” picks up colors
              in tray order.
            </p>
          ) : null}
        </section>
      )}
      {format === "stl" ? (
        <section aria-label="Filament and time" className="export-section">
          <h3>Filament and time</h3>
          <p>STL has no colors: the slicer prints it from one spool.</p>
        </section>
      ) : (
        <section aria-label="Filament slots" className="export-section">
          <h3>
            Filament slots{" "}
            <span className="export-count">{`${slots.length} slot${slots.length === 1 ? "" : "s"}`}</span>
          </h3>
          <ol className="export-slots">
            {slots.map((s, n) => {
              const f = palette[s.color]!;
              return (
                <li key={f.id} title={s.title ?? undefined}>
                  <span className="export-slot-number">{n + 1}</span>
                  <span className="swatch" style={{ background: f.color }} aria-hidden="true" />
                  <span className="export-slot-name">{f.name}</span>
                  {f.material ? <span className="export-slot-material">{f.material}</span> : null}
                  {s.spare ? <span>Spare</span> : colors[s.color]!.used ? null : <span>Not used</span>}
                  {isProject && profiles ? (
                    <select
                      aria-label={`Filament for ${f.name}`}
                      value={presets[f.id] ?? ""}
                      onChange={(e) => setPresets((p) => ({ ...p, [f.id]: e.target.value || null }))}
                    >
                      <option value="">Choose a filament</option>
                      {groups.map((g) => (
                        <optgroup key={g.family} label={g.family}>
                          {g.presets.map((p) => (
                            <option key={p.name} value={p.name}>
                              {p.name}
                            </option>
                          ))}
                        </optgroup>
                      ))}
                    </select>
                  ) : null}
                </li>
              );
            })}
          </ol>
          {unused ? (
            <label className="export-open">
              <input type="checkbox" checked={alsoUnused} onChange={(e) => setAlsoUnused(e.target.checked)} />
              {unused}
            </label>
          ) : null}
        </section>
      )}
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
        <button type="button" onClick={closeExport} disabled={running}>
          Cancel
        </button>
        <button
          type="button"
          className="primary"
          disabled={blockers.length > 0 || running}
          onClick={() => void runExport()}
        >
          {running ? "Exporting…" : "Export…"}
        </button>
      </div>
    </Dialog>
  );
}

/** The top bar's Export button. */
export function ExportButton() {
  const hasRevision = useWorkbench((s) => !!s.project?.revision);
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
      onClick={() => hasRevision && openExport()}
    >
      <Icon name="export" />
      <span className="tool-label">Export</span>
    </button>
  );
}
