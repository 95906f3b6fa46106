// Page objects over a fake shell, and a wrapper that renders components with them.
import type { ReactNode } from "react";
import { CommandClient } from "../api/client";
import type { AccountStatus, CopilotAuth, Report } from "../api/records";
import type { ProjectView, SettingsView } from "../api/types";
import { PageContext, type PageObjects } from "../workbench/context";
import { createActions } from "../workbench/actions";
import { createWorkbench } from "../workbench/pipeline";
import { createScreens } from "../workbench/screens";
import { createToasts } from "../workbench/toasts";
import { createUpdates } from "../workbench/updates";
import { createAppearance } from "../workbench/appearance";
import { FakeShell } from "./fake-shell";
import { createImportDialog } from "../import/dialog";
import { createFileActions } from "../import/actions";
import { createPagePrintCheck } from "../print/page";
import { createMyAms } from "../workbench/my-ams";
import { createChat } from "../chat/chat";
import { createLessonActions } from "../lesson/lesson-actions";
import { createHelpSheet } from "../help/HelpSheet";

export function testPage(shell = new FakeShell()): PageObjects & { shell: FakeShell } {
  const client = new CommandClient(shell);
  const workbench = createWorkbench({ client, storage: null });
  const screens = createScreens();
  const toasts = createToasts();
  const actions = createActions({ client, bridge: shell, workbench, screens, toasts, storage: null });
  const updates = createUpdates({ client, bridge: shell, blocker: workbench.updateBlocker });
  const appearance = createAppearance({ bridge: shell, storage: null, toasts });
  const imports = createImportDialog();
  const files = createFileActions({ client, bridge: shell, workbench, imports, emptyDesign: actions.emptyDesign });
  return {
    shell,
    bridge: shell,
    client,
    workbench,
    actions,
    screens,
    toasts,
    updates,
    appearance,
    storage: null,
    imports,
    files,
    print: createPagePrintCheck(client, workbench, null),
    myAms: createMyAms({ client, storage: null, toasts }),
    chat: createChat({ client, bridge: shell, workbench, openSettings: (section) => screens.openSettings(section) }),
    lessons: createLessonActions({ workbench, actions, screens, toasts }),
    help: createHelpSheet(),
  };
}

export function WithPage({ page, children }: { page: PageObjects; children: ReactNode }) {
  return <PageContext.Provider value={page}>{children}</PageContext.Provider>;
}

export function testView(id: string, extra: Partial<ProjectView> = {}): ProjectView {
  return {
    id,
    name: `Design ${id}`,
    revision: null,
    revisionNumber: 0,
    revisionCount: 0,
    epoch: 1,
    recipe: { title: `Design ${id}`, features: [] },
    palette: [],
    report: null,
    canUndo: false,
    canRedo: false,
    messages: [],
    history: [],
    ...extra,
  };
}

/** The settings of a new data folder, with `extra` over them. */
export function testSettings(extra: Partial<SettingsView> = {}): SettingsView {
  return {
    engine: "native",
    bambu: null,
    model: null,
    effort: null,
    ai: { kind: "vintrel", tier: "balanced" },
    tier: "balanced",
    byok: [],
    local: null,
    ams: { units: [], external: null },
    appearance: "light",
    checkForUpdates: true,
    ...extra,
  };
}

/** The GitHub sign-in of a user who never signed in, with `extra` over it. */
export function testAuth(extra: Partial<CopilotAuth> = {}): CopilotAuth {
  return { signedIn: false, login: null, host: null, error: null, timedOut: false, ...extra };
}

/** The Vintrel account of a user who never signed in, with `extra` over it. */
export function testAccount(extra: Partial<AccountStatus> = {}): AccountStatus {
  return {
    signedIn: false,
    email: null,
    name: null,
    balanceMicros: null,
    status: null,
    error: null,
    configured: true,
    ...extra,
  };
}

/** A build report of nothing, with `extra` over it. */
export function testReport(extra: Partial<Report> = {}): Report {
  return { engine: "native", warnings: [], ...extra };
}
