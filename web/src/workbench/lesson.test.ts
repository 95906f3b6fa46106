import { describe, expect, it } from "vitest";
import type { Feature, Recipe } from "../recipe/types";
import { LESSON_DONE, type Lesson, createLessons, lessonProgress, newLesson } from "./lesson";
import { createToasts } from "./toasts";

const palette = [
  { id: "white", name: "White", color: "#FFFFFF" },
  { id: "orange", name: "Orange", color: "#E8702A" },
];
const box = (fields: Partial<Feature> = {}, size: unknown = [20, 20, 20]): Feature => ({
  id: "box",
  op: "add",
  shape: { kind: "box", size },
  ...fields,
});
const text = (words: string, fields: Partial<Feature> = {}): Feature => ({
  id: "name",
  op: "add",
  shape: { kind: "text", text: words, size: 8, depth: 1 },
  ...fields,
});
const recipe = (...features: Feature[]): Recipe => ({ title: "Name tag", palette, features });
const view = (r: Recipe | null, projectId = "p1") => ({ projectId, recipe: r });

/** The lesson after the user's designs in turn, each seen by the lesson. */
const through = (recipes: Recipe[], start: Lesson = newLesson("p1")) =>
  recipes.reduce((lesson, r) => lessonProgress(lesson, view(r)), start);

describe("lessonProgress", () => {
  it.each<{ name: string; recipes: Recipe[]; step: number; start?: Lesson }>([
    { name: "an empty design waits for the box", recipes: [recipe()], step: 0 },
    { name: "a cut box is not the box", recipes: [recipe(box({ op: "cut" }))], step: 0 },
    { name: "a box as first seen waits for its resize", recipes: [recipe(box())], step: 1 },
    {
      name: "resizing the box",
      recipes: [recipe(box()), recipe(box({}, [60, 20, 3]))],
      step: 2,
    },
    {
      name: "scaling the box counts as resizing",
      recipes: [recipe(box()), recipe(box({ scale: [2, 1, 1] }))],
      step: 2,
    },
    {
      name: "resizing back to the first size undoes the step",
      recipes: [recipe(box()), recipe(box({}, [60, 20, 3])), recipe(box())],
      step: 1,
    },
    {
      name: "the text's placeholder word is not a name",
      recipes: [recipe(box()), recipe(box({}, [60, 20, 3]), text("  Text "))],
      step: 2,
    },
    {
      name: "a blank text is not a name",
      recipes: [recipe(box()), recipe(box({}, [60, 20, 3]), text("   "))],
      step: 2,
    },
    {
      name: "a name in the box's default colour waits for a colour",
      recipes: [recipe(box()), recipe(box({}, [60, 20, 3]), text("Ada", { color: "white" }))],
      step: 3,
    },
    {
      name: "a name in another colour than the box waits for the export",
      recipes: [recipe(box()), recipe(box({}, [60, 20, 3]), text("Ada", { color: "orange" }))],
      step: 4,
    },
    {
      name: "a box recoloured against a default-coloured name counts too",
      recipes: [recipe(box()), recipe(box({ color: "orange" }, [60, 20, 3]), text("Ada"))],
      step: 4,
    },
    {
      name: "exported: every mark is done",
      recipes: [recipe(box()), recipe(box({}, [60, 20, 3]), text("Ada", { color: "orange" }))],
      start: { ...newLesson("p1"), exported: true },
      step: LESSON_DONE,
    },
    {
      name: "a box inside a group is found by its path",
      recipes: [
        recipe({ id: "g", op: "add", shape: { kind: "group", features: [box()] } }),
        recipe({ id: "g", op: "add", shape: { kind: "group", features: [box({}, [50, 20, 3])] } }),
      ],
      step: 2,
    },
  ])("$name", ({ recipes, step, start }) => {
    expect(through(recipes, start).step).toBe(step);
  });

  it("keeps its box while it exists, then takes the first box left", () => {
    const second = box({ id: "other" }, [5, 5, 5]);
    let lesson = through([recipe(box(), second)]);
    expect(lesson.box).toBe("box");
    expect(lesson.sizes).toEqual({ box: "[[20,20,20],null]", other: "[[5,5,5],null]" });
    lesson = lessonProgress(lesson, view(recipe(second)));
    expect(lesson.box).toBe("other");
    // The other box's size was recorded when it first appeared: it is not resized yet.
    expect(lesson.step).toBe(1);
  });

  it("looks only at the lesson's own design", () => {
    const lesson = through([recipe(box())]);
    expect(lessonProgress(lesson, view(recipe(), "p2"))).toBe(lesson);
    expect(lessonProgress(lesson, view(null))).toBe(lesson);
  });
});

describe("the lesson store", () => {
  const tagged = recipe(box({}, [60, 20, 3]), text("Ada", { color: "orange" }));

  function started() {
    const toasts = createToasts();
    const lessons = createLessons(toasts);
    lessons.begin("p1", view(recipe(box())));
    lessons.refresh(view(tagged));
    return { toasts, lessons, lesson: () => lessons.store.getState().lesson };
  }

  it("marks the export only on the last step, and only an export that ended well", () => {
    const { lessons, lesson } = started();
    expect(lesson()?.step).toBe(4);
    lessons.exportStarted();
    lessons.exportEnded(false, view(tagged));
    expect(lesson()?.step).toBe(4);
    lessons.exportEnded(true, view(tagged));
    expect(lesson()?.exported).toBe(false);
    lessons.exportStarted();
    lessons.exportEnded(true, view(tagged));
    expect(lesson()?.step).toBe(LESSON_DONE);
  });

  it("an export before the last step does not count", () => {
    const toasts = createToasts();
    const lessons = createLessons(toasts);
    lessons.begin("p1", view(recipe(box())));
    lessons.exportStarted();
    lessons.exportEnded(true, view(recipe(box())));
    expect(lessons.store.getState().lesson?.exported).toBe(false);
  });

  it("skipping an unfinished lesson offers to resume it where it was", () => {
    const { toasts, lessons, lesson } = started();
    lessons.skip(() => lessons.resume(view(tagged)));
    expect(lessons.store.getState()).toMatchObject({ lesson: null, skipped: { step: 4 } });
    const [toast] = toasts.store.getState().list;
    expect(toast).toMatchObject({
      kind: "info",
      key: "lesson",
      text: "Lesson skipped. You can take it again from Help or Home.",
    });
    expect(toast?.actions.map((a) => a.label)).toEqual(["Resume"]);
    toast!.actions[0]!.run();
    expect(lesson()?.step).toBe(4);
    lessons.end();
    expect(lessons.store.getState()).toEqual({ lesson: null, skipped: null });
  });

  it("skipping a finished lesson says nothing", () => {
    const { toasts, lessons } = started();
    lessons.exportStarted();
    lessons.exportEnded(true, view(tagged));
    lessons.skip(() => {});
    expect(toasts.store.getState().list).toEqual([]);
  });
});
