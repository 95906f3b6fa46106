import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ProjectRef } from "../api/client";
import { committedPreviewFor, forgetCommittedPreview } from "../api/preview";
import type { PreviewResult, ProjectView } from "../api/types";
import type { Edit, Feature, Recipe } from "../recipe/types";
import {
  createWorkbench,
  editBlocker,
  savedModelShowing,
  shownRevision,
  type EditCommands,
  type EditIntent,
} from "./pipeline";
import { initialState, readPanels, type WorkbenchState } from "./state";
import { testReport, testSettings } from "../testing/page";

// ---- fixtures -------------------------------------------------------------------------------

interface Pending<T> {
  project: ProjectRef;
  edit: Edit;
  resolve: (value: T) => void;
  reject: (error: unknown) => void;
}

/** The edit commands of a back end whose answers the test gives, in any order it likes. */
class FakeBackEnd implements EditCommands {
  previews: (Pending<PreviewResult> & { generation: number; at: number })[] = [];
  commits: (Pending<ProjectView> & { label: string; coalesce: string | null | undefined })[] = [];
  opened: string[] = [];
  reopenWith: ProjectView | null = null;

  previewEdit(project: ProjectRef, edit: Edit, generation: number): Promise<PreviewResult> {
    return new Promise((resolve, reject) =>
      this.previews.push({ project, edit, generation, at: Date.now(), resolve, reject }),
    );
  }
  commitEdit(project: ProjectRef, edit: Edit, label: string, coalesce?: string | null): Promise<ProjectView> {
    return new Promise((resolve, reject) => this.commits.push({ project, edit, label, coalesce, resolve, reject }));
  }
  async open(id: string): Promise<ProjectView> {
    this.opened.push(id);
    if (!this.reopenWith) throw "The project could not be read.";
    return this.reopenWith;
  }
}

const box = (id: string, width: number): Feature => ({ id, op: "add", shape: { kind: "box", size: [width, 10, 10] } });

function recipeOf(features: Feature[]): Recipe {
  return {
    version: 3,
    title: "Model",
    palette: [
      { id: "main", name: "Main", color: "#D28F61" },
      { id: "red", name: "Red", color: "#C0392B" },
    ],
    features,
  };
}

let revisionCounter = 0;
function view(recipe: Recipe, extra: Partial<ProjectView> = {}): ProjectView {
  return {
    id: "p1",
    name: "Bracket",
    revision: `r${++revisionCounter}`,
    revisionNumber: revisionCounter,
    revisionCount: revisionCounter,
    epoch: 1,
    recipe,
    palette: [],
    report: null,
    canUndo: true,
    canRedo: false,
    messages: [],
    history: [],
    ...extra,
  };
}

/** Sets the width of box "a". */
const width = (n: number, label = `Resize "a"`): EditIntent => ({
  label,
  coalesce: "field:a:shape.size",
  apply: (r) => ({
    ...r,
    features: r.features!.map((f) => (f.id === "a" ? { ...f, shape: { ...f.shape!, size: [n, 10, 10] } } : f)),
  }),
});

const widthOf = (recipe: Recipe | null, id = "a") =>
  (recipe?.features?.find((f) => f.id === id)?.shape?.size as number[] | undefined)?.[0];

const sentWidth = (edit: Edit) => ("changes" in edit ? (edit.changes.features![0]!.shape!.size as number[])[0] : NaN);

function memoryStorage(initial: Record<string, string> = {}) {
  const data = new Map(Object.entries(initial));
  return {
    data,
    getItem: (key: string) => data.get(key) ?? null,
    setItem: (key: string, value: string) => void data.set(key, value),
  };
}

function setUp(features: Feature[] = [box("a", 10), box("b", 10)]) {
  const backEnd = new FakeBackEnd();
  const storage = memoryStorage();
  const wb = createWorkbench({ client: backEnd, storage });
  wb.applyProjectView(view(recipeOf(features)), false);
  wb.store.setState({ settings: testSettings() });
  return { backEnd, wb, storage, state: () => wb.store.getState() };
}

const flush = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => {
  vi.useFakeTimers();
  forgetCommittedPreview();
});
afterEach(() => {
  vi.useRealTimers();
});

// ---- edit blocker ---------------------------------------------------------------------------

