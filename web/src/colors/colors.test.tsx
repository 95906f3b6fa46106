// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it } from "vitest";
import type { Ams } from "../recipe/filament";
import type { Edit, Recipe } from "../recipe/types";
import { useWorkbench } from "../workbench/context";
import { applyChanges } from "../testing/apply-changes";
import { testPage, testView, WithPage } from "../testing/page";
import type { EditIntent } from "../workbench/pipeline";
import { ColorsSection, colorDropSlot } from "./ColorsSection";
import { FilamentSlots } from "./FilamentSlots";
import { MyAmsDialog } from "./MyAmsDialog";

afterEach(cleanup);

const part = (id: string, color: string) => ({ id, op: "add", color, shape: { kind: "box", size: [5, 5, 5] } });
const RECIPE: Recipe = {
  version: 3,
  title: "T",
  palette: [
    { id: "red", name: "Red", color: "#FF0000", material: "PLA" },
    { id: "red2", name: "Also red", color: "#ff0000", material: "pla " },
    { id: "blue", name: "Blue", color: "#0000FF" },
    { id: "spare", name: "Spare", color: "#00FF00" },
  ],
  features: [part("a", "red"), part("b", "red2"), part("c", "blue")],
};

function setup(recipe: Recipe, ui: "colors" | "ams" | "slots" | "compact slots", ams?: Ams, report?: unknown) {
  const page = testPage();
  page.workbench.applyProjectView(
    testView("p1", { recipe, revision: "r1", revisionNumber: 1, report: (report ?? null) as never }),
    false,
  );
  page.workbench.store.setState({ settings: {} as never });
  if (ams) page.myAms.store.setState({ ams });
  const edits: EditIntent[] = [];
  page.workbench.applyEdit = (i) => (edits.push(i), true);
  render(
    <WithPage page={page}>
      {ui === "colors" ? (
        <ColorsSection recipe={recipe} />
      ) : ui === "ams" ? (
        <MyAmsDialog />
      ) : (
        <FilamentSlots compact={ui === "compact slots"} />
      )}
    </WithPage>,
  );
  return { page, edits };
}

const paletteAfter = (edit: EditIntent, recipe: Recipe) => {
  const r = edit.apply(recipe) as unknown as { recipe?: Recipe } & Recipe;
  return (r.recipe ?? r).palette!.map((f) => f.id);
};

describe("the Colors section", () => {
  it("notices duplicates loosely and merges them into the first", async () => {
    const { edits } = setup(RECIPE, "colors");
    expect(screen.getByText("“Red” and “Also red” are the same filament: they take 2 slots.")).toBeTruthy();
    expect(screen.getByText("“Spare” isn’t used by any part but takes a filament slot.")).toBeTruthy();
    await userEvent.setup().click(screen.getByRole("button", { name: "Merge" }));
    expect(paletteAfter(edits[0]!, RECIPE)).toEqual(["red", "blue", "spare"]);
  });

  it("moves a colour by keys on its grip, and with Alt from anywhere in the row", async () => {
    const { edits } = setup(RECIPE, "colors");
    const user = userEvent.setup();
    screen.getByRole("button", { name: "Slot 1: Red. Move with the arrow keys" }).focus();
    await user.keyboard("{ArrowDown}");
    expect(edits[0]!.label).toBe('Move "Red" to slot 2');
    expect(paletteAfter(edits[0]!, RECIPE)).toEqual(["red2", "red", "blue", "spare"]);
    screen.getByRole("textbox", { name: "Name of color 3" }).focus();
    await user.keyboard("{ArrowUp}");
    expect(edits).toHaveLength(1);
    await user.keyboard("{Alt>}{ArrowUp}{/Alt}");
    expect(edits[1]!.label).toBe('Move "Blue" to slot 2');
    // The first slot cannot move up.
    screen.getByRole("button", { name: "Slot 1: Red. Move with the arrow keys" }).focus();
    await user.keyboard("{ArrowUp}");
    expect(edits).toHaveLength(2);
  });

  it.each([
    ["onto the lower half of the last row", 0, 3, true, 3],
    ["onto the upper half of the row below", 0, 1, false, 0],
    ["onto the lower half of the row below", 0, 1, true, 1],
    ["upwards onto the upper half of the first row", 3, 0, false, 0],
  ])("drags %s", (_, from, over, lower, to) => {
    expect(colorDropSlot(from, over, lower)).toBe(to);
  });

  it("leaves Add a color unavailable at 32 colours", () => {
    const palette = Array.from({ length: 32 }, (_, i) => ({ id: `c${i}`, name: `C${i}`, color: "#123456" }));
    setup({ ...RECIPE, palette, features: [part("a", "c0")] }, "colors");
    expect(screen.getByRole("button", { name: "Add a color" }).getAttribute("aria-disabled")).toBe("true");
  });
});

