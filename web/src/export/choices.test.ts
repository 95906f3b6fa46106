import { describe, expect, it } from "vitest";
import {
  bambuColorOf,
  choosePrinter,
  defaultFormat,
  estimateText,
  EXPORT_CHOICES_KEY,
  EXPORT_FORMATS,
  exportBlockers,
  exportSlots,
  filamentFor,
  filamentGroups,
  filamentLabel,
  mixCost,
  bambuCard,
  chosenMix,
  mixLine,
  mixPercents,
  numberingText,
  projectFilaments,
  projectSpoolWarnings,
  spoolMaterial,
  type MixOption,
  type SlotMix,
  mixCostText,
  presetForModel,
  projectBlocked,
  readChoices,
  sizeWarnings,
  timeText,
  unusedLabel,
  type BambuPrinterRow,
  type BambuStatus,
  type Estimate,
} from "./choices";

const status = (fields: Partial<BambuStatus>): BambuStatus => ({
  installed: true,
  path: "/opt/bambu-studio",
  version: "2.1.0",
  projects: true,
  mixing: false,
  printers: [],
  problem: null,
  ...fields,
});
const row = (name: string, model: string, nozzle = 0.4): BambuPrinterRow => ({
  name,
  model,
  nozzle,
  extruders: 1,
  volume: [256, 256, 256],
  defaultProcess: null,
  defaultFilaments: [],
});

