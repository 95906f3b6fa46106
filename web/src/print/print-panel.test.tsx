// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { readOverlay } from "../model/overlay";
import { overlayBytes } from "../testing/analysis";
import type { Invocation } from "../testing/fake-shell";
import { testPage, testView, WithPage } from "../testing/page";
import type { Recipe } from "../recipe/types";
import { model, region } from "../testing/models";
import type { ViewportHandle } from "../viewport/panel/ViewportPanel";
import { linkViewport } from "./link";
import { PrintBadge, PrintChip, PrintPanel } from "./PrintPanel";

afterEach(cleanup);

const summary = (fields: Record<string, unknown> = {}) => ({
  volume: 1000,
  overhangArea: 120,
  thinWallArea: 0,
  minThickness: 2,
  bodies: 1,
  floatingBodies: 0,
  bedContactArea: 400,
  height: 12,
  layers: 60,
  filaments: [{ filament: "main", volume: 1000, grams: 12.4, meters: 4.16, purgeGrams: 0 }],
  colorChanges: 0,
  colorChangeLayers: 0,
  purgeGrams: 0,
  printTime: 1500,
  ...fields,
});
const result = (warnings: string[]) => ({ objects: [{ ...summary(), name: "Box" }], total: summary(), warnings });
const TA01 = [{ overhang: [0, 200, 0, 70], thickness: [3, 0.5, Infinity, 1] }];

const TWO_COLORS: Recipe = {
  version: 3,
  title: "T",
  palette: [
    { id: "main", name: "Main", color: "#D28F61", material: "PLA" },
    { id: "lid", name: "Lid", color: "#0086D6", material: "PETG" },
  ],
  features: [],
};

function setup(
  answers: Record<string, (c: Invocation) => unknown>,
  shown = { key: "p1:r3", draft: false, preview: false },
  options: { recipe?: Recipe } = {},
) {
  const page = testPage();
  page.shell.answer = (call) => answers[call.command]?.(call) ?? null;
  page.workbench.applyProjectView(
    testView("p1", {
      revision: "r3",
      revisionNumber: 3,
      revisionCount: 3,
      ...(options.recipe ? { recipe: options.recipe } : {}),
    }),
    false,
  );
  page.workbench.store.setState((s) => ({ shown, right: { ...s.right, tab: "print", open: true } }));
  render(
    <WithPage page={page}>
      <PrintBadge />
      <PrintChip />
      <PrintPanel />
    </WithPage>,
  );
  return page;
}
const settle = () => act(() => new Promise((r) => setTimeout(r, 0)));

