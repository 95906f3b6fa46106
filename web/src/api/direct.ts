// Sending a command of the back end's list with the arguments and answer its row gives it, and
// the few commands that the appearance settings, the graphics settings and the photo mode send
// themselves rather than through the CommandClient. The photo uploads send the PNG bytes as the
// raw request body and their parameters as request headers.
import type { InvokeOptions, ShellBridge } from "./bridge";
import type { Command, CommandAnswer, CommandArgs } from "./commands";

/** A command's arguments after its name: none needed when it takes none or only optional ones. */
export type CommandCall<C extends Command> =
  Record<string, never> extends CommandArgs<C> ? [args?: CommandArgs<C>] : [args: CommandArgs<C>];

export function send<C extends Command>(bridge: ShellBridge, command: C, ...args: CommandCall<C>) {
  return bridge.invoke(command, args[0] ?? {}) as Promise<CommandAnswer<C>>;
}

function upload<C extends Command>(bridge: ShellBridge, command: C, body: CommandArgs<C>, options: InvokeOptions) {
  return bridge.invoke(command, body as Uint8Array, options) as Promise<CommandAnswer<C>>;
}

export type Appearance = "light" | "dark" | "system";

export function setAppearance(bridge: ShellBridge, appearance: Appearance) {
  return send(bridge, "set_appearance", { appearance });
}

/** Only the settings' `appearance` is read by the appearance module. */
export async function savedAppearance(bridge: ShellBridge): Promise<string | undefined> {
  const settings: { appearance?: string } | null = await send(bridge, "get_settings");
  return settings?.appearance;
}

export function graphicsInfo(bridge: ShellBridge) {
  return send(bridge, "graphics_info");
}

export function setGpuPreference(bridge: ShellBridge, preference: string) {
  return send(bridge, "set_gpu_preference", { preference });
}

/** Asks where to save the photo; answers the saved path, or null when the user cancelled. */
export function savePhoto(bridge: ShellBridge, png: Uint8Array, name: string) {
  return upload(bridge, "save_photo", png, { headers: { "photo-name": encodeURIComponent(name) } });
}

export function setPhotoThumbnail(bridge: ShellBridge, png: Uint8Array, projectId: string, revision: string) {
  return upload(bridge, "set_photo_thumbnail", png, {
    headers: { "photo-project": projectId, "photo-revision": revision },
  });
}

export function clearPhotoThumbnail(bridge: ShellBridge, id: string, revision: string) {
  return send(bridge, "clear_photo_thumbnail", { id, revision });
}