describe("export defaults", () => {
  it("offers the seven formats", () => {
    expect(EXPORT_FORMATS.map((f) => f.id)).toEqual([
      "bambu",
      "3mf",
      "3mf-standard",
      "stl",
      "stl-colors",
      "obj",
      "glb",
    ]);
  });

  it.each([
    ["nothing remembered, projects possible", undefined, status({}), "bambu", null],
    ["nothing remembered, still checking", undefined, undefined, "3mf", "Looking for Bambu Studio…"],
    [
      "the project remembered, not installed",
      "bambu",
      status({ installed: false, projects: false }),
      "3mf",
      "Bambu Studio wasn’t found on this computer.",
    ],
    ["an old Bambu Studio", undefined, status({ projects: false }), "3mf", "Needs Bambu Studio 2.0 or newer."],
    [
      "the check's problem",
      undefined,
      status({ projects: false, problem: "Its presets are damaged." }),
      "3mf",
      "Its presets are damaged.",
    ],
    ["a failed check", "bambu", null, "3mf", "Bambu Studio wasn’t found on this computer."],
    ["STL remembered", "stl", undefined, "stl", "Looking for Bambu Studio…"],
  ] as const)("%s", (_, remembered, s, format, reason) => {
    expect(defaultFormat(remembered, s)).toBe(format);
    expect(projectBlocked(s)).toBe(reason);
  });

  it("reads remembered choices and drops what it can't read", () => {
    const storage = (text: string) => ({
      getItem: (k: string) => (k === EXPORT_CHOICES_KEY ? text : null),
      setItem() {},
    });
    expect(readChoices(storage("{bad"))).toEqual({ processes: {}, filaments: {} });
    expect(
      readChoices(
        storage(
          JSON.stringify({
            format: "zip",
            printer: "P",
            processes: { P: "0.20mm", Q: 3 },
            filaments: { P: { PLA: "Bambu PLA Basic" } },
            unused: true,
          }),
        ),
      ),
    ).toEqual({
      format: undefined,
      printer: "P",
      processes: { P: "0.20mm" },
      filaments: { P: { PLA: "Bambu PLA Basic" } },
      openProject: undefined,
      openFile: undefined,
      unused: true,
    });
  });

  const printers = [
    row("Bambu Lab X1 Carbon 0.2 nozzle", "Bambu Lab X1 Carbon", 0.2),
    row("Bambu Lab X1 Carbon 0.4 nozzle", "Bambu Lab X1 Carbon"),
    row("Bambu Lab X1E 0.4 nozzle", "Bambu Lab X1E"),
    row("Bambu Lab A1 0.4 nozzle", "Bambu Lab A1"),
    row("Bambu Lab A1 0.6 nozzle", "Bambu Lab A1", 0.6),
    row("Bambu Lab A1 0.8 nozzle", "Bambu Lab A1", 0.8),
  ];
  it.each([
    ["the mapped model's 0.4 nozzle", "bambu-x1", undefined, "Bambu Lab X1 Carbon 0.4 nozzle"],
    ["the remembered preset of a mapped model", "bambu-x1", "Bambu Lab X1E 0.4 nozzle", "Bambu Lab X1E 0.4 nozzle"],
    [
      "a remembered preset outside the mapping when nothing maps",
      "bambu-h2d",
      "Bambu Lab A1 0.6 nozzle",
      "Bambu Lab A1 0.6 nozzle",
    ],
    ["the X1 Carbon with a 0.4 nozzle when nothing maps", "custom", "gone", "Bambu Lab X1 Carbon 0.4 nozzle"],
  ])("chooses %s", (_, viewport, remembered, expected) => {
    expect(choosePrinter(printers, viewport, remembered)).toBe(expected);
  });

  it("takes a model's preset with the nearest nozzle, the smaller on a tie", () => {
    expect(presetForModel(printers, "Bambu Lab A1", 0.7)).toBe("Bambu Lab A1 0.6 nozzle");
    expect(presetForModel(printers, "Bambu Lab A1", null)).toBe("Bambu Lab A1 0.4 nozzle");
    expect(presetForModel(printers, "Bambu Lab X1 Carbon", 0.8)).toBe("Bambu Lab X1 Carbon 0.4 nozzle");
  });

  const presets = [
    { name: "Bambu PLA Basic @BBL X1C", material: "PLA" },
    { name: "Bambu PLA Silk @BBL X1C", material: "PLA" },
    { name: "Generic PETG", material: "PETG" },
    { name: "Bambu PETG HF @BBL X1C", material: "PETG" },
    { name: "Generic PVA", material: "PVA" },
    { name: "Mystery", material: null },
  ];
  it.each([
    ["no material", null, {}, "Bambu PLA Basic @BBL X1C"],
    ["the default's family in one word", "PLA", {}, "Bambu PLA Basic @BBL X1C"],
    ["a named kind of the family", "PLA Silk", {}, "Bambu PLA Silk @BBL X1C"],
    ["another family, Bambu first", "PETG", {}, "Bambu PETG HF @BBL X1C"],
    ["the remembered preset of the family", "PETG", { PETG: "Generic PETG" }, "Generic PETG"],
    ["a family without presets", "TPU", {}, "Bambu PLA Basic @BBL X1C"],
  ])("filament for %s", (_, material, remembered, expected) => {
    expect(filamentFor(material, presets, "Bambu PLA Basic @BBL X1C", remembered)).toBe(expected);
  });

  // Material texts as colours and presets carry them, each read by the one family rule.
  it.each([
    ["PET counts as PETG", "PET", {}, "Bambu PETG HF @BBL X1C"],
    ["a remembered PETG preset serves PET", "PET", { PETG: "Generic PETG" }, "Generic PETG"],
    [
      "PLA+ is a family of its own, not PLA's memory",
      "PLA+",
      { PLA: "Bambu PLA Silk @BBL X1C" },
      "Bambu PLA Basic @BBL X1C",
    ],
    ["a kind split off by a hyphen", "petg-cf", {}, "Bambu PETG HF @BBL X1C"],
  ])("filament for %s", (_, material, remembered, expected) => {
    expect(filamentFor(material, presets, "Bambu PLA Basic @BBL X1C", remembered)).toBe(expected);
  });

  it("groups presets by the family of their material", () => {
    const odd = [
      { name: "Generic PET", material: "PET" },
      { name: "Generic PA6-CF", material: "PA6-CF" },
      { name: "Generic PLA+", material: "PLA+" },
      { name: "Generic PLA-CF", material: "PLA-CF" },
      { name: "Bambu PETG-CF @BBL X1C", material: "PETG-CF" },
    ];
    expect(filamentGroups(odd).map((g) => [g.family, g.presets.map((p) => p.name)])).toEqual([
      ["PLA", ["Generic PLA-CF"]],
      ["PETG", ["Bambu PETG-CF @BBL X1C", "Generic PET"]],
      ["PA", ["Generic PA6-CF"]],
      ["PLA+", ["Generic PLA+"]],
    ]);
  });

  it("groups filaments by family, Bambu's first", () => {
    expect(filamentGroups(presets).map((g) => [g.family, g.presets.map((p) => p.name)])).toEqual([
      ["PLA", ["Bambu PLA Basic @BBL X1C", "Bambu PLA Silk @BBL X1C"]],
      ["PETG", ["Bambu PETG HF @BBL X1C", "Generic PETG"]],
      ["PVA", ["Generic PVA"]],
      ["Other", ["Mystery"]],
    ]);
  });
});

