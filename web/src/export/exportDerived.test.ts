import { DEFAULT_PRINT_SETTINGS } from "../print/settings";
import { describe, expect, it } from "vitest";
import { EMPTY_AMS } from "../recipe/filament";
import type { Recipe } from "../recipe/types";
import type { BambuStatus, ExportChoices, ExportFormat } from "./choices";
import {
  analysisSettings,
  choicesAfterExport,
  estimateOf,
  exportDerived,
  launchesBambu,
  openingState,
  projectSettings,
  withProfiles,
  type ExportState,
  type PrinterProfiles,
} from "./exportDerived";

const recipe: Recipe = {
  title: "Gift",
  palette: [
    { id: "red", name: "Red", color: "#FF0000", material: "PLA" },
    { id: "blue", name: "Blue", color: "#0000FF", material: "PETG" },
    { id: "white", name: "White", color: "#FFFFFF", material: "PLA" },
  ],
  features: [],
};
const printer = "Bambu Lab X1 Carbon 0.4 nozzle";
const installed: BambuStatus = {
  installed: true,
  path: "/opt/bambu",
  version: "2.2.0",
  projects: true,
  mixing: false,
  printers: [
    {
      name: printer,
      model: "Bambu Lab X1 Carbon",
      nozzle: 0.4,
      extruders: 1,
      volume: [256, 256, 256],
      defaultProcess: null,
      defaultFilaments: [],
    },
  ],
  problem: null,
};
const profiles: PrinterProfiles = {
  name: printer,
  processes: [
    { name: "0.20mm Standard", layerHeight: 0.2 },
    { name: "0.12mm Fine", layerHeight: 0.12 },
  ],
  defaultProcess: "0.20mm Standard",
  filaments: [
    { name: "Bambu PLA Basic", material: "PLA", vendor: "Bambu Lab", density: 1.24, colors: [] },
    { name: "Bambu PETG HF", material: "PETG", vendor: "Bambu Lab", density: 1.25, colors: [] },
  ],
  defaultFilament: "Bambu PLA Basic",
  kit: null,
};
const noChoices: ExportChoices = { processes: {}, filaments: {} };

/** The state with the given colours used and the rest as given, over an opened dialog. */
function stateOf(used: string[], patch: Partial<ExportState> = {}): ExportState {
  return {
    ...openingState(noChoices, "Gift"),
    status: installed,
    printer,
    process: "0.20mm Standard",
    presets: { red: "Bambu PLA Basic", blue: "Bambu PETG HF", white: "Bambu PLA Basic" },
    facts: {
      objects: [],
      colors: ["red", "blue", "white"].map((id) => ({ id, layers: 50, used: used.includes(id) })),
      layers: 50,
    },
    ...patch,
  };
}
const derive = (state: ExportState, savedShown = true) =>
  exportDerived(state, {
    recipe,
    report: null,
    ams: EMPTY_AMS,
    savedShown,
    viewportPrinter: { id: "custom", name: "My printer", bed: [200, 200, 200] },
  });

