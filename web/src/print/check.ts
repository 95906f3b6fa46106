// The print check's one store: which saved revision was checked with which settings, the run in
// flight, and the overlay painted from the check's bytes. Every run takes a number; an answer
// from an older run than the newest is dropped, so a slow check can never overwrite a newer one.
import { createStore, type StoreApi } from "zustand/vanilla";
import { errorText } from "../api/errors";
import { readOverlay, type RegionOverlay } from "../model/overlay";
import type { PreferenceStorage } from "../workbench/state";
import { overhangSpec, wallSpec, type OverlayKind, type OverlaySpec } from "./overlay";
import {
  checkKey,
  analysisSettings,
  readPrintSettings,
  writePrintSettings,
  normalizeSettings,
  type PrintSettings,
} from "./settings";

export interface PrintCheck {
  key: string;
  project: string;
  revision: string;
  settings: PrintSettings;
  result: unknown;
  data: RegionOverlay[] | null;
}

export interface PrintCheckState {
  settings: PrintSettings;
  running: string | null;
  error: string | null;
  checked: PrintCheck | null;
  overlay: OverlayKind;
  overlayNote: string | null;
  layFlat: boolean;
  previewing: boolean;
  /** Raised whenever the printer choice under the view changes. */
  printer: number;
  request: { tool: string; object: number; at: number } | null;
}

export const CHECKING = "Checking the model…";
export const SAVED_ONLY = "The colors show on the saved model.";
export const MISMATCH = "The check doesn’t match the model shown. Check again.";
export const ANALYSIS_CANCELLED = "Analysis cancelled.";
export const SETTINGS_DELAY_MS = 350;
export const RETRY_STEP_MS = 250;
export const MAX_RETRIES = 3;

/** What the shown model is, as the workbench reports it. */
export interface ShownModel {
  key: string;
  draft: boolean;
  preview: boolean;
}

/** The saved revision shown for a design, or null for a draft, a preview or another design. */
export function shownRevision(shown: ShownModel | null, project: string | null): string | null {
  if (!shown || !project || shown.draft || shown.preview) return null;
  const prefix = `${project}:`;
  return shown.key.startsWith(prefix) && shown.key.length > prefix.length ? shown.key.slice(prefix.length) : null;
}

export interface PrintCheckDeps {
  analyze(project: string, revision: string, settings: unknown): Promise<unknown>;
  readAnalysis(project: string, revision: string): Promise<ArrayBuffer>;
  /** The open design and what the viewport shows. */
  shown(): { project: string | null; model: ShownModel | null };
  /** Whether the right panel shows the print tab. */
  printTabOpen(): boolean;
  /** Hands a spec (or none) to the viewport; false when the viewport refuses it. */
  paint(spec: OverlaySpec | null): boolean;
  storage: PreferenceStorage | null;
  setTimeout?: (f: () => void, ms: number) => unknown;
  clearTimeout?: (handle: unknown) => void;
}

export interface PrintCheckStore extends StoreApi<PrintCheckState> {
  run(force?: boolean, attempt?: number): Promise<void>;
  changeSettings(change: Partial<PrintSettings>): void;
  chooseOverlay(kind: OverlayKind): void;
  /** The shown model changed: remove a painted overlay, then check and paint again. */
  shownChanged(): void;
  /** The right panel opened on the print tab. */
  printTabOpened(): void;
  applyOverlay(): void;
  /** Lay flat is on: the overlay waits while the model lies flat. */
  setLayFlat(on: boolean): void;
  /** An orientation is previewed in the view: the overlay waits. */
  setPreviewing(on: boolean): void;
  /** Asks the print panel to open one of its tools on an object. */
  requestTool(tool: string, object: number): void;
  dispose(): void;
}

// Every page holds the print check, as `usePage().print`.
declare module "../workbench/context" {
  interface PageObjects {
    print: PrintCheckStore;
  }
}