describe("the print panel", () => {
  it("reads back the test doubles' overlay documents", () => {
    const [region] = readOverlay(overlayBytes(TA01));
    expect([...region!.overhang]).toEqual([0, 200, 0, 70]);
    expect([...region!.thickness]).toEqual([3, 0.5, Infinity, 1]);
  });

  it("shows an up-to-date check with its tiles, issues and badge", async () => {
    setup({
      analyze_model: () =>
        result(["1 cm² of overhangs steeper than 45° need supports.", "The model changes color on 3 layers."]),
      read_analysis: () => overlayBytes(TA01),
    });
    await settle();
    await settle();
    expect(document.querySelector(".print-status")!.textContent).toBe(
      "Up to date · 0.2\u00a0mm layers · 0.4\u00a0mm nozzle",
    );
    // The chip under the view shows the time too, on its own since its weight and colours can be shed.
    const tiles = document.querySelector<HTMLElement>(".print-tiles")!;
    expect(within(tiles).getByText("≈ 25 min")).toBeTruthy();
    expect(screen.getByText("12 g")).toBeTruthy();
    expect(screen.getByText("4.2 m")).toBeTruthy();
    expect(screen.getByText("60 layers")).toBeTruthy();
    const issues = screen.getByRole("region", { name: "To check" });
    expect(within(issues).getByText("To check · 1")).toBeTruthy();
    expect(within(issues).getByRole("button", { name: "Show" })).toBeTruthy();
    expect(screen.getByLabelText("1 print issue")).toBeTruthy();
    // Without a viewport to paint on, the overlay can't match the model shown.
    await userEvent.click(screen.getByRole("radio", { name: "Overhangs" }));
    await settle();
    expect(screen.getByText("The check doesn’t match the model shown. Check again.")).toBeTruthy();
  });

  it("says a check with no problems prints without supports", async () => {
    setup({ analyze_model: () => result([]) });
    await settle();
    await settle();
    expect(screen.getByText("No problems found: it should print without supports.")).toBeTruthy();
  });

  it("waits for the saved model while a preview shows, and keeps the older check faded", async () => {
    const page = setup({ analyze_model: () => result([]) });
    await settle();
    await settle();
    act(() => page.workbench.store.setState({ shown: { key: "p1:preview-4", draft: false, preview: true } }));
    await settle();
    expect(screen.getByText("Checks the saved model once it shows.")).toBeTruthy();
    expect(screen.getByText("For the saved model.")).toBeTruthy();
  });

  it("shows a failed check as an alert with Try again", async () => {
    setup({
      analyze_model: () => {
        throw new Error("The model can't be analysed: it has no solid parts.");
      },
    });
    await settle();
    await settle();
    const alert = screen.getByRole("alert");
    expect(within(alert).getByText("The model can't be analysed: it has no solid parts.")).toBeTruthy();
    expect(within(alert).getByRole("button", { name: "Try again" })).toBeTruthy();
  });
});

/** Opens one of the panel's folding sections by its summary's text. */
function openSection(title: string) {
  const details = screen.getByText(title, { selector: "summary" }).closest("details")!;
  act(() => {
    details.open = true;
    fireEvent(details, new Event("toggle"));
  });
}

const twoObjects = (warnings: string[]) => {
  const bar = summary({
    filaments: [
      { filament: "main", volume: 800, grams: 9.92, meters: 3.33, purgeGrams: 0 },
      { filament: "lid", volume: 200, grams: 2.54, meters: 0.83, purgeGrams: 0 },
    ],
    colorChanges: 4,
    colorChangeLayers: 2,
    purgeGrams: 1.5,
    height: 12,
    layers: 60,
    floatingBodies: 1,
    bodies: 3,
  });
  const pin = summary({
    filaments: [{ filament: "lid", volume: 10, grams: 0.13, meters: 0.04, purgeGrams: 0 }],
    height: 4,
    layers: 20,
    volume: 10,
    overhangArea: 0.4,
    minThickness: 0.55,
    thinWallArea: 150,
  });
  return {
    objects: [
      { ...bar, name: "Bar" },
      { ...pin, name: "Pin" },
    ],
    total: bar,
    warnings,
  };
};

