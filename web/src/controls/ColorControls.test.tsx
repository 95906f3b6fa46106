// @vitest-environment happy-dom
import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { fromHsv, hsvOf } from "../recipe/filament";
import type { Filament } from "../recipe/types";
import { BambuColorSearch, ColorSelect, filterLines, type ColorLine } from "./ColorControls";

afterEach(cleanup);

const palette: Filament[] = [
  { id: "main", name: "Main", color: "#D28F61" },
  { id: "red", name: "Red", color: "#C12E1F", material: "PETG" },
];

describe("ColorSelect", () => {
  it.each<[string, Partial<Parameters<typeof ColorSelect>[0]>, string]>([
    ["the default", { value: null }, "Color: Default · Main"],
    ["a colour", { value: "red" }, "Color: Red"],
    ["a mixed selection", { value: "red", mixed: true }, "Color: Mixed"],
    ["unavailable", { value: "red", disabled: "Holes take no color" }, "Color: None"],
    ["a default label", { value: null, defaultLabel: "From the group", name: "Paint" }, "Paint: From the group"],
  ])("names %s", (_n, props, label) => {
    render(<ColorSelect palette={palette} onChange={() => {}} value={null} {...props} />);
    expect(screen.getByRole("button", { name: label })).toBeTruthy();
  });

  it("lists the default, the slots and a new colour, and moves with the keyboard", () => {
    const onChange = vi.fn();
    render(<ColorSelect palette={palette} value="main" onChange={onChange} onNew={() => {}} />);
    fireEvent.click(screen.getByRole("button", { name: "Color: Main" }));
    const options = screen.getAllByRole("option");
    expect(options.map((o) => o.textContent)).toEqual(["DefaultMain", "Mainslot 1", "RedPETG · slot 2", "New color…"]);
    options[0]!.focus();
    fireEvent.keyDown(options[0]!, { key: "ArrowDown" });
    expect(document.activeElement).toBe(options[1]);
    fireEvent.keyDown(options[1]!, { key: "End" });
    expect(document.activeElement).toBe(options[3]);
    // Choosing the current colour again changes nothing.
    fireEvent.click(options[1]!);
    expect(onChange).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: "Color: Main" }));
    fireEvent.click(screen.getAllByRole("option")[2]!);
    expect(onChange).toHaveBeenCalledWith("red");
  });

  it("adds a new colour through the form", () => {
    const onNew = vi.fn();
    render(<ColorSelect palette={palette} value={null} onChange={() => {}} onNew={onNew} />);
    fireEvent.click(screen.getByRole("button", { name: "Color: Default · Main" }));
    fireEvent.click(screen.getByRole("option", { name: "New color…" }));
    expect((screen.getByLabelText("Name") as HTMLInputElement).value).toBe("Bambu Green");
    fireEvent.change(screen.getByLabelText("Name"), { target: { value: " Leaf " } });
    fireEvent.click(screen.getByRole("button", { name: "Add color" }));
    expect(onNew).toHaveBeenCalledWith({ name: "Leaf", color: "#00AE42", material: "PLA" });
  });

  it("takes the picker's colour, and a catalogue pick is remembered as recent", () => {
    const onNew = vi.fn();
    const map = new Map<string, string>();
    const storage = {
      getItem: (k: string) => map.get(k) ?? null,
      setItem: (k: string, v: string) => void map.set(k, v),
    };
    render(<ColorSelect palette={palette} value={null} onChange={() => {}} onNew={onNew} recentStorage={storage} />);
    fireEvent.click(screen.getByRole("button", { name: "Color: Default · Main" }));
    fireEvent.click(screen.getByRole("option", { name: "New color…" }));
    fireEvent.click(screen.getByRole("button", { name: "Cobalt Blue, PLA" }));
    // The catalogue filament's name comes with it: the suggested name was not the user's own.
    expect((screen.getByLabelText("Name") as HTMLInputElement).value).toBe("Cobalt Blue");
    fireEvent.keyDown(screen.getByRole("slider", { name: "Saturation and brightness" }), { key: "ArrowLeft" });
    fireEvent.click(screen.getByRole("button", { name: "Add color" }));
    // Moved off it, the colour is no longer that filament and takes the palette's plain name.
    expect(onNew).toHaveBeenCalledWith({
      name: "Color 3",
      color: fromHsv(...(hsvOf("#0056B8").map((x, i) => (i === 1 ? x - 0.02 : x)) as [number, number, number])),
      material: "PLA",
    });
    expect(JSON.parse(map.get("recent-colors")!)).toEqual([{ color: "#0056B8", name: "Cobalt Blue", material: "PLA" }]);
  });
});

