// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it } from "vitest";
import type { Invocation } from "../testing/fake-shell";
import { box } from "../testing/features";
import { testPage, testView, WithPage } from "../testing/page";
import { ExportButton, ExportDialog } from "./ExportDialog";

afterEach(() => cleanup());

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

/** Shows the export dialog over a saved design (or its preview), answering the given commands. */
function showDialog(
  page: ReturnType<typeof testPage>,
  answers: Record<string, (c: Invocation) => unknown>,
  recipe: { title: string; palette: unknown[]; features: unknown[] },
  { revision = 1, preview = false, open = () => page.screens.openExport() } = {},
) {
  page.shell.answer = (call) => answers[call.command]?.(call) ?? null;
  const view = testView("p1", {
    revision: `r${revision}`,
    revisionNumber: revision,
    revisionCount: revision,
    recipe: recipe as never,
  });
  page.workbench.applyProjectView(view, false);
  page.workbench.store.setState({ shown: { key: `p1:r${revision}`, draft: false, preview } });
  render(
    <WithPage page={page}>
      <ExportDialog />
    </WithPage>,
  );
  act(open);
  return page;
}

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
  return showDialog(
    page,
    answers,
    { title: "Arm", palette: [{ id: "main", name: "Main", color: "#D28F61", material: "PLA" }], features: [] },
    { revision: 3, preview: shown === "preview" },
  );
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

  it("keeps a format picked while Bambu Studio's install is still being read", async () => {
    let answer: (status: unknown) => void = () => {};
    setup(installed, "saved", { bambu_install: () => new Promise((r) => (answer = r)) });
    await settle();
    const dialog = screen.getByRole("dialog", { name: "Export" });
    await userEvent.click(within(dialog).getByRole("radio", { name: /^STL$/ }));
    answer(installed);
    await settle();
    expect((within(dialog).getByRole("radio", { name: /^STL$/ }) as HTMLInputElement).checked).toBe(true);
    expect((within(dialog).getByRole("radio", { name: /ready to print/ }) as HTMLInputElement).checked).toBe(false);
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

describe("mixed colours and trays in the export dialog", () => {
  const mixing = { ...installed, version: "2.9.1", mixing: true };
  const withKit = { ...profiles, kit: { name: "PLA Palette", preset: "Bambu PLA Basic @BBL X1C", colors: [] } };
  const palette = [
    { id: "red", name: "Red", color: "#FF0000", material: "PLA" },
    { id: "green", name: "Green", color: "#00FF00", material: "PLA" },
    { id: "teal", name: "Teal", color: "#008080", material: "PLA" },
  ];
  const used = (ids: string[]) => ({
    objects: [{ name: "Lamp", size: [40, 40, 20] }],
    colors: palette.map((f) => ({ id: f.id, layers: 100, used: ids.includes(f.id) })),
    layers: 100,
  });
  const threeColors = {
    ...analysis,
    total: {
      printTime: 5000,
      filaments: palette.map((f) => ({ filament: f.id, volume: 1, grams: 14, meters: 4.7, purgeGrams: 1 })),
      colorChanges: 10,
      purgeGrams: 5,
    },
  };
  const teal = {
    color: "#008080",
    kit: {
      components: [
        { key: "C", color: "#00A0E0", spool: null },
        { key: "K", color: "#101010", spool: null },
      ],
      ratios: [50, 50],
      predicted: "#108070",
      deltaE: 2.34,
      accuracy: "measured",
    },
    spools: {
      components: [
        { key: "", color: "#00FF00", spool: 1 },
        { key: "", color: "#FF0000", spool: 0 },
      ],
      ratios: [90, 10],
      predicted: "#30C010",
      deltaE: 28.2,
      accuracy: "estimated",
    },
  };

  function open(
    bambu: unknown,
    answers: Record<string, (c: Invocation) => unknown>,
    usedIds = ["red", "green", "teal"],
    features: unknown[] = [],
  ) {
    const page = testPage();
    const all: Record<string, (c: Invocation) => unknown> = {
      bambu_install: () => bambu,
      bambu_printer: () => withKit,
      model_facts: () => used(usedIds),
      analyze_model: () => threeColors,
      export_model: () => ({ path: "/out/Lamp.3mf", files: ["/out/Lamp.3mf"], warning: null }),
      ...answers,
    };
    return showDialog(page, all, { title: "Lamp", palette, features });
  }

  const exported = (page: ReturnType<typeof testPage>) =>
    (page.shell.calls.find((c) => c.command === "export_model")!.args as { project: { filaments: unknown[] } }).project
      .filaments;

  it("mixes a colour from the kit or from the other spools by the keyboard, with its cost, and exports the mix", async () => {
    const page = open(mixing, { mix_options: () => [teal] });
    await settle();
    await settle();
    const dialog = screen.getByRole("dialog", { name: "Export" });
    const how = within(dialog).getByRole("group", { name: "How Teal prints" });
    within(how).getByRole("radio", { name: "Spool" }).focus();
    await userEvent.keyboard("{ArrowRight}");
    await settle();
    const asked = page.shell.calls.filter((c) => c.command === "mix_options");
    expect(asked.map((c) => c.args)).toEqual([
      {
        colors: ["#008080"],
        spools: [
          { color: "#FF0000", material: "PLA" },
          { color: "#00FF00", material: "PLA" },
        ],
      },
    ]);
    expect(within(dialog).queryByLabelText("Filament for Teal")).toBeNull();
    expect(within(dialog).getByText("C (PLA Palette) 50 % + K (PLA Palette) 50 %")).toBeTruthy();
    expect(within(dialog).getByText("Prints #108070 · ΔE 2.3 · measured by Bambu Lab")).toBeTruthy();
    expect(
      within(dialog).getByText(
        "About 100 extra filament changes on its 100 layers: 40 g more purge, 2 h 52 min longer.",
      ),
    ).toBeTruthy();
    // The analysis's 10 changes and 5 g of purge, plus the mix's 100 changes and 40.3 g.
    expect(
      within(dialog).getByText(
        "≈ 1 h 23 min ±30 % · 42 g · 110 color changes · 45 g purge Including about 100 changes for mixed colors (about 0.4 g and 2 min each).",
      ),
    ).toBeTruthy();
    expect(
      within(dialog).getByText("The mixes add 2 PLA Palette spools to the project (C, K): load them with the others."),
    ).toBeTruthy();
    expect(
      within(dialog).getByText(
        "Bambu Studio numbers spools first, then mixes: 1 Red · 2 Green · 3 C (PLA Palette) · 4 K (PLA Palette) · 5 Teal (mix)",
      ),
    ).toBeTruthy();

    // The same question from the other source: no second ask, the spools' mix and its cost.
    const from = within(dialog).getByRole("group", { name: "Mix Teal from" });
    within(from).getByRole("radio", { name: "PLA Palette kit" }).focus();
    await userEvent.keyboard("{ArrowDown}");
    await settle();
    expect(page.shell.calls.filter((c) => c.command === "mix_options")).toHaveLength(1);
    expect(within(dialog).getByText("Green 90 % + Red 10 %")).toBeTruthy();
    expect(
      within(dialog).getByText("Prints #30C010 · ΔE 28.2 · rough estimate, may be off by about ΔE 20"),
    ).toBeTruthy();
    expect(
      within(dialog).getByText("About 20 extra filament changes on its 100 layers: 8.1 g more purge, 34 min longer."),
    ).toBeTruthy();

    within(dialog).getByRole("button", { name: "Export…" }).focus();
    await userEvent.keyboard("{Enter}");
    await settle();
    expect(exported(page)).toEqual([
      { kind: "spool", preset: "Bambu PLA Basic @BBL X1C" },
      { kind: "spool", preset: "Bambu PLA Basic @BBL X1C" },
      { kind: "mix", components: [1, 0], ratios: [90, 10] },
    ]);
  });

  it("blocks a colour without a usable mix and shows a failed question's sentence", async () => {
    let fail = true;
    open(mixing, {
      mix_options: () => {
        if (fail) throw "Ask for at most 64 colors and spools at a time.";
        return [{ color: "#008080", kit: null, spools: null }];
      },
    });
    await settle();
    await settle();
    const dialog = screen.getByRole("dialog", { name: "Export" });
    await userEvent.click(
      within(within(dialog).getByRole("group", { name: "How Teal prints" })).getByRole("radio", { name: "Mix" }),
    );
    await settle();
    expect(within(dialog).getByText("Ask for at most 64 colors and spools at a time.")).toBeTruthy();
    expect(within(dialog).getByText("“Teal” has no mix of that kind; choose another source or a spool.")).toBeTruthy();
    expect((within(dialog).getByRole("button", { name: "Export…" }) as HTMLButtonElement).disabled).toBe(true);

    // Asked again once the spools change, it answers without a kit recipe.
    fail = false;
    await userEvent.click(
      within(within(dialog).getByRole("group", { name: "How Green prints" })).getByRole("radio", { name: "Mix" }),
    );
    await settle();
    expect(within(dialog).getAllByText("No kit recipe for this color.")).toHaveLength(2);
  });

  it("offers no mixes before Bambu Studio 2.9.1, nor the kit for a printer without one", async () => {
    open(installed, { bambu_printer: () => profiles });
    await settle();
    await settle();
    const dialog = screen.getByRole("dialog", { name: "Export" });
    const mix = within(within(dialog).getByRole("group", { name: "How Teal prints" })).getByRole("radio", {
      name: "Mix",
    }) as HTMLInputElement;
    expect(mix.disabled).toBe(true);
    expect(within(dialog).getAllByText("Mixed colors need Bambu Studio 2.9.1 or newer; you have 2.2.0.")).toHaveLength(
      3,
    );
    cleanup();

    open(mixing, { bambu_printer: () => profiles, mix_options: () => [teal] });
    await settle();
    await settle();
    const again = screen.getByRole("dialog", { name: "Export" });
    await userEvent.click(
      within(within(again).getByRole("group", { name: "How Teal prints" })).getByRole("radio", { name: "Mix" }),
    );
    await settle();
    const kit = within(within(again).getByRole("group", { name: "Mix Teal from" })).getByRole("radio", {
      name: "PLA Palette kit",
    }) as HTMLInputElement;
    expect(kit.disabled).toBe(true);
    expect(within(again).getByText("Bambu Studio has no PLA Palette filament for this printer.")).toBeTruthy();
  });

  it("keeps an unused colour as a spare so that slots keep their trays, and names each slot's tray", async () => {
    const page = open(
      missing,
      {},
      ["red", "teal"],
      [box("a", { name: "Shade", color: "red" }), box("b", { name: "Foot", color: "teal" })],
    );
    act(() =>
      page.myAms.store.setState({
        ams: {
          units: [
            [
              { color: "#FF0000", material: "PLA", name: "Red" },
              { color: "#00FF00", material: "PLA", name: "Green" },
              { color: "#00807F", material: "PETG", name: "" },
              null,
            ],
          ],
          external: null,
        },
      }),
    );
    await settle();
    const list = within(screen.getByRole("region", { name: "Filament slots" }));
    expect(list.getByText("3 slots · 3 trays loaded")).toBeTruthy();
    const rows = list.getAllByRole("listitem");
    expect(within(rows[1]!).getByText("Spare")).toBeTruthy();
    expect(rows[1]!.title).toBe("Kept so slot 2 prints from tray 2 after you sync filaments from your AMS");
    const tip = (row: HTMLElement) => row.querySelector(".export-slot-tray")?.getAttribute("data-tip");
    expect(tip(rows[0]!)).toBe("Prints from tray A1: Red · PLA (the same color)");
    expect(tip(rows[2]!)).toBe("Prints from tray A3: PETG (the same color) Different material: PETG.");
    expect(screen.getByText("“Teal” is PLA but tray A3 holds PETG.")).toBeTruthy();
    await userEvent.click(screen.getByRole("button", { name: "Export…" }));
    await settle();
    expect(page.shell.calls.find((c) => c.command === "export_model")!.args).toMatchObject({
      format: "3mf",
      slots: [0, 1, 2],
    });
  });
});

describe("filament presets in the export dialog", () => {
  const printer = "Bambu Lab X1 Carbon 0.4 nozzle";
  const palette = [
    { id: "copper", name: "Copper", color: "#D28F61", material: "PLA" },
    { id: "bottle", name: "Bottle", color: "#2E8B57", material: "PET" },
  ];
  const withColors = {
    ...profiles,
    filaments: [
      {
        name: "Bambu PLA Basic @BBL X1C",
        material: "PLA",
        colors: [
          { name: "Jade White", color: "#FFFFFF" },
          { name: "Copper Brown", color: "#D0905F" },
          { name: "Bambu Green", color: "#00AE42" },
        ],
      },
      { name: "Bambu PLA Matte @BBL X1C", material: "PLA", colors: [{ name: "Caramel", color: "#AE835B" }] },
      { name: "Bambu PETG HF @BBL X1C", material: "PETG", colors: [{ name: "Dark Green", color: "#2F8A58" }] },
      { name: "Generic PETG", material: "PETG", colors: [] },
    ],
  };

  function memory(initial: Record<string, string>): Storage {
    const items = new Map(Object.entries(initial));
    return {
      getItem: (k: string) => items.get(k) ?? null,
      setItem: (k: string, v: string) => void items.set(k, v),
    } as Storage;
  }

  function open(storage: Storage) {
    const page = { ...testPage(), storage };
    const answers: Record<string, (c: Invocation) => unknown> = {
      bambu_install: () => installed,
      bambu_printer: () => withColors,
      model_facts: () => ({
        objects: [],
        colors: palette.map((f) => ({ id: f.id, layers: 50, used: true })),
        layers: 50,
      }),
      analyze_model: () => analysis,
      export_model: () => ({ path: "/out/Bottle.3mf", files: ["/out/Bottle.3mf"], warning: null }),
    };
    return showDialog(page, answers, { title: "Bottle", palette, features: [] });
  }

  const optionTexts = (select: HTMLElement) => [...select.querySelectorAll("option")].map((o) => o.textContent);

  // "Bottle" is PET: its presets are PETG's, both when it starts and when its choice is kept.
  it.each([
    ["with nothing remembered", {}, "Bambu PETG HF @BBL X1C"],
    ["with a PETG preset remembered", { PETG: "Generic PETG" }, "Generic PETG"],
  ])(
    "names the presets of a colour's Bambu colour and keeps PET's choice as PETG's, %s",
    async (_, remembered, bottle) => {
      const storage = memory({ "export-choices": JSON.stringify({ filaments: { [printer]: remembered } }) });
      open(storage);
      await settle();
      await settle();
      const dialog = screen.getByRole("dialog", { name: "Export" });
      const copper = within(dialog).getByLabelText("Filament for Copper") as HTMLSelectElement;
      const bottleList = within(dialog).getByLabelText("Filament for Bottle") as HTMLSelectElement;
      // Copper Brown is ΔE 1.3 from the slot and Caramel 8.2; Dark Green is ΔE 0.5 from Bottle.
      expect(optionTexts(copper)).toEqual([
        "Choose a filament",
        "Bambu PLA Basic @BBL X1C · Bambu color: Copper Brown",
        "Bambu PLA Matte @BBL X1C",
        "Bambu PETG HF @BBL X1C",
        "Generic PETG",
      ]);
      expect(optionTexts(bottleList)).toEqual([
        "Choose a filament",
        "Bambu PLA Basic @BBL X1C",
        "Bambu PLA Matte @BBL X1C",
        "Bambu PETG HF @BBL X1C · Bambu color: Dark Green",
        "Generic PETG",
      ]);
      expect(copper.value).toBe("Bambu PLA Basic @BBL X1C");
      expect(copper.title).toBe("Bambu PLA Basic @BBL X1C · Bambu color: Copper Brown");
      expect(bottleList.value).toBe(bottle);

      await userEvent.click(within(dialog).getByRole("button", { name: "Export…" }));
      await settle();
      expect(JSON.parse(storage.getItem("export-choices")!).filaments[printer]).toEqual({
        PLA: "Bambu PLA Basic @BBL X1C",
        PETG: bottle,
      });
    },
  );
});

describe("the format the export dialog opens on", () => {
  const remembered = { getItem: () => JSON.stringify({ format: "3mf-standard" }), setItem: () => {} } as never;
  const STANDARD = /^Standard color 3MF/;
  const PROJECT = /^Bambu Studio project/;
  const SLICER = /^Bambu Studio \/ OrcaSlicer 3MF/;
  type Page = ReturnType<typeof testPage>;
  const topBar = () => fireEvent.click(document.querySelector(".export-button")!);
  it.each([
    ["the last one used, when nobody asks", installed, false, (page: Page) => page.screens.openExport(), STANDARD],
    ["a project, when asked for one", installed, false, (page: Page) => page.screens.openExport("bambu"), PROJECT],
    [
      "the slicer 3MF, when a project is asked for but cannot be made",
      missing,
      false,
      (page: Page) => page.screens.openExport("bambu"),
      SLICER,
    ],
    ["the last one used, from the top bar", installed, false, topBar, STANDARD],
    ["a project, from the top bar in the lesson's export step", installed, true, topBar, PROJECT],
  ] as const)("opens on %s", async (_, bambu, lesson, opening, format) => {
    const page = { ...testPage(), storage: remembered };
    if (lesson)
      page.lessons.store.setState({
        lesson: { project: "p1", step: 4, box: null, sizes: {}, text: null, exporting: false, exported: false },
      });
    render(
      <WithPage page={page}>
        <ExportButton />
      </WithPage>,
    );
    showDialog(
      page,
      {
        bambu_install: () => bambu,
        bambu_printer: () => profiles,
        model_facts: () => facts,
        analyze_model: () => analysis,
      },
      { title: "Arm", palette: [{ id: "main", name: "Main", color: "#D28F61", material: "PLA" }], features: [] },
      { revision: 3, open: () => opening(page) },
    );
    await settle();
    const dialog = screen.getByRole("dialog", { name: "Export" });
    expect((within(dialog).getByRole("radio", { name: format }) as HTMLInputElement).checked).toBe(true);
  });
});