describe("the numbers for one object and the filament details", () => {
  const CHANGES = "Bar: The model changes color 4 times on 2 layers: about 1.5 g of purge and 6 min of color changes.";

  it("shows every object's numbers on request, and the whole model's by default", async () => {
    setup({ analyze_model: () => twoObjects([CHANGES]) }, undefined, { recipe: TWO_COLORS });
    await settle();
    await settle();
    const chooser = screen.getByRole("combobox", { name: "Show numbers for" });
    expect(
      within(chooser)
        .getAllByRole("option")
        .map((o) => o.textContent),
    ).toEqual(["All objects", "Bar", "Pin"]);
    const filament = screen.getByRole("list", { name: "Filament per color" });
    expect(
      within(filament)
        .getAllByRole("listitem")
        .map((li) => li.textContent),
    ).toEqual(["Main9.9 g · 3.3 m", "Lid2.5 g · 0.83 m"]);
    expect(screen.getByText("Together 12 g · 4.2 m")).toBeTruthy();
    // The whole model's summary has no warning of its own naming the time the changes add.
    expect(screen.getByText("4 color changes on 2 layers use about 1.5 g more filament.")).toBeTruthy();
    expect(screen.getByText("60 layers")).toBeTruthy();
    await userEvent.selectOptions(chooser, "Bar");
    expect(
      screen.getByText("4 color changes on 2 layers use about 1.5 g more filament and add about 6 min."),
    ).toBeTruthy();
    await userEvent.selectOptions(chooser, "Pin");
    expect(screen.getByText("20 layers")).toBeTruthy();
    expect(screen.getByText("One color: no color changes.")).toBeTruthy();
    const rows = Object.fromEntries(
      [...document.querySelectorAll(".print-details > div")].map((d) => [
        d.querySelector("dt")!.textContent,
        d.querySelector("dd")!.textContent,
      ]),
    );
    expect(rows).toEqual({
      Volume: "0.0 cm³",
      "Separate pieces": "1",
      "Touching the bed": "4.0 cm²",
      Overhangs: "none",
      "Thinnest wall": "0.55 mm · 1.5 cm² under 0.8 mm",
    });
  });

  it.each([
    ["pieces off the bed", { bodies: 3, floatingBodies: 2 }, "Separate pieces", "3 · 2 off the bed"],
    ["no wall measured", { minThickness: null }, "Thinnest wall", "–"],
    ["a thin-wall area under 1 mm²", { minThickness: 1.2, thinWallArea: 0.5 }, "Thinnest wall", "1.20 mm"],
    [
      "a wall too thin to show in hundredths",
      { minThickness: 0.004, thinWallArea: 0 },
      "Thinnest wall",
      "under 0.01 mm",
    ],
    ["overhangs in mm²", { overhangArea: 42 }, "Overhangs", "42 mm²"],
  ])("writes %s", async (_, fields, label, text) => {
    setup({
      analyze_model: () => ({ objects: [{ ...summary(fields), name: "Box" }], total: summary(fields), warnings: [] }),
    });
    await settle();
    await settle();
    expect(screen.queryByRole("combobox", { name: "Show numbers for" })).toBeNull();
    const row = [...document.querySelectorAll(".print-details > div")].find(
      (d) => d.querySelector("dt")!.textContent === label,
    )!;
    expect(row.querySelector("dd")!.textContent).toBe(text);
  });
});

describe("the print chip", () => {
  it.each([
    ["with an issue", ["1 cm² of overhangs steeper than 45° need supports."], true, "1 thing to check. "],
    [
      "with two issues",
      [
        "Walls as thin as 0.4 mm… may not print; 0.8 mm is the minimum for a 0.4 mm nozzle.",
        "Only 1 touches the bed; use a brim or put a flat side down.",
      ],
      true,
      "2 things to check. ",
    ],
    ["without issues", [], false, ""],
  ])("shows the estimate %s", async (_, warnings, dot, things) => {
    setup({ analyze_model: () => result(warnings) });
    await settle();
    await settle();
    const chip = document.querySelector("button.print-chip")!;
    expect(chip.getAttribute("aria-label")).toBe("Print estimate: about 25 min · 12 g · 1 color");
    expect(chip.getAttribute("data-tip")).toBe("Print estimate");
    expect(chip.getAttribute("data-tip-detail")).toBe(`${things}Open the Print tab for details`);
    expect(!!chip.querySelector(".print-chip-dot")).toBe(dot);
    expect(chip.textContent).toBe("≈ 25 min · 12 g · 1 color");
    // The status bar's fitting sheds these two by their marks, colours first.
    expect([...chip.querySelectorAll("[data-shed]")].map((e) => [e.getAttribute("data-shed"), e.textContent])).toEqual([
      ["grams", " · 12 g"],
      ["colors", " · 1 color"],
    ]);
  });
});

