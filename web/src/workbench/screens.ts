// The flags of the full-window screens and of the page-wide dialogs, the small text helpers
// they share, and the splash hand-over.
import { createStore, type StoreApi } from "zustand/vanilla";
import type { ExportFormat, ProjectSummary } from "../api/types";

export interface ScreensState {
  home: boolean;
  greeting: boolean;
  settings: { section: string | null; at: number } | null;
  about: boolean;
  /** The design waiting for the delete confirmation. */
  doomed: ProjectSummary | null;
  /** The export dialog, opened by the top bar's button and the command palette. */
  exporting: boolean;
  /** The format the caller that opened the export dialog asked for, if any. */
  exportFormat: ExportFormat | null;
  /** The command palette. */
  palette: boolean;
}

export type ScreensStore = StoreApi<ScreensState>;

export function createScreens() {
  const store: ScreensStore = createStore<ScreensState>()(() => ({
    home: false,
    greeting: false,
    settings: null,
    about: false,
    doomed: null,
    exporting: false,
    exportFormat: null,
    palette: false,
  }));
  const set = (patch: Partial<ScreensState>) => store.setState(patch);
  return {
    store,
    showHome: (greeting = false) => set({ home: true, greeting }),
    hideHome: () => set({ home: false, greeting: false }),
    openSettings: (section: string | null = null) => set({ settings: { section, at: Date.now() } }),
    closeSettings: () => set({ settings: null }),
    openAbout: () => set({ about: true, settings: null }),
    closeAbout: () => set({ about: false }),
    askDelete: (design: ProjectSummary) => set({ doomed: design }),
    cancelDelete: () => set({ doomed: null }),
    openExport: (format: ExportFormat | null = null) => set({ exporting: true, exportFormat: format }),
    closeExport: () => set({ exporting: false }),
    /** The palette does not open over another modal dialog. */
    openPalette: () => {
      if (!document.querySelector("dialog[open]")) set({ palette: true });
    },
    closePalette: () => set({ palette: false }),
  };
}

export type Screens = ReturnType<typeof createScreens>;

/** How long ago a time (seconds since 1970) was, as the design list words it. */
export function relativeTime(seconds: number, now = Date.now(), locale?: string): string {
  const ago = now / 1000 - seconds;
  if (ago < 60) return "just now";
  if (ago < 3600) return `${Math.floor(ago / 60)} min ago`;
  if (ago < 86400) return `${Math.floor(ago / 3600)} h ago`;
  if (ago < 2 * 86400) return "yesterday";
  if (ago < 7 * 86400) return `${Math.floor(ago / 86400)} days ago`;
  return new Date(seconds * 1000).toLocaleDateString(locale, { day: "numeric", month: "short" });
}

/** The name, or the first of "{name} 2", "{name} 3", … that no listed name takes (any case). */
export function uniqueDesignName(name: string, names: readonly string[]): string {
  const taken = new Set(names.map((n) => n.trim().toLowerCase()));
  if (!taken.has(name.trim().toLowerCase())) return name;
  for (let n = 2; ; n++) {
    const candidate = `${name} ${n}`;
    if (!taken.has(candidate.trim().toLowerCase())) return candidate;
  }
}

/** A byte count in mebibytes: one decimal below 10, else whole. */
export function megabytes(bytes: number): string {
  const mb = bytes / 1048576;
  return `${mb < 10 ? mb.toFixed(1) : Math.round(mb).toString()} MB`;
}

// ---- splash hand-over ------------------------------------------------------------------------

interface SplashWindow {
  __quillmereReady?: boolean;
  __quillmereSplash?: boolean;
  __quillmereFirstFrame?: boolean;
}

const flags = () => window as unknown as SplashWindow;

let ready = false;
/** Tells the splash and any driver that the page is ready; only the first call counts. */
export function pageReady(): void {
  if (ready || typeof window === "undefined") return;
  ready = true;
  flags().__quillmereReady = true;
  window.dispatchEvent(new Event("quillmere:ready"));
  // The splash script fades itself out when it runs; without it the element just goes.
  if (!flags().__quillmereSplash) document.getElementById("splash")?.remove();
}

let firstFrame = false;
// The stage announces its first drawn frame itself; the page only remembers that it happened.
if (typeof window !== "undefined")
  window.addEventListener("quillmere:first-frame", () => {
    firstFrame = true;
    flags().__quillmereFirstFrame = true;
  });

export function firstFrameDrawn(): void {
  if (firstFrame || typeof window === "undefined") return;
  firstFrame = true;
  flags().__quillmereFirstFrame = true;
  window.dispatchEvent(new Event("quillmere:first-frame"));
}

export function onFirstFrame(callback: () => void): () => void {
  if (firstFrame) {
    callback();
    return () => {};
  }
  const handler = () => callback();
  window.addEventListener("quillmere:first-frame", handler, { once: true });
  return () => window.removeEventListener("quillmere:first-frame", handler);
}

/** Runs the callback once the page has declared itself ready (at once when it already has). */
export function onPageReady(callback: () => void): () => void {
  if (ready) {
    callback();
    return () => {};
  }
  const handler = () => callback();
  window.addEventListener("quillmere:ready", handler, { once: true });
  return () => window.removeEventListener("quillmere:ready", handler);
}

let version: Promise<string | null> | null = null;
/** The program's version from `system_info`, asked once; a failure lets a later call ask again. */
export function appVersion(ask: () => Promise<{ version?: unknown }>): Promise<string | null> {
  if (!version) {
    version = ask().then(
      (info) => (typeof info?.version === "string" ? info.version : null),
      () => {
        version = null;
        return null;
      },
    );
  }
  return version;
}

/** For tests: forgets that the page was ready or drew its first frame. */
export function resetSplashForTests(): void {
  ready = false;
  firstFrame = false;
  version = null;
}