describe("export dialog state", () => {
  it("opens on a remembered format other than the project, with the remembered ticks", () => {
    const cases: [ExportChoices, ExportFormat, boolean, boolean][] = [
      [noChoices, "3mf", true, false],
      [{ ...noChoices, format: "bambu" }, "3mf", true, false],
      [{ ...noChoices, format: "obj", openFile: false, unused: true }, "obj", false, true],
      [{ ...noChoices, openProject: false, openFile: true }, "3mf", false, false],
    ];
    for (const [choices, format, openAfter, alsoUnused] of cases) {
      const s = openingState(choices, "Gift");
      expect([s.format, s.openAfter, s.alsoUnused, s.title, s.status], JSON.stringify(choices)).toEqual([
        format,
        openAfter,
        alsoUnused,
        "Gift",
        undefined,
      ]);
    }
  });

  it("starts a printer on its remembered process if it still has it, else on its default", () => {
    const cases: [string | undefined, string | null, string | null][] = [
      ["0.12mm Fine", "0.20mm Standard", "0.12mm Fine"],
      ["0.08mm Gone", "0.20mm Standard", "0.20mm Standard"],
      [undefined, null, "0.20mm Standard"],
    ];
    for (const [remembered, defaultProcess, process] of cases) {
      const choices: ExportChoices = { ...noChoices, processes: remembered ? { [printer]: remembered } : {} };
      const got = withProfiles({ ...profiles, defaultProcess }, printer, choices, recipe.palette!);
      expect(got.process, String(remembered)).toBe(process);
    }
    const remembered = { ...noChoices, filaments: { [printer]: { PLA: "Bambu PLA Basic" } } };
    expect(withProfiles(profiles, printer, remembered, recipe.palette!).presets).toEqual({
      red: "Bambu PLA Basic",
      blue: "Bambu PETG HF",
      white: "Bambu PLA Basic",
    });
  });

  it("offers mixes only in a project with the printer's profiles and two used colours", () => {
    const mixBlue = { ways: { blue: { mode: "mix" as const, source: "kit" as const } } };
    const cases: [string, ExportState, boolean, ("spool" | "mix")[]][] = [
      ["project", stateOf(["red", "blue"], { format: "bambu", profiles, ...mixBlue }), true, ["spool", "mix"]],
      ["no profiles yet", stateOf(["red", "blue"], { format: "bambu", ...mixBlue }), false, ["spool", "spool"]],
      ["one used colour", stateOf(["red"], { format: "bambu", profiles, ...mixBlue }), false, ["spool"]],
      ["3MF", stateOf(["red", "blue"], { format: "3mf", profiles, ...mixBlue }), false, ["spool", "spool"]],
    ];
    for (const [name, state, offered, modes] of cases) {
      const d = derive(state);
      expect([d.mixOffered, d.slotMixes.map((m) => m.mode)], name).toEqual([offered, modes]);
      expect(d.questions.filter((q) => q !== null).length, name).toBe(modes.filter((m) => m === "mix").length);
    }
  });

  it("sends no colour slots for STL, and the used ones for the other formats", () => {
    const slots = (format: ExportFormat) => derive(stateOf(["red", "blue"], { format })).slots.map((s) => s.color);
    expect([slots("stl"), slots("obj"), slots("bambu")]).toEqual([[], [0, 1], [0, 1]]);
  });

  it("blocks the project until Bambu Studio can write one, and asks for what the project lacks", () => {
    const cases: [string, ExportState, boolean, string | null, string[]][] = [
      ["ready", stateOf(["red"], { format: "bambu", profiles }), true, null, []],
      ["still looking", stateOf(["red"], { status: undefined }), true, "Looking for Bambu Studio…", []],
      [
        "too old",
        stateOf(["red"], { status: { ...installed, projects: false } }),
        true,
        "Needs Bambu Studio 2.0 or newer.",
        [],
      ],
      ["no process", stateOf(["red"], { format: "bambu", profiles, process: null }), true, null, ["Choose a process."]],
      ["preview showing", stateOf(["red"]), false, null, ["Wait until the saved model is showing."]],
    ];
    for (const [name, state, savedShown, reason, blockers] of cases) {
      const d = derive(state, savedShown);
      expect([d.blockedReason, d.blockers], name).toEqual([reason, blockers]);
    }
  });

  it("opens the file in Bambu Studio only when asked, for a format it opens, once it is found", () => {
    const cases: [string, Partial<ExportState>, boolean][] = [
      ["3MF", { format: "3mf" }, true],
      ["project", { format: "bambu" }, true],
      ["GLB", { format: "glb" }, false],
      ["STL per colour", { format: "stl-colors" }, false],
      ["not asked", { format: "3mf", openAfter: false }, false],
      ["no path", { format: "3mf", status: { ...installed, path: null } }, false],
      ["not installed", { format: "3mf", status: { ...installed, installed: false } }, false],
      ["install unread", { format: "3mf", status: null }, false],
    ];
    for (const [name, patch, launch] of cases) {
      const state = stateOf(["red"], patch);
      expect(launchesBambu(state, derive(state)), name).toBe(launch);
    }
  });

  it("names the project after the design when its title is left blank", () => {
    const cases: [Partial<ExportState>, string | null][] = [
      [{ format: "bambu", title: "  " }, "Gift"],
      [{ format: "bambu", title: " Birthday " }, "Birthday"],
      [{ format: "3mf", title: "Birthday" }, null],
    ];
    for (const [patch, title] of cases) {
      const state = stateOf(["red"], patch);
      expect(projectSettings(state, derive(state), "Gift")?.title ?? null, JSON.stringify(patch)).toBe(title);
    }
  });

  it("estimates with the project's nozzle and layer height only", () => {
    const cases: [Partial<ExportState>, object | null][] = [
      [
        { format: "bambu", profiles },
        { nozzleDiameter: 0.4, layerHeight: 0.2 },
      ],
      [{ format: "bambu" }, { nozzleDiameter: 0.4 }],
      [{ format: "bambu", printer: null }, null],
      [{ format: "3mf", profiles }, null],
    ];
    for (const [patch, settings] of cases) {
      const d = derive(stateOf(["red"], patch));
      expect(analysisSettings(d.isProject, d.nozzle, d.layerHeight), JSON.stringify(patch)).toEqual(settings);
    }
    const total = (filaments?: { grams: number | null; meters: number | null }[]) => ({
      total: {
        printTime: 600,
        filaments: filaments?.map((f) => ({ filament: "x", purgeGrams: null, ...f })),
        colorChanges: 3,
        purgeGrams: null,
      },
    });
    expect(estimateOf(total())).toBeNull();
    expect(estimateOf({})).toBeNull();
    expect(
      estimateOf(
        total([
          { grams: 10, meters: 3 },
          { grams: null, meters: null },
          { grams: 2.5, meters: 1 },
        ]),
      ),
    ).toEqual({ seconds: 600, grams: 12.5, metres: 4, colors: 2, changes: 3, purge: 0, mixChanges: 0 });
  });

  it("estimates with the print panel's settings, the project's nozzle and layer height in their place", () => {
    const print = { ...DEFAULT_PRINT_SETTINGS, infill: 40, layerHeight: 0.12 };
    const cases: [string, Partial<ExportState>, object | null][] = [
      ["a 3MF", { format: "3mf", profiles }, { layerHeight: 0.12, sparseInfillDensity: 0.4 }],
      ["an STL", { format: "stl" }, { layerHeight: 0.12, sparseInfillDensity: 0.4 }],
      ["a project", { format: "bambu", profiles }, { nozzleDiameter: 0.4, layerHeight: 0.2, sparseInfillDensity: 0.4 }],
    ];
    for (const [name, patch, settings] of cases) {
      const d = derive(stateOf(["red"], patch));
      expect(analysisSettings(d.isProject, d.nozzle, d.layerHeight, print), name).toEqual(settings);
    }
    expect(analysisSettings(false, null, null, DEFAULT_PRINT_SETTINGS)).toBeNull();
  });

  it("counts no color changes for an STL, which has no colors", () => {
    const analysed = { seconds: 600, grams: 68, metres: 22, colors: 2, changes: 160, purge: 68, mixChanges: 0 };
    expect(derive(stateOf(["red", "blue"], { format: "stl", analysed })).estimate).toEqual({
      ...analysed,
      colors: 1,
      changes: 0,
      purge: 0,
    });
    expect(derive(stateOf(["red", "blue"], { format: "3mf", analysed })).estimate).toEqual(analysed);
  });

  it("remembers the format, the project's printer, process and spool filaments, and the ticks", () => {
    const before: ExportChoices = {
      processes: { other: "0.28mm Draft" },
      filaments: { [printer]: { ABS: "Bambu ABS" } },
      openFile: true,
    };
    const project = stateOf(["red", "blue"], {
      format: "bambu",
      profiles,
      openAfter: false,
      ways: { blue: { mode: "mix", source: "kit" } },
    });
    expect(choicesAfterExport(before, project, derive(project))).toEqual({
      format: "bambu",
      printer,
      processes: { other: "0.28mm Draft", [printer]: "0.20mm Standard" },
      filaments: { [printer]: { ABS: "Bambu ABS", PLA: "Bambu PLA Basic" } },
      openFile: true,
      openProject: false,
      unused: false,
    });
    const stl = stateOf(["red"], { format: "stl", openAfter: false, alsoUnused: true });
    expect(choicesAfterExport(before, stl, derive(stl))).toEqual({ ...before, format: "stl", openFile: false });
  });
});
