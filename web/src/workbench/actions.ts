// What the user does to a design as a whole: open, new, sample, rename, duplicate, delete and
// the history steps, each one exclusive job with its status line; the page's start; and the
// workbench's notice shown as a toast.
import type { CommandClient } from "../api/client";
import { errorText } from "../api/errors";
import { subscribe } from "../api/events";
import type { ShellBridge } from "../api/bridge";
import type { ProjectSummary, ProjectView, SettingsView } from "../api/types";
import type { Workbench } from "./pipeline";
import type { Screens } from "./screens";
import type { Toasts } from "./toasts";

export const ACTIVE_PROJECT = "active-project";

export const SAMPLES = [
  { id: "phone-stand", name: "Phone stand", description: "Holds your phone at an easy angle, with a cable slot" },
  { id: "box-with-lid", name: "Box with lid", description: "A small box and a lid that presses on" },
  { id: "wall-hook", name: "Wall hook", description: "For keys or a bag, with two screw holes" },
  { id: "plant-pot", name: "Plant pot", description: "With drainage holes and a saucer" },
] as const;

/** What a sample is, by its id; a sample this page does not list is still one of ours. */
export function sampleDescription(id: string): string {
  return SAMPLES.find((s) => s.id === id)?.description ?? "A sample design";
}

/** A design that has nothing in it yet: no revision and no chat message. */
export function untouched(view: ProjectView | null): boolean {
  return view !== null && view.revisionCount === 0 && view.messages.length === 0;
}

export interface ActionsOptions {
  client: CommandClient;
  bridge: ShellBridge | null;
  workbench: Workbench;
  screens: Screens;
  toasts: Toasts;
  storage?: Pick<Storage, "getItem"> | null;
  /** The answers asked for as the script loaded. */
  early?: { projects: Promise<ProjectSummary[]>; settings: Promise<SettingsView> };
}

/** Asks for the design list and the settings at once; failures stay quiet until used. */
export function askEarly(client: CommandClient) {
  const projects = client.projects();
  const settings = client.settings();
  projects.catch(() => {});
  settings.catch(() => {});
  return { projects, settings };
}

