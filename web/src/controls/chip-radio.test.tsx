// @vitest-environment happy-dom
import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ChipRadio, type ChipOption } from "./ChipRadio";

afterEach(cleanup);

const OPTIONS: ChipOption<string>[] = [
  ["plain", "Plain"],
  ["tipped", "Tipped", "what it does"],
  ["refused", "Refused", "what it would do", "why it cannot"],
];

describe("a row of chips", () => {
  it("names the group, marks the chosen chip and shows the label before the chips", () => {
    render(
      <ChipRadio
        label="Kind"
        className="row"
        labelClassName="field-label"
        options={OPTIONS}
        value="tipped"
        onChange={() => {}}
      />,
    );
    const group = screen.getByRole("radiogroup", { name: "Kind" });
    expect(group.className).toBe("row");
    expect(group.firstElementChild?.outerHTML).toBe('<span class="field-label">Kind</span>');
    const checked = within(group)
      .getAllByRole("radio")
      .map((r) => [r.textContent, r.getAttribute("aria-checked")]);
    expect(checked).toEqual([
      ["Plain", "false"],
      ["Tipped", "true"],
      ["Refused", "false"],
    ]);
  });

  it.each([
    // option, its tip's detail, whether it says it is unavailable
    ["Plain", null, null],
    ["Tipped", "What it does", null],
    ["Refused", "Why it cannot", "true"],
  ])("gives %s the tip %s", (name, detail, disabled) => {
    render(<ChipRadio label="Kind" className="row" options={OPTIONS} value="plain" onChange={() => {}} />);
    const chip = screen.getByRole("radio", { name });
    expect(chip.getAttribute("data-tip-detail")).toBe(detail);
    expect(chip.getAttribute("data-tip")).toBe(detail === null ? null : name);
    expect(chip.getAttribute("aria-disabled")).toBe(disabled);
  });

  it("answers a click with the chip's value, and a refused chip's click with nothing", () => {
    const chosen = vi.fn();
    render(<ChipRadio label="Kind" className="row" options={OPTIONS} value="plain" onChange={chosen} />);
    for (const name of ["Tipped", "Refused", "Plain"]) fireEvent.click(screen.getByRole("radio", { name }));
    expect(chosen.mock.calls).toEqual([["tipped"], ["plain"]]);
  });
});