describe("editBlocker", () => {
  const open = { ...initialState(), project: view(recipeOf([])), recipe: recipeOf([]), settings: testSettings() };
  it.each<{ name: string; state: WorkbenchState; text: string | null }>([
    { name: "no design", state: initialState(), text: "Open a model first." },
    { name: "settings not loaded", state: { ...open, settings: null }, text: "Starting…" },
    {
      name: "a chat turn",
      state: { ...open, job: { kind: "chat", status: "" } },
      text: "The AI is changing this model.",
    },
    {
      name: "an import",
      state: { ...open, job: { kind: "import", status: "" } },
      text: "Wait for the current task to finish.",
    },
    { name: "saving edits", state: { ...open, job: { kind: "edit", status: "Saving…" } }, text: null },
    { name: "idle", state: open, text: null },
  ])("$name", ({ state, text }) => {
    expect(editBlocker(state)).toBe(text);
  });
});

// ---- queued edits ---------------------------------------------------------------------------

describe("applyEdit and the queue runner", () => {
  it("two quick edits show at once and commit in order, the second against the first's recipe", async () => {
    const { backEnd, wb, state } = setUp();
    const second: EditIntent = {
      label: `Resize "b"`,
      apply: (r) => ({ ...r, features: r.features!.map((f) => (f.id === "b" ? box("b", 30) : f)) }),
    };
    expect(wb.applyEdit(width(20))).toBe(true);
    expect(wb.applyEdit(second)).toBe(true);
    expect([widthOf(state().recipe), widthOf(state().recipe, "b")]).toEqual([20, 30]);
    expect(state().queued).toBe(2);
    expect(state().job).toEqual({ kind: "edit", status: "Saving…" });

    await flush();
    expect(backEnd.commits).toHaveLength(1);
    expect(backEnd.commits[0]!.edit).toEqual({ changes: { features: [box("a", 20)] } });
    expect(backEnd.commits[0]!.coalesce).toBe("field:a:shape.size");
    const first = view(recipeOf([box("a", 20), box("b", 10)]), { epoch: 2 });
    backEnd.commits[0]!.resolve(first);
    await flush();

    expect(backEnd.commits).toHaveLength(2);
    expect(backEnd.commits[1]!.project.epoch).toBe(2);
    expect(backEnd.commits[1]!.edit).toEqual({ changes: { features: [box("b", 30)] } });
    expect(backEnd.commits[1]!.coalesce).toBeNull();
    backEnd.commits[1]!.resolve(view(recipeOf([box("a", 20), box("b", 30)]), { epoch: 3 }));
    await flush();
    expect(state().job).toBeNull();
    expect(state().queued).toBe(0);
    expect(state().project!.epoch).toBe(3);
    expect(await Promise.race([wb.whenEditsSaved().then(() => "idle"), flush().then(() => "busy")])).toBe("idle");
  });

  it("an edit that changes nothing is not queued and shows nothing", async () => {
    const { backEnd, wb, state } = setUp();
    expect(wb.applyEdit(width(10))).toBe(false);
    expect(wb.applyEdit({ label: "Nothing", apply: () => null })).toBe(false);
    await flush();
    expect(backEnd.commits).toHaveLength(0);
    expect(state().notice).toBeNull();
  });

  it("an edit that throws shows its sentence and is not queued", () => {
    const { wb, state } = setUp();
    const refused: EditIntent = {
      label: "Group",
      apply: () => {
        throw new Error("Select the parts to group.");
      },
    };
    expect(wb.applyEdit(refused)).toBe(false);
    expect(state().notice).toEqual({ kind: "error", text: "Select the parts to group.", reveal: false });
    expect(state().queued).toBe(0);
  });

  it("a blocked edit shows why", () => {
    const { wb, state } = setUp();
    wb.store.setState({ job: { kind: "chat", status: "Thinking…" } });
    expect(wb.applyEdit(width(20))).toBe(false);
    expect(state().notice?.text).toBe("The AI is changing this model.");
  });

  it("a stale epoch on the first of three edits reopens the design and commits the others against it", async () => {
    const { backEnd, wb, state } = setUp([box("a", 10), box("b", 10), box("c", 10)]);
    const resize = (id: string, n: number): EditIntent => ({
      label: `Resize "${id}"`,
      apply: (r) => ({ ...r, features: r.features!.map((f) => (f.id === id ? box(id, n) : f)) }),
    });
    wb.applyEdit(resize("a", 11));
    wb.applyEdit(resize("b", 12));
    wb.applyEdit(resize("c", 13));
    await flush();
    // Someone else changed "c" in the meantime.
    backEnd.reopenWith = view(recipeOf([box("a", 10), box("b", 10), box("c", 99)]), { epoch: 5 });
    backEnd.commits[0]!.reject("This model changed in the meantime. Refresh and try again.");
    await flush();
    expect(backEnd.opened).toEqual(["p1"]);
    expect(state().notice?.text).toBe("This model changed in the meantime. Refresh and try again.");
    expect(backEnd.commits).toHaveLength(2);
    expect(backEnd.commits[1]!.project.epoch).toBe(5);
    expect(backEnd.commits[1]!.edit).toEqual({ changes: { features: [box("b", 12)] } });
    backEnd.commits[1]!.resolve(view(recipeOf([box("a", 10), box("b", 12), box("c", 99)]), { epoch: 6 }));
    await flush();
    expect(backEnd.commits[2]!.project.epoch).toBe(6);
    expect(backEnd.commits[2]!.edit).toEqual({ changes: { features: [box("c", 13)] } });
  });

  it("another failure is shown and the next edit still goes out", async () => {
    const { backEnd, wb, state } = setUp();
    wb.applyEdit(width(20));
    wb.applyEdit(width(30));
    await flush();
    backEnd.commits[0]!.reject("Wait for the current change to this model to finish.");
    await flush();
    expect(state().notice?.text).toBe("Wait for the current change to this model to finish.");
    expect(backEnd.opened).toEqual([]);
    expect(backEnd.commits).toHaveLength(2);
    expect(sentWidth(backEnd.commits[1]!.edit)).toBe(30);
  });

  it("onSaved gets the committed design, and the answer's selection is applied", async () => {
    const { backEnd, wb, state } = setUp();
    const saved: ProjectView[] = [];
    wb.applyEdit({
      label: "Add a box",
      apply: (r) => ({ recipe: { ...r, features: [...r.features!, box("c", 5)] }, select: ["c"] }),
      onSaved: (v) => saved.push(v),
    });
    expect(state().selection).toEqual(["c"]);
    expect(state().right.tab).toBe("inspector");
    await flush();
    const answer = view(recipeOf([box("a", 10), box("b", 10), box("c", 5)]));
    backEnd.commits[0]!.resolve(answer);
    await flush();
    expect(saved).toEqual([answer]);
    expect(state().selection).toEqual(["c"]);
  });
});