/** The section on the shown recipe, with a back end that stores each edit and previews any. */
function setupStored(recipe: Recipe) {
  const page = testPage();
  let stored = recipe;
  let n = 1;
  page.shell.answer = (call) => {
    if (call.command === "preview_edit") return { report: null };
    if (call.command !== "commit_edit") return null;
    stored = applyChanges(stored, call.args as unknown as Edit);
    n += 1;
    return testView("p1", { recipe: stored, revision: `r${n}`, revisionNumber: n, revisionCount: n });
  };
  page.workbench.applyProjectView(testView("p1", { recipe, revision: "r1", revisionNumber: 1 }), false);
  page.workbench.store.setState({ settings: {} as never });
  function Shown() {
    const shown = useWorkbench((s) => s.recipe);
    return shown ? <ColorsSection recipe={shown} /> : null;
  }
  render(
    <WithPage page={page}>
      <Shown />
    </WithPage>,
  );
  return { page, stored: () => stored };
}

describe("recolouring into a duplicate and merging it away", () => {
  // Blue is drafted to the same red as "Red", which makes it a duplicate while the popover is open.
  const recipe: Recipe = {
    ...RECIPE,
    palette: [
      { id: "red", name: "Red", color: "#FF0000", material: "PLA" },
      { id: "blue", name: "Blue", color: "#0000FF", material: "PLA" },
    ],
    features: [part("a", "red"), part("c", "blue")],
  };
  const settle = () => act(() => new Promise((r) => setTimeout(r, 150)));

  it.each([
    ["a click on Merge, which closes the popover", (merge: HTMLElement) => userEvent.click(merge)],
    [
      "Merge by the keyboard, the popover still open",
      async (merge: HTMLElement) => {
        act(() => merge.focus());
        fireEvent.click(merge);
      },
    ],
  ])("keeps the draft and merges it, by %s", async (_, press) => {
    const { page, stored } = setupStored(recipe);
    const user = userEvent.setup();
    await user.click(screen.getByRole("button", { name: "Recolor Blue" }));
    const hex = within(screen.getByRole("dialog", { name: "Recolor “Blue”" })).getByRole("textbox", { name: /hex/i });
    await user.clear(hex);
    await user.type(hex, "#FF0000");
    await settle();
    await press(screen.getByRole("button", { name: "Merge" }));
    await settle();
    await page.workbench.whenEditsSaved();
    await settle();
    const s = page.workbench.store.getState();
    expect(s.preview.error ?? null).toBeNull();
    expect(s.notice).toBeNull();
    expect(page.workbench.isLiveEditing()).toBe(false);
    expect(screen.queryByRole("dialog", { name: "Recolor “Blue”" })).toBeNull();
    expect(stored().palette!.map((f) => f.id)).toEqual(["red"]);
    expect(stored().features!.map((f) => f.color)).toEqual(["red", "red"]);
  });
});

describe("the picker the Colors list's + opens", () => {
  const settle = () => act(() => new Promise((r) => setTimeout(r, 150)));
  it.each([
    ["the hex field, untouched", [] as string[], "Hex color"],
    ["the square, untouched", [], "Saturation and brightness"],
    // The first Escape takes back the draft; the second, with nothing left to restore, closes.
    ["the square, after a move", ["{ArrowDown}", "{Escape}"], "Saturation and brightness"],
  ])("closes on Escape from %s", async (_, before, focus) => {
    const { page } = setupStored(RECIPE);
    const user = userEvent.setup();
    await user.click(screen.getByRole("button", { name: "Add a color" }));
    await settle();
    await page.workbench.whenEditsSaved();
    await settle();
    const picker = await screen.findByRole("dialog", { name: /^Recolor/ });
    act(() => within(picker).getByLabelText(focus).focus());
    for (const key of before) await user.keyboard(key);
    expect(screen.queryByRole("dialog", { name: /^Recolor/ })).not.toBeNull();
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("dialog", { name: /^Recolor/ })).toBeNull();
  });
});

const tray = (color: string, name: string) => ({ color, material: "PLA", name });