describe("the print settings", () => {
  async function settingsPanel(recipe: Recipe = TWO_COLORS) {
    const page = setup({ analyze_model: () => result([]) }, undefined, { recipe });
    await settle();
    await settle();
    openSection("Print settings");
    const changes: unknown[] = [];
    const change = page.print.changeSettings;
    page.print.changeSettings = (c) => {
      changes.push(c);
      change(c);
    };
    return { page, changes };
  }
  const field = (name: string) => screen.getByRole("textbox", { name }) as HTMLInputElement;

  it("takes a number only when the field is left, never a partial one", async () => {
    const { page, changes } = await settingsPanel();
    const user = userEvent.setup();
    const infill = field("Infill");
    await user.clear(infill);
    expect(changes).toEqual([]);
    await user.type(infill, "5");
    await user.type(infill, "0");
    expect(changes).toEqual([]);
    await user.keyboard("{Enter}");
    expect(changes).toEqual([{ infill: 50 }]);
    // Enter leaves the field, and leaving takes nothing a second time.
    await settle();
    expect(document.activeElement).not.toBe(infill);
    expect(changes).toEqual([{ infill: 50 }]);
    expect(page.print.getState().settings.infill).toBe(50);
    expect(infill.value).toBe("50");
  });

  it.each([
    ["an empty Infill", "Infill", "", "Enter a number or an expression.", "15"],
    ["a fraction of a percent", "Infill", "12.5", "Use a whole number.", "15"],
    ["an infill over 100", "Infill", "120", "Use at most 100.", "15"],
    ["a support angle under 20", "Support past", "10", "Use at least 20.", "45"],
    ["a density over 3", "PETG density", "5", "Use at most 3.", "1.27"],
  ])("restores %s with its sentence and keeps the settings", async (_, name, typed, sentence, shown) => {
    const { page, changes } = await settingsPanel();
    const user = userEvent.setup();
    const input = field(name);
    await user.clear(input);
    if (typed) await user.type(input, typed);
    expect(screen.getByRole("alert").textContent).toBe(sentence);
    await user.tab();
    expect(changes).toEqual([]);
    expect(field(name).value).toBe(shown);
    expect(page.print.getState().settings.densities).toEqual({});
  });

  it("offers a density per palette material, the built-in one until set, and resets", async () => {
    const { page, changes } = await settingsPanel({
      ...TWO_COLORS,
      palette: [...TWO_COLORS.palette!, { id: "x", name: "Plain", color: "#FFFFFF" }],
    });
    expect(
      [...document.querySelectorAll(".print-settings .number-field .field-label")].map((l) => l.textContent),
    ).toEqual(["Infill", "Support past", "PLA density", "PETG density"]);
    expect(field("PLA density").value).toBe("1.24");
    expect(screen.getByText("How solid the inside prints; 15 % is typical")).toBeTruthy();
    expect(screen.getByText("Faces leaning further than this from upright need support")).toBeTruthy();
    expect(
      screen.getByText(
        "Walls under 0.8 mm (two lines of the nozzle) are too thin. Times follow Bambu Studio’s estimates for an X1 Carbon.",
      ),
    ).toBeTruthy();
    const user = userEvent.setup();
    await user.clear(field("PETG density"));
    await user.type(field("PETG density"), "1.3{Enter}");
    expect(page.print.getState().settings.densities).toEqual({ PETG: 1.3 });
    await user.selectOptions(screen.getByRole("combobox", { name: "Nozzle" }), "0.6");
    expect(screen.getByText(/^Walls under 1\.2 mm/)).toBeTruthy();
    await user.click(screen.getByRole("button", { name: "Reset" }));
    expect(changes.at(-1)).toEqual({ layerHeight: 0.2, nozzle: 0.4, infill: 15, overhang: 45, densities: {} });
    expect(page.print.getState().settings).toEqual({
      layerHeight: 0.2,
      nozzle: 0.4,
      infill: 15,
      overhang: 45,
      densities: {},
    });
  });
});

