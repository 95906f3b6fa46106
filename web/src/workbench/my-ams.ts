// My AMS: the trays the user has loaded, kept in the back end's settings. An older page kept
// them in local storage; those move to the settings once and the local copy goes.
import { createStore, type StoreApi } from "zustand/vanilla";
import type { CommandClient } from "../api/client";
import { errorText } from "../api/errors";
import type { SettingsView } from "../api/types";
import { EMPTY_AMS, normalizeAms, trayList, type Ams } from "../recipe/filament";
import type { Toasts } from "./toasts";

export const MY_AMS_KEY = "my-ams";
export const MY_AMS_TEXTS = {
  saveFailed: (text: string) => `Couldn't save My AMS: ${text}`,
} as const;

export type AmsDialog = null | "match" | "trays";

export interface MyAmsState {
  ams: Ams;
  amsDialog: AmsDialog;
}

export type MyAmsStore = StoreApi<MyAmsState>;

export interface MyAmsOptions {
  client: Pick<CommandClient, "setAms">;
  storage: Pick<Storage, "getItem" | "removeItem"> | null;
  toasts?: Pick<Toasts, "toast">;
  /** Receives the settings the back end answers after a save. */
  onSettings?: (settings: SettingsView) => void;
}

const hasTrays = (ams: Ams) => trayList(ams).length > 0;

export function createMyAms({ client, storage, toasts, onSettings }: MyAmsOptions) {
  const store: MyAmsStore = createStore<MyAmsState>()(() => ({ ams: normalizeAms(EMPTY_AMS), amsDialog: null }));
  let loaded = false;

  const readLocal = (): Ams | null => {
    try {
      const raw = storage?.getItem(MY_AMS_KEY);
      return raw == null ? null : normalizeAms(JSON.parse(raw));
    } catch {
      return null;
    }
  };
  const dropLocal = () => {
    try {
      storage?.removeItem(MY_AMS_KEY);
    } catch {
      // The next start tries again; the settings already hold the trays.
    }
  };

  /** Saves the trays; answers whether the back end took them. A refusal is shown, not thrown. */
  async function save(ams: Ams): Promise<boolean> {
    try {
      const settings = await client.setAms(ams);
      // The back end's stored form (blanks inside names collapsed) is what shows from now on.
      if (settings && typeof settings === "object" && "ams" in settings)
        store.setState({ ams: normalizeAms(settings.ams) });
      onSettings?.(settings);
      return true;
    } catch (error) {
      toasts?.toast({ kind: "error", text: MY_AMS_TEXTS.saveFailed(errorText(error)), key: "my-ams-save" });
      return false;
    }
  }

  /** Reads the trays when the settings first arrive, moving an older local copy into them. */
  async function loadMyAms(settings: SettingsView | null): Promise<void> {
    if (loaded || !settings) return;
    loaded = true;
    const stored = normalizeAms(settings.ams);
    if (hasTrays(stored)) {
      store.setState({ ams: stored });
      dropLocal();
      return;
    }
    const local = readLocal();
    if (!local || !hasTrays(local)) {
      store.setState({ ams: stored });
      return;
    }
    store.setState({ ams: local });
    if (await save(local)) dropLocal();
  }

  /** Shows the trays at once and saves them; a failed save keeps them shown and says why. */
  function setMyAms(ams: Ams): Promise<boolean> {
    const next = normalizeAms(ams);
    store.setState({ ams: next });
    return save(next);
  }

  const openAmsDialog = (view: Exclude<AmsDialog, null>) => store.setState({ amsDialog: view });
  const closeAmsDialog = () => store.setState({ amsDialog: null });

  return { store, loadMyAms, setMyAms, openAmsDialog, closeAmsDialog };
}

export type MyAms = ReturnType<typeof createMyAms>;
