// The first lesson, making a name tag: where the user has got to, judged from the design itself
// so that undoing a step takes the lesson back to it.
import { createStore, type StoreApi } from "zustand/vanilla";
import { featurePaths } from "../recipe/paths";
import type { Feature, Recipe } from "../recipe/types";
import type { Toasts } from "./toasts";

export const LESSON_STEPS = [
  { id: "box", title: "Add a box" },
  { id: "resize", title: "Make it a tag" },
  { id: "name", title: "Add your name" },
  { id: "color", title: "Give it a color" },
  { id: "export", title: "Export for Bambu Studio" },
] as const;

/** Past the last step: every mark is done. */
export const LESSON_DONE = LESSON_STEPS.length;

export interface Lesson {
  project: string;
  /** 0 to 5. */
  step: number;
  box: string | null;
  /** The size signature each box had when the lesson first saw it, by path. */
  sizes: Record<string, string>;
  text: string | null;
  exporting: boolean;
  exported: boolean;
}

export interface LessonState {
  lesson: Lesson | null;
  /** The lesson the user skipped, kept so that it can be resumed. */
  skipped: Lesson | null;
}

export type LessonStore = StoreApi<LessonState>;

/** What the lesson reads of the workbench: the open design and its recipe. */
export interface LessonView {
  projectId: string | null;
  recipe: Recipe | null;
}

export function newLesson(project: string): Lesson {
  return { project, step: 0, box: null, sizes: {}, text: null, exporting: false, exported: false };
}

const adds = (feature: Feature, kind: string) => feature.op === "add" && feature.shape?.kind === kind;

/** A box's size as the lesson compares it: its shape's size and its scale. */
const sizeSignature = (feature: Feature) => JSON.stringify([feature.shape?.size ?? null, feature.scale ?? null]);

/** The lesson after looking at the design again; other designs leave it as it is. */
export function lessonProgress(lesson: Lesson, state: LessonView): Lesson {
  if (state.projectId !== lesson.project || !state.recipe) return lesson;
  const paths = featurePaths(state.recipe);
  const sizes = { ...lesson.sizes };
  let firstBox: string | null = null;
  let firstText: string | null = null;
  for (const [path, feature] of paths) {
    if (adds(feature, "box")) {
      firstBox ??= path;
      if (!(path in sizes)) sizes[path] = sizeSignature(feature);
    } else if (adds(feature, "text")) {
      firstText ??= path;
    }
  }
  const box = lesson.box !== null && paths.has(lesson.box) ? lesson.box : firstBox;
  const text = lesson.text !== null && paths.has(lesson.text) ? lesson.text : firstText;
  const boxFeature = box === null ? undefined : paths.get(box);
  const textFeature = text === null ? undefined : paths.get(text);
  const fallback = state.recipe.palette?.[0]?.id;
  const colorOf = (feature: Feature) => feature.color ?? fallback;
  const written = typeof textFeature?.shape?.text === "string" ? textFeature.shape.text.trim() : "";
  const marks = [
    boxFeature !== undefined,
    boxFeature !== undefined && sizeSignature(boxFeature) !== sizes[box!],
    written !== "" && written !== "Text",
    boxFeature !== undefined && textFeature !== undefined && colorOf(textFeature) !== colorOf(boxFeature),
    lesson.exported,
  ];
  const open = marks.indexOf(false);
  return { ...lesson, box, text, sizes, step: open < 0 ? LESSON_DONE : open };
}

/**
 * The lesson's store and its moves. Starting it (a design to hold it, the panel it opens) is the
 * page's work; this keeps what the lesson knows and recomputes it from what the page shows.
 */
export function createLessons(toasts: Pick<Toasts, "toast">) {
  const store: LessonStore = createStore<LessonState>()(() => ({ lesson: null, skipped: null }));
  const finished = (lesson: Lesson) => lesson.step >= LESSON_DONE;
  const running = () => {
    const { lesson } = store.getState();
    return lesson && !finished(lesson) ? lesson : null;
  };
  const moves = {
    store,
    begin(project: string, view: LessonView) {
      store.setState({ lesson: lessonProgress(newLesson(project), view), skipped: null });
    },
    /** Called whenever the recipe, the design or the lesson changed. */
    refresh(view: LessonView) {
      const lesson = running();
      if (lesson) store.setState({ lesson: lessonProgress(lesson, view) });
    },
    /** An export job started or ended; only the last step watches for them. */
    exportStarted() {
      const lesson = running();
      if (lesson?.step === LESSON_DONE - 1) store.setState({ lesson: { ...lesson, exporting: true } });
    },
    exportEnded(ok: boolean, view: LessonView) {
      const lesson = running();
      if (!lesson?.exporting) return;
      const next = { ...lesson, exporting: false, exported: lesson.exported || ok };
      store.setState({ lesson: lessonProgress(next, view) });
    },
    skip(resume: () => void) {
      const { lesson } = store.getState();
      if (!lesson) return;
      store.setState({ lesson: null, skipped: lesson });
      if (!finished(lesson)) {
        toasts.toast({
          kind: "info",
          key: "lesson",
          text: "Lesson skipped. You can take it again from Help or Home.",
          action: { label: "Resume", run: resume },
        });
      }
    },
    resume(view: LessonView) {
      const { skipped } = store.getState();
      if (skipped) store.setState({ lesson: lessonProgress(skipped, view), skipped: null });
    },
    end() {
      store.setState({ lesson: null, skipped: null });
    },
  };
  return moves;
}

export type Lessons = ReturnType<typeof createLessons>;