// ---- live edits and previews ----------------------------------------------------------------

describe("live edits", () => {
  it("previews at most every 50 ms, never two at once, and skips a change already sent", async () => {
    const { backEnd, wb } = setUp();
    let answered = 0;
    let overlapping = false;
    // A drag that moves every 10 ms for 300 ms and rests at width 20 from 100 to 200 ms; each
    // preview takes 30 ms to answer.
    for (let t = 0; t < 300; t += 10) {
      wb.startLiveEdit(width(t >= 100 && t < 200 ? 20 : 11 + t));
      await vi.advanceTimersByTimeAsync(10);
      if (backEnd.previews.length - answered > 1) overlapping = true;
      const open = backEnd.previews[answered];
      if (open && Date.now() - open.at >= 30) {
        open.resolve({ generation: open.generation, recipe: recipeOf([]), report: testReport() });
        answered++;
      }
    }
    const starts = backEnd.previews.map((p) => p.at);
    expect(overlapping).toBe(false);
    expect(starts.length).toBeGreaterThanOrEqual(4);
    for (let i = 1; i < starts.length; i++) expect(starts[i]! - starts[i - 1]!).toBeGreaterThanOrEqual(50);
    expect(backEnd.previews.map((p) => p.generation)).toEqual(starts.map((_, i) => i + 1));
    // While the drag rested at 20, its change went out once.
    expect(backEnd.previews.filter((p) => sentWidth(p.edit) === 20)).toHaveLength(1);
  });

  it("sends the previews in order with rising generations and shows the newest", async () => {
    const { backEnd, wb, state } = setUp();
    wb.startLiveEdit(width(20));
    await flush();
    expect(backEnd.previews).toHaveLength(1);
    expect(backEnd.previews[0]!.generation).toBe(1);
    expect(backEnd.previews[0]!.edit).toEqual({ changes: { features: [box("a", 20)] } });
    expect(widthOf(state().recipe)).toBe(20);
    backEnd.previews[0]!.resolve({ generation: 1, recipe: recipeOf([]), report: testReport({ engine: "report 1" }) });
    await flush();
    expect(state().preview).toEqual({
      generation: 1,
      updating: false,
      error: null,
      report: testReport({ engine: "report 1" }),
    });

    wb.startLiveEdit(width(30));
    await vi.advanceTimersByTimeAsync(50);
    expect(backEnd.previews[1]!.generation).toBe(2);
  });

  it("a slow preview shows as updating after 150 ms, a quick one never", async () => {
    const { backEnd, wb, state } = setUp();
    wb.startLiveEdit(width(20));
    await flush();
    backEnd.previews[0]!.resolve({ generation: 1, recipe: recipeOf([]), report: testReport() });
    await vi.advanceTimersByTimeAsync(200);
    expect(state().preview.updating).toBe(false);

    wb.startLiveEdit(width(30));
    await vi.advanceTimersByTimeAsync(149);
    expect(state().preview.updating).toBe(false);
    await vi.advanceTimersByTimeAsync(2);
    expect(state().preview.updating).toBe(true);
    backEnd.previews[1]!.resolve({ generation: 2, recipe: recipeOf([]), report: testReport() });
    await flush();
    expect(state().preview.updating).toBe(false);
  });

  it("a drag that returns to its start sends no preview and no commit", async () => {
    const { backEnd, wb, state } = setUp();
    wb.startLiveEdit(width(10));
    await vi.advanceTimersByTimeAsync(100);
    wb.endLiveEdit();
    await flush();
    expect(backEnd.previews).toHaveLength(0);
    expect(backEnd.commits).toHaveLength(0);
    expect(state().preview).toEqual({ generation: null, updating: false, error: null, report: null });
  });

  it("superseded and cancelled previews are dropped silently; other failures show beside the preview", async () => {
    const { backEnd, wb, state } = setUp();
    wb.startLiveEdit(width(20));
    await flush();
    backEnd.previews[0]!.reject("Superseded by a newer preview.");
    await flush();
    expect(state().preview.error).toBeNull();
    wb.startLiveEdit(width(21));
    await vi.advanceTimersByTimeAsync(50);
    backEnd.previews[1]!.reject("Preview cancelled.");
    await flush();
    expect(state().preview.error).toBeNull();
    wb.startLiveEdit(width(22));
    await vi.advanceTimersByTimeAsync(50);
    backEnd.previews[2]!.reject("The box needs a positive size.");
    await flush();
    expect(state().preview).toMatchObject({ generation: null, report: null, error: "The box needs a positive size." });
    expect(state().notice).toBeNull();
  });

  it("an intent that throws shows its sentence as the preview's error", async () => {
    const { backEnd, wb, state } = setUp();
    wb.startLiveEdit({
      label: "Resize",
      apply: () => {
        throw new Error("Sizes must be positive.");
      },
    });
    await flush();
    expect(backEnd.previews).toHaveLength(0);
    expect(state().preview.error).toBe("Sizes must be positive.");
  });

  it("an answer that arrives after the drag was cancelled is dropped", async () => {
    const { backEnd, wb, state } = setUp();
    wb.startLiveEdit(width(20));
    await flush();
    wb.endLiveEdit(false);
    backEnd.previews[0]!.resolve({ generation: 1, recipe: recipeOf([]), report: testReport({ engine: "late" }) });
    await flush();
    expect(state().preview).toEqual({ generation: null, updating: false, error: null, report: null });
    expect(widthOf(state().recipe)).toBe(10);
  });

  it("an answer for a design that is no longer open is dropped", async () => {
    const { backEnd, wb, state } = setUp();
    wb.startLiveEdit(width(20));
    await flush();
    wb.applyProjectView(view(recipeOf([box("a", 10)]), { id: "p2", name: "Other" }));
    wb.startLiveEdit(width(40));
    backEnd.previews[0]!.resolve({ generation: 1, recipe: recipeOf([]), report: testReport({ engine: "p1's" }) });
    await flush();
    expect(state().preview.report).toBeNull();
    // The new design's own preview then goes out.
    await vi.advanceTimersByTimeAsync(50);
    expect(backEnd.previews[1]!.project.id).toBe("p2");
  });

  it("ending a drag while its preview is in flight commits after it settles and links the revision", async () => {
    const { backEnd, wb, state } = setUp();
    wb.startLiveEdit(width(20));
    await flush();
    wb.endLiveEdit();
    await flush();
    expect(backEnd.commits).toHaveLength(0);
    expect(state().job?.kind).toBe("edit");
    backEnd.previews[0]!.resolve({ generation: 1, recipe: recipeOf([]), report: testReport({ engine: "shown" }) });
    await flush();
    expect(state().preview.generation).toBe(1);
    expect(backEnd.commits).toHaveLength(1);
    expect(backEnd.commits[0]!.edit).toEqual(backEnd.previews[0]!.edit);
    const answer = view(recipeOf([box("a", 20), box("b", 10)]));
    backEnd.commits[0]!.resolve(answer);
    await flush();
    expect(committedPreviewFor("p1", answer.revision!)).toBe("p1:preview:1");
    expect(state().preview.generation).toBeNull();
    expect(state().job).toBeNull();
  });

  it("a drag ended while its preview is in flight is not committed once the design was switched", async () => {
    const { backEnd, wb } = setUp();
    wb.startLiveEdit(width(20));
    await flush();
    wb.endLiveEdit();
    await flush();
    wb.applyProjectView(view(recipeOf([box("a", 10)]), { id: "p2" }));
    backEnd.previews[0]!.resolve({ generation: 1, recipe: recipeOf([]), report: testReport() });
    await flush();
    expect(backEnd.commits).toHaveLength(0);
  });

  it("the viewport shows the preview's revision key while there is one", async () => {
    const { backEnd, wb, state } = setUp();
    const stored = state().project!.revision;
    expect(shownRevision(state())).toBe(stored);
    wb.startLiveEdit(width(20));
    await flush();
    backEnd.previews[0]!.resolve({ generation: 1, recipe: recipeOf([]), report: testReport() });
    await flush();
    expect(shownRevision(state())).toBe("preview:1");
    wb.endLiveEdit(false);
    expect(shownRevision(state())).toBe(stored);
  });

  it("a committed change that is not the one the preview showed is not linked", async () => {
    const { backEnd, wb } = setUp();
    wb.startLiveEdit(width(20));
    await flush();
    backEnd.previews[0]!.resolve({ generation: 1, recipe: recipeOf([]), report: testReport() });
    await flush();
    // The last step of the drag is ended before its own preview could go out.
    wb.startLiveEdit(width(25));
    wb.endLiveEdit();
    await flush();
    expect(backEnd.previews).toHaveLength(1);
    expect(sentWidth(backEnd.commits[0]!.edit)).toBe(25);
    const answer = view(recipeOf([box("a", 25), box("b", 10)]));
    backEnd.commits[0]!.resolve(answer);
    await flush();
    expect(committedPreviewFor("p1", answer.revision!)).toBeNull();
  });

  it("no preview goes out while edits are being saved", async () => {
    const { backEnd, wb } = setUp();
    wb.applyEdit({ label: "Resize b", apply: (r) => ({ ...r, features: [r.features![0]!, box("b", 50)] }) });
    wb.startLiveEdit(width(20));
    await vi.advanceTimersByTimeAsync(200);
    expect(backEnd.previews).toHaveLength(0);
    backEnd.commits[0]!.resolve(view(recipeOf([box("a", 10), box("b", 50)])));
    await flush();
    expect(backEnd.previews).toHaveLength(1);
    expect(backEnd.previews[0]!.edit).toEqual({ changes: { features: [box("a", 20)] } });
  });

  it("a live edit cannot start while another task runs", () => {
    const { wb, state } = setUp();
    wb.store.setState({ job: { kind: "import", status: "Reading…" } });
    expect(wb.startLiveEdit(width(20))).toBe(false);
    expect(state().notice).toBeNull();
    expect(wb.isLiveEditing()).toBe(false);
  });
});