describe("costs and estimates", () => {
  it.each([
    [[50, 50], 100, "Bambu Lab X1 Carbon", 0.2, 100],
    [[90, 10], 100, "Bambu Lab X1 Carbon", 0.2, 20],
    [[60, 30, 10], 100, "Bambu Lab H3C", 0.2, 300],
    [[60, 30, 10], 100, "Bambu Lab H3C", 0.16, 80],
    [[100], 100, "Bambu Lab X1 Carbon", 0.2, 0],
    [[50, 50], 0, "Bambu Lab X1 Carbon", 0.2, 0],
  ])("a mix of %j over %s layers on %s at %s mm", (ratios, layers, printer, height, changes) => {
    expect(mixCost(ratios, layers, printer, height).changes).toBe(changes);
  });

  it("prices each change at 0.403 g and 103 s", () => {
    const cost = mixCost([50, 50], 100, "Bambu Lab X1 Carbon", 0.2);
    expect(cost.grams).toBeCloseTo(40.3);
    expect(cost.seconds).toBe(10300);
    expect(mixCostText(cost, 100)).toBe(
      "About 100 extra filament changes on its 100 layers: 40 g more purge, 2 h 52 min longer.",
    );
    expect(mixCostText(cost, null)).toBe("Each mixed layer swaps filament: more purge and a longer print.");
  });

  it.each([
    [0.2, "1 s"],
    [59.4, "59 s"],
    [59.5, "1 min"],
    [3569, "59 min"],
    [3600, "1 h"],
    [5000, "1 h 23 min"],
  ])("writes %s s as %s", (s, text) => {
    expect(timeText(s)).toBe(text);
  });

  const estimate = (fields: Partial<Estimate>): Estimate => ({
    seconds: 5000,
    grams: 42.4,
    metres: 14.21,
    colors: 1,
    changes: 0,
    purge: 0,
    mixChanges: 0,
    ...fields,
  });
  it.each([
    ["waiting", undefined, ["Estimating…"]],
    ["failed", null, ["No estimate for this model right now."]],
    ["one colour", estimate({}), ["≈ 1 h 23 min ±30 % · 42 g · 14.2 m"]],
    [
      "three colours",
      estimate({ colors: 3, changes: 140, purge: 61.2 }),
      ["≈ 1 h 23 min ±30 % · 42 g · 140 color changes · 61 g purge"],
    ],
    [
      "mixes",
      estimate({ colors: 2, changes: 1, purge: 8.4, mixChanges: 1 }),
      [
        "≈ 1 h 23 min ±30 % · 42 g · 1 color change · 8.4 g purge",
        "Including about 1 changes for mixed colors (about 0.4 g and 2 min each).",
      ],
    ],
  ])("the estimate line %s", (_, e, lines) => {
    expect(estimateText(e)).toEqual(lines);
  });
});

