// @vitest-environment happy-dom
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Scalar } from "../recipe/expression";
import { NumberField, type NumberFieldSettings } from "./NumberField";
import { VectorField } from "./VectorField";

afterEach(cleanup);

function setup(settings: Partial<NumberFieldSettings> = {}) {
  const onLive = vi.fn<(value: Scalar) => void>();
  const onSave = vi.fn<(value: Scalar) => void>();
  const onCancel = vi.fn<() => void>();
  render(
    <NumberField
      label="Width"
      values={{ w: 5 }}
      value={20}
      {...settings}
      onLive={onLive}
      onSave={onSave}
      onCancel={onCancel}
    />,
  );
  const input = screen.getByRole<HTMLInputElement>("textbox", { name: settings.name ?? "Width" });
  return { input, onLive, onSave, onCancel, user: userEvent.setup() };
}

describe("typing", () => {
  it("refuses a fraction in an integer field and sends nothing live", async () => {
    const { input, onLive, user } = setup({ integer: true });
    await user.clear(input);
    await user.type(input, "10/4");
    expect(screen.getByRole("alert").textContent).toBe("Use a whole number.");
    expect(onLive.mock.calls.map(([v]) => v)).not.toContain(2.5);
    expect(onLive).not.toHaveBeenCalledWith("10/4");
  });

  it.each([
    ["a value below min", { min: 1 }, "0.5", "Use at least 1."],
    ["a value above max", { max: 2.5 }, "3", "Use at most 2.5."],
    ["its own check", { check: (v: Scalar) => (v === 7 ? "Not seven." : null) }, "7", "Not seven."],
    ["an unknown dimension", {}, "q+1", "Can't use “q+1”: unknown dimension `q`."],
  ])("refuses %s while editing", async (_, limits, typed, message) => {
    const { input, onLive, onSave, user } = setup(limits);
    await user.clear(input);
    await user.type(input, typed);
    expect(screen.getByRole("alert").textContent).toBe(message);
    await user.keyboard("{Enter}");
    // A refused text restores the field and saves nothing.
    expect(input.value).toBe("20");
    expect(onSave).not.toHaveBeenCalled();
    expect(onLive).not.toHaveBeenCalledWith(Number(typed));
  });

  it("sends accepted values live and saves on Enter", async () => {
    const { input, onLive, onSave, user } = setup();
    await user.clear(input);
    await user.type(input, "w*3{Enter}");
    expect(onLive).toHaveBeenLastCalledWith("w*3");
    expect(onSave).toHaveBeenCalledWith("w*3");
  });

  it("keeps the sign of a negative value for a plain positive number", async () => {
    const { input, onSave, user } = setup({ value: -3, keepSign: true });
    await user.clear(input);
    await user.type(input, "4{Enter}");
    expect(onSave).toHaveBeenCalledWith(-4);
  });

  it("Escape restores the text and cancels what was sent live", async () => {
    const { input, onLive, onCancel, onSave, user } = setup();
    await user.clear(input);
    await user.type(input, "33{Escape}");
    expect(onLive).toHaveBeenCalledWith(33);
    expect(onCancel).toHaveBeenCalledTimes(1);
    expect(onSave).not.toHaveBeenCalled();
    expect(input.value).toBe("20");
  });

  it("leaving the field unchanged cancels without saving", async () => {
    const { input, onSave, onCancel, user } = setup();
    await user.click(input);
    await user.tab();
    expect(onSave).not.toHaveBeenCalled();
    expect(onCancel).not.toHaveBeenCalled();
  });
});

describe("a field bound to an expression", () => {
  it("shows the expression and what it follows", () => {
    const { input } = setup({ value: "w*2" });
    expect(input.value).toBe("w*2");
    expect(screen.getByRole("img", { name: "Follows an expression" }).dataset.tip).toBe("Follows w*2 = 10");
    expect(screen.getByText("Width").dataset.tip).toBe("Follows an expression: type a value to replace it");
  });

  it("asks before a typed number replaces it, and Replace saves", async () => {
    const { input, onLive, onSave, user } = setup({ value: "w*2" });
    await user.clear(input);
    await user.type(input, "12{Enter}");
    expect(onLive).not.toHaveBeenCalled();
    expect(screen.getByText("Replace w*2 with 12?")).toBeTruthy();
    await user.click(screen.getByRole("button", { name: "Replace" }));
    expect(onSave).toHaveBeenCalledWith(12);
    expect(screen.queryByText("Replace w*2 with 12?")).toBeNull();
  });

  it("Keep restores the expression", async () => {
    const { input, onSave, user } = setup({ value: "w*2" });
    await user.clear(input);
    await user.type(input, "12");
    await user.tab();
    await user.click(screen.getByRole("button", { name: "Keep" }));
    expect(onSave).not.toHaveBeenCalled();
    expect(input.value).toBe("w*2");
  });

  it("asked from the keyboard, the question is answered there", async () => {
    const { input, onSave, user } = setup({ value: "w*2" });
    await user.clear(input);
    await user.type(input, "12{Enter}");
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Replace" }));
    await user.keyboard("{Escape}");
    expect(input.value).toBe("w*2");
    expect(document.activeElement).toBe(input);
    await user.clear(input);
    await user.type(input, "14{Enter}");
    await user.keyboard("{Enter}");
    expect(onSave).toHaveBeenCalledWith(14);
  });

  it("typing its own value restores without asking", async () => {
    const { input, onSave, user } = setup({ value: "w*2" });
    await user.clear(input);
    await user.type(input, "10{Enter}");
    expect(screen.queryByText(/^Replace/)).toBeNull();
    expect(onSave).not.toHaveBeenCalled();
    expect(input.value).toBe("w*2");
  });

  it("takes no arrow steps and no label drags", async () => {
    const { input, onLive, user } = setup({ value: { param: "w" } });
    await user.click(input);
    await user.keyboard("{ArrowUp}");
    const label = screen.getByText("Width");
    fireEvent.pointerDown(label, { button: 0, pointerId: 1, clientX: 0 });
    fireEvent.pointerMove(label, { pointerId: 1, clientX: 40 });
    fireEvent.pointerUp(label, { pointerId: 1, clientX: 40 });
    expect(onLive).not.toHaveBeenCalled();
  });
});