// ---- jobs -----------------------------------------------------------------------------------

describe("runJob", () => {
  it("waits for queued edits, drops the live edit, and clears its traces at the end", async () => {
    const { backEnd, wb, state } = setUp();
    wb.applyEdit(width(20));
    let ran = false;
    const job = wb.runJob({ kind: "open", status: "Opening…" }, async () => {
      ran = true;
      expect(state().job).toEqual({ kind: "open", status: "Opening…" });
    });
    await flush();
    expect(ran).toBe(false);
    backEnd.commits[0]!.resolve(view(recipeOf([box("a", 20), box("b", 10)])));
    wb.startLiveEdit(width(40));
    expect(await job).toBe(true);
    expect(ran).toBe(true);
    expect(wb.isLiveEditing()).toBe(false);
    expect(state().job).toBeNull();
  });

  it("refuses while another job runs, and shows a failure as a notice", async () => {
    const { wb, state } = setUp();
    let release!: () => void;
    const first = wb.runJob({ kind: "chat", status: "Starting…" }, () => new Promise<void>((r) => (release = r)));
    await flush();
    expect(await wb.runJob({ kind: "open", status: "Opening…" }, async () => {})).toBe(false);
    release();
    expect(await first).toBe(true);
    expect(
      await wb.runJob({ kind: "open", status: "Opening…" }, async () => {
        throw "The project could not be read.";
      }),
    ).toBe(false);
    expect(state().notice?.text).toBe("The project could not be read.");
  });
});