describe("the make-printable card with several print objects", () => {
  const TWO_OBJECTS: Recipe = {
    version: 3,
    title: "Two",
    features: [
      { id: "two", op: "add", shape: { kind: "box", size: [20, 20, 20] } },
      { id: "bar", name: "Long bar", op: "add", object: true, shape: { kind: "box", size: [300, 20, 10] } },
    ],
  };
  const cuboid = (at: number, size: [number, number, number]) => {
    const positions: number[] = [];
    for (let i = 0; i < 8; i++) positions.push(at + (i & 1 ? size[0] : 0), i & 2 ? size[1] : 0, i & 4 ? size[2] : 0);
    // prettier-ignore
    const indices = [0,2,1, 1,2,3, 4,5,6, 5,7,6, 0,1,4, 1,5,4, 2,6,3, 3,6,7, 0,4,2, 2,4,6, 1,3,5, 3,7,5];
    return { positions, indices };
  };
  const checked = (warnings: string[]) => ({
    objects: [
      { ...summary(), name: "Two" },
      { ...summary(), name: "Long bar" },
    ],
    total: summary(),
    warnings,
  });
  const OVERHANG = "Long bar: 1 cm² of overhangs steeper than 45° need supports.";

  function open(warnings: string[], extra: Partial<import("../workbench/state").WorkbenchState> = {}) {
    const shown = model([region(cuboid(0, [20, 20, 20])), region(cuboid(40, [300, 20, 10]), { object: 1 })], {
      objects: [{ name: "Two" }, { name: "Long bar" }],
    });
    linkViewport({
      stage: { model: () => shown, overlay: () => true, overlayState: () => ({ spec: null, hidden: false }) },
    } as unknown as ViewportHandle);
    const orients: unknown[] = [];
    const page = testPage();
    page.shell.answer = (call) =>
      call.command === "analyze_model"
        ? checked(warnings)
        : call.command === "orient_model"
          ? (orients.push((call.args as { object: number }).object),
            [{ rotate: [0, 0, 0], down: [0, 0, -1], overhangArea: 0, bedContactArea: 400, height: 10, score: 0 }])
          : null;
    page.workbench.applyProjectView(
      testView("p1", { revision: "r3", revisionNumber: 3, revisionCount: 3, recipe: TWO_OBJECTS }),
      false,
    );
    page.workbench.store.setState((s) => ({
      settings: {} as never,
      shown: { key: "p1:r3", draft: false, preview: false },
      right: { ...s.right, tab: "print", open: true },
      ...extra,
    }));
    // The plan's "After" preview is the edit pipeline's; here it only has to start.
    vi.spyOn(page.workbench, "startLiveEdit").mockReturnValue(true);
    const view = render(
      <WithPage page={page}>
        <PrintPanel />
      </WithPage>,
    );
    return { page, orients, view };
  }
  afterEach(() => linkViewport(null));

  it.each([
    ["the object with an overhang", ["Two: 1 separate bodies; fine.", OVERHANG]],
    ["the object too big for the bed, when the check itself warns of nothing", []],
  ])("is titled with the object it plans for, and plans for that object: %s", async (_, warnings) => {
    const { orients } = open(warnings);
    await settle();
    await settle();
    const card = screen.getByRole("button", { name: "Make “Long bar” printable" });
    await userEvent.click(card);
    await settle();
    expect(orients).toEqual([1]);
  });

  it("is unavailable, with the reason, while editing is blocked", async () => {
    const { orients } = open([OVERHANG], { job: { kind: "export", status: "Exporting…" } });
    await settle();
    await settle();
    const card = screen.getByRole("button", { name: "Make “Long bar” printable" });
    expect(card.getAttribute("aria-disabled")).toBe("true");
    expect(card.dataset.tipDetail).toBe("Wait for the current task to finish.");
    await userEvent.click(card);
    await settle();
    expect(orients).toEqual([]);
  });

  it.each([
    ["starts at once on a fresh request from the warnings chip", 0, [1]],
    ["only points at the card on a request older than 15 s", 16_000, []],
  ])("%s", async (_, age, planned) => {
    const { page, orients } = open([]);
    await settle();
    await settle();
    act(() => page.print.setState({ request: { tool: "printable", object: 1, at: Date.now() - age } }));
    await settle();
    await settle();
    const card = screen.getByRole("button", { name: "Make “Long bar” printable" });
    expect(document.activeElement).toBe(card);
    expect(orients).toEqual(planned);
  });

  it("keeps naming the planned object when another tool is asked for afterwards", async () => {
    const { page, orients } = open([OVERHANG]);
    await settle();
    await settle();
    act(() => page.print.setState({ request: { tool: "printable", object: 0, at: Date.now() } }));
    await settle();
    await settle();
    expect(orients).toEqual([0]);
    act(() => page.print.setState({ request: { tool: "orientation", object: 1, at: Date.now() } }));
    await settle();
    expect(screen.getByRole("button", { name: "Make “Two” printable" })).toBeTruthy();
  });

  it("starts a fresh request that came while editing was blocked once the block lifts", async () => {
    const { page, orients } = open([OVERHANG], { job: { kind: "export", status: "Exporting…" } });
    await settle();
    await settle();
    act(() => page.print.setState({ request: { tool: "printable", object: 1, at: Date.now() } }));
    await settle();
    expect(orients).toEqual([]);
    act(() => page.workbench.store.setState({ job: null }));
    await settle();
    await settle();
    expect(orients).toEqual([1]);
  });
});