export function createPrintCheck(deps: PrintCheckDeps): PrintCheckStore {
  const later = deps.setTimeout ?? ((f, ms) => setTimeout(f, ms));
  const cancel = deps.clearTimeout ?? ((h) => clearTimeout(h as ReturnType<typeof setTimeout>));
  const base = createStore<PrintCheckState>()(() => ({
    settings: readPrintSettings(deps.storage),
    running: null,
    error: null,
    checked: null,
    overlay: "none",
    overlayNote: null,
    layFlat: false,
    previewing: false,
    printer: 0,
    request: null,
  }));
  let runs = 0;
  let reads = 0;
  let settingsTimer: unknown = null;
  let retryTimer: unknown = null;
  let painted = false;
  /** Keys whose bytes were asked for: the panel fetches them once per key. */
  const fetched = new Set<string>();
  /** The failure of the last overlay read for the checked key, shown as the note. */
  let readFailure: string | null = null;

  const current = () => {
    const { project, model } = deps.shown();
    const revision = shownRevision(model, project);
    return project && revision ? { project, revision } : null;
  };

  const decode = (bytes: ArrayBuffer): RegionOverlay[] | null => {
    try {
      return readOverlay(bytes);
    } catch {
      return null;
    }
  };

  async function fetchData(check: PrintCheck) {
    fetched.add(check.key);
    const ticket = ++reads;
    const run = runs;
    let data: RegionOverlay[] | null = null;
    let failure: string | null = null;
    try {
      data = decode(await deps.readAnalysis(check.project, check.revision));
      if (!data) failure = "The analysis data is damaged.";
    } catch (error) {
      failure = errorText(error);
    }
    if (ticket !== reads || run !== runs || base.getState().checked?.key !== check.key) return;
    readFailure = failure;
    if (data) base.setState({ checked: { ...check, data } });
    apply();
  }

  function apply() {
    const s = base.getState();
    if (s.layFlat || s.previewing) return;
    if (s.overlay === "none") {
      if (painted) deps.paint(null);
      painted = false;
      if (s.overlayNote !== null) base.setState({ overlayNote: null });
      return;
    }
    const at = current();
    const check = s.checked;
    if (!at || !check || check.project !== at.project || check.revision !== at.revision) {
      if (painted) deps.paint(null);
      painted = false;
      base.setState({ overlayNote: at ? CHECKING : SAVED_ONLY });
      return;
    }
    if (!check.data) {
      if (readFailure !== null) {
        base.setState({ overlayNote: readFailure });
        return;
      }
      base.setState({ overlayNote: CHECKING });
      if (!fetched.has(check.key)) void fetchData(check);
      return;
    }
    const spec =
      s.overlay === "overhangs"
        ? overhangSpec(check.data, check.settings.overhang)
        : wallSpec(check.data, check.settings.nozzle);
    const accepted = deps.paint(spec);
    painted = painted || accepted;
    base.setState({ overlayNote: accepted ? null : MISMATCH });
  }

  async function run(force = false, attempt = 0): Promise<void> {
    const at = current();
    if (!at) {
      apply();
      return;
    }
    const s = base.getState();
    const key = checkKey(at.project, at.revision, s.settings);
    if (!force && (s.checked?.key === key || s.running === key)) return;
    const ticket = ++runs;
    if (retryTimer !== null) cancel(retryTimer);
    retryTimer = null;
    base.setState({ running: key, error: null });
    const settings = s.settings;
    try {
      const result = await deps.analyze(at.project, at.revision, analysisSettings(settings));
      let data: RegionOverlay[] | null = null;
      let failure: string | null = null;
      const wanted = deps.printTabOpen() || base.getState().overlay !== "none";
      if (wanted && ticket === runs) {
        fetched.add(key);
        try {
          data = decode(await deps.readAnalysis(at.project, at.revision));
          if (!data) failure = "The analysis data is damaged.";
        } catch (error) {
          failure = errorText(error);
        }
      }
      if (ticket !== runs) return;
      if (!wanted) fetched.delete(key);
      readFailure = failure;
      base.setState({
        running: null,
        checked: { key, project: at.project, revision: at.revision, settings, result, data },
      });
      apply();
    } catch (error) {
      if (ticket !== runs) return;
      const text = errorText(error);
      base.setState({ running: null });
      if (text === ANALYSIS_CANCELLED && attempt < MAX_RETRIES) {
        retryTimer = later(
          () => {
            retryTimer = null;
            void run(true, attempt + 1);
          },
          RETRY_STEP_MS * (attempt + 1),
        );
        return;
      }
      base.setState({ error: text });
    }
  }

  const store: PrintCheckStore = Object.assign(base, {
    run,
    changeSettings(change: Partial<PrintSettings>) {
      const settings = normalizeSettings({ ...base.getState().settings, ...change });
      writePrintSettings(deps.storage, settings);
      base.setState({ settings });
      if (settingsTimer !== null) cancel(settingsTimer);
      settingsTimer = later(() => {
        settingsTimer = null;
        void run();
      }, SETTINGS_DELAY_MS);
    },
    chooseOverlay(kind: OverlayKind) {
      const s = base.getState();
      if (kind === s.overlay) {
        // Choosing it again fetches the bytes once more after a failed read.
        if (kind !== "none" && readFailure !== null && s.checked && !s.checked.data) {
          readFailure = null;
          fetched.delete(s.checked.key);
          apply();
        }
        return;
      }
      base.setState({ overlay: kind });
      apply();
      if (kind !== "none") void run();
    },
    shownChanged() {
      if (painted) deps.paint(null);
      painted = false;
      apply();
      void run();
    },
    printTabOpened() {
      const check = base.getState().checked;
      if (check && !check.data && !fetched.has(check.key)) void fetchData(check);
    },
    applyOverlay: apply,
    setLayFlat: (layFlat: boolean) => base.setState({ layFlat }),
    setPreviewing: (previewing: boolean) => base.setState({ previewing }),
    requestTool: (tool: string, object: number) => base.setState({ request: { tool, object, at: Date.now() } }),
    dispose() {
      if (settingsTimer !== null) cancel(settingsTimer);
      if (retryTimer !== null) cancel(retryTimer);
      runs++;
      reads++;
    },
  });
  return store;
}
