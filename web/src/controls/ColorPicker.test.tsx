// @vitest-environment happy-dom
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { fromHsv, RECENT_KEY } from "../recipe/filament";
import { ColorPicker, hueAt, saturationValueAt, stepSaturationValue, type Hsv } from "./ColorPicker";

afterEach(cleanup);

function memory(entries: Record<string, string> = {}) {
  const map = new Map(Object.entries(entries));
  return { getItem: (k: string) => map.get(k) ?? null, setItem: (k: string, v: string) => void map.set(k, v), map };
}

const box = { left: 10, top: 20, width: 200, height: 100 };
const place = (el: HTMLElement) =>
  (el.getBoundingClientRect = () => ({ ...box, right: 210, bottom: 120, x: 10, y: 20, toJSON() {} }));

describe("the square's and the slider's arithmetic", () => {
  it.each<[string, Hsv, string, boolean, Hsv | null]>([
    ["right adds saturation", [10, 0.5, 0.5], "ArrowRight", false, [10, 0.52, 0.5]],
    ["Shift takes a tenth", [10, 0.5, 0.5], "ArrowUp", true, [10, 0.5, 0.6]],
    ["down takes value", [10, 0.5, 0.5], "ArrowDown", false, [10, 0.5, 0.48]],
    ["stops at the edge", [10, 0.05, 0.95], "ArrowLeft", true, [10, 0, 0.95]],
    ["stops at the top", [10, 0.05, 0.95], "ArrowUp", true, [10, 0.05, 1]],
    ["other keys do nothing", [10, 0.5, 0.5], "a", false, null],
  ])("%s", (_n, hsv, key, shift, next) => {
    expect(stepSaturationValue(hsv, key, shift)).toEqual(next);
  });

  it("reads points of the square and the slider, clamped to their boxes", () => {
    expect(saturationValueAt([30, 0, 0], box, 110, 45)).toEqual([30, 0.5, 0.75]);
    expect(saturationValueAt([30, 0, 0], box, -50, 500)).toEqual([30, 0, 0]);
    expect(saturationValueAt([30, 0.2, 0.3], { ...box, width: 0 }, 1, 1)).toEqual([30, 0.2, 0.3]);
    expect([hueAt(box, 10, 5), hueAt(box, 210, 5), hueAt(box, 500, 5), hueAt({ left: 0, width: 0 }, 3, 5)]).toEqual([
      0, 359, 359, 5,
    ]);
  });

  it("fifty steps right and back left give the same saturation", () => {
    let hsv: Hsv = [200, 0.3, 0.7];
    for (let i = 0; i < 50; i++) hsv = stepSaturationValue(hsv, "ArrowRight", false)!;
    for (let i = 0; i < 50; i++) hsv = stepSaturationValue(hsv, "ArrowLeft", false)!;
    expect(hsv[1]).toBeCloseTo(0, 12);
  });
});

