// @vitest-environment happy-dom
import { testSettings } from "../testing/page";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { FakeShell } from "../testing/fake-shell";
import { createAppearance } from "./appearance";
import { createToasts } from "./toasts";

const settle = () => new Promise((r) => setTimeout(r, 0));

function memory(entries: Record<string, string> = {}) {
  const map = new Map(Object.entries(entries));
  return { getItem: (k: string) => map.get(k) ?? null, setItem: (k: string, v: string) => void map.set(k, v), map };
}

const stops: (() => void)[] = [];
afterEach(() => stops.splice(0).forEach((stop) => stop()));

beforeEach(() => {
  document.documentElement.removeAttribute("data-theme");
  document.documentElement.removeAttribute("data-accent");
});

describe("appearance", () => {
  it("applies a stored appearance to the window and the document, and saves it", async () => {
    const shell = new FakeShell();
    const a = createAppearance({ bridge: shell, storage: memory({ appearance: "dark", accent: "orange" }) });
    stops.push(a.startAppearance(Promise.resolve(testSettings())));
    await settle();
    expect(shell.theme).toBe("dark");
    expect(document.documentElement.getAttribute("data-theme")).toBe("dark");
    expect(document.documentElement.getAttribute("data-accent")).toBe("orange");
    expect(shell.calls.find((c) => c.command === "set_appearance")?.args).toEqual({ appearance: "dark" });
  });

  it("takes the settings' appearance when nothing is stored in the window", async () => {
    const shell = new FakeShell();
    const storage = memory();
    const a = createAppearance({ bridge: shell, storage });
    stops.push(a.startAppearance(Promise.resolve(testSettings({ appearance: "dark" }))));
    await settle();
    await settle();
    expect(storage.map.get("appearance")).toBe("dark");
    expect(document.documentElement.getAttribute("data-theme")).toBe("dark");
    expect(shell.calls.some((c) => c.command === "set_appearance")).toBe(false);
  });

  it("follows the window's theme under system without a reload", async () => {
    const shell = new FakeShell();
    let changed: (t: "light" | "dark") => void = () => {};
    (shell.window as { onThemeChanged: unknown }).onThemeChanged = async (handler: (t: "light" | "dark") => void) => {
      changed = handler;
      return () => {};
    };
    const a = createAppearance({ bridge: shell, storage: memory({ appearance: "system" }) });
    shell.window.setTheme = async () => {};
    shell.theme = "light";
    stops.push(a.startAppearance(Promise.resolve(testSettings())));
    await settle();
    expect(document.documentElement.getAttribute("data-theme")).toBe("light");
    shell.theme = "dark";
    changed("dark");
    await settle();
    expect(document.documentElement.getAttribute("data-theme")).toBe("dark");
  });

  it("re-applies on another window's storage change", async () => {
    const storage = memory({ appearance: "light" });
    const a = createAppearance({ bridge: new FakeShell(), storage });
    stops.push(a.startAppearance(Promise.resolve(testSettings())));
    await settle();
    storage.map.set("accent", "orange");
    const event = new Event("storage") as StorageEvent;
    Object.defineProperty(event, "key", { value: "accent" });
    document.defaultView!.dispatchEvent(event);
    await settle();
    expect(document.documentElement.getAttribute("data-accent")).toBe("orange");
  });

  it("warns when the appearance cannot be saved", async () => {
    const shell = new FakeShell();
    shell.answer = () => {
      throw new Error("The settings file could not be written.");
    };
    const toasts = createToasts();
    const a = createAppearance({ bridge: shell, storage: memory(), toasts });
    a.setAppearance("dark");
    await settle();
    expect(toasts.store.getState().list.map((t) => [t.kind, t.text, t.key, t.duration])).toEqual([
      ["warning", "Couldn't save the appearance: The settings file could not be written.", "appearance-save", 0],
    ]);
  });
});