export function createActions({ client, bridge, workbench, screens, toasts, storage, early }: ActionsOptions) {
  const { store, runJob, applyProjectView, showNotice } = workbench;
  const get = store.getState;

  async function openDesign(id: string) {
    return runJob({ kind: "open", status: "Opening…" }, async () => {
      const view = await client.open(id);
      if (view.revision) client.readAhead(view.id, view.revision);
      applyProjectView(view, false);
    });
  }

  async function newDesign() {
    return runJob({ kind: "create", status: "Starting a new model…" }, async () => {
      applyProjectView(await client.create());
    });
  }

  /** The open design when it is still empty, else a new one. */
  async function emptyDesign(): Promise<ProjectView> {
    const open = get().project;
    if (open && untouched(open)) return open;
    const view = await client.create();
    applyProjectView(view);
    return view;
  }

  async function buildSample(example: string, title: string) {
    let target: string | null = null;
    return runJob({ kind: "sample", status: `Building the ${title} sample…` }, async () => {
      const design = await emptyDesign();
      target = design.id;
      workbench.setTurnTarget({ id: design.id, turn: "" });
      try {
        applyProjectView(await client.local(design, {}, example));
      } catch (error) {
        await workbench.reopenProject(target);
        throw error;
      }
    });
  }

  async function deleteDesign(id: string) {
    if (get().project?.id === id) {
      return runJob({ kind: "delete", status: "Deleting…" }, async () => {
        const projects = await client.remove(id);
        workbench.closeDesign(projects);
        const first = [...projects].sort((a, b) => b.updated - a.updated)[0];
        applyProjectView(first ? await client.open(first.id) : await client.create(), !first);
      });
    }
    try {
      workbench.listDesigns(await client.remove(id));
      return true;
    } catch (error) {
      showNotice(errorText(error));
      return false;
    }
  }

  async function renameDesign(id: string, name: string) {
    if (get().project?.id === id) {
      return runJob({ kind: "rename", status: "Renaming…" }, async () => {
        applyProjectView(await client.rename(id, name));
      });
    }
    try {
      const view = await client.rename(id, name);
      const entry = { id, name: view.name, updated: Math.floor(Date.now() / 1000) };
      workbench.listFirst(entry);
      return true;
    } catch (error) {
      showNotice(errorText(error));
      return false;
    }
  }

  async function duplicateDesign(id: string): Promise<ProjectSummary | null> {
    try {
      const copy = await client.duplicate(id);
      workbench.listFirst(copy);
      return copy;
    } catch (error) {
      showNotice(errorText(error));
      return null;
    }
  }

  async function undoRedo(delta: number) {
    if (!get().project) return false;
    // An edit still being saved (a slider just let go) is the one an undo takes back.
    await workbench.whenEditsSaved();
    const view = get().project;
    if (!view || (delta < 0 ? !view.canUndo : !view.canRedo)) return false;
    return runJob({ kind: "history", status: delta < 0 ? "Undoing…" : "Redoing…" }, async () => {
      applyProjectView(await client.history(get().project!, delta));
    });
  }

  async function goToRevision(n: number) {
    const view = get().project;
    if (!view || n === view.revisionNumber || n < 0 || n > view.revisionCount) return false;
    return runJob({ kind: "history", status: "Going to that revision…" }, async () => {
      const now = get().project!;
      applyProjectView(await client.history(now, n - now.revisionNumber));
    });
  }

  const openLeftTab = (tab: string) => workbench.openTab("left", tab);
  const openRightTab = (tab: string) => workbench.openTab("right", tab);

  /** A design's new name or time in the list, as another part of the page learnt it. */
  function updateSummary(summary: ProjectSummary) {
    workbench.updateSummary(summary);
  }

  // ---- notices as toasts -------------------------------------------------------------------

  /** A toast showing the current notice clears it; any other toast is dismissed. */
  function closeToast(id: number) {
    const entry = toasts.store.getState().list.find((t) => t.id === id);
    if (entry?.notice && entry.notice === get().notice) workbench.clearNotice();
    else toasts.dismissToast(id);
  }

  /** A success toast offering to undo the saved edit while the design still shows it. */
  function undoToast(text: string) {
    return (saved: ProjectView) => {
      if (!saved.revision) return;
      const revision = saved.revision;
      const id = toasts.toast({
        kind: "success",
        text,
        key: "undo",
        action: {
          label: "Undo",
          run: () => {
            const now = get().project;
            if (now?.id === saved.id && now.revision === revision) void undoRedo(-1);
          },
        },
      });
      const stop = store.subscribe((s) => {
        if (s.project?.id !== saved.id || s.project.revision !== revision) {
          stop();
          toasts.dismissToast(id);
        }
      });
    };
  }

  function watchNotices(): () => void {
    let noticeToast: number | null = null;
    return store.subscribe((now, before) => {
      if (now.notice === before.notice) return;
      if (noticeToast !== null) toasts.dismissToast(noticeToast, now.notice !== null);
      noticeToast = null;
      const notice = now.notice;
      if (!notice) return;
      noticeToast = toasts.toast(
        {
          kind: notice.kind === "error" ? "error" : "success",
          text: notice.text,
          ...(notice.reveal
            ? {
                art: "exportDone",
                action: {
                  label: "Show in folder",
                  keep: true,
                  run: () => void client.reveal().catch((error: unknown) => showNotice(errorText(error))),
                },
              }
            : {}),
        },
        notice,
      );
    });
  }

  // ---- start ---------------------------------------------------------------------------------

  /** Opens the remembered design (else the first, else a new one); answers the stop function. */
  function startPage(): () => void {
    let stopped = false;
    const stops: (() => void)[] = [watchNotices()];
    if (bridge) stops.push(subscribe(bridge, "model-progress", () => {}));
    const asked = early ?? askEarly(client);

    void (async () => {
      try {
        const projects = await asked.projects;
        if (stopped) return;
        workbench.listDesigns(projects, true);
        let remembered: string | null = null;
        try {
          remembered = storage?.getItem(ACTIVE_PROJECT) ?? null;
        } catch {
          remembered = null;
        }
        const pick = projects.find((p) => p.id === remembered) ?? projects[0];
        const view = pick ? await client.open(pick.id) : await client.create();
        if (stopped) return;
        if (view.revision) client.readAhead(view.id, view.revision);
        applyProjectView(view, !pick);
      } catch (error) {
        if (!stopped) showNotice(errorText(error));
      }
    })();

    asked.settings.then(
      (settings) => {
        if (!stopped) workbench.setSettings(settings);
      },
      (error) => {
        if (!stopped) showNotice(errorText(error));
      },
    );

    client.migrationNotice().then(
      (text) => {
        if (!stopped && text) showNotice(text, "ok");
      },
      () => {},
    );

    const firstRun = store.subscribe((s, b) => {
      if (s.firstRun && !b.firstRun) screens.showHome(true);
    });
    stops.push(firstRun);

    return () => {
      stopped = true;
      for (const stop of stops) stop();
    };
  }

  return {
    startPage,
    openDesign,
    newDesign,
    emptyDesign,
    buildSample,
    deleteDesign,
    renameDesign,
    duplicateDesign,
    undoRedo,
    goToRevision,
    openLeftTab,
    openRightTab,
    updateSummary,
    closeToast,
    undoToast,
  };
}

export type Actions = ReturnType<typeof createActions>;