describe("My AMS", () => {
  it("re-letters units when one is removed", async () => {
    const ams: Ams = {
      units: [
        [tray("#FF0000", "A red"), null, null, null],
        [tray("#00FF00", "B green"), null, null, null],
        [tray("#0000FF", "C blue"), null, null, null],
      ],
      external: null,
    };
    const { page } = setup(RECIPE, "ams", ams);
    act(() => page.myAms.openAmsDialog("trays"));
    await userEvent.setup().click(screen.getByRole("button", { name: "Remove AMS B" }));
    const b = screen.getByRole("group", { name: "AMS B" });
    expect(within(b).getByRole("button", { name: "Tray B1: C blue" })).toBeTruthy();
    expect(screen.queryByRole("group", { name: "AMS C" })).toBeNull();
  });

  it("unticking Loaded on A1 takes it out of the matching list", async () => {
    const ams: Ams = { units: [[tray("#FF0000", "Red"), tray("#0000FF", "Blue"), null, null]], external: null };
    const { page } = setup(RECIPE, "ams", ams);
    act(() => page.myAms.openAmsDialog("trays"));
    const user = userEvent.setup();
    await user.click(screen.getByRole("checkbox", { name: "Loaded" }));
    expect(page.myAms.store.getState().ams.units[0]![0]).toBeNull();
    await user.click(screen.getByRole("radio", { name: "Match this model" }));
    const options = within(screen.getByRole("combobox", { name: "Tray for Red" })).getAllByRole("option");
    expect(options.map((o) => o.textContent)).toEqual(["Keep this color", "A2 · Blue · PLA"]);
  });

  // Each row: the tray's name, what the user picks (a catalogue chip, or a colour typed in the
  // hex field), and the tile's label, Name and Material after it.
  it.each<[string, string, { chip: string } | { hex: string }, [string, string, string]]>([
    [
      "a catalogue filament",
      "Jade White",
      { chip: "Sakura Pink, PLA Matte" },
      ["Sakura Pink", "Sakura Pink", "PLA Matte"],
    ],
    ["a typed colour a filament has", "Jade White", { hex: "#F55A74" }, ["Pink", "Pink", "PLA"]],
    ["a typed colour no filament has, over a filament's name", "Jade White", { hex: "#FF66CC" }, ["PLA", "", "PLA"]],
    [
      "a typed colour no filament has, over the user's own name",
      "Spool 7",
      { hex: "#FF66CC" },
      ["Spool 7", "Spool 7", "PLA"],
    ],
  ])("names the tray after %s", async (_n, name, pick, [label, shownName, material]) => {
    const ams: Ams = { units: [[tray("#FFFFFF", name), null, null, null]], external: null };
    const { page } = setup(RECIPE, "ams", ams);
    act(() => page.myAms.openAmsDialog("trays"));
    const user = userEvent.setup();
    if ("chip" in pick) await user.click(screen.getByRole("button", { name: pick.chip }));
    else {
      const field = screen.getByRole("textbox", { name: "Hex color" });
      await user.clear(field);
      await user.type(field, `${pick.hex}{Enter}`);
    }
    expect(screen.getByRole("button", { name: `Tray A1: ${label}` })).toBeTruthy();
    expect((screen.getByRole("textbox", { name: "Name" }) as HTMLInputElement).value).toBe(shownName);
    expect((screen.getByRole("combobox", { name: "Material" }) as HTMLInputElement).value).toBe(material);
  });

  it("warns when more colours are used than trays are loaded", async () => {
    const palette = ["#FF0000", "#00FF00", "#0000FF", "#FFFF00", "#00FFFF"].map((color, i) => ({
      id: `c${i}`,
      name: `C${i}`,
      color,
    }));
    const recipe = { ...RECIPE, palette, features: palette.map((f, i) => part(`p${i}`, f.id)) };
    const ams: Ams = { units: [palette.slice(0, 4).map((f) => tray(f.color, f.name))], external: null };
    const { page } = setup(recipe, "ams", ams);
    act(() => page.myAms.openAmsDialog("match"));
    expect(
      screen.getByText("This model uses 5 colors but 4 trays are loaded: load more or recolor some parts."),
    ).toBeTruthy();
  });
});

