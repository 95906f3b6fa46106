// Starting, skipping, resuming and ending the name-tag lesson, and watching the design and the
// export while it runs.
import { errorText } from "../api/errors";
import type { Actions } from "../workbench/actions";
import { untouched } from "../workbench/actions";
import { createLessons, LESSON_DONE, type LessonView } from "../workbench/lesson";
import type { Workbench } from "../workbench/pipeline";
import { uniqueDesignName, type Screens } from "../workbench/screens";
import type { Toasts } from "../workbench/toasts";

export const LESSON_BUSY = "Wait for the current task to finish, then start the lesson.";

export function createLessonActions({
  workbench,
  actions,
  screens,
  toasts,
}: {
  workbench: Workbench;
  actions: Pick<Actions, "newDesign" | "renameDesign" | "openLeftTab">;
  screens: Pick<Screens, "hideHome" | "closeSettings">;
  toasts: Pick<Toasts, "toast">;
}) {
  const lessons = createLessons(toasts);
  const store = workbench.store;
  const view = (): LessonView => {
    const s = store.getState();
    return { projectId: s.project?.id ?? null, recipe: s.recipe };
  };
  let stopWatch: (() => void) | null = null;

  function watch() {
    stopWatch?.();
    const a = store.subscribe((now, before) => {
      const lesson = lessons.store.getState().lesson;
      if (!lesson || lesson.step >= LESSON_DONE) return;
      if (now.job?.kind === "export" && before.job?.kind !== "export") lessons.exportStarted();
      if (before.job?.kind === "export" && now.job?.kind !== "export")
        lessons.exportEnded(now.notice?.kind === "ok", view());
      if (now.recipe !== before.recipe || now.project !== before.project) lessons.refresh(view());
    });
    stopWatch = a;
  }

  async function startLesson() {
    screens.hideHome();
    screens.closeSettings();
    const s = store.getState();
    if (s.job && s.job.kind !== "edit") {
      workbench.showNotice(LESSON_BUSY);
      return false;
    }
    if (!s.project || !untouched(s.project)) {
      const made = await actions.newDesign();
      if (!made) return false;
    }
    const project = store.getState().project;
    if (!project) return false;
    if (project.name === "Untitled model") {
      const others = store
        .getState()
        .projects.filter((p) => p.id !== project.id)
        .map((p) => p.name);
      try {
        await actions.renameDesign(project.id, uniqueDesignName("Name tag", others));
      } catch (error) {
        workbench.showNotice(errorText(error));
      }
    }
    actions.openLeftTab("shapes");
    lessons.begin(project.id, view());
    watch();
    return true;
  }

  function resumeLesson() {
    lessons.resume(view());
    watch();
  }

  function skipLesson() {
    stopWatch?.();
    stopWatch = null;
    lessons.skip(resumeLesson);
  }

  function endLesson() {
    stopWatch?.();
    stopWatch = null;
    lessons.end();
  }

  return { store: lessons.store, startLesson, skipLesson, resumeLesson, endLesson };
}

export type LessonActions = ReturnType<typeof createLessonActions>;

// Every page holds the lessons, as `usePage().lessons`.
declare module "../workbench/context" {
  interface PageObjects {
    lessons: LessonActions;
  }
}
