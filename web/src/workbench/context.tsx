// The page's objects shared by every component: the command client, the workbench and its
// actions, the screens and the toasts, and the features' objects.
import { createContext, useContext } from "react";
import type { MyAms } from "./my-ams";
import { useStore } from "zustand";
import type { ShellBridge } from "../api/bridge";
import type { CommandClient } from "../api/client";
import type { Actions } from "./actions";
import type { Workbench } from "./pipeline";
import type { Screens, ScreensState } from "./screens";
import type { WorkbenchState } from "./state";
import type { Toasts } from "./toasts";
import type { Updates } from "./updates";
import type { AppearanceControl } from "./appearance";

/**
 * The page's objects. A feature whose object every page holds (the chat, the import dialog and
 * the file actions, the print check, the lessons, the help sheet) adds its slot here beside its
 * own type, with `declare module`, so that the workbench names no feature.
 */
export interface PageObjects {
  bridge: ShellBridge | null;
  client: CommandClient;
  workbench: Workbench;
  actions: Actions;
  screens: Screens;
  toasts: Toasts;
  updates: Updates;
  appearance: AppearanceControl;
  storage: Storage | null;
  myAms: MyAms;
}

export const PageContext = createContext<PageObjects | null>(null);

export function usePage(): PageObjects {
  const page = useContext(PageContext);
  if (!page) throw new Error("The page's objects are missing.");
  return page;
}

export function useWorkbench<T>(select: (s: WorkbenchState) => T): T {
  return useStore(usePage().workbench.store, select);
}

export function useScreens<T>(select: (s: ScreensState) => T): T {
  return useStore(usePage().screens.store, select);
}