describe("the Filament slots legend", () => {
  const legend = () => screen.getByRole("region", { name: "Filament slots" });
  const tags = () =>
    [...legend().querySelectorAll(".filament-slot")].map((li) => {
      const tag = li.querySelector(".tray-tag");
      return tag ? [tag.textContent, tag.getAttribute("data-tip")] : null;
    });

  it("without trays asks what's loaded, and paints with a slot's colour", async () => {
    const { page } = setup(RECIPE, "slots");
    expect(legend().querySelector("h4")!.textContent).toBe("Filament slots 4 colors");
    expect(tags()).toEqual([null, null, null, null]);
    expect(
      screen.getByText("Tell Quillmere what’s loaded in your AMS to see which tray each slot prints from."),
    ).toBeTruthy();
    expect(screen.queryByText(/^Slots don’t follow/)).toBeNull();
    expect(screen.queryByRole("button", { name: "Match my AMS…" })).toBeNull();
    expect(screen.getByText("3").getAttribute("data-tip")).toBe("Filament slot 3");
    const user = userEvent.setup();
    const paint = screen.getByRole("button", { name: "Paint with Blue" });
    expect(paint.getAttribute("data-tip")).toBe("Paint with Blue (slot 3)");
    await user.click(paint);
    expect(page.workbench.store.getState().brush).toBe("blue");
    expect(page.workbench.store.getState().tool).toBe("paint");
    await user.click(screen.getByRole("button", { name: "My AMS…" }));
    expect(page.myAms.store.getState().amsDialog).toBe("trays");
  });

  it.each([
    ["in full", "slots", "PLA · Box · 2.0 cm³ · 2.5 g"],
    ["in compact form, without the amount", "compact slots", "PLA · Box"],
  ] as const)("writes a slot's material, parts and amount %s", (_, ui, text) => {
    setup(RECIPE, ui, undefined, { colors: [{ filament: "red", volume: 2000 }] });
    expect(legend().querySelector(".filament-slot .muted")!.textContent).toBe(text);
  });

  // The rows count what the print chip counts: the estimate's filament, faded with the chip while
  // it is an earlier revision's, and no amount while the first check runs.
  it.each([
    ["by the build report's solid without any check", null, null, "PLA · Box · 2.0 cm³ · 2.5 g", false],
    ["with no amount while the first check runs", "p1:r1:null", null, "PLA · Box", false],
    ["by the check of the shown revision", null, "r1", "PLA · Box · 0.9 cm³ · 1.1 g", false],
    ["by the earlier check, faded, while the next one runs", "p1:r1:null", "r0", "PLA · Box · 0.9 cm³ · 1.1 g", true],
  ] as const)("weighs a colour %s", (_, running, revision, text, faded) => {
    const { page } = setup(RECIPE, "slots", undefined, { colors: [{ filament: "red", volume: 2000 }] });
    const total = {
      printTime: 60,
      filaments: [{ filament: "red", volume: 900, grams: 1.1, meters: 0.3 }],
    };
    act(() => {
      page.workbench.store.setState({ shown: { key: "p1:r1", draft: false, preview: false } as never });
      page.print.setState({
        running,
        checked: revision
          ? ({
              key: `p1:${revision}:null`,
              project: "p1",
              revision,
              result: { objects: [], total, warnings: [] },
            } as never)
          : null,
      });
    });
    const line = legend().querySelector(".filament-slot .muted")!;
    expect(line.textContent).toBe(text);
    expect(line.querySelector(".amount[data-faded]") !== null).toBe(faded);
  });

  it("with trays tags each slot's tray and says when slots don't follow the trays", async () => {
    const ams: Ams = {
      units: [[tray("#FF0000", "Red"), { color: "#0000E0", material: "PETG", name: "Navy" }, null, null]],
      external: null,
    };
    const { page } = setup(RECIPE, "slots", ams);
    expect(legend().querySelector("h4")!.textContent).toBe("Filament slots 4 colors · 2 trays loaded");
    expect(tags()).toEqual([
      ["A1", "Prints from tray A1: Red · PLA (the same color)"],
      ["A1", "Prints from tray A1: Red · PLA (the same color)"],
      ["A2", "Prints from tray A2: Navy · PETG (ΔE 3.9, close)"],
      null,
    ]);
    expect(
      screen.getByText(
        "Slots don’t follow your tray order yet. Match my AMS to make slot N print from tray N after syncing filaments in Bambu Studio.",
      ),
    ).toBeTruthy();
    expect(screen.queryByText(/^Tell Quillmere/)).toBeNull();
    await userEvent.setup().click(screen.getByRole("button", { name: "Match my AMS…" }));
    expect(page.myAms.store.getState().amsDialog).toBe("match");
  });

  it("marks a used colour no tray is close to, and keeps quiet when slots follow the trays", () => {
    const recipe: Recipe = {
      ...RECIPE,
      palette: [
        { id: "red", name: "Red", color: "#FF0000", material: "PLA" },
        { id: "green", name: "Green", color: "#00FF00" },
      ],
      features: [part("a", "red"), part("b", "green")],
    };
    setup(recipe, "slots", { units: [[tray("#FF0000", "Red"), null, null, null]], external: null });
    expect(tags()).toEqual([
      ["A1", "Prints from tray A1: Red · PLA (the same color)"],
      ["no tray", "No loaded filament is close to this color"],
    ]);
    expect(screen.getByText("No loaded filament is close to “Green”.")).toBeTruthy();
    cleanup();
    setup({ ...recipe, features: [part("a", "red")] }, "slots", {
      units: [[tray("#FF0000", "Red"), null, null, null]],
      external: null,
    });
    expect(screen.queryByText(/^Slots don’t follow/)).toBeNull();
  });
});