// ---- designs, selection ---------------------------------------------------------------------

describe("designs and selection", () => {
  it("applyProjectView keeps the design list in touch order", () => {
    vi.setSystemTime(new Date("2026-12-01T00:00:00Z"));
    const { wb, state } = setUp();
    wb.store.setState({
      projects: [
        { id: "p0", name: "Older", updated: 100 },
        { id: "p1", name: "Bracket", updated: 200 },
      ],
    });
    wb.applyProjectView(view(recipeOf([]), { name: "Bracket" }), false);
    expect(state().projects.map((p) => [p.id, p.updated])).toEqual([
      ["p0", 100],
      ["p1", 200],
    ]);
    wb.applyProjectView(view(recipeOf([]), { name: "Bracket 2" }));
    const now = Math.floor(Date.parse("2026-12-01T00:00:00Z") / 1000);
    expect(state().projects).toEqual([
      { id: "p1", name: "Bracket 2", updated: now },
      { id: "p0", name: "Older", updated: 100 },
    ]);
  });

  it("switching designs drops the queue and resets the selection", async () => {
    const { backEnd, wb, state, storage } = setUp();
    wb.select(["a"]);
    wb.applyEdit(width(20));
    wb.applyEdit(width(30));
    wb.applyProjectView(view(recipeOf([box("a", 1)]), { id: "p2" }));
    expect(state().queued).toBe(0);
    expect(state().selection).toEqual([]);
    expect(storage.data.get("active-project")).toBe("p2");
    backEnd.commits[0]?.resolve(view(recipeOf([box("a", 20)])));
    await flush();
    // The second edit of the old design never goes out.
    expect(backEnd.commits).toHaveLength(1);
  });

  it("select replaces, adds and toggles, and drops paths that do not exist", () => {
    const inner = { id: "g", op: "add", shape: { kind: "group", features: [box("k", 1), box("m", 1)] } };
    const { wb, state } = setUp([box("a", 10), inner]);
    wb.select(["a", "g/k", "nope", "a"]);
    expect(state().selection).toEqual(["a", "g/k"]);
    wb.select(["g/m"], "add");
    expect(state().selection).toEqual(["a", "g/k", "g/m"]);
    wb.select(["a", "g"], "toggle");
    expect(state().selection).toEqual(["g/k", "g/m", "g"]);
    const same = state().selection;
    wb.select(["g/k", "g/m", "g"]);
    expect(state().selection).toBe(same);
  });

  it("focus stays while the selection lies inside the group, and escape climbs out", () => {
    const inner = { id: "g", op: "add", shape: { kind: "group", features: [box("k", 1)] } };
    const { wb, state } = setUp([box("a", 10), inner]);
    wb.setFocus("a");
    expect(state().focus).toBeNull();
    wb.setFocus("g");
    wb.select(["g/k"]);
    expect(state().focus).toBe("g");
    wb.select(["a"]);
    expect(state().focus).toBeNull();
    wb.setFocus("g");
    wb.escape();
    expect(state().selection).toEqual([]);
    expect(state().focus).toBe("g");
    wb.escape();
    expect(state().focus).toBeNull();
  });

  it("a selected part that an edit removes leaves the selection", async () => {
    const { wb, state } = setUp();
    wb.select(["a", "b"]);
    wb.applyEdit({ label: `Delete "b"`, apply: (r) => ({ ...r, features: [r.features![0]!] }) });
    expect(state().selection).toEqual(["a"]);
  });

  it("the paint tool takes the default paint colour when the brush is not in the palette", () => {
    const { wb, state } = setUp();
    wb.setBrush("gone");
    wb.setTool("paint");
    expect(state().brush).toBe("red");
  });

  it("savedModelShowing only for the stored revision with nothing over it", () => {
    const { wb, state } = setUp();
    const p = state().project!;
    wb.store.setState({ shown: { key: `${p.id}:${p.revision}`, draft: false, preview: false } });
    expect(savedModelShowing(state())).toBe(true);
    wb.store.setState({ shown: { key: `${p.id}:${p.revision}`, draft: true, preview: false } });
    expect(savedModelShowing(state())).toBe(false);
    wb.store.setState({ shown: { key: `${p.id}:preview:3`, draft: false, preview: true } });
    expect(savedModelShowing(state())).toBe(false);
  });
});

