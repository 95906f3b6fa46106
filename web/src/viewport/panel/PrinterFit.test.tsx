// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { PRINTER_KEY, type SizedObject, printerOf, savePrinter } from "../../workbench/printers";
import { FitWarningBadge, PrinterSelect, usePrinterChoice } from "./PrinterFit";

function Host({ objects }: { objects: SizedObject[] }) {
  const [choice, choose] = usePrinterChoice();
  return (
    <>
      <PrinterSelect choice={choice} onChoose={choose} />
      <FitWarningBadge objects={objects} printer={printerOf(choice)} />
    </>
  );
}

const select = () => screen.getByRole("combobox", { name: "Printer" }) as HTMLSelectElement;
const warning = () => document.querySelector(".fit-warning");
const stored = () => JSON.parse(localStorage.getItem(PRINTER_KEY) ?? "null");

beforeEach(() => localStorage.clear());
afterEach(cleanup);

describe("the printer choice", () => {
  it("groups the catalogue by brand and writes each volume", () => {
    render(<Host objects={[]} />);
    const groups = [...select().querySelectorAll("optgroup")].map((g) => g.label);
    expect(groups).toEqual(["Bambu Lab", "Prusa", "Creality"]);
    const options = [...select().options].map((o) => o.textContent);
    expect(options).toContain("A1 mini · 180 × 180 × 180 mm");
    expect(options).toContain("H2D · 325 × 320 × 325 mm");
    expect(options.at(-1)).toBe("Custom · 300 × 300 × 300 mm");
    expect(select().value).toBe("bambu-x1");
  });

  it("keeps the chosen printer and judges the fit against it", () => {
    render(<Host objects={[{ name: "Box", size: [200, 200, 100] }]} />);
    expect(warning()).toBeNull();
    fireEvent.change(select(), { target: { value: "bambu-a1-mini" } });
    expect(stored()).toEqual({ id: "bambu-a1-mini", custom: [300, 300, 300] });
    expect(warning()?.textContent).toBe("Too big for this printer");
    expect(warning()?.getAttribute("data-tip-detail")).toBe(
      "200.0 × 200.0 × 100.0 mm doesn't fit the Bambu Lab A1 mini's 180 × 180 × 180 mm build volume.",
    );
  });

  it("follows a choice made elsewhere in the page", () => {
    render(<Host objects={[{ name: "Box", size: [200, 200, 100] }]} />);
    act(() => savePrinter({ id: "prusa-mini", custom: [300, 300, 300] }));
    expect(select().value).toBe("prusa-mini");
    expect(warning()?.textContent).toBe("Too big for this printer");
  });
});

describe("the custom printer", () => {
  const side = (name: string) => screen.getByRole("textbox", { name: `Custom printer size ${name}` });
  const type = (name: string, text: string) => {
    const input = side(name);
    fireEvent.focus(input);
    fireEvent.change(input, { target: { value: text } });
    fireEvent.keyDown(input, { key: "Enter" });
  };

  it.each([
    ["below the range", "19", [300, 300, 300]],
    ["above the range", "2001", [300, 300, 300]],
    ["not whole", "250.5", [300, 300, 300]],
    ["within the range", "400", [400, 300, 300]],
  ])("a width %s applies only within the range", (_, text, custom) => {
    render(<Host objects={[]} />);
    fireEvent.change(select(), { target: { value: "custom" } });
    type("Width (mm)", text);
    expect(stored()).toEqual({ id: "custom", custom });
  });

  it("names your printer in the tooltip, object by object", () => {
    render(
      <Host
        objects={[
          { name: "Lid", size: [120, 80, 30] },
          { name: "Base", size: [150, 90, 90] },
          { name: "Handle", size: [40, 20, 10] },
        ]}
      />,
    );
    fireEvent.change(select(), { target: { value: "custom" } });
    type("Width (mm)", "100");
    expect(select().selectedOptions[0]?.textContent).toBe("Custom · 100 × 300 × 300 mm");
    expect(warning()?.textContent).toBe("2 objects fit only turned 90°");
    expect(warning()?.getAttribute("data-tip-detail")).toBe(
      "“Lid”: 120.0 × 80.0 × 30.0 mm fits your printer's 100 × 300 × 300 mm build volume only turned 90° on the bed. " +
        "“Base”: 150.0 × 90.0 × 90.0 mm fits your printer's 100 × 300 × 300 mm build volume only turned 90° on the bed.",
    );
  });
});
