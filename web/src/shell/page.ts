// Makes the page's objects once: client, workbench, actions, screens and toasts.
import type { ShellBridge } from "../api/bridge";
import { CommandClient } from "../api/client";
import { askEarly, createActions } from "../workbench/actions";
import { createWorkbench } from "../workbench/pipeline";
import { createScreens } from "../workbench/screens";
import { createToasts } from "../workbench/toasts";
import { createUpdates } from "../workbench/updates";
import { createAppearance } from "../workbench/appearance";
import type { PageObjects } from "../workbench/context";
import { createImportDialog } from "../import/dialog";
import { createFileActions } from "../import/actions";
import { createPagePrintCheck } from "../print/page";
import { createMyAms } from "../workbench/my-ams";
import { createChat } from "../chat/chat";
import { createLessonActions } from "../lesson/lesson-actions";
import { createHelpSheet } from "../help/HelpSheet";

/** A bridge for a page opened outside the application: every command fails with one sentence. */
export function detachedBridge(): ShellBridge {
  const refuse = () => Promise.reject(new Error("Quillmere's back end is not connected to this page."));
  return {
    invoke: refuse,
    listen: () => Promise.resolve(() => {}),
    window: {
      setTheme: async () => {},
      theme: async () => null,
      onThemeChanged: async () => () => {},
      onDragDrop: async () => () => {},
    },
  };
}

function localStore(): Storage | null {
  try {
    return typeof localStorage !== "undefined" ? localStorage : null;
  } catch {
    return null;
  }
}

export function createPage(bridge: ShellBridge | null, storage: Storage | null = localStore()): PageObjects {
  const client = new CommandClient(bridge ?? detachedBridge());
  const early = askEarly(client);
  const workbench = createWorkbench({ client, storage });
  const screens = createScreens();
  const toasts = createToasts();
  const actions = createActions({ client, bridge, workbench, screens, toasts, storage, early });
  const updates = createUpdates({
    client,
    bridge,
    blocker: workbench.updateBlocker,
    watchBlocker: (changed) => {
      const a = workbench.store.subscribe(changed);
      const b = workbench.busy.subscribe(changed);
      return () => {
        a();
        b();
      };
    },
  });
  const appearance = createAppearance({ bridge, storage, toasts });
  // The stored appearance is applied before anything is drawn.
  appearance.startAppearance(early.settings);
  const imports = createImportDialog();
  const files = createFileActions({ client, bridge, workbench, imports, emptyDesign: actions.emptyDesign });
  const myAms = createMyAms({
    client,
    storage,
    toasts,
    onSettings: workbench.setSettings,
  });
  early.settings.then(
    (settings) => myAms.loadMyAms(settings),
    () => {},
  );
  return {
    bridge,
    client,
    workbench,
    actions,
    screens,
    toasts,
    updates,
    appearance,
    storage,
    imports,
    files,
    print: createPagePrintCheck(client, workbench, storage),
    myAms,
    chat: createChat({ client, bridge, workbench, openSettings: (section) => screens.openSettings(section) }),
    lessons: createLessonActions({ workbench, actions, screens, toasts }),
    help: createHelpSheet(),
  };
}
