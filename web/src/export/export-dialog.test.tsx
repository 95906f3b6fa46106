// @vitest-environment happy-dom
import { act, cleanup, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it } from "vitest";
import type { Invocation } from "../testing/fake-shell";
import { testPage, testView, WithPage } from "../testing/page";
import { closeExport, ExportDialog, openExport } from "./ExportDialog";

afterEach(() => {
  cleanup();
  act(() => closeExport());
});

const printers = [
  {
    name: "Bambu Lab X1 Carbon 0.4 nozzle",
    model: "Bambu Lab X1 Carbon",
    nozzle: 0.4,
    extruders: 1,
    volume: [256, 256, 256],
    defaultProcess: "0.20mm Standard @BBL X1C",
    defaultFilaments: [],
  },
  {
    name: "Bambu Lab A1 mini 0.4 nozzle",
    model: "Bambu Lab A1 mini",
    nozzle: 0.4,
    extruders: 1,
    volume: [180, 180, 180],
    defaultProcess: null,
    defaultFilaments: [],
  },
];
const installed = {
  installed: true,
  path: "/opt/bambu",
  version: "2.2.0",
  projects: true,
  mixing: false,
  printers,
  problem: null,
};
const missing = {
  installed: false,
  path: null,
  version: null,
  projects: false,
  mixing: false,
  printers: [],
  problem: null,
};
const profiles = {
  name: "Bambu Lab X1 Carbon 0.4 nozzle",
  processes: [{ name: "0.20mm Standard @BBL X1C", layerHeight: 0.2 }],
  defaultProcess: "0.20mm Standard @BBL X1C",
  filaments: [{ name: "Bambu PLA Basic @BBL X1C", material: "PLA", vendor: "Bambu Lab", density: 1.24, colors: [] }],
  defaultFilament: "Bambu PLA Basic @BBL X1C",
  kit: null,
};
const facts = {
  objects: [{ name: "Arm", size: [300, 20, 20] }],
  colors: [{ id: "main", layers: 100, used: true }],
  layers: 100,
};
const analysis = {
  objects: [],
  total: {
    printTime: 5000,
    filaments: [{ filament: "main", volume: 1, grams: 42.4, meters: 14.2, purgeGrams: 0 }],
    colorChanges: 0,
    purgeGrams: 0,
  },
  warnings: [],
};

function setup(
  bambu: unknown,
  shown: "saved" | "preview" = "saved",
  extra: Record<string, (c: Invocation) => unknown> = {},
) {
  const page = testPage();
  const answers: Record<string, (c: Invocation) => unknown> = {
    bambu_install: () => bambu,
    bambu_printer: () => profiles,
    model_facts: () => facts,
    analyze_model: () => analysis,
    ...extra,
  };
  page.shell.answer = (call) => answers[call.command]?.(call) ?? null;
  const view = testView("p1", {
    revision: "r3",
    revisionNumber: 3,
    revisionCount: 3,
    recipe: {
      title: "Arm",
      palette: [{ id: "main", name: "Main", color: "#D28F61", material: "PLA" }],
      features: [],
    } as never,
  });
  page.workbench.applyProjectView(view, false);
  page.workbench.store.setState({ shown: { key: "p1:r3", draft: false, preview: shown === "preview" } });
  render(
    <WithPage page={page}>
      <ExportDialog />
    </WithPage>,
  );
  act(() => openExport());
  return page;
}

const settle = () => act(() => new Promise((r) => setTimeout(r, 0)));

describe("the export dialog", () => {
  it("opens on the slicer 3MF without Bambu Studio, the project disabled with its reason", async () => {
    setup(missing);
    await settle();
    const dialog = screen.getByRole("dialog", { name: "Export" });
    expect(
      (within(dialog).getByRole("radio", { name: /Bambu Studio \/ OrcaSlicer 3MF/ }) as HTMLInputElement).checked,
    ).toBe(true);
    const project = within(dialog).getByRole("radio", { name: /ready to print/ }) as HTMLInputElement;
    expect(project.disabled).toBe(true);
    expect(within(dialog).getByText("Bambu Studio wasn’t found on this computer.")).toBeTruthy();
    expect(within(dialog).getByRole("button", { name: "Locate Bambu Studio…" })).toBeTruthy();
    // The viewport's printer (the X1C) is 256 mm wide: the 300 mm arm is warned about.
    expect(
      within(dialog).getByText(
        /“Arm” \(300 × 20 × 20 mm\) is larger than the Bambu Lab X1C \/ X1E prints \(256 × 256 × 256 mm\)\./,
      ),
    ).toBeTruthy();
    expect(within(dialog).getByText("≈ 1 h 23 min ±30 % · 42 g · 14.2 m")).toBeTruthy();
  });

  it("opens on the project with Bambu Studio, with its printer, process and filaments, and exports by the keyboard", async () => {
    const page = setup(installed, "saved", {
      export_model: () => ({ path: "/out/Arm.3mf", files: ["/out/Arm.3mf"], warning: null }),
    });
    await settle();
    await settle();
    const dialog = screen.getByRole("dialog", { name: "Export" });
    expect((within(dialog).getByRole("radio", { name: /ready to print/ }) as HTMLInputElement).checked).toBe(true);
    expect((within(dialog).getByLabelText("Process") as HTMLSelectElement).value).toBe("0.20mm Standard @BBL X1C");
    expect((within(dialog).getByLabelText("Filament for Main") as HTMLSelectElement).value).toBe(
      "Bambu PLA Basic @BBL X1C",
    );
    const exportButton = within(dialog).getByRole("button", { name: "Export…" });
    exportButton.focus();
    await userEvent.keyboard("{Enter}");
    await settle();
    const call = page.shell.calls.find((c) => c.command === "export_model")!;
    expect(call.args).toMatchObject({
      id: "p1",
      revision: "r3",
      format: "bambu",
      launch: true,
      project: {
        printer: "Bambu Lab X1 Carbon 0.4 nozzle",
        process: "0.20mm Standard @BBL X1C",
        title: "Design p1",
        filaments: [{ kind: "spool", preset: "Bambu PLA Basic @BBL X1C" }],
      },
      slots: [0],
    });
    expect(screen.queryByRole("dialog", { name: "Export" })).toBeNull();
    expect(page.workbench.store.getState().notice).toEqual({ kind: "ok", text: "Saved — /out/Arm.3mf", reveal: true });
  });

  it("blocks every format while a preview is showing", async () => {
    setup(missing, "preview");
    await settle();
    const dialog = screen.getByRole("dialog", { name: "Export" });
    await userEvent.click(within(dialog).getByRole("radio", { name: /^STL$/ }));
    expect(within(dialog).getByText("STL has no colors: the slicer prints it from one spool.")).toBeTruthy();
    expect(within(dialog).getByText("Wait until the saved model is showing.")).toBeTruthy();
    expect((within(dialog).getByRole("button", { name: "Export…" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("keeps the dialog and shows nothing when the save dialog is cancelled", async () => {
    const page = setup(missing, "saved", { export_model: () => null });
    await settle();
    await userEvent.click(screen.getByRole("button", { name: "Export…" }));
    await settle();
    expect(screen.getByRole("dialog", { name: "Export" })).toBeTruthy();
    expect(page.workbench.store.getState().notice).toBeNull();
  });
});
