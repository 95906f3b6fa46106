// The open design and the longer jobs over it: the back end's view of a design shown (and the
// design list and remembered design kept with it), a design read again, and the one exclusive
// job with the conversation turn it works for.
import type { ProjectSummary, ProjectView } from "../api/types";
import { errorText } from "../api/errors";
import type { EditCommands, WorkbenchCore } from "./edit-intent";
import { IDLE_PREVIEW, type PreferenceStorage, type WorkbenchJob, type WorkbenchState } from "./state";

/** What the designs need of the edit queue. */
export interface DesignEdits {
  whenEditsSaved(): Promise<void>;
  /** Drops the live edit and its preview, if there is one. */
  cancelLive(): void;
  /** Forgets the queued and live edits of a design no longer open. */
  forget(): void;
  refresh(): void;
}

export function createDesigns(
  { get, set, showNotice }: WorkbenchCore,
  client: Pick<EditCommands, "open">,
  storage: PreferenceStorage | null,
  edits: DesignEdits,
) {
  let turnTarget: { id: string; turn: string } | null = null;

  /** Runs the longer action as the one exclusive job; true when the work ran to its end. */
  async function runJob(job: WorkbenchJob, work: () => Promise<unknown>): Promise<boolean> {
    await edits.whenEditsSaved();
    if (get().job) return false;
    edits.cancelLive();
    set({ job, notice: null });
    try {
      await work();
      return true;
    } catch (error) {
      showNotice(errorText(error));
      return false;
    } finally {
      turnTarget = null;
      set({ job: null, turn: null, draft: null });
      edits.refresh();
    }
  }

  /** Rewords the running job's status line; nothing when no job runs. */
  function setJobStatus(status: string) {
    const job = get().job;
    if (job) set({ job: { ...job, status } });
  }

  /** Shows the back end's view of a design; `touched` when the design was changed just now. */
  function applyProjectView(view: ProjectView, touched = true) {
    const s = get();
    const other = s.project?.id !== view.id;
    if (other) edits.forget();
    const listed = s.projects.find((p) => p.id === view.id);
    const fresh = touched || !listed;
    const entry = { id: view.id, name: view.name, updated: fresh ? Math.floor(Date.now() / 1000) : listed.updated };
    const projects = fresh
      ? [entry, ...s.projects.filter((p) => p.id !== view.id)]
      : s.projects.map((p) => (p.id === view.id ? entry : p));
    const patch: Partial<WorkbenchState> = { projects, project: view };
    if (other) {
      Object.assign(patch, {
        selection: [],
        focus: null,
        hover: null,
        clicked: null,
        preview: IDLE_PREVIEW,
        unread: false,
        chatProblem: null,
      });
    }
    set(patch);
    try {
      storage?.setItem("active-project", view.id);
    } catch {
      // Only a preference.
    }
    edits.refresh();
  }

  async function reopenProject(id = get().project?.id): Promise<void> {
    if (!id) return;
    try {
      applyProjectView(await client.open(id));
    } catch {
      // The design stays as shown; the failure that led here has already been reported.
    }
  }

  // ---- the design list ---------------------------------------------------------------------

  /** The design list as the back end answered it; at the page's start, also whether it is the first run. */
  function listDesigns(projects: ProjectSummary[], atStart = false) {
    set(atStart ? { projects, firstRun: projects.length === 0 } : { projects });
  }

  /** The open design is gone (deleted): the list without it, and no design open until the next is. */
  function closeDesign(projects: ProjectSummary[]) {
    set({ projects, project: null });
  }

  /** A design just changed or made, at the top of the list. */
  function listFirst(entry: ProjectSummary) {
    set({ projects: [entry, ...get().projects.filter((p) => p.id !== entry.id)] });
  }

  /** A design's new name or time in the list, in its place. */
  function updateSummary(summary: ProjectSummary) {
    set({ projects: get().projects.map((p) => (p.id === summary.id ? summary : p)) });
  }

  return {
    runJob,
    setJobStatus,
    applyProjectView,
    reopenProject,
    listDesigns,
    closeDesign,
    listFirst,
    updateSummary,
    setTurnTarget: (target: { id: string; turn: string } | null) => {
      turnTarget = target;
    },
    turnTarget: () => turnTarget,
  };
}