describe("the new colour form's name", () => {
  // Each row: what the user does in the form, in order, and the colour it adds.
  it.each<[string, ((form: HTMLElement) => void)[], { name: string; color: string; material?: string }]>([
    [
      "takes each catalogue filament picked after another",
      [pickChip("Bambu Green, PLA"), pickChip("Pink, PLA")],
      { name: "Pink", color: "#F55A74", material: "PLA" },
    ],
    [
      "takes a matte filament's material",
      [pickChip("Sakura Pink, PLA Matte")],
      { name: "Sakura Pink", color: "#E8AFCF", material: "PLA Matte" },
    ],
    [
      "keeps a name the user typed",
      [type("Name", "Leaf"), pickChip("Pink, PLA")],
      { name: "Leaf", color: "#F55A74", material: "PLA" },
    ],
    [
      "keeps a material the user typed",
      [type("Material", "PETG"), pickChip("Pink, PLA")],
      { name: "Pink", color: "#F55A74", material: "PETG" },
    ],
    [
      "takes the palette's plain name for a typed colour no filament has",
      [typeHex("#ff66cc", true)],
      { name: "Color 3", color: "#FF66CC", material: "PLA" },
    ],
    [
      "takes it too for a typed colour not yet entered",
      [pickChip("Pink, PLA"), typeHex("ff66cc")],
      { name: "Color 3", color: "#FF66CC", material: "PLA" },
    ],
    [
      "takes the palette's plain name for a colour moved to in the picker",
      [
        pickChip("Pink, PLA"),
        (form) => fireEvent.keyDown(within(form).getByRole("slider", { name: "Hue" }), { key: "Home" }),
      ],
      { name: "Color 3", color: fromHsv(0, ...(hsvOf("#F55A74").slice(1) as [number, number])), material: "PLA" },
    ],
    [
      "names a typed colour a filament has after it",
      [typeHex("#f55a74", true)],
      { name: "Pink", color: "#F55A74", material: "PLA" },
    ],
    [
      "keeps a typed name for a colour no filament has",
      [type("Name", "Leaf"), typeHex("#ff66cc", true)],
      { name: "Leaf", color: "#FF66CC", material: "PLA" },
    ],
    [
      "follows the filament again once the typed name is cleared",
      [type("Name", "Leaf"), type("Name", ""), pickChip("Pink, PLA")],
      { name: "Pink", color: "#F55A74", material: "PLA" },
    ],
  ])("%s", (_n, steps, added) => {
    const onNew = vi.fn();
    render(<ColorSelect palette={palette} value={null} onChange={() => {}} onNew={onNew} />);
    fireEvent.click(screen.getByRole("button", { name: "Color: Default · Main" }));
    fireEvent.click(screen.getByRole("option", { name: "New color…" }));
    const form = screen.getByRole("form", { name: "New color" });
    for (const step of steps) step(form);
    fireEvent.click(screen.getByRole("button", { name: "Add color" }));
    expect(onNew).toHaveBeenCalledWith(added);
  });
});

function pickChip(name: string) {
  return () => fireEvent.click(screen.getByRole("button", { name }));
}

function typeHex(value: string, enter = false) {
  return () => {
    const field = screen.getByRole("textbox", { name: "Hex color" });
    fireEvent.change(field, { target: { value } });
    if (enter) fireEvent.keyDown(field, { key: "Enter" });
  };
}

function type(label: string, value: string) {
  return () => fireEvent.change(screen.getByLabelText(label), { target: { value } });
}

const lines: ColorLine[] = [
  {
    name: "PLA Basic",
    material: "PLA",
    colors: [
      { name: "Jade White", color: "#FFFFFF" },
      { name: "Red", color: "#C12E1F" },
    ],
  },
  { name: "PETG HF", material: "PETG", colors: [{ name: "Red", color: "#EB3A3A" }] },
];

describe("BambuColorSearch", () => {
  it("filters by every word, hides empty lines and says when nothing matches", () => {
    expect(filterLines(lines, "red petg").map((l) => [l.name, l.colors.length])).toEqual([["PETG HF", 1]]);
    const onPick = vi.fn();
    render(<BambuColorSearch lines={lines} current="#c12e1f" onPick={onPick} />);
    const search = screen.getByRole("searchbox", { name: "Search 3 Bambu colors…" });
    expect(screen.getByRole("button", { name: "Red, PLA Basic" }).getAttribute("aria-pressed")).toBe("true");
    fireEvent.change(search, { target: { value: "white" } });
    expect(screen.getAllByRole("button").map((b) => b.getAttribute("aria-label"))).toEqual(["Jade White, PLA Basic"]);
    fireEvent.change(search, { target: { value: "gold" } });
    expect(screen.getByRole("status").textContent).toBe("No Bambu color matches “gold”.");
    fireEvent.keyDown(search, { key: "Escape" });
    expect((search as HTMLInputElement).value).toBe("");
    const chips = screen.getAllByRole("button");
    chips[0]!.focus();
    fireEvent.keyDown(chips[0]!, { key: "ArrowRight" });
    expect(document.activeElement).toBe(chips[1]);
    fireEvent.click(chips[2]!);
    expect(onPick).toHaveBeenCalledWith({ name: "Red", color: "#EB3A3A", material: "PETG" });
  });
});
