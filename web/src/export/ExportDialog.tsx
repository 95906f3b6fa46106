// The export dialog: the format, for a Bambu Studio project the printer, process and a filament
// per colour, the estimate, the slots, what blocks and what warns, and the export itself. It
// exports only what the viewport shows as saved.
import { useEffect, useMemo, useState } from "react";
import { useStore } from "zustand";
import type { CommandClient } from "../api/client";
import { errorText } from "../api/errors";
import { Dialog } from "../controls/Dialog";
import { Icon } from "../controls/icons";
import { tipAttributes } from "../controls/tooltip";
import { usePage, useScreens, useWorkbench } from "../shell/context";
import { TrayTag } from "../colors/TrayTag";
import { colorRows, trayTag } from "../recipe/color-rows";
import { colorWarnings, materialFamily, paletteInTrayOrder, trayList } from "../recipe/filament";
import { effectivePalette } from "../recipe/types";
import { printerName, printerOf, readPrinter, type Vec3 } from "../workbench/printers";
import { savedModelShowing } from "../workbench/pipeline";
import {
  chosenMix,
  choosePrinter,
  defaultFormat,
  estimateText,
  EXPORT_FORMATS,
  exportBlockers,
  exportSlots,
  filamentFor,
  filamentGroups,
  mixCost,
  mixCostText,
  mixedColors,
  mixLine,
  mixPercents,
  mixQuestionKey,
  MIX_TEXTS,
  numberingText,
  projectBlocked,
  projectFilaments,
  projectSpoolWarnings,
  readChoices,
  sizeWarnings,
  unusedLabel,
  writeChoices,
  filamentLabel,
  spoolMaterial,
  type BambuStatus,
  type ColorMixOptions,
  type MixQuestion,
  type MixSource,
  type SlotMix,
  type Estimate,
  type ExportFormat,
  type FilamentPreset,
} from "./choices";
import "../import/files.css";

// The answers of `mix_options` per question for as long as the client lives; a failed
// question is dropped, so that asking it again asks the back end again.
const mixAnswers = new WeakMap<CommandClient, Map<string, Promise<ColorMixOptions | null>>>();

function askMix(client: CommandClient, question: MixQuestion): Promise<ColorMixOptions | null> {
  let asked = mixAnswers.get(client);
  if (!asked) mixAnswers.set(client, (asked = new Map()));
  const key = mixQuestionKey(question);
  let answer = asked.get(key);
  if (!answer) {
    answer = client
      .mixOptions([question.color], question.spools)
      .then((list) => (list[0] as ColorMixOptions | undefined) ?? null);
    asked.set(key, answer);
    answer.catch(() => asked.delete(key));
  }
  return answer;
}

type MixAnswer = { options: ColorMixOptions | null } | { error: string };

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
  kit?: unknown;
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
  const open = useScreens((s) => s.exporting);
  const hasRevision = useWorkbench((s) => !!s.project?.revision);
  if (!open || !hasRevision) return null;
  return <OpenExportDialog />;
}

