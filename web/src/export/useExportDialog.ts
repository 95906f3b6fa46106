// What the export dialog knows and asks: Bambu Studio's install and the printer's presets, the
// model's facts and estimate, the answers about mixed colours, and the person's choices, and the
// export itself. What follows from them (the slots, the warnings, what blocks) is worked out in
// exportDerived.
import { useEffect, useMemo, useReducer, useState } from "react";
import { useStore } from "zustand";
import type { CommandClient } from "../api/client";
import { errorText } from "../api/errors";
import { usePage, useWorkbench } from "../workbench/context";
import { printerOf, readPrinter } from "../workbench/printers";
import { savedModelShowing } from "../workbench/pipeline";
import {
  choosePrinter,
  defaultFormat,
  filamentLabel,
  mixQuestionKey,
  readChoices,
  writeChoices,
  type ColorMixOptions,
  type MixQuestion,
} from "./choices";
import {
  analysisSettings,
  choicesAfterExport,
  estimateOf,
  exportDerived,
  launchesBambu,
  openingState,
  projectSettings,
  withProfiles,
  type ExportState,
} from "./exportDerived";

// The answers of `mix_options` per question for as long as the client lives; a failed
// question is dropped, so that asking it again asks the back end again.
const mixAnswers = new WeakMap<CommandClient, Map<string, Promise<ColorMixOptions | null>>>();

function askMix(client: CommandClient, question: MixQuestion): Promise<ColorMixOptions | null> {
  let asked = mixAnswers.get(client);
  if (!asked) mixAnswers.set(client, (asked = new Map()));
  const key = mixQuestionKey(question);
  let answer = asked.get(key);
  if (!answer) {
    answer = client.mixOptions([question.color], question.spools).then((list) => list[0] ?? null);
    asked.set(key, answer);
    answer.catch(() => asked.delete(key));
  }
  return answer;
}

type Patch = Partial<ExportState> | ((s: ExportState) => Partial<ExportState>);

// A patch that changes nothing keeps the state, so that it draws nothing again.
function merge(state: ExportState, patch: Patch): ExportState {
  const change = typeof patch === "function" ? patch(state) : patch;
  const keys = Object.keys(change) as (keyof ExportState)[];
  return keys.every((k) => Object.is(state[k], change[k])) ? state : { ...state, ...change };
}

export function useExportDialog() {
  const { client, files, storage, workbench, myAms, screens, print } = usePage();
  // The print panel's settings: the estimate is the print check's for the same model.
  const printSettings = useStore(print, (s) => s.settings);
  const ams = useStore(myAms.store, (s) => s.ams);
  const project = useWorkbench((s) => s.project)!;
  const savedShown = useWorkbench(savedModelShowing);
  const choices = useMemo(() => readChoices(storage), [storage]);
  // Asked when the dialog opened; later changes of the flag do not move the choice.
  const [asked] = useState(() => screens.store.getState().exportFormat);
  const [state, set] = useReducer(merge, null, () => openingState(choices, project.name, asked));
  const { format, printer, mixes, running } = state;
  const derived = exportDerived(state, {
    recipe: project.recipe,
    report: project.report,
    ams,
    savedShown,
    viewportPrinter: printerOf(readPrinter()),
  });
  const { palette, isProject, layerHeight, nozzle, slots, questions, questionKeys, blockers } = derived;

  useEffect(() => {
    let live = true;
    client.bambuInstall().then(
      (st) => {
        if (!live) return;
        // A format the person picked while the install was being read stays picked.
        set((s) => ({
          status: st,
          ...(s.chosenByUser ? {} : { format: defaultFormat(asked ?? choices.format, st) }),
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
      (answer) => live && set(withProfiles(answer, printer, choices, palette)),
      (error) => live && set({ profiles: null, profilesError: errorText(error) }),
    );
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [isProject, printer]);

  useEffect(() => {
    if (!project.revision) return;
    let live = true;
    set({ facts: undefined, analysed: undefined });
    client.modelFacts(project.id, project.revision, layerHeight).then(
      (facts) => live && set({ facts }),
      () => live && set({ facts: null }),
    );
    client.analyze(project.id, project.revision, analysisSettings(isProject, nozzle, layerHeight, printSettings)).then(
      (a) => live && set({ analysed: estimateOf(a) }),
      () => live && set({ analysed: null }),
    );
    return () => {
      live = false;
    };
  }, [client, project.id, project.revision, isProject, layerHeight, nozzle, printSettings]);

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

  async function runExport() {
    if (blockers.length || running) return;
    writeChoices(storage, choicesAfterExport(choices, state, derived));
    set({ running: true, saving: null });
    const answer = await files.exportDesign(
      format,
      launchesBambu(state, derived),
      projectSettings(state, derived, project.name),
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
        void client.bambuInstall().then((status) => set({ status }));
      },
      (error) => set({ statusError: errorText(error) }),
    );
  }

  // Every render would otherwise measure each preset colour against each slot colour again.
  const { profiles } = state;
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

  return {
    ...state,
    set,
    client,
    screens,
    ...derived,
    presetLabel,
    runExport,
    locateBambu,
  };
}

export type ExportDialogState = ReturnType<typeof useExportDialog>;