// ---- panels and the update blocker ----------------------------------------------------------

describe("panel sizes", () => {
  it.each([
    {
      stored: '{"left":{"open":false,"width":9999},"right":{"open":true,"width":1}}',
      left: [false, 420],
      right: [true, 280],
    },
    { stored: '{"left":{"width":300},"right":{"open":"yes","width":"wide"}}', left: [true, 300], right: [true, 340] },
    { stored: "not json", left: [true, 264], right: [true, 340] },
    { stored: '{"left":{"width":Infinity}}', left: [true, 264], right: [true, 340] },
    { stored: "[1,2]", left: [true, 264], right: [true, 340] },
  ])("$stored", ({ stored, left, right }) => {
    const panels = readPanels(memoryStorage({ "workbench-panels": stored }));
    expect([panels.left.open, panels.left.width]).toEqual(left);
    expect([panels.right.open, panels.right.width]).toEqual(right);
    expect([panels.left.tab, panels.right.tab]).toEqual(["parts", "inspector"]);
  });

  it("are written on every change, and a failing storage stops nothing", () => {
    const storage = memoryStorage();
    const wb = createWorkbench({ client: new FakeBackEnd(), storage });
    wb.store.setState({ left: { tab: "shapes", open: false, width: 300 } });
    expect(JSON.parse(storage.data.get("workbench-panels")!)).toEqual({
      left: { open: false, width: 300 },
      right: { open: true, width: 340 },
    });
    const broken = {
      getItem: () => {
        throw new Error("denied");
      },
      setItem: () => {
        throw new Error("denied");
      },
    };
    const other = createWorkbench({ client: new FakeBackEnd(), storage: broken });
    expect(other.store.getState().left.width).toBe(264);
    expect(() => other.store.setState({ right: { tab: "chat", open: true, width: 400 } })).not.toThrow();
  });
});