function OpenExportDialog() {
  const { client, files, storage, workbench, myAms, screens } = usePage();
  const ams = useStore(myAms.store, (s) => s.ams);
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
  const [analysed, setAnalysed] = useState<Estimate | null | undefined>(undefined);
  const [printer, setPrinter] = useState<string | null>(null);
  const [profiles, setProfiles] = useState<PrinterProfiles | null | undefined>(undefined);
  const [profilesError, setProfilesError] = useState<string | null>(null);
  const [process, setProcess] = useState<string | null>(null);
  const [presets, setPresets] = useState<Record<string, string | null>>({});
  const [ways, setWays] = useState<Record<string, { mode: "spool" | "mix"; source: MixSource }>>({});
  const [mixes, setMixes] = useState<Record<string, MixAnswer>>({});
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
    setAnalysed(undefined);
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
        if (!total?.filaments) return setAnalysed(null);
        const used = total.filaments.filter((f) => (f.grams ?? 0) > 0);
        setAnalysed({
          seconds: total.printTime ?? 0,
          grams: total.filaments.reduce((n, f) => n + (f.grams ?? 0), 0),
          metres: total.filaments.reduce((n, f) => n + (f.meters ?? 0), 0),
          colors: used.length,
          changes: total.colorChanges,
          purge: total.purgeGrams ?? 0,
          mixChanges: 0,
        });
      },
      () => live && setAnalysed(null),
    );
    return () => {
      live = false;
    };
  }, [client, project.id, project.revision, isProject, layerHeight, nozzle]);

  const colors = palette.map((f) => ({
    name: f.name,
    used: facts?.colors.find((c) => c.id === f.id)?.used ?? false,
  }));
  const trays = trayList(ams);
  const rows = colorRows(project.recipe, project.report, ams).map((r, i) => ({ ...r, used: colors[i]!.used }));
  const slots = format === "stl" ? [] : exportSlots(colors, alsoUnused, paletteInTrayOrder(project.recipe, trays));
  const usedCount = colors.filter((c) => c.used).length;
  // Mixes need a project and a second used colour to mix from.
  const mixOffered = isProject && !!profiles && usedCount > 1;
  const modeOf = (id: string) => (mixOffered ? (ways[id]?.mode ?? "spool") : "spool");
  const sourceOf = (id: string): MixSource => ways[id]?.source ?? "kit";
  const presetMaterial = (name: string | null | undefined) =>
    profiles?.filaments.find((p) => p.name === name)?.material ?? null;
  const spoolSlots = slots.filter((s) => modeOf(palette[s.color]!.id) === "spool").map((s) => s.color);
  const questions = slots.map((s): MixQuestion | null => {
    const f = palette[s.color]!;
    if (modeOf(f.id) !== "mix") return null;
    return {
      color: f.color,
      spools: spoolSlots.map((i) => ({
        color: palette[i]!.color,
        material: spoolMaterial(presetMaterial(presets[palette[i]!.id]), palette[i]!.material),
      })),
    };
  });
  const slotMixes: SlotMix[] = slots.map((s, n) => {
    const f = palette[s.color]!;
    const q = questions[n];
    const answer = q ? mixes[mixQuestionKey(q)] : undefined;
    return {
      mode: modeOf(f.id),
      preset: presets[f.id] ?? null,
      source: sourceOf(f.id),
      options: answer === undefined ? undefined : "error" in answer ? null : answer.options,
      offered: spoolSlots,
    };
  });
  const questionKeys = [...new Set(questions.flatMap((q) => (q ? [mixQuestionKey(q)] : [])))];

  useEffect(() => {
    let live = true;
    for (const q of questions) {
      const key = q && mixQuestionKey(q);
      if (!q || !key || mixes[key]) continue;
      askMix(client, q).then(
        (options) => live && setMixes((m) => ({ ...m, [key]: { options } })),
        (error) => live && setMixes((m) => ({ ...m, [key]: { error: errorText(error) } })),
      );
    }
    return () => {
      live = false;
    };
    // Asked once per distinct question.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [client, questionKeys.join("\n")]);

  const layersOf = (id: string) => facts?.colors.find((c) => c.id === id)?.layers ?? null;
  const costs = slots.map((s, n) => {
    const mix = slotMixes[n]!.mode === "mix" ? chosenMix(slotMixes[n]!) : null;
    const layers = layersOf(palette[s.color]!.id);
    return mix ? mixCost(mix.ratios, layers ?? 0, printer ?? "", layerHeight) : null;
  });
  const mixChanges = costs.reduce((n, c) => n + (c?.changes ?? 0), 0);
  const mixGrams = costs.reduce((n, c) => n + (c?.grams ?? 0), 0);
  const estimate =
    analysed && mixChanges
      ? { ...analysed, changes: analysed.changes + mixChanges, purge: analysed.purge + mixGrams, mixChanges }
      : analysed;
  const blockedReason = projectBlocked(status);
  const preset = status?.printers.find((p) => p.name === printer);
  const viewportPrinter = printerOf(readPrinter());
  const bed: Vec3 = isProject && preset ? preset.volume : viewportPrinter.bed;
  const bedName = isProject && preset ? preset.name : printerName(viewportPrinter);
  const warnings = [
    ...(facts ? sizeWarnings(facts.objects, bedName, bed) : []),
    ...(format === "stl"
      ? []
      : colorWarnings(
          slots.map((s) => rows[s.color]!),
          ams,
        )),
    ...(isProject ? projectSpoolWarnings(slotMixes, trays.length) : []),
    ...(statusError ? [statusError] : []),
    ...(isProject && profilesError ? [profilesError] : []),
  ];
  const blockers = exportBlockers({
    format,
    savedShown,
    printer: isProject ? printer : null,
    process: isProject ? process : null,
    slots: isProject
      ? slots.map((s, n) => {
          const choice = slotMixes[n]!;
          const mix = chosenMix(choice);
          const mixed = mix ? mixedColors(choice, mix) : null;
          return {
            name: palette[s.color]!.name,
            mode: choice.mode,
            preset: choice.preset,
            mix: mix && { components: mix.components.map((_, i) => i) },
            staleSpools: !!mixed?.some((c) => !spoolSlots.includes(c)),
          };
        })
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
        if (modeOf(f.id) !== "spool") continue;
        const chosen = presets[f.id];
        const family = materialFamily(f.material);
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
          filaments: projectFilaments(slots, slotMixes),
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
    if (answer === "saved") screens.closeExport();
  }

  const groups = profiles ? filamentGroups(profiles.filaments) : [];
  // Every render would otherwise measure each preset colour against each slot colour again.
  const paletteColors = [...new Set(palette.map((f) => f.color))];
  const labels = useMemo(
    () =>
      new Map(
        paletteColors.map((c) => [c, new Map((profiles?.filaments ?? []).map((p) => [p.name, filamentLabel(p, c)]))]),
      ),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [profiles, paletteColors.join(" ")],
  );
  const presetLabel = (color: string, name: string) => labels.get(color)?.get(name) ?? name;
  const byModel = new Map<string, BambuStatus["printers"]>();
  for (const p of status?.printers ?? []) byModel.set(p.model, [...(byModel.get(p.model) ?? []), p]);

  return (
    <Dialog open title="Export" onClose={() => !running && screens.closeExport()} className="export-dialog">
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
            <span className="export-count">
              {`${slots.length} slot${slots.length === 1 ? "" : "s"}`}
              {trays.length ? ` · ${trays.length} tray${trays.length === 1 ? "" : "s"} loaded` : null}
            </span>
          </h3>
          <ol className="export-slots">
            {slots.map((s, n) => {
              const f = palette[s.color]!;
              const tag = trays.length ? trayTag(rows[s.color]!) : null;
              const mode = slotMixes[n]!.mode;
              return (
                <li key={f.id} title={s.title ?? undefined}>
                  <span className="export-slot-number">{n + 1}</span>
                  <span className="swatch" style={{ background: f.color }} aria-hidden="true" />
                  <span className="export-slot-name">{f.name}</span>
                  {f.material ? <span className="export-slot-material">{f.material}</span> : null}
                  {s.spare ? <span>Spare</span> : colors[s.color]!.used ? null : <span>Not used</span>}
                  {tag ? <TrayTag tag={tag} className="export-slot-tray" /> : null}
                  {mode === "spool" && isProject && profiles ? (
                    <select
                      aria-label={`Filament for ${f.name}`}
                      value={presets[f.id] ?? ""}
                      // The closed list is narrower than a preset's name with its Bambu colour.
                      title={presets[f.id] ? presetLabel(f.color, presets[f.id]!) : undefined}
                      onChange={(e) => setPresets((p) => ({ ...p, [f.id]: e.target.value || null }))}
                    >
                      <option value="">Choose a filament</option>
                      {groups.map((g) => (
                        <optgroup key={g.family} label={g.family}>
                          {g.presets.map((p) => (
                            <option key={p.name} value={p.name}>
                              {presetLabel(f.color, p.name)}
                            </option>
                          ))}
                        </optgroup>
                      ))}
                    </select>
                  ) : null}
                  {mixOffered ? (
                    <MixChoice
                      name={f.name}
                      mode={mode}
                      source={slotMixes[n]!.source}
                      mixing={!!status?.mixing}
                      version={status?.version ?? null}
                      kit={!!profiles?.kit}
                      onChange={(way) => setWays((w) => ({ ...w, [f.id]: { mode, source: sourceOf(f.id), ...way } }))}
                    />
                  ) : null}
                  {mode === "mix" ? (
                    <MixResult
                      wanted={f.color}
                      choice={slotMixes[n]!}
                      answer={questions[n] ? mixes[mixQuestionKey(questions[n]!)] : undefined}
                      names={(i) => palette[i]?.name ?? ""}
                      cost={costs[n] ? mixCostText(costs[n]!, layersOf(f.id)) : null}
                    />
                  ) : null}
                </li>
              );
            })}
          </ol>
          {isProject ? <NumberingLine names={slots.map((s) => palette[s.color]!.name)} choices={slotMixes} /> : null}
          {isProject && !status?.mixing && slotMixes.some((m) => m.mode === "mix") ? (
            <p className="export-format-reason">{MIX_TEXTS.mixesUnsupported}</p>
          ) : null}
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
        <button type="button" onClick={screens.closeExport} disabled={running}>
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

/** How one colour prints: a spool of its own, or a mix, and for a mix where its spools come from. */
function MixChoice(props: {
  name: string;
  mode: "spool" | "mix";
  source: MixSource;
  mixing: boolean;
  version: string | null;
  kit: boolean;
  onChange: (way: { mode?: "spool" | "mix"; source?: MixSource }) => void;
}) {
  const { name, mode, source, mixing, version, kit, onChange } = props;
  const radio = (group: string, value: string, checked: boolean, disabled: boolean, change: () => void) => (
    <input
      type="radio"
      name={`${group}-${name}`}
      value={value}
      checked={checked}
      disabled={disabled}
      onChange={change}
    />
  );
  return (
    <div className="export-mix">
      <fieldset>
        <legend>{`How ${name} prints`}</legend>
        <label title={MIX_TEXTS.spoolDetail}>
          {radio("how", "spool", mode === "spool", false, () => onChange({ mode: "spool" }))}
          {MIX_TEXTS.spool}
        </label>
        <label title={mixing ? MIX_TEXTS.mixDetail : MIX_TEXTS.noMixing(version)}>
          {radio("how", "mix", mode === "mix", !mixing, () => onChange({ mode: "mix" }))}
          {MIX_TEXTS.mix}
        </label>
        {mixing ? null : <span className="export-format-reason">{MIX_TEXTS.noMixing(version)}</span>}
      </fieldset>
      {mode === "mix" ? (
        <fieldset>
          <legend>{`Mix ${name} from`}</legend>
          <label title={kit ? MIX_TEXTS.kitDetail : MIX_TEXTS.noKit}>
            {radio("source", "kit", source === "kit", !kit, () => onChange({ source: "kit" }))}
            {MIX_TEXTS.kit}
          </label>
          <label title={MIX_TEXTS.spoolsDetail}>
            {radio("source", "spools", source === "spools", false, () => onChange({ source: "spools" }))}
            {MIX_TEXTS.spools}
          </label>
          {kit ? null : <span className="export-format-reason">{MIX_TEXTS.noKit}</span>}
        </fieldset>
      ) : null}
    </div>
  );
}

/** A mixed colour's proposal: the wanted and predicted colours, the components and the cost. */
function MixResult(props: {
  wanted: string;
  choice: SlotMix;
  answer: MixAnswer | undefined;
  names: (paletteIndex: number) => string;
  cost: string | null;
}) {
  const { wanted, choice, answer, names, cost } = props;
  if (answer && "error" in answer) return <p className="export-mix-result export-format-reason">{answer.error}</p>;
  const mix = chosenMix(choice);
  if (mix === undefined) return <p className="export-mix-result">{MIX_TEXTS.finding}</p>;
  if (mix === null)
    return <p className="export-mix-result">{choice.source === "kit" ? MIX_TEXTS.noKitMix : MIX_TEXTS.noSpoolMix}</p>;
  const colors = mixedColors(choice, mix);
  const percents = mixPercents(mix.ratios);
  return (
    <div className="export-mix-result" aria-label="Mix">
      <span className="swatch" style={{ background: wanted }} title={`Wanted ${wanted}`} aria-hidden="true" />
      <span
        className="swatch"
        style={{ background: mix.predicted }}
        title={`Prints ${mix.predicted}`}
        aria-hidden="true"
      />
      <span>
        {mix.components
          .map((c, i) => `${colors ? names(colors[i]!) : `${c.key} (PLA Palette)`} ${percents[i]} %`)
          .join(" + ")}
      </span>
      <span>{mixLine(mix)}</span>
      {cost ? <span className="export-mix-cost">{cost}</span> : null}
    </div>
  );
}

function NumberingLine({ names, choices }: { names: string[]; choices: SlotMix[] }) {
  const text = numberingText(names, choices);
  return text ? <p className="export-estimate">{text}</p> : null;
}

/** The top bar's Export button. */
export function ExportButton() {
  const { screens } = usePage();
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
      onClick={() => hasRevision && screens.openExport()}
    >
      <Icon name="export" />
      <span className="tool-label">Export</span>
    </button>
  );
}
