// The page's appearance (light, dark or the system's) and accent: stored in local storage,
// applied to the window and the document, followed when the system or another window changes.
import type { ShellBridge, WindowTheme } from "../api/bridge";
import { type Appearance, setAppearance as saveAppearance } from "../api/direct";
import { errorText } from "../api/errors";
import type { SettingsView } from "../api/types";
import type { Toasts } from "./toasts";

export type { Appearance };
export type Accent = "teal" | "orange";

export const APPEARANCE_KEY = "appearance";
export const ACCENT_KEY = "accent";
const DARK_QUERY = "(prefers-color-scheme: dark)";

const validAppearance = (v: unknown): v is Appearance => v === "light" || v === "dark" || v === "system";

export interface AppearanceOptions {
  bridge: ShellBridge | null;
  storage: Pick<Storage, "getItem" | "setItem"> | null;
  toasts?: Pick<Toasts, "toast">;
  doc?: Document;
}

export function createAppearance({ bridge, storage, toasts, doc = document }: AppearanceOptions) {
  const win = doc.defaultView!;
  const read = (key: string) => {
    try {
      return storage?.getItem(key) ?? null;
    } catch {
      return null;
    }
  };
  const write = (key: string, value: string) => {
    try {
      storage?.setItem(key, value);
    } catch {
      // Only a preference.
    }
  };
  const systemTheme = (): WindowTheme => (win.matchMedia?.(DARK_QUERY).matches ? "dark" : "light");

  function appearance(): Appearance {
    const v = read(APPEARANCE_KEY);
    return validAppearance(v) ? v : "light";
  }
  function accent(): Accent {
    return read(ACCENT_KEY) === "orange" ? "orange" : "teal";
  }

  /** Sets the document's theme and accent; tells the page when anything changed. */
  function applyTheme(theme: WindowTheme) {
    const root = doc.documentElement;
    const a = accent();
    const changed = root.getAttribute("data-theme") !== theme || root.getAttribute("data-accent") !== a;
    root.setAttribute("data-theme", theme);
    root.setAttribute("data-accent", a);
    root.style.colorScheme = theme;
    root.style.removeProperty("background");
    if (changed) win.dispatchEvent(new CustomEvent("quillmere:theme", { detail: { theme, accent: a } }));
  }

  let request = 0;
  async function applyToWindow(value: Appearance) {
    const mine = ++request;
    if (value !== "system") {
      applyTheme(value);
      await bridge?.window.setTheme(value).catch(() => {});
      return;
    }
    await bridge?.window.setTheme(null).catch(() => {});
    const theme = bridge ? await bridge.window.theme().catch(() => null) : null;
    if (mine === request) applyTheme(theme ?? systemTheme());
  }

  function save(value: Appearance) {
    if (!bridge) return;
    saveAppearance(bridge, value).catch((error) =>
      toasts?.toast({
        kind: "warning",
        text: `Couldn't save the appearance: ${errorText(error)}`,
        key: "appearance-save",
        duration: 0,
      }),
    );
  }

  function setAppearance(value: Appearance) {
    write(APPEARANCE_KEY, value);
    void applyToWindow(value);
    save(value);
  }

  function setAccent(value: Accent) {
    write(ACCENT_KEY, value);
    applyTheme((doc.documentElement.getAttribute("data-theme") as WindowTheme) ?? "light");
  }

  /** Applies the stored (or the settings') appearance and follows changes; answers the stop function. */
  function startAppearance(settings: Promise<SettingsView>): () => void {
    const stops: (() => void)[] = [];
    const storedNow = read(APPEARANCE_KEY);
    if (bridge && !validAppearance(storedNow)) {
      applyTheme(systemTheme());
      settings.then(
        (s) => {
          if (validAppearance(read(APPEARANCE_KEY))) return;
          const value = validAppearance(s?.appearance) ? s.appearance : "light";
          if (validAppearance(s?.appearance)) write(APPEARANCE_KEY, value);
          void applyToWindow(value);
        },
        () => {},
      );
    } else {
      void applyToWindow(appearance());
      save(appearance());
    }
    const reapply = () => {
      if (appearance() === "system") void applyToWindow("system");
    };
    if (bridge) {
      let stopped = false;
      void bridge.window.onThemeChanged(reapply).then(
        (stop) => (stopped ? stop() : stops.push(stop)),
        () => {},
      );
      stops.push(() => (stopped = true));
    }
    const query = win.matchMedia?.(DARK_QUERY);
    query?.addEventListener?.("change", reapply);
    stops.push(() => query?.removeEventListener?.("change", reapply));
    const storageEvent = (e: StorageEvent) => {
      if (e.key === APPEARANCE_KEY || e.key === ACCENT_KEY) void applyToWindow(appearance());
    };
    win.addEventListener("storage", storageEvent);
    stops.push(() => win.removeEventListener("storage", storageEvent));
    return () => stops.forEach((stop) => stop());
  }

  return { appearance, accent, setAppearance, setAccent, startAppearance, applyTheme };
}

export type AppearanceControl = ReturnType<typeof createAppearance>;
