// The desktop shell's page interface, as the page uses it. The shell injects an object of this
// shape before the page's scripts run; everything the page asks of the back end or the window
// goes through it, and nothing else of the shell is reachable (the shell grants the page only
// event listening and the window theme among its own operations).

/** Options of one invocation; only raw uploads send request headers. */
export interface InvokeOptions {
  headers?: Record<string, string>;
}

/** The argument of an invocation: a JSON object of camelCase keys, or raw bytes for uploads. */
export type InvokeArgs = Record<string, unknown> | Uint8Array | ArrayBuffer;

export type WindowTheme = "light" | "dark";

/** A file drag over the window; positions are physical pixels, paths are the dropped files. */
export type DragDropEvent =
  | { type: "enter"; paths: string[]; position: { x: number; y: number } }
  | { type: "over"; position: { x: number; y: number } }
  | { type: "drop"; paths: string[]; position: { x: number; y: number } }
  | { type: "leave" };

export interface ShellWindow {
  /** Sets the window's theme, or clears it (null) so that it follows the system. */
  setTheme(theme: WindowTheme | null): Promise<void>;
  /** The window's current theme. */
  theme(): Promise<WindowTheme | null>;
  /** Calls the handler on every change of the window's theme; answers the stop function. */
  onThemeChanged(handler: (theme: WindowTheme) => void): Promise<() => void>;
  /** Calls the handler on every file drag-and-drop event over the window. */
  onDragDrop(handler: (event: DragDropEvent) => void): Promise<() => void>;
}

export interface ShellBridge {
  /**
   * Invokes a page command. Resolves with its JSON answer (null for commands without one) or,
   * for commands that answer raw bytes, with an ArrayBuffer or an array of byte values; rejects
   * with the command's failure, a sentence.
   */
  invoke(command: string, args?: InvokeArgs, options?: InvokeOptions): Promise<unknown>;
  /** Listens to an event of the back end until the answered function is called. */
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
  readonly window: ShellWindow;
}

declare global {
  interface Window {
    /** Set by the desktop shell's start-up script. */
    __quillmereShell?: ShellBridge;
  }
}

/** The shell's bridge of this page, or null when the page runs outside the application. */
export function shellBridge(): ShellBridge | null {
  return typeof window !== "undefined" ? (window.__quillmereShell ?? null) : null;
}
