// What the export dialog knows and asks: Bambu Studio's install and the printer's presets, the
// model's facts and estimate, the answers about mixed colours, and the person's choices, with
// what follows from them (the slots, the warnings, what blocks) and the export itself.
import { useEffect, useMemo, useReducer } from "react";
import { useStore } from "zustand";
import type { CommandClient } from "../api/client";
import { errorText } from "../api/errors";
import { usePage, useWorkbench } from "../shell/context";
import { colorRows } from "../recipe/color-rows";
import { colorWarnings, materialFamily, paletteInTrayOrder, trayList } from "../recipe/filament";
import { effectivePalette } from "../recipe/types";
import { printerName, printerOf, readPrinter, type Vec3 } from "../workbench/printers";
import { savedModelShowing } from "../workbench/pipeline";
import {
  chosenMix,
  choosePrinter,
  defaultFormat,
  EXPORT_FORMATS,
  exportBlockers,
  exportSlots,
  filamentFor,
  filamentGroups,
  mixCost,
  mixedColors,
  mixQuestionKey,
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

export type MixAnswer = { options: ColorMixOptions | null } | { error: string };
export type Way = { mode: "spool" | "mix"; source: MixSource };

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

interface ExportState {
  /** Bambu Studio's install: undefined while asked, null when the question failed. */
  status: BambuStatus | null | undefined;
  statusError: string | null;
  format: ExportFormat;
  chosenByUser: boolean;
  facts: ModelFacts | null | undefined;
  analysed: Estimate | null | undefined;
  printer: string | null;
  profiles: PrinterProfiles | null | undefined;
  profilesError: string | null;
  process: string | null;
  presets: Record<string, string | null>;
  ways: Record<string, Way>;
  mixes: Record<string, MixAnswer>;
  alsoUnused: boolean;
  openAfter: boolean;
  title: string;
  saving: string | null;
  running: boolean;
}

type Patch = Partial<ExportState> | ((s: ExportState) => Partial<ExportState>);

// A patch that changes nothing keeps the state, so that it draws nothing again.
function merge(state: ExportState, patch: Patch): ExportState {
  const change = typeof patch === "function" ? patch(state) : patch;
  const keys = Object.keys(change) as (keyof ExportState)[];
  return keys.every((k) => Object.is(state[k], change[k])) ? state : { ...state, ...change };
}

export function useExportDialog() {
  const { client, files, storage, workbench, myAms, screens } = usePage();
  const ams = useStore(myAms.store, (s) => s.ams);
  const project = useWorkbench((s) => s.project)!;
  const savedShown = useWorkbench(savedModelShowing);
  const choices = useMemo(() => readChoices(storage), [storage]);
  const [state, set] = useReducer(merge, null, (): ExportState => ({
    status: undefined,
    statusError: null,
    format: choices.format && choices.format !== "bambu" ? choices.format : "3mf",
    chosenByUser: false,
    facts: undefined,
    analysed: undefined,
    printer: null,
    profiles: undefined,
    profilesError: null,
    process: null,
    presets: {},
    ways: {},
    mixes: {},
    alsoUnused: choices.unused ?? false,
    openAfter: choices.openProject ?? choices.openFile ?? true,
    title: project.name,
    saving: null,
    running: false,
  }));
  const { status, statusError, format, facts, analysed, printer, profiles, profilesError } = state;
  const { process, presets, ways, mixes, alsoUnused, openAfter, title, running } = state;
  const palette = effectivePalette(project.recipe);
  const isProject = format === "bambu";

  useEffect(() => {
    let live = true;
    client.bambuInstall().then(
      (s) => {
        if (!live) return;
        const st = s as BambuStatus;
        // A format the person picked while the install was being read stays picked.
        set((s) => ({
          status: st,
          ...(s.chosenByUser ? {} : { format: defaultFormat(choices.format, st) }),
          printer: choosePrinter(st.printers ?? [], readPrinter().id, choices.printer),
        }));
      },
      (error) => {
        if (!live) return;
        set({ status: null, statusError: errorText(error) });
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
    set({ profiles: undefined, profilesError: null });
    client.bambuPrinter(printer).then(
      (answer) => {
        if (!live) return;
        const p = answer as PrinterProfiles;
        const remembered = choices.processes[printer];
        const families = choices.filaments[printer] ?? {};
        set({
          profiles: p,
          process: p.processes.some((x) => x.name === remembered)
            ? remembered!
            : (p.defaultProcess ?? p.processes[0]?.name ?? null),
          presets: Object.fromEntries(
            palette.map((f) => [f.id, filamentFor(f.material, p.filaments, p.defaultFilament, families)]),
          ),
        });
      },
      (error) => {
        if (!live) return;
        set({ profiles: null, profilesError: errorText(error) });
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
    set({ facts: undefined, analysed: undefined });
    client.modelFacts(project.id, project.revision, layerHeight).then(
      (f) => live && set({ facts: f as ModelFacts }),
      () => live && set({ facts: null }),
    );
    const settings = isProject
      ? { ...(nozzle ? { nozzleDiameter: nozzle } : {}), ...(layerHeight ? { layerHeight } : {}) }
      : null;
    client.analyze(project.id, project.revision, settings && Object.keys(settings).length ? settings : null).then(
      (a) => {
        if (!live) return;
        const total = (a as AnalysisTotal).total;
        if (!total?.filaments) return set({ analysed: null });
        const used = total.filaments.filter((f) => (f.grams ?? 0) > 0);
        set({
          analysed: {
            seconds: total.printTime ?? 0,
            grams: total.filaments.reduce((n, f) => n + (f.grams ?? 0), 0),
            metres: total.filaments.reduce((n, f) => n + (f.meters ?? 0), 0),
            colors: used.length,
            changes: total.colorChanges,
            purge: total.purgeGrams ?? 0,
            mixChanges: 0,
          },
        });
      },
      () => live && set({ analysed: null }),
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
        (options) => live && set((s) => ({ mixes: { ...s.mixes, [key]: { options } } })),
        (error) => live && set((s) => ({ mixes: { ...s.mixes, [key]: { error: errorText(error) } } })),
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
    set({ running: true, saving: null });
    const answer = await files.exportDesign(
      format,
      launch,
      projectSettings,
      format === "stl" ? null : slots.map((s) => s.color),
      (file) => set({ saving: file }),
    );
    set({ running: false });
    if (answer === "saved") screens.closeExport();
  }

  /** Asks for Bambu Studio's folder and, once one is chosen, reads its install again. */
  function locateBambu() {
    void client.choose("bambu").then(
      (settings) => {
        if (!settings) return;
        workbench.setSettings(settings);
        void client.bambuInstall().then((s) => set({ status: s as BambuStatus }));
      },
      (error) => set({ statusError: errorText(error) }),
    );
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

  return {
    ...state,
    set,
    client,
    screens,
    palette,
    isProject,
    colors,
    trays,
    rows,
    slots,
    mixOffered,
    sourceOf,
    questions,
    slotMixes,
    layersOf,
    costs,
    estimate,
    blockedReason,
    warnings,
    blockers,
    info,
    unused,
    groups,
    presetLabel,
    byModel,
    runExport,
    locateBambu,
  };
}

export type ExportDialogState = ReturnType<typeof useExportDialog>;
