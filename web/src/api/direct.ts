// The few commands that the appearance settings, the graphics settings and the photo mode invoke
// themselves rather than through the CommandClient. The photo uploads send the PNG bytes as the
// raw request body and their parameters as request headers.
import type { ShellBridge } from "./bridge";
import type { ProjectSummary, SettingsView } from "./types";

export type Appearance = "light" | "dark" | "system";

export function setAppearance(bridge: ShellBridge, appearance: Appearance) {
  return bridge.invoke("set_appearance", { appearance }) as Promise<SettingsView>;
}

/** Only the settings' `appearance` is read by the appearance module. */
export async function savedAppearance(bridge: ShellBridge): Promise<string | undefined> {
  const settings = (await bridge.invoke("get_settings", {})) as SettingsView | null;
  return settings?.appearance;
}

export function graphicsInfo(bridge: ShellBridge) {
  return bridge.invoke("graphics_info", {}) as Promise<unknown>;
}

export function setGpuPreference(bridge: ShellBridge, preference: string) {
  return bridge.invoke("set_gpu_preference", { preference }) as Promise<unknown>;
}

/** Asks where to save the photo; answers the saved path, or null when the user cancelled. */
export function savePhoto(bridge: ShellBridge, png: Uint8Array, name: string) {
  return bridge.invoke("save_photo", png, { headers: { "photo-name": encodeURIComponent(name) } }) as Promise<
    string | null
  >;
}

export function setPhotoThumbnail(bridge: ShellBridge, png: Uint8Array, projectId: string, revision: string) {
  return bridge.invoke("set_photo_thumbnail", png, {
    headers: { "photo-project": projectId, "photo-revision": revision },
  }) as Promise<ProjectSummary>;
}

export function clearPhotoThumbnail(bridge: ShellBridge, id: string, revision: string) {
  return bridge.invoke("clear_photo_thumbnail", { id, revision }) as Promise<ProjectSummary>;
}
