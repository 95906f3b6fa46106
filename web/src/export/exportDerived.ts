// What the export dialog's state comes to: the state it opens with, the presets a printer's
// answer brings, the slots, mixes and their questions, the estimate, the warnings and what blocks,
// and what an export remembers and sends. Plain functions of the state, so that they can be
// checked without drawing the dialog.
import type { ModelFacts, PrinterProfiles } from "../api/records";
import { analysisSettings as printAnalysisSettings, type PrintSettings } from "../print/settings";
import type { Ams } from "../recipe/filament";
import { colorRows } from "../colors/color-rows";
import { colorWarnings, materialFamily, paletteInTrayOrder, trayList } from "../recipe/filament";
import { effectivePalette, type Filament, type Recipe } from "../recipe/types";
import { printerName, type Printer, type Vec3 } from "../workbench/printers";
import {
  chosenMix,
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
  sizeWarnings,
  spoolMaterial,
  unusedLabel,
  type BambuStatus,
  type ColorMixOptions,
  type Estimate,
  type ExportChoices,
  type ExportFormat,
  type MixQuestion,
  type MixSource,
  type SlotMix,
} from "./choices";

export type MixAnswer = { options: ColorMixOptions | null } | { error: string };
export type Way = { mode: "spool" | "mix"; source: MixSource };

export type { ModelFacts, PrinterProfiles };

export interface AnalysisTotal {
  total?: {
    printTime: number | null;
    filaments?: { filament: string; grams: number | null; meters: number | null; purgeGrams: number | null }[];
    colorChanges: number;
    purgeGrams: number | null;
  };
}