describe("slots, blockers and warnings", () => {
  const colors = [
    { name: "a", used: true },
    { name: "b", used: false },
    { name: "c", used: true },
    { name: "d", used: false },
  ];
  it.each([
    [
      "only the used colours",
      false,
      false,
      [
        [0, false],
        [2, false],
      ],
    ],
    [
      "every colour when ticked",
      true,
      false,
      [
        [0, false],
        [1, false],
        [2, false],
        [3, false],
      ],
    ],
    [
      "spares up to the last used one in tray order",
      false,
      true,
      [
        [0, false],
        [1, true],
        [2, false],
      ],
    ],
  ])("%s", (_, also, tray, expected) => {
    expect(exportSlots(colors, also, tray).map((s) => [s.color, s.spare])).toEqual(expected);
  });

  it("titles a spare with the tray it keeps, and exports every colour when none is used", () => {
    expect(exportSlots(colors, false, true)[1]!.title).toBe(
      "Kept so slot 2 prints from tray 2 after you sync filaments from your AMS",
    );
    expect(exportSlots([{ name: "a", used: false }], false, false)).toHaveLength(1);
  });

  it.each([
    [colors.slice(0, 2), "Also export the color no part uses: “b”"],
    [colors, "Also export the 2 colors no part uses: “b” and “d”"],
    [
      [...colors, { name: "e", used: false }, { name: "f", used: false }],
      "Also export the 4 colors no part uses: “b”, “d” and 2 more",
    ],
    [[colors[0]!], null],
  ])("the tick box for %j", (list, label) => {
    expect(unusedLabel(list)).toBe(label);
  });

  it.each([
    [
      "a ready project",
      {
        format: "bambu",
        savedShown: true,
        printer: "P",
        process: "Q",
        slots: [{ name: "Red", mode: "spool", preset: "F" }],
      },
      [],
    ],
    [
      "a project missing everything",
      {
        format: "bambu",
        savedShown: false,
        printer: null,
        process: null,
        slots: [
          { name: "Red", mode: "spool", preset: null },
          { name: "Teal", mode: "mix", preset: null },
          { name: "Lime", mode: "mix", preset: null, mix: null },
          { name: "Plum", mode: "mix", preset: null, mix: { components: [0, 2] }, staleSpools: true },
        ],
      },
      [
        "Choose a printer.",
        "Choose a process.",
        "Choose a filament for “Red”.",
        "Finding a mix for “Teal”…",
        "“Lime” has no mix of that kind; choose another source or a spool.",
        "“Plum” mixes colors that aren't spools any more; choose its mix again.",
        "Wait until the saved model is showing.",
      ],
    ],
    [
      "an STL while a preview shows",
      { format: "stl", savedShown: false, printer: null, process: null, slots: [] },
      ["Wait until the saved model is showing."],
    ],
  ] as const)("blockers of %s", (_, fields, expected) => {
    expect(exportBlockers(fields as Parameters<typeof exportBlockers>[0])).toEqual(expected);
  });

  it("warns about objects larger than the bed, not those that fit turned", () => {
    expect(sizeWarnings([{ name: "Arm", size: [300, 20, 20] }], "Bambu Lab A1 mini", [180, 180, 180])).toEqual([
      "“Arm” (300 × 20 × 20 mm) is larger than the Bambu Lab A1 mini prints (180 × 180 × 180 mm).",
    ]);
    expect(sizeWarnings([{ name: "Plate", size: [170, 250, 10] }], "P", [256, 180, 256])).toEqual([]);
  });
});

describe("the Bambu Studio status card", () => {
  it.each([
    [
      "checking",
      undefined,
      "Looking for Bambu Studio…",
      "Exports for any slicer work either way.",
      "Locate Bambu Studio…",
      true,
    ],
    [
      "ready with mixing",
      status({ mixing: true }),
      "Bambu Studio 2.1.0 is ready",
      "Exports can be Bambu Studio projects that open ready to print, mixed colors included, and open in it straight away.",
      "Change…",
      false,
    ],
    [
      "too old",
      status({ projects: false, version: null }),
      "Bambu Studio needs an update",
      "This version can’t open ready-to-print projects. 3MF and STL exports open in it as they are.",
      "Change…",
      true,
    ],
    [
      "not installed",
      status({ installed: false, projects: false, path: null }),
      "Bambu Studio isn’t installed",
      "Quillmere didn’t find it on this computer. Exports still work in any slicer (3MF, STL and more). Install Bambu Studio for projects that open ready to print, or locate it if it’s somewhere else.",
      "Locate Bambu Studio…",
      true,
    ],
    [
      "a failed check",
      "Bambu Studio's files can't be read.",
      "Bambu Studio",
      "Bambu Studio's files can't be read.",
      "Locate Bambu Studio…",
      true,
    ],
  ] as const)("%s", (_, s, title, text, locate, get) => {
    expect(bambuCard(s)).toMatchObject({ title, text, locate, get });
  });
});