describe("an unavailable field", () => {
  it("stays focusable, takes no typing, steps or drags, and gives its reason", async () => {
    const { input, onLive, user } = setup({ disabled: "Locked parts keep their size" });
    await user.click(input);
    expect(document.activeElement).toBe(input);
    await user.type(input, "5{ArrowUp}");
    const label = screen.getByText("Width");
    fireEvent.pointerDown(label, { button: 0, pointerId: 1, clientX: 0 });
    fireEvent.pointerMove(label, { pointerId: 1, clientX: 40 });
    expect(onLive).not.toHaveBeenCalled();
    expect(input.value).toBe("20");
    expect(input.getAttribute("aria-disabled")).toBe("true");
    expect(input.dataset.tipDetail).toBe("Locked parts keep their size");
  });
});

describe("arrow keys", () => {
  it.each([
    ["ArrowUp", {}, 21],
    ["ArrowDown", {}, 19],
    ["Shift>}{ArrowUp", {}, 30],
    ["Alt>}{ArrowUp", {}, 20.1],
    ["ArrowUp", { max: 20.5 }, 20.5],
    ["ArrowDown", { value: 0.25, min: 0 }, 0],
    ["ArrowUp", { value: 2.5, step: 0.5, integer: true }, 3],
  ])("{%s} with %j sends %d live", async (keys, settings, expected) => {
    const { input, onLive, onSave, user } = setup(settings);
    await user.click(input);
    await user.keyboard(`{${keys}}`);
    expect(onLive).toHaveBeenLastCalledWith(expected);
    await user.keyboard("{/Shift}{/Alt}{Enter}");
    expect(onSave).toHaveBeenCalledWith(expected);
  });

  it("skips a step that the check refuses", async () => {
    const { input, onLive, user } = setup({ check: (v) => (v === 21 ? "No." : null) });
    await user.click(input);
    await user.keyboard("{ArrowUp}");
    expect(onLive).not.toHaveBeenCalled();
  });
});

describe("dragging the label", () => {
  const drag = (moves: { clientX: number; altKey?: boolean; shiftKey?: boolean }[]) => {
    const label = screen.getByText("Width");
    fireEvent.pointerDown(label, { button: 0, pointerId: 1, clientX: 100 });
    for (const move of moves) fireEvent.pointerMove(label, { pointerId: 1, ...move, clientX: 100 + move.clientX });
    fireEvent.pointerUp(label, { pointerId: 1 });
  };

  it("40 px right with Alt held changes a step-1 field by 1", () => {
    const { onLive, onSave } = setup({ value: 20 });
    drag([10, 20, 30, 40].map((x) => ({ clientX: x, altKey: true })));
    expect(onLive).toHaveBeenLastCalledWith(21);
    expect(onSave).toHaveBeenCalledWith(21);
  });

  it.each([
    ["one step per 4 px", [{ clientX: 9 }], 22],
    ["ten steps per 4 px with Shift", [{ clientX: -5, shiftKey: true }], 10],
    ["clamped to min", [{ clientX: -400 }], 5],
  ])("%s", (_, moves, expected) => {
    const { onSave } = setup({ value: 20, min: 5 });
    drag(moves);
    expect(onSave).toHaveBeenCalledWith(expected);
  });

  it("under 3 px is a click that focuses the field", () => {
    const { input, onLive, onSave } = setup();
    drag([{ clientX: 2 }]);
    expect(onLive).not.toHaveBeenCalled();
    expect(onSave).not.toHaveBeenCalled();
    expect(document.activeElement).toBe(input);
  });

  it("returning to the start cancels", () => {
    const { onLive, onSave, onCancel } = setup();
    drag([{ clientX: 8 }, { clientX: 0 }]);
    expect(onLive).toHaveBeenCalledWith(22);
    expect(onSave).not.toHaveBeenCalled();
    expect(onCancel).toHaveBeenCalledTimes(1);
  });

  it("the label says how to drag", () => {
    setup({ hint: "Outer width" });
    expect(screen.getByText("Width").dataset.tip).toBe("Outer width. Drag to change (Shift: faster, Alt: finer)");
  });
});

describe("VectorField", () => {
  it("names each axis and sends the whole vector with one axis changed", async () => {
    const onSave = vi.fn();
    render(<VectorField label="Size" name="Size" values={{ w: 5 }} value={[1, "w", 3]} onSave={onSave} />);
    const user = userEvent.setup();
    const y = screen.getByRole<HTMLInputElement>("textbox", { name: "Size Y" });
    expect(y.value).toBe("w");
    const z = screen.getByRole("textbox", { name: "Size Z" });
    await user.clear(z);
    await user.type(z, "7{Enter}");
    expect(onSave).toHaveBeenCalledWith([1, "w", 7]);
  });

  it("takes given labels and a count of two", () => {
    render(<VectorField label="Scale" values={{}} count={2} labels={["U", "V"]} fallback={[1, 1]} />);
    expect(screen.getAllByRole("textbox").map((i) => i.getAttribute("aria-label"))).toEqual(["Scale U", "Scale V"]);
  });
});