export interface ExportState {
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

/** The state the dialog opens with, before anything has been asked of the back end. */
/** `asked`: the format the caller asked for, which takes the remembered one's place. */
export function openingState(
  choices: ExportChoices,
  designName: string,
  asked: ExportFormat | null = null,
): ExportState {
  return {
    status: undefined,
    statusError: null,
    format: defaultFormat(asked ?? choices.format, undefined),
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
    title: designName,
    saving: null,
    running: false,
  };
}

/** A printer's profiles with the process and the filament per colour they start on. */
export function withProfiles(
  profiles: PrinterProfiles,
  printer: string,
  choices: ExportChoices,
  palette: readonly Filament[],
): Pick<ExportState, "profiles" | "process" | "presets"> {
  const remembered = choices.processes[printer];
  const families = choices.filaments[printer] ?? {};
  return {
    profiles,
    process: profiles.processes.some((x) => x.name === remembered)
      ? remembered!
      : (profiles.defaultProcess ?? profiles.processes[0]?.name ?? null),
    presets: Object.fromEntries(
      palette.map((f) => [f.id, filamentFor(f.material, profiles.filaments, profiles.defaultFilament, families)]),
    ),
  };
}

/**
 * The settings the estimate is asked with: the print panel's (`print`), so that the dialog's
 * grams and time are the ones the print check shows for the same model, with a project's nozzle
 * and layer height in place of the panel's.
 */
export function analysisSettings(
  isProject: boolean,
  nozzle: number | null,
  layerHeight: number | null,
  print: PrintSettings | null = null,
): Record<string, unknown> | null {
  const project = isProject
    ? { ...(nozzle ? { nozzleDiameter: nozzle } : {}), ...(layerHeight ? { layerHeight } : {}) }
    : {};
  const chosen = print
    ? printAnalysisSettings({
        ...print,
        ...(isProject && nozzle ? { nozzle } : {}),
        ...(isProject && layerHeight ? { layerHeight } : {}),
      })
    : null;
  const settings = { ...(chosen ?? {}), ...project };
  return Object.keys(settings).length ? settings : null;
}

/** The estimate an analysis answers, or null when it names no filaments. */
export function estimateOf(answer: AnalysisTotal): Estimate | null {
  const total = answer.total;
  if (!total?.filaments) return null;
  const used = total.filaments.filter((f) => (f.grams ?? 0) > 0);
  return {
    seconds: total.printTime ?? 0,
    grams: total.filaments.reduce((n, f) => n + (f.grams ?? 0), 0),
    metres: total.filaments.reduce((n, f) => n + (f.meters ?? 0), 0),
    colors: used.length,
    changes: total.colorChanges,
    purge: total.purgeGrams ?? 0,
    mixChanges: 0,
  };
}

/** What the dialog's state is drawn against: the design, the loaded trays and the viewport. */
export interface ExportContext {
  recipe: Recipe;
  report: unknown;
  ams: Ams;
  savedShown: boolean;
  /** The viewport's printer, whose bed counts for every format but the project. */
  viewportPrinter: Printer;
}

export function exportDerived(state: ExportState, context: ExportContext) {
  const { status, statusError, format, facts, analysed, printer, profiles, profilesError } = state;
  const { process, presets, ways, mixes, alsoUnused } = state;
  const { recipe, ams } = context;
  const palette = effectivePalette(recipe);
  const isProject = format === "bambu";
  const layerHeight = isProject ? (profiles?.processes.find((p) => p.name === process)?.layerHeight ?? null) : null;
  const nozzle = isProject ? (status?.printers.find((p) => p.name === printer)?.nozzle ?? null) : null;

  const colors = palette.map((f) => ({
    name: f.name,
    used: facts?.colors.find((c) => c.id === f.id)?.used ?? false,
  }));
  const trays = trayList(ams);
  const rows = colorRows(recipe, context.report, ams).map((r, i) => ({ ...r, used: colors[i]!.used }));
  const slots = format === "stl" ? [] : exportSlots(colors, alsoUnused, paletteInTrayOrder(recipe, trays));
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

  const layersOf = (id: string) => facts?.colors.find((c) => c.id === id)?.layers ?? null;
  const costs = slots.map((s, n) => {
    const mix = slotMixes[n]!.mode === "mix" ? chosenMix(slotMixes[n]!) : null;
    const layers = layersOf(palette[s.color]!.id);
    return mix ? mixCost(mix.ratios, layers ?? 0, printer ?? "", layerHeight) : null;
  });
  const mixChanges = costs.reduce((n, c) => n + (c?.changes ?? 0), 0);
  const mixGrams = costs.reduce((n, c) => n + (c?.grams ?? 0), 0);
  // An STL carries no colours: it prints from one filament, with no changes and no purge.
  const estimate =
    analysed && format === "stl"
      ? { ...analysed, colors: 1, changes: 0, purge: 0, mixChanges: 0 }
      : analysed && mixChanges
        ? { ...analysed, changes: analysed.changes + mixChanges, purge: analysed.purge + mixGrams, mixChanges }
        : analysed;
  const blockedReason = projectBlocked(status);
  const preset = status?.printers.find((p) => p.name === printer);
  const bed: Vec3 = isProject && preset ? preset.volume : context.viewportPrinter.bed;
  const bedName = isProject && preset ? preset.name : printerName(context.viewportPrinter);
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
    savedShown: context.savedShown,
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
  const byModel = new Map<string, BambuStatus["printers"]>();
  for (const p of status?.printers ?? []) byModel.set(p.model, [...(byModel.get(p.model) ?? []), p]);

  return {
    palette,
    isProject,
    layerHeight,
    nozzle,
    colors,
    trays,
    rows,
    slots,
    mixOffered,
    modeOf,
    sourceOf,
    questions,
    questionKeys,
    slotMixes,
    layersOf,
    costs,
    estimate,
    blockedReason,
    warnings,
    blockers,
    info,
    unused: unusedLabel(colors),
    groups: profiles ? filamentGroups(profiles.filaments) : [],
    byModel,
  };
}

export type ExportDerived = ReturnType<typeof exportDerived>;

/** The choices an export leaves remembered for the next opening. */
export function choicesAfterExport(choices: ExportChoices, state: ExportState, derived: ExportDerived): ExportChoices {
  const { format, printer, process, presets, openAfter, alsoUnused } = state;
  const next = { ...choices, format };
  if (derived.isProject && printer) {
    next.printer = printer;
    if (process) next.processes = { ...choices.processes, [printer]: process };
    const families = { ...(choices.filaments[printer] ?? {}) };
    for (const s of derived.slots) {
      const f = derived.palette[s.color]!;
      if (derived.modeOf(f.id) !== "spool") continue;
      const chosen = presets[f.id];
      const family = materialFamily(f.material);
      if (chosen && family) families[family] = chosen;
    }
    next.filaments = { ...choices.filaments, [printer]: families };
    next.openProject = openAfter;
  } else next.openFile = openAfter;
  if (format !== "stl") next.unused = alsoUnused;
  return next;
}

/** Whether the written file is opened in Bambu Studio: asked for, a format it opens, and found. */
export function launchesBambu(state: ExportState, derived: ExportDerived): boolean {
  return state.openAfter && derived.info.opensInBambu && !!state.status?.installed && !!state.status.path;
}

/** The project's printer, process, title (the design's name when left blank) and filaments. */
export function projectSettings(state: ExportState, derived: ExportDerived, designName: string) {
  if (!derived.isProject) return null;
  return {
    printer: state.printer,
    process: state.process,
    title: state.title.trim() || designName,
    filaments: projectFilaments(derived.slots, derived.slotMixes),
  };
}