describe("mixed colours", () => {
  const kitMix: MixOption = {
    components: [
      { key: "C", color: "#00A0E0", spool: null },
      { key: "Y", color: "#F0E000", spool: null },
    ],
    ratios: [2, 1],
    predicted: "#40B080",
    deltaE: 3.14,
    accuracy: "interpolated",
  };
  const spoolMix: MixOption = {
    components: [
      { key: "", color: "#FF0000", spool: 1 },
      { key: "", color: "#0000FF", spool: 0 },
    ],
    ratios: [50, 50],
    predicted: "#800080",
    deltaE: 12,
    accuracy: "estimated",
  };
  const spool = (preset: string): SlotMix => ({ mode: "spool", preset, source: "kit", offered: [] });
  // Palette colours 0 (blue), 2 (red) and 3 are exported; 3 is mixed from the spools 0 and 2.
  const slots = [{ color: 0 }, { color: 2 }, { color: 3 }];
  const mixed = (source: "kit" | "spools", options: SlotMix["options"]): SlotMix => ({
    mode: "mix",
    preset: "PLA Basic",
    source,
    options,
    offered: [0, 2],
  });

  it.each<[string, SlotMix, MixOption | null | undefined]>([
    ["while asking", mixed("kit", undefined), undefined],
    ["a failed question", mixed("kit", null), null],
    ["the kit's mix", mixed("kit", { color: "#40B080", kit: kitMix, spools: null }), kitMix],
    ["no spool mix", mixed("spools", { color: "#40B080", kit: kitMix, spools: null }), null],
    [
      "a one-component mix is not usable",
      mixed("kit", { color: "#40B080", kit: { ...kitMix, components: kitMix.components.slice(0, 1) }, spools: null }),
      null,
    ],
  ])("the chosen mix: %s", (_, choice, mix) => {
    expect(chosenMix(choice)).toEqual(mix);
  });

  it("sends kit keys, or the slot positions of the spools a mix uses", () => {
    const choices = [spool("A"), spool("B"), mixed("spools", { color: "#800080", kit: kitMix, spools: spoolMix })];
    expect(projectFilaments(slots, choices)).toEqual([
      { kind: "spool", preset: "A" },
      { kind: "spool", preset: "B" },
      // spool 1 of those offered is palette colour 2, in slot 1; spool 0 is colour 0, in slot 0
      { kind: "mix", components: [1, 0], ratios: [50, 50] },
    ]);
    choices[2] = mixed("kit", { color: "#40B080", kit: kitMix, spools: null });
    expect(projectFilaments(slots, choices)[2]).toEqual({ kind: "mix", components: ["C", "Y"], ratios: [2, 1] });
  });

  it("numbers spools, then kit spools, then mixes, and warns about spools to load", () => {
    const choices = [spool("A"), spool("B"), mixed("kit", { color: "#40B080", kit: kitMix, spools: null })];
    expect(numberingText(["Blue", "Red", "Teal"], choices)).toBe(
      "Bambu Studio numbers spools first, then mixes: 1 Blue · 2 Red · 3 C (PLA Palette) · 4 Y (PLA Palette) · 5 Teal (mix)",
    );
    expect(numberingText(["Blue", "Red"], [spool("A"), spool("B")])).toBeNull();
    expect(projectSpoolWarnings(choices, 0)).toEqual([
      "The mixes add 2 PLA Palette spools to the project (C, Y): load them with the others.",
    ]);
    const many = [spool("A"), spool("B"), spool("C"), ...choices.slice(2)];
    expect(projectSpoolWarnings(many, 0)).toContain("The project prints from 5 spools; one AMS holds 4.");
    expect(projectSpoolWarnings(many, 4)).not.toContain("The project prints from 5 spools; one AMS holds 4.");
    expect(
      projectSpoolWarnings(
        Array.from({ length: 33 }, () => spool("A")),
        8,
      ),
    ).toEqual(["Bambu Studio projects take up to 32 filaments."]);
  });

  it.each<[string, MixOption, string]>([
    ["interpolated", kitMix, "Prints #40B080 · ΔE 3.1 · between measured mixes"],
    ["estimated", spoolMix, "Prints #800080 · ΔE 12.0 · rough estimate, may be off by about ΔE 20"],
    ["measured", { ...kitMix, accuracy: "measured", deltaE: 0.96 }, "Prints #40B080 · ΔE 1.0 · measured by Bambu Lab"],
  ])("the mix line: %s", (_, mix, line) => {
    expect(mixLine(mix)).toBe(line);
  });

  it.each<[number[], number[]]>([
    [
      [50, 50],
      [50, 50],
    ],
    [
      [2, 1],
      [67, 33],
    ],
    [
      [1, 1, 2],
      [25, 25, 50],
    ],
  ])("%j in per cent is %j", (ratios, percents) => {
    expect(mixPercents(ratios)).toEqual(percents);
  });

  it.each<[string | null, string | null, string]>([
    ["PETG", "PLA", "PETG"],
    [null, "PLA Silk", "PLA"],
    [null, null, "PLA"],
    ["PA6-CF", "PLA", "PA"],
    [null, "PET", "PETG"],
    ["PLA+", "PLA", "PLA+"],
  ])("a spool of preset material %s and colour material %s is sent as %s", (preset, own, sent) => {
    expect(spoolMaterial(preset, own)).toBe(sent);
  });
});