describe("the split section", () => {
  it.each([
    ["folded by default", null, false],
    ["open when stored open", JSON.stringify({ split: true }), true],
  ])("is %s", async (_, stored, opened) => {
    const kept = new Map<string, string>(stored ? [["print-sections", stored]] : []);
    const storage = {
      getItem: (k: string) => kept.get(k) ?? null,
      setItem: (k: string, v: string) => void kept.set(k, v),
    };
    const page = { ...testPage(), storage: storage as Storage };
    page.shell.answer = (call) => (call.command === "analyze_model" ? result([]) : null);
    page.workbench.applyProjectView(testView("p1", { revision: "r3", revisionNumber: 3, revisionCount: 3 }), false);
    page.workbench.store.setState((s) => ({
      shown: { key: "p1:r3", draft: false, preview: false },
      right: { ...s.right, tab: "print", open: true },
    }));
    render(
      <WithPage page={page}>
        <PrintPanel />
      </WithPage>,
    );
    await settle();
    const details = screen.getByText("Split for printing", { selector: "summary" }).closest("details")!;
    expect(details.open).toBe(opened);
  });
});

describe("the issues' sentences", () => {
  // The back end names parts as the parts list does; the panel shows its sentences as they come
  // and sorts a wall too thin to show in hundredths among the thin walls.
  it.each([
    [
      "the part under an overhang, as the view names it",
      "1 cm² of overhangs steeper than 45° need supports, mostly under “Part 5”.",
      "Show",
    ],
    [
      "a wall too thin to show in hundredths, near a part",
      "Walls thinner than 0.01 mm near “Knob” may not print; 0.8 mm is the minimum for a 0.4 mm nozzle.",
      "Show",
    ],
  ])("show %s", async (_, warning, action) => {
    setup({ analyze_model: () => result([warning]) });
    await settle();
    await settle();
    const issues = screen.getByRole("region", { name: "To check" });
    const item = within(issues).getByText(warning).closest("li")!;
    expect(within(item).getByRole("button", { name: action })).toBeTruthy();
  });
});

describe("the make-printable card before the model shows", () => {
  it("names the object of the first issue from the check's own object names", async () => {
    setup({
      analyze_model: () => ({
        objects: [
          { ...summary(), name: "Two" },
          { ...summary(), name: "Long bar" },
        ],
        total: summary(),
        warnings: ["Long bar: Only 1 cm² touches the bed; use a brim or put a flat side down."],
      }),
    });
    await settle();
    await settle();
    expect(screen.getByRole("button", { name: "Make “Long bar” printable" })).toBeTruthy();
  });
});