describe("ColorPicker", () => {
  it("moves with the keyboard, restores on Escape and commits on Enter", () => {
    const onCommit = vi.fn();
    const onDraft = vi.fn();
    render(<ColorPicker value="#FF0000" onCommit={onCommit} onDraft={onDraft} />);
    const square = screen.getByRole("slider", { name: "Saturation and brightness" });
    const hex = screen.getByLabelText("Hex color") as HTMLInputElement;
    fireEvent.keyDown(square, { key: "ArrowDown", shiftKey: true });
    expect(hex.value).toBe(fromHsv(0, 1, 0.9));
    expect(square.getAttribute("aria-valuetext")).toBe("Saturation 100%, brightness 90%");
    fireEvent.keyDown(square, { key: "Escape" });
    expect(hex.value).toBe("#FF0000");
    fireEvent.keyDown(square, { key: "ArrowLeft" });
    fireEvent.keyDown(square, { key: "Enter" });
    expect(onCommit).toHaveBeenCalledWith(fromHsv(0, 0.98, 1), undefined);
    expect(onDraft).toHaveBeenCalledTimes(3);
    // After a commit, Escape goes back to the committed colour, not the first one.
    fireEvent.keyDown(square, { key: "ArrowDown" });
    fireEvent.keyDown(square, { key: "Escape" });
    expect(hex.value).toBe(fromHsv(0, 0.98, 1));
  });

  it("keeps the hue through grey and steps it from 0 to 359", () => {
    const onCommit = vi.fn();
    render(<ColorPicker value="#0000FF" onCommit={onCommit} />);
    const square = screen.getByRole("slider", { name: "Saturation and brightness" });
    const hue = screen.getByRole("slider", { name: "Hue" });
    expect(hue.getAttribute("aria-valuenow")).toBe("240");
    for (let i = 0; i < 10; i++) fireEvent.keyDown(square, { key: "ArrowLeft", shiftKey: true });
    for (let i = 0; i < 5; i++) fireEvent.keyDown(square, { key: "ArrowRight", shiftKey: true });
    expect(hue.getAttribute("aria-valuenow")).toBe("240");
    fireEvent.keyDown(hue, { key: "End" });
    expect(hue.getAttribute("aria-valuenow")).toBe("359");
    fireEvent.keyDown(hue, { key: "ArrowRight", shiftKey: true });
    expect(hue.getAttribute("aria-valuenow")).toBe("359");
    fireEvent.keyDown(hue, { key: "Home" });
    fireEvent.keyDown(hue, { key: "ArrowLeft" });
    expect(hue.getAttribute("aria-valuenow")).toBe("0");
    fireEvent.keyDown(hue, { key: "Enter" });
    expect(onCommit).toHaveBeenLastCalledWith(fromHsv(0, 0.5, 1), undefined);
  });

  it("follows a pointer drag on the square and the slider and commits on release", () => {
    const onCommit = vi.fn();
    render(<ColorPicker value="#FF0000" onCommit={onCommit} />);
    const square = screen.getByRole("slider", { name: "Saturation and brightness" });
    const hue = screen.getByRole("slider", { name: "Hue" });
    place(square);
    place(hue);
    fireEvent.pointerDown(square, { button: 0, clientX: 10, clientY: 20, pointerId: 1 });
    fireEvent.pointerMove(square, { clientX: 110, clientY: 70, pointerId: 1 });
    expect(onCommit).not.toHaveBeenCalled();
    fireEvent.pointerUp(square, { clientX: 110, clientY: 70, pointerId: 1 });
    expect(onCommit).toHaveBeenLastCalledWith(fromHsv(0, 0.5, 0.5), undefined);
    // A move without a press does nothing.
    fireEvent.pointerMove(hue, { clientX: 210, pointerId: 1 });
    expect(hue.getAttribute("aria-valuenow")).toBe("0");
    fireEvent.pointerDown(hue, { button: 0, clientX: 110, pointerId: 1 });
    fireEvent.pointerUp(hue, { clientX: 110, pointerId: 1 });
    expect(onCommit).toHaveBeenLastCalledWith(fromHsv(180, 0.5, 0.5), undefined);
  });

  it("takes a typed hex colour on Enter and ignores one that does not read", () => {
    const onCommit = vi.fn();
    render(<ColorPicker value="#FF0000" onCommit={onCommit} />);
    const hex = screen.getByLabelText("Hex color") as HTMLInputElement;
    expect(hex.maxLength).toBe(9);
    fireEvent.change(hex, { target: { value: "#12345" } });
    fireEvent.keyDown(hex, { key: "Enter" });
    expect(onCommit).not.toHaveBeenCalled();
    fireEvent.change(hex, { target: { value: "0a8" } });
    fireEvent.keyDown(hex, { key: "Enter" });
    expect(onCommit).toHaveBeenCalledWith("#00AA88", undefined);
  });

  it("offers the catalogue and the recent colours, and remembers what is committed", () => {
    const storage = memory({ [RECENT_KEY]: JSON.stringify([{ color: "#123456", name: "Ink" }, { color: "#abcdef" }]) });
    const onCommit = vi.fn();
    render(<ColorPicker value="#FF0000" onCommit={onCommit} storage={storage} />);
    const recent = screen.getByRole("region", { name: "Recent colors" });
    expect(recent.querySelector("h4")!.textContent).toBe("Recent");
    expect(screen.getByRole("button", { name: "Recent: Ink" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Recent: #ABCDEF" })).toBeTruthy();
    const common = screen.getByRole("region", { name: "Common filament colors" });
    expect(common.querySelector("h4")!.textContent).toBe("Bambu PLA Basic and Matte colors");
    const sky = screen.getByRole("button", { name: "Sky Blue, PLA Matte" });
    expect(sky.title).toBe("Sky Blue · PLA Matte · #56B7E6");
    fireEvent.click(sky);
    expect(onCommit).toHaveBeenCalledWith("#56B7E6", { color: "#56B7E6", name: "Sky Blue", material: "PLA Matte" });
    expect(JSON.parse(storage.map.get(RECENT_KEY)!)[0]).toEqual({
      color: "#56B7E6",
      name: "Sky Blue",
      material: "PLA Matte",
    });
    expect(screen.getByRole("button", { name: "Recent: Sky Blue" })).toBeTruthy();
    // The chips move with the arrow keys.
    const chips = common.querySelectorAll<HTMLButtonElement>("button.chip");
    chips[0]!.focus();
    fireEvent.keyDown(chips[0]!, { key: "ArrowRight" });
    expect(document.activeElement).toBe(chips[1]);
  });
});