describe("panel actions", () => {
  type Wb = ReturnType<typeof createWorkbench>;
  // Each starts from a closed left panel, a closed drawer and an unread reply.
  it.each<[string, (wb: Wb) => void, Partial<WorkbenchState>]>([
    ["a width", (wb) => wb.setPanelWidth("right", 400), { right: { tab: "inspector", open: true, width: 400 } }],
    ["open", (wb) => wb.setPanelOpen("left", true), { left: { tab: "parts", open: true, width: 264 } }],
    [
      "the chat tab chosen",
      (wb) => wb.chooseTab("right", "chat"),
      { right: { tab: "chat", open: true, width: 340 }, unread: false },
    ],
    [
      "another tab chosen",
      (wb) => wb.chooseTab("left", "shapes"),
      { left: { tab: "shapes", open: false, width: 264 } },
    ],
    [
      "the left panel opened at a tab",
      (wb) => wb.openTab("left", "shapes"),
      { left: { tab: "shapes", open: true, width: 264 }, drawer: true },
    ],
    [
      "the chat opened",
      (wb) => wb.openTab("right", "chat"),
      { right: { tab: "chat", open: true, width: 340 }, unread: false },
    ],
    ["the print tab opened", (wb) => wb.openTab("right", "print"), { right: { tab: "print", open: true, width: 340 } }],
    ["the chat shown", (wb) => wb.showTab("right", "chat"), { right: { tab: "chat", open: true, width: 340 } }],
    ["the shapes shown", (wb) => wb.showTab("left", "shapes"), { left: { tab: "shapes", open: true, width: 264 } }],
  ])("%s", (_name, act, changed) => {
    const wb = createWorkbench({ client: new FakeBackEnd(), storage: memoryStorage() });
    wb.store.setState((s) => ({ left: { ...s.left, open: false }, unread: true }));
    const before = wb.store.getState();
    act(wb);
    const after = wb.store.getState();
    const expected = { left: before.left, right: before.right, drawer: false, unread: true, ...changed };
    expect({ left: after.left, right: after.right, drawer: after.drawer, unread: after.unread }).toEqual(expected);
  });

  it("closes the drawer", () => {
    const wb = createWorkbench({ client: new FakeBackEnd(), storage: memoryStorage() });
    wb.openTab("left", "parts");
    wb.closeDrawer();
    expect(wb.store.getState().drawer).toBe(false);
  });
});

