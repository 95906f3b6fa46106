// Bringing files in and writing them out: import a model file (with the dialog for files of
// several objects or plates), add an SVG outline, and export the saved design. Each is the one
// exclusive job of the workbench; every failure is the back end's own sentence.
import type { ShellBridge } from "../api/bridge";
import type { CommandClient } from "../api/client";
import { errorText } from "../api/errors";
import { subscribe } from "../api/events";
import type { ProjectView } from "../api/types";
import { outlinePlacementHint } from "../recipe/library";
import { revealParts } from "../workbench/reveal-parts";
import type { Workbench } from "../workbench/pipeline";
import { printerOf, readPrinter } from "../workbench/printers";
import { needsChoice, type ImportDialogStore } from "./dialog";

export type ExportAnswer = "saved" | "cancelled" | "failed";

export interface FileActionsOptions {
  client: CommandClient;
  bridge: ShellBridge | null;
  workbench: Workbench;
  imports: ImportDialogStore;
  /** The open design when it is still empty, else a new one (the workbench's actions). */
  emptyDesign: () => Promise<ProjectView>;
}

/** The last part of a path, for either separator. */
export const fileName = (path: string) => path.split(/[\\/]/).pop() || path;

export const IMPORT_TYPES = ["stl", "3mf", "obj", "svg"] as const;

/** The one file a drop brings in, or null when the drop is not exactly one model or SVG file. */
export function droppedFile(paths: readonly string[]): { path: string; outline: boolean } | null {
  if (paths.length !== 1) return null;
  const ext = /\.([^./\\]+)$/.exec(paths[0]!)?.[1]?.toLowerCase();
  if (!ext || !(IMPORT_TYPES as readonly string[]).includes(ext)) return null;
  return { path: paths[0]!, outline: ext === "svg" };
}

export function createFileActions({ client, bridge, workbench, imports, emptyDesign }: FileActionsOptions) {
  const { store, runJob, applyProjectView, showNotice } = workbench;
  const get = store.getState;
  const ready = () => get().project !== null && get().job === null;
  const status = workbench.setJobStatus;

  /** The path given, else the first one the user picks; null when nothing was chosen. */
  async function pickPath(purpose: "open" | "svg", path?: string): Promise<string | null> {
    if (path) return path;
    try {
      return (await client.pick(purpose))[0] ?? null;
    } catch (error) {
      showNotice(errorText(error));
      return null;
    }
  }

  /** A model file into a new design (or the empty open one); an SVG drawing goes onto the open
   * design as an outline, as the SVG drawing tile adds it. */
  async function importFile(path?: string): Promise<boolean> {
    if (!ready()) return false;
    const chosenPath = await pickPath("open", path);
    if (!chosenPath || !ready()) return false;
    if (droppedFile([chosenPath])?.outline) return addOutline(chosenPath);
    const file = fileName(chosenPath);
    let target: string | null = null;
    const stops: (() => void)[] = [];
    try {
      return await runJob({ kind: "import", status: `Reading ${file}…` }, async () => {
        const inspection = await client.inspectImport(chosenPath);
        let objects: number[] | null = null;
        if (needsChoice(inspection)) {
          status("Choosing what to import…");
          const chosen = await imports.chooseImport(chosenPath, inspection);
          if (!chosen || chosen.length === 0) {
            await client.forgetImport().catch(() => {});
            return;
          }
          if (chosen.length < inspection.objects.length) objects = chosen;
        }
        status(`Importing ${file}…`);
        const design = await emptyDesign();
        target = design.id;
        workbench.setTurnTarget({ id: design.id, turn: "" });
        if (bridge) stops.push(subscribe(bridge, "import-progress", (p) => imports.importProgress(p)));
        try {
          const view = await workbench.withBusy(
            { kind: "import", file },
            client.importModel(design, chosenPath, objects),
          );
          applyProjectView(view);
        } catch (error) {
          await workbench.reopenProject(target);
          throw error;
        }
      });
    } finally {
      for (const stop of stops) stop();
      imports.closeImportDialog();
    }
  }

  /** Stops the running import or sample build ("Cancel"): both are the design's running edit. */
  function cancelImport() {
    const id = get().project?.id;
    if (id) void client.cancel(id).catch(() => {});
  }

  async function addOutline(path?: string): Promise<boolean> {
    if (!ready()) return false;
    const chosenPath = await pickPath("svg", path);
    if (!chosenPath || !ready()) return false;
    return runJob({ kind: "import", status: `Adding ${fileName(chosenPath)}…` }, async () => {
      const s = get();
      const project = s.project!;
      const recipe = s.recipe ?? project.recipe;
      const hint = outlinePlacementHint(recipe, s.preview.report ?? project.report, printerOf(readPrinter()).bed);
      const answer = await client.addProfile(project, chosenPath, null, null, hint);
      applyProjectView(answer.view);
      workbench.select([answer.feature], "replace");
      const notes = answer.notes.filter((n) => n.trim()).join(" ");
      if (notes) showNotice(notes, "ok");
      void revealParts([answer.feature]);
    });
  }

  /** The file being saved, from `export-saving`; null before the save dialog is answered. */
  let saving: ((file: string) => void) | null = null;

  async function exportDesign(
    format: string,
    launch: boolean,
    projectSettings?: unknown,
    slots?: unknown,
    onSaving?: (file: string) => void,
  ): Promise<ExportAnswer> {
    let answer: ExportAnswer = "failed";
    const stops: (() => void)[] = [];
    const ran = await runJob({ kind: "export", status: "Exporting…" }, async () => {
      let remove = workbench.registerBusy({ kind: "export", file: null });
      stops.push(() => remove());
      saving = (file) => {
        remove();
        remove = workbench.registerBusy({ kind: "export", file });
        onSaving?.(file);
      };
      if (bridge) stops.push(subscribe(bridge, "export-saving", (file) => saving?.(file)));
      const result = await client.export(get().project!, format, launch, projectSettings, slots);
      if (!result) {
        answer = "cancelled";
        return;
      }
      answer = "saved";
      showNotice(`${result.warning || "Saved"} — ${result.path}`, "ok", true);
    });
    saving = null;
    for (const stop of stops) stop();
    return ran ? answer : "failed";
  }

  /** A model file is imported; an SVG is added as an outline to an empty design. */
  async function openFile(path: string): Promise<boolean> {
    const dropped = droppedFile([path]);
    if (!dropped?.outline) return importFile(path);
    if (!ready()) return false;
    try {
      await emptyDesign();
    } catch (error) {
      showNotice(errorText(error));
      return false;
    }
    return addOutline(path);
  }

  /** Home's "Import a model…": `blocker` the home screen's reason to refuse, if any. */
  async function openFileFromHome(blocker: string | null, hideHome: () => void): Promise<boolean> {
    if (blocker) {
      showNotice(blocker);
      return false;
    }
    let path: string | undefined;
    try {
      path = (await client.pick("open"))[0];
    } catch (error) {
      showNotice(errorText(error));
      return false;
    }
    if (!path) return false;
    hideHome();
    return openFile(path);
  }

  return { importFile, cancelImport, addOutline, exportDesign, openFile, openFileFromHome };
}

export type FileActions = ReturnType<typeof createFileActions>;

// Every page holds the file actions, as `usePage().files`.
declare module "../workbench/context" {
  interface PageObjects {
    files: FileActions;
  }
}
