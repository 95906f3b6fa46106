import { describe, expect, it } from "vitest";
import type { SettingsView } from "../api/types";
import { EMPTY_AMS, type Ams } from "../recipe/filament";
import { createMyAms, MY_AMS_KEY } from "./my-ams";
import { createToasts } from "./toasts";

const red = { color: "#C12E1F", material: "PLA", name: "Red" };
const oneTray = (tray = red): Ams => ({ units: [[tray, null, null, null]], external: null });

function memory(entries: Record<string, string> = {}) {
  const map = new Map(Object.entries(entries));
  return {
    getItem: (k: string) => map.get(k) ?? null,
    removeItem: (k: string) => void map.delete(k),
    map,
  };
}

function setup(local: unknown, answer: (ams: unknown) => Promise<SettingsView>) {
  // A string is the stored text itself; anything else is stored as JSON.
  const text = typeof local === "string" ? local : JSON.stringify(local);
  const storage = memory(local === undefined ? {} : { [MY_AMS_KEY]: text });
  const saved: unknown[] = [];
  const settings: SettingsView[] = [];
  const toasts = createToasts();
  const myAms = createMyAms({
    client: { setAms: (ams: unknown) => (saved.push(ams), answer(ams)) } as never,
    storage,
    toasts,
    onSettings: (s) => settings.push(s),
  });
  const toastTexts = () => toasts.store.getState().list.map((t) => t.text);
  return { storage, saved, settings, myAms, toastTexts, ams: () => myAms.store.getState().ams };
}

// The settings as far as My AMS reads them: the answers here hold nothing else, and some hold
// trays no back end would send, to see that the page keeps to what it can read.
const settingsOf = (fields: { ams?: unknown }) => fields as SettingsView;
const ok = async (ams: unknown): Promise<SettingsView> => settingsOf({ ams });
const refuse = (text: string) => async (): Promise<SettingsView> => Promise.reject(new Error(text));

describe("My AMS when the settings arrive", () => {
  const cases: {
    name: string;
    settings: unknown;
    local: unknown;
    answer?: (ams: unknown) => Promise<SettingsView>;
    shown: Ams;
    saves: number;
    localKept: boolean;
  }[] = [
    {
      name: "settings with trays win and the local copy goes",
      settings: oneTray(),
      local: oneTray({ ...red, color: "#000000" }),
      shown: oneTray(),
      saves: 0,
      localKept: false,
    },
    { name: "no trays anywhere", settings: EMPTY_AMS, local: undefined, shown: EMPTY_AMS, saves: 0, localKept: false },
    {
      name: "an empty local copy stays where it is",
      settings: EMPTY_AMS,
      local: EMPTY_AMS,
      shown: EMPTY_AMS,
      saves: 0,
      localKept: true,
    },
    {
      name: "local trays move to the settings",
      settings: EMPTY_AMS,
      local: { units: [[{ color: "c12e1f", material: " PLA ", name: "Red" }]] },
      shown: oneTray(),
      saves: 1,
      localKept: false,
    },
    {
      name: "a refused move keeps the local copy for next time",
      settings: null,
      local: oneTray(),
      answer: refuse("disk full"),
      shown: oneTray(),
      saves: 1,
      localKept: true,
    },
    {
      name: "unreadable local text counts as none",
      settings: undefined,
      local: "{",
      shown: EMPTY_AMS,
      saves: 0,
      localKept: true,
    },
  ];
  it.each(cases)("$name", async ({ settings, local, answer, shown, saves, localKept }) => {
    const s = setup(local, answer ?? ok);
    await s.myAms.loadMyAms(settingsOf(settings === undefined ? {} : { ams: settings }));
    expect(s.ams()).toEqual(shown);
    expect(s.saved).toHaveLength(saves);
    expect(s.storage.map.has(MY_AMS_KEY)).toBe(localKept);
  });

  it("reads only the first settings", async () => {
    const s = setup(undefined, ok);
    await s.myAms.loadMyAms(settingsOf({ ams: oneTray() }));
    await s.myAms.loadMyAms(settingsOf({ ams: EMPTY_AMS }));
    expect(s.ams()).toEqual(oneTray());
  });
});

describe("setMyAms", () => {
  it("shows the normalised trays, saves them and hands on the answer as the settings", async () => {
    const s = setup(undefined, ok);
    const took = await s.myAms.setMyAms({
      units: [[{ color: "#c12e1f", material: "PLA", name: "  Red  " }]],
      external: null,
    });
    expect(took).toBe(true);
    expect(s.ams()).toEqual(oneTray());
    expect(s.saved).toEqual([oneTray()]);
    expect(s.settings).toEqual([{ ams: oneTray() }]);
    expect(s.toastTexts()).toEqual([]);
  });

  it("shows the trays as the back end stored them", async () => {
    const s = setup(undefined, async () => settingsOf({ ams: oneTray() }));
    await s.myAms.setMyAms({ units: [[{ color: "#C12E1F", material: "PLA", name: "Deep   red" }]], external: null });
    expect(s.ams()).toEqual(oneTray());
  });

  it("shows the back end's sentence after a failed save and keeps the trays shown", async () => {
    const s = setup(undefined, refuse("Couldn't write settings.json: No space left on device."));
    expect(await s.myAms.setMyAms(oneTray())).toBe(false);
    expect(s.ams()).toEqual(oneTray());
    expect(s.settings).toEqual([]);
    expect(s.toastTexts()).toEqual(["Couldn't save My AMS: Couldn't write settings.json: No space left on device."]);
  });
});