describe("updateBlocker", () => {
  it("names the work that an update would cut off, the chat first", async () => {
    const { wb } = setUp();
    expect(wb.updateBlocker()).toBeNull();
    const removeExport = wb.registerBusy({ kind: "export", file: "bracket.3mf" });
    expect(wb.updateBlocker()).toBe("Quillmere is still exporting “bracket.3mf”. Update when it's done.");
    let finish!: () => void;
    const importing = wb.withBusy({ kind: "import", file: "knob" }, new Promise<void>((r) => (finish = r)));
    expect(wb.updateBlocker()).toBe("Quillmere is still importing “knob”. Update when it's done, or stop it first.");
    wb.store.setState({ job: { kind: "chat", status: "Thinking…" } });
    expect(wb.updateBlocker()).toBe("The AI is still working on “Bracket”. Update when it's done, or stop it first.");
    wb.store.setState({ job: null });
    finish();
    await importing;
    expect(wb.updateBlocker()).toBe("Quillmere is still exporting “bracket.3mf”. Update when it's done.");
    removeExport();
    const removePhoto = wb.registerBusy({ kind: "photo", file: null });
    const removeAttach = wb.registerBusy({ kind: "attach", file: null });
    expect(wb.updateBlocker()).toBe("Quillmere is still preparing attachments for the chat. Update when it's done.");
    removeAttach();
    expect(wb.updateBlocker()).toBe("Quillmere is still saving a photo. Update when it's done.");
    removePhoto();
    wb.registerBusy({ kind: "render", file: null });
    expect(wb.updateBlocker()).toBe("Quillmere is still rendering a photo. Update when it's done, or stop it first.");
  });

  it.each([
    ["the file once the save dialog is answered", "Bracket", "bracket.3mf", "bracket.3mf"],
    ["the design before the file is chosen", "Bracket", null, "Bracket"],
    ["the model when the design has no name", "", null, "this model"],
  ])("names the export: %s", (_, name, file, shown) => {
    const { wb } = setUp();
    wb.store.setState((s) => ({ project: { ...s.project!, name } }));
    wb.registerBusy({ kind: "export", file });
    expect(wb.updateBlocker()).toBe(`Quillmere is still exporting “${shown}”. Update when it's done.`);
  });

  it("removing one entry leaves an equal one listed", () => {
    const { wb } = setUp();
    const first = wb.registerBusy({ kind: "photo", file: null });
    wb.registerBusy({ kind: "photo", file: null });
    first();
    expect(wb.busy.getState().list).toHaveLength(1);
  });
});
