// @vitest-environment happy-dom
import { describe, expect, it, vi } from "vitest";
import type { Invocation } from "../testing/fake-shell";
import { inspection, twoPlates } from "../testing/imports";
import { testPage, testView } from "../testing/page";
import { REVEAL_EVENT } from "../viewport/reveal";
import { droppedFile } from "./actions";

describe("importing, outlines and exports", () => {
  type Answers = Record<string, (call: Invocation) => unknown>;
  function setup(answers: Answers, open = testView("p1")) {
    const page = testPage();
    page.shell.answer = (call) => {
      const a = answers[call.command];
      return a ? a(call) : null;
    };
    page.workbench.applyProjectView(open, false);
    const commands = () => page.shell.calls.map((c) => c.command);
    const call = (name: string) => page.shell.calls.find((c) => c.command === name);
    return { page, commands, call };
  }
  const settle = () => new Promise((r) => setTimeout(r, 0));

  it("imports a single-object file without the dialog into the empty design", async () => {
    const s = setup({
      pick_files: () => ["/m/bracket.stl"],
      inspect_import: () => inspection({ format: "stl" }),
      import_model: () => testView("p1", { revision: "1", revisionNumber: 1, revisionCount: 1 }),
    });
    expect(await s.page.files.importFile()).toBe(true);
    expect(s.commands()).toEqual(["pick_files", "inspect_import", "import_model"]);
    expect(s.call("import_model")!.args).toMatchObject({ id: "p1", path: "/m/bracket.stl", objects: null });
    expect(s.page.workbench.store.getState().project?.revision).toBe("1");
  });

  it.each([
    ["a model", "/m/bracket.stl", ["pick_files", "inspect_import", "import_model"]],
    ["a drawing, as an outline on the open design", "/m/logo.svg", ["pick_files", "add_profile"]],
  ])("Import… offers models and drawings and takes %s", async (_, path, commands) => {
    const s = setup({
      pick_files: () => [path],
      inspect_import: () => inspection({ format: "stl" }),
      import_model: () => testView("p1", { revision: "1", revisionNumber: 1, revisionCount: 1 }),
      add_profile: () => ({ view: testView("p1", { revision: "1" }), feature: "logo", asset: "p0", notes: [] }),
    });
    expect(await s.page.files.importFile()).toBe(true);
    expect(s.call("pick_files")!.args).toEqual({ purpose: "open" });
    expect(s.commands()).toEqual(commands);
  });

  it("asks which objects of a two-plate file to import and sends fewer than all", async () => {
    const s = setup(
      {
        inspect_import: () => twoPlates(),
        create_project: () => testView("p2"),
        import_model: () => testView("p2", { revision: "1", revisionNumber: 1, revisionCount: 1 }),
      },
      testView("p1", { revision: "4", revisionNumber: 4, revisionCount: 4 }),
    );
    const done = s.page.files.importFile("/m/kit.3mf");
    await settle();
    expect(s.page.workbench.store.getState().job).toEqual({ kind: "import", status: "Choosing what to import…" });
    expect(s.page.imports.getState().dialog!.chosen).toEqual([1, 2]);
    s.page.imports.confirmImport();
    expect(await done).toBe(true);
    // The open design has revisions: the import goes into a new one.
    expect(s.commands()).toEqual(["inspect_import", "create_project", "import_model"]);
    expect(s.call("import_model")!.args).toMatchObject({ id: "p2", objects: [1, 2] });
    expect(s.page.imports.getState().dialog).toBeNull();
  });

  it("stops a running import through cancel_edit", async () => {
    let finish: (v: unknown) => void = () => {};
    const s = setup({
      inspect_import: () => inspection(),
      import_model: () => new Promise((r) => (finish = r)),
      cancel_edit: () => {
        finish(Promise.reject(new Error("Import cancelled.")));
        return null;
      },
      open_project: () => testView("p1"),
    });
    const done = s.page.files.importFile("/m/a.stl");
    await settle();
    await settle();
    s.page.files.cancelImport();
    expect(await done).toBe(false);
    expect(s.call("cancel_edit")!.args).toEqual({ id: "p1" });
    expect(s.page.workbench.store.getState().notice?.text).toBe("Import cancelled.");
  });

  it("forgets the inspected file when nothing is chosen", async () => {
    const s = setup({ inspect_import: () => twoPlates() });
    const done = s.page.files.importFile("/m/kit.3mf");
    await settle();
    s.page.imports.closeImportDialog();
    await done;
    expect(s.commands()).toEqual(["inspect_import", "forget_import"]);
  });

  it("reopens the design and shows the back end's sentence when the import fails", async () => {
    const sentence = "The file changed since you chose its objects; choose them again.";
    const s = setup({
      inspect_import: () => inspection(),
      import_model: () => {
        throw new Error(sentence);
      },
      open_project: () => testView("p1"),
    });
    expect(await s.page.files.importFile("/m/a.3mf")).toBe(false);
    expect(s.commands()).toEqual(["inspect_import", "import_model", "open_project"]);
    expect(s.page.workbench.store.getState().notice).toMatchObject({ kind: "error", text: sentence });
  });

  it("shows a command's own sentence when picking fails, and does nothing when nothing is picked", async () => {
    const s = setup({
      pick_files: () => {
        throw new Error("pick_files isn't available yet.");
      },
    });
    expect(await s.page.files.importFile()).toBe(false);
    expect(s.page.workbench.store.getState().notice?.text).toBe("pick_files isn't available yet.");
    const t = setup({ pick_files: () => [] });
    expect(await t.page.files.addOutline()).toBe(false);
    expect(t.commands()).toEqual(["pick_files"]);
  });

  it("adds an outline, selects it, shows its notes as an ok notice and brings it into view", async () => {
    const s = setup({
      add_profile: () => ({
        view: testView("p1", {
          revision: "2",
          recipe: {
            title: "Logo",
            features: [{ id: "outline", name: "Logo", op: "add", shape: { kind: "box", size: [1, 1, 1] } }],
          } as never,
        }),
        feature: "outline",
        asset: "p0123456789",
        notes: ["Closed 1 gap.", "Scaled to 40 mm."],
      }),
    });
    // The reveal comes once its module has loaded: awaited here, it cannot outlive the test.
    const revealed = new Promise((resolve) =>
      window.addEventListener(REVEAL_EVENT, (e) => resolve((e as CustomEvent).detail), { once: true }),
    );
    expect(await s.page.files.addOutline("/m/logo.svg")).toBe(true);
    expect(s.call("add_profile")!.args).toMatchObject({ path: "/m/logo.svg", height: null, width: null, beside: null });
    expect(s.page.workbench.store.getState().selection).toEqual(["outline"]);
    expect(s.page.workbench.store.getState().notice).toMatchObject({
      kind: "ok",
      text: "Closed 1 gap. Scaled to 40 mm.",
    });
    expect(await revealed).toEqual({ paths: ["outline"], pulse: true });
  });

  it.each([
    [
      "a saved file",
      { path: "/out/bracket.stl", files: ["/out/bracket.stl"], warning: null },
      "saved",
      "Saved — /out/bracket.stl",
    ],
    [
      "a warning",
      { path: "/out/b.3mf", files: ["/out/b.3mf"], warning: "Two colors were merged." },
      "saved",
      "Two colors were merged. — /out/b.3mf",
    ],
    ["a cancelled save dialog", null, "cancelled", null],
  ])("exports with %s", async (_, result, answer, notice) => {
    const s = setup(
      { export_model: () => result },
      testView("p1", { revision: "3", revisionNumber: 3, revisionCount: 3 }),
    );
    const saving = vi.fn();
    expect(await s.page.files.exportDesign("stl", false, null, null, saving)).toBe(answer);
    expect(s.page.workbench.store.getState().notice).toEqual(
      notice ? { kind: "ok", text: notice, reveal: true } : null,
    );
    expect(s.page.workbench.busy.getState().list).toEqual([]);
  });

  it("names the busy export after the file being saved, and answers failed on a failure", async () => {
    let finish: (v: unknown) => void = () => {};
    const s = setup({ export_model: () => new Promise((r) => (finish = r)) }, testView("p1", { revision: "3" }));
    const saving = vi.fn();
    const done = s.page.files.exportDesign("3mf", false, null, null, saving);
    await settle();
    await settle();
    s.page.shell.emit("export-saving", "bracket.3mf");
    expect(saving).toHaveBeenCalledWith("bracket.3mf");
    expect(s.page.workbench.busy.getState().list).toEqual([{ kind: "export", file: "bracket.3mf" }]);
    finish(Promise.reject(new Error("export_model isn't available yet.")));
    expect(await done).toBe("failed");
    expect(s.page.workbench.store.getState().notice?.text).toBe("export_model isn't available yet.");
  });

  it.each([
    [["/m/a.STL"], { path: "/m/a.STL", outline: false }],
    [["C:\\m\\logo.svg"], { path: "C:\\m\\logo.svg", outline: true }],
    [["/m/a.3mf", "/m/b.3mf"], null],
    [["/m/photo.png"], null],
    [["/m/noext"], null],
  ])("a drop of %j", (paths, expected) => {
    expect(droppedFile(paths)).toEqual(expected);
  });
});