describe("Bambu colours of filament presets", () => {
  const basic = {
    name: "Bambu PLA Basic @BBL X1C",
    material: "PLA",
    colors: [
      { name: "Jade White", color: "#FFFFFF" },
      { name: "Ash Gray", color: "#E8E8E8" },
      { name: "Bambu Green", color: "#00AE42" },
      { name: "Red", color: "#C12E1F" },
      { name: "Broken", color: "not a colour" },
      { name: " ", color: "#00A040" },
    ],
  };
  // The ΔE figures are CIEDE2000 between the slot colour and the nearest preset colour.
  it.each<[string, string, string | null]>([
    ["ΔE 4.4 from Bambu Green, an unnamed exact entry passed over", "#00A040", "Bambu Green"],
    ["ΔE 5.3 from Red", "#A82818", "Red"],
    ["ΔE 6.2 from Bambu Green, just outside", "#009A3A", null],
    ["ΔE 9.8 from Red, the same hue but not close", "#DE4343", null],
    ["two within reach, Jade White nearer (2.2 against 2.5)", "#F4F4F4", "Jade White"],
    ["two within reach, Ash Gray nearer (0.6 against 4.1)", "#EBEBEB", "Ash Gray"],
    ["short colour text", "fff", "Jade White"],
    ["text that is no colour", "white", null],
  ])("%s", (_, color, named) => {
    expect(bambuColorOf(basic, color)).toBe(named);
    expect(filamentLabel(basic, color)).toBe(named ? `Bambu PLA Basic @BBL X1C · Bambu color: ${named}` : basic.name);
  });

  it("names no colour for a preset without colours", () => {
    expect(bambuColorOf({ name: "Generic PLA", material: "PLA" }, "#FFFFFF")).toBeNull();
    expect(filamentLabel({ name: "Generic PLA", material: "PLA", colors: [] }, "#FFFFFF")).toBe("Generic PLA");
  });
});
