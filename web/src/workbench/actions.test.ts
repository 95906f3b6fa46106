import { testSettings } from "../testing/page";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CommandClient } from "../api/client";
import type { ProjectView } from "../api/types";
import { FakeShell, type Invocation } from "../testing/fake-shell";
import { createActions, sampleDescription } from "./actions";
import { createWorkbench } from "./pipeline";
import { createScreens } from "./screens";
import { createToasts } from "./toasts";

function memoryStorage(entries: Record<string, string> = {}) {
  const map = new Map(Object.entries(entries));
  return { getItem: (k: string) => map.get(k) ?? null, setItem: (k: string, v: string) => void map.set(k, v), map };
}

const view = (id: string, extra: Partial<ProjectView> = {}): ProjectView => ({
  id,
  name: `Design ${id}`,
  revision: null,
  revisionNumber: 0,
  revisionCount: 0,
  epoch: 1,
  recipe: { title: `Design ${id}`, features: [] } as never,
  palette: [],
  report: null,
  canUndo: false,
  canRedo: false,
  messages: [],
  history: [],
  ...extra,
});

type Answers = Record<string, (call: Invocation) => unknown>;

function setup(answers: Answers, stored: Record<string, string> = {}) {
  const shell = new FakeShell();
  shell.answer = (call) => {
    const answer = answers[call.command];
    if (!answer) return null;
    return answer(call);
  };
  const storage = memoryStorage(stored);
  const client = new CommandClient(shell);
  const workbench = createWorkbench({ client, storage });
  const screens = createScreens();
  const toasts = createToasts();
  const actions = createActions({ client, bridge: shell, workbench, screens, toasts, storage });
  return { shell, storage, workbench, screens, toasts, actions, commands: () => shell.calls.map((c) => c.command) };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

beforeEach(() => vi.useRealTimers());
afterEach(() => vi.useRealTimers());

describe("the page's start", () => {
  it("creates a design on an empty list, sets firstRun and opens home with the greeting", async () => {
    const s = setup({ list_projects: () => [], get_settings: () => ({}), create_project: () => view("new") });
    const stop = s.actions.startPage();
    await settle();
    await settle();
    const state = s.workbench.store.getState();
    expect(state.project?.id).toBe("new");
    expect(state.firstRun).toBe(true);
    expect(s.screens.store.getState()).toMatchObject({ home: true, greeting: true });
    expect(s.storage.map.get("active-project")).toBe("new");
    stop();
  });

  it.each([
    ["the remembered design", { "active-project": "b" }, "b"],
    ["the first listed when the remembered one is gone", { "active-project": "gone" }, "a"],
    ["the first listed without a remembered one", {}, "a"],
  ])("opens %s", async (_name, stored, expected) => {
    const s = setup(
      {
        list_projects: () => [
          { id: "a", name: "A", updated: 2 },
          { id: "b", name: "B", updated: 1 },
        ],
        get_settings: () => ({}),
        open_project: (c) => view((c.args as { id: string }).id),
      },
      stored,
    );
    const stop = s.actions.startPage();
    await settle();
    await settle();
    expect(s.workbench.store.getState().project?.id).toBe(expected);
    expect(s.workbench.store.getState().firstRun).toBe(false);
    stop();
  });

  it.each([
    ["a design with a model", "r2", ["read_mesh"]],
    ["an empty design", null, []],
  ])("reads the model of %s it opens at the start ahead of the view", async (_name, revision, reads) => {
    const s = setup({
      list_projects: () => [{ id: "a", name: "A", updated: 2 }],
      get_settings: () => ({}),
      open_project: () => view("a", { revision }),
      read_mesh: () => new Uint8Array([1]).buffer,
    });
    const stop = s.actions.startPage();
    await settle();
    await settle();
    const read = s.shell.calls.filter((c) => c.command === "read_mesh");
    expect(read.map((c) => c.command)).toEqual(reads);
    if (revision) expect(read[0]!.args).toStrictEqual({ id: "a", revision });
    stop();
  });

  it("shows a migration notice as an ok toast", async () => {
    const s = setup({
      list_projects: () => [],
      get_settings: () => ({}),
      create_project: () => view("n"),
      migration_notice: () => "Your designs from before were moved.",
    });
    const stop = s.actions.startPage();
    await settle();
    await settle();
    expect(s.toasts.store.getState().list.map((t) => [t.kind, t.text])).toEqual([
      ["success", "Your designs from before were moved."],
    ]);
    stop();
  });
});

describe("design actions", () => {
  async function opened(answers: Answers, first = view("a")) {
    const s = setup(answers);
    s.workbench.store.setState({ settings: testSettings() });
    s.workbench.applyProjectView(first, false);
    const stop = s.actions.startPage();
    stop();
    // Only the notice watcher matters here; start it again without the start-up commands.
    return s;
  }

  it("shows the back end's sentence of a failed delete in a toast", async () => {
    const s = setup({
      delete_project: () => {
        throw new Error("That design no longer exists.");
      },
    });
    s.workbench.store.setState({ settings: testSettings() });
    s.workbench.applyProjectView(view("a"), false);
    const stop = s.actions.startPage();
    await s.actions.deleteDesign("other");
    expect(s.toasts.store.getState().list.map((t) => [t.kind, t.text])).toContainEqual([
      "error",
      "That design no longer exists.",
    ]);
    stop();
  });

  it("shows the back end's sentence when Show in folder cannot reach the file manager", async () => {
    const s = setup({
      show_export: () => {
        throw new Error("The file manager is unavailable.");
      },
    });
    s.workbench.store.setState({ settings: testSettings() });
    s.workbench.applyProjectView(view("a"), false);
    const stop = s.actions.startPage();
    s.workbench.showNotice("Saved — /out/Arm.3mf", "ok", true);
    const saved = s.toasts.store.getState().list.find((t) => t.text === "Saved — /out/Arm.3mf");
    saved?.actions?.[0]?.run();
    await settle();
    expect(s.toasts.store.getState().list.map((t) => [t.kind, t.text])).toContainEqual([
      "error",
      "The file manager is unavailable.",
    ]);
    stop();
  });

  it("reopens the design after a failed sample and reports the failure", async () => {
    const s = await opened({
      local_edit: () => {
        throw new Error("The sample could not be built.");
      },
      open_project: () => view("a", { name: "Reopened" }),
    });
    const stop = s.actions.startPage();
    const done = await s.actions.buildSample("box-with-lid", "Box with lid");
    expect(done).toBe(false);
    expect(s.workbench.store.getState().project?.name).toBe("Reopened");
    expect(s.workbench.store.getState().notice?.text).toBe("The sample could not be built.");
    expect(s.commands()).toContain("open_project");
    stop();
  });

  it("builds a sample into the open empty design with its status line", async () => {
    const statuses: string[] = [];
    const s = await opened({
      local_edit: () => {
        statuses.push(s.workbench.store.getState().job?.status ?? "");
        return view("a", { revision: "r1", revisionNumber: 1, revisionCount: 1, canUndo: true });
      },
    });
    expect(await s.actions.buildSample("box-with-lid", "Box with lid")).toBe(true);
    expect(statuses).toEqual(["Building the Box with lid sample…"]);
    expect(s.commands()).not.toContain("create_project");
    expect(s.workbench.store.getState().project?.revision).toBe("r1");
  });

  it.each([
    ["undo without anything to undo", (a: ReturnType<typeof setup>["actions"]) => a.undoRedo(-1), []],
    ["redo without anything to redo", (a: ReturnType<typeof setup>["actions"]) => a.undoRedo(1), []],
    ["going to the shown revision", (a: ReturnType<typeof setup>["actions"]) => a.goToRevision(2), []],
    ["going past the last revision", (a: ReturnType<typeof setup>["actions"]) => a.goToRevision(4), []],
    ["going to the empty model", (a: ReturnType<typeof setup>["actions"]) => a.goToRevision(0), [-2]],
    ["going to revision 3", (a: ReturnType<typeof setup>["actions"]) => a.goToRevision(3), [1]],
  ])("%s", async (_name, act, deltas) => {
    const s = await opened(
      { history: (c) => view("a", { revisionNumber: 2 + (c.args as { delta: number }).delta, revisionCount: 3 }) },
      view("a", { revision: "r2", revisionNumber: 2, revisionCount: 3, canUndo: false, canRedo: false }),
    );
    await act(s.actions);
    expect(
      s.shell.calls.filter((c) => c.command === "history").map((c) => (c.args as { delta: number }).delta),
    ).toEqual(deltas);
  });

  it("undoes an edit still being saved once it is saved, though nothing could be undone before", async () => {
    let save: (v: unknown) => void = () => {};
    const s = await opened(
      {
        commit_edit: () => new Promise((resolve) => (save = resolve)),
        history: () => view("a", { revision: "r1", revisionNumber: 1, revisionCount: 2, canRedo: true }),
      },
      view("a", {
        revision: "r1",
        revisionNumber: 1,
        revisionCount: 1,
        recipe: { title: "Design a", features: [{ id: "b", op: "add", shape: { kind: "box", size: [1, 1, 1] } }] },
      }),
    );
    expect(s.workbench.applyEdit({ label: "Rename", apply: (r) => ({ ...r, title: "Renamed" }) })).toBe(true);
    const undone = s.actions.undoRedo(-1);
    await settle();
    expect(s.commands()).not.toContain("history");
    save(view("a", { revision: "r2", revisionNumber: 2, revisionCount: 2, canUndo: true, epoch: 2 }));
    expect(await undone).toBe(true);
    expect(s.shell.calls.filter((c) => c.command === "history").map((c) => c.args)).toEqual([
      { id: "a", epoch: 2, delta: -1 },
    ]);
  });

  it("puts a duplicate at the front of the list", async () => {
    const s = await opened({ duplicate_project: () => ({ id: "copy", name: "Design a copy", updated: 99 }) });
    const copy = await s.actions.duplicateDesign("a");
    expect(copy?.id).toBe("copy");
    expect(s.workbench.store.getState().projects[0]?.id).toBe("copy");
  });
});

describe("sample descriptions", () => {
  it.each([
    ["phone-stand", "Holds your phone at an easy angle, with a cable slot"],
    ["box-with-lid", "A small box and a lid that presses on"],
    ["wall-hook", "For keys or a bag, with two screw holes"],
    ["plant-pot", "With drainage holes and a saucer"],
    ["bird-house", "A sample design"],
    ["", "A sample design"],
  ])("%s", (id, text) => {
    expect(sampleDescription(id)).toBe(text);
  });
});
