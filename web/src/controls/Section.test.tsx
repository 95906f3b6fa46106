// @vitest-environment happy-dom
import { cleanup, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Choice } from "./Choice";
import { Section } from "./Section";

afterEach(cleanup);
beforeEach(() => localStorage.clear());

describe("Section", () => {
  const toggle = () => screen.getByRole("button", { name: /Size/ });

  it("remembers its open state per id, and the body exists only while open", async () => {
    const user = userEvent.setup();
    const view = render(
      <Section id="size" title="Size">
        body
      </Section>,
    );
    expect(toggle().getAttribute("aria-expanded")).toBe("true");
    await user.click(toggle());
    expect(screen.queryByText("body")).toBeNull();
    expect(localStorage.getItem("inspector-size")).toBe("0");
    view.unmount();
    render(
      <Section id="size" title="Size">
        body
      </Section>,
    );
    expect(toggle().getAttribute("aria-expanded")).toBe("false");
  });

  it.each([
    ["nothing stored", null, false, false],
    ["a stored open", "1", false, true],
    ["damaged data", "yes", true, true],
  ])("with %s starts as stored or as given", (_, stored, open, expected) => {
    if (stored !== null) localStorage.setItem("inspector-size", stored);
    render(
      <Section id="size" title="Size" open={open}>
        body
      </Section>,
    );
    expect(toggle().getAttribute("aria-expanded")).toBe(String(expected));
  });

  it("a change of reveal opens it and remembers that", () => {
    localStorage.setItem("inspector-size", "0");
    const view = render(
      <Section id="size" title="Size" reveal={0}>
        body
      </Section>,
    );
    expect(screen.queryByText("body")).toBeNull();
    view.rerender(
      <Section id="size" title="Size" reveal={1}>
        body
      </Section>,
    );
    expect(screen.getByText("body")).toBeTruthy();
    expect(localStorage.getItem("inspector-size")).toBe("1");
  });

  it("storage that refuses writes still toggles", async () => {
    const user = userEvent.setup();
    const setItem = vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("full");
    });
    render(
      <Section id="size" title="Size">
        body
      </Section>,
    );
    await user.click(toggle());
    expect(screen.queryByText("body")).toBeNull();
    setItem.mockRestore();
  });
});

describe("Choice", () => {
  const options = [
    { value: "mm", label: "Millimeters" },
    { value: "in", label: "Inches", disabled: "Inches come later" },
    { value: "cm", label: "Centimeters" },
  ] as const;

  it("changes only to another available option", async () => {
    const user = userEvent.setup();
    const onChange = vi.fn();
    render(<Choice label="Units" options={options} value="mm" onChange={onChange} />);
    await user.click(screen.getByRole("radio", { name: "Millimeters" }));
    await user.click(screen.getByRole("radio", { name: "Inches" }));
    expect(onChange).not.toHaveBeenCalled();
    await user.click(screen.getByRole("radio", { name: "Centimeters" }));
    expect(onChange).toHaveBeenCalledWith("cm");
  });

  it("marks the chosen option and gives an unavailable one its reason", () => {
    render(<Choice label="Units" options={options} value="mm" onChange={() => {}} />);
    expect(screen.getByRole("radio", { name: "Millimeters" }).getAttribute("aria-checked")).toBe("true");
    const inches = screen.getByRole("radio", { name: "Inches" });
    expect(inches.getAttribute("aria-disabled")).toBe("true");
    expect(inches.dataset.tipDetail).toBe("Inches come later");
  });
});
