import { describe, expect, it } from "vitest";
import { createPhotoOpen } from "../workbench/viewport/photo-state";
import { isPhotoShortcut } from "./store";

const key = (over: Partial<Parameters<typeof isPhotoShortcut>[0]>) => ({
  key: "P",
  shiftKey: true,
  ctrlKey: false,
  metaKey: false,
  altKey: false,
  target: null,
  ...over,
});

describe("opening photo mode", () => {
  it("opens only while available, and closes when availability is lost", () => {
    const photo = createPhotoOpen();
    const photoStore = photo.store;
    photo.open();
    expect(photoStore.getState().open).toBe(false);
    photo.setAvailable(true);
    photo.toggle();
    expect(photoStore.getState()).toEqual({ open: true, available: true });
    photo.setAvailable(false);
    expect(photoStore.getState()).toEqual({ open: false, available: false });
    photo.setAvailable(true);
    expect(photoStore.getState().open).toBe(false);
    photo.open();
    photo.close();
    expect(photoStore.getState().open).toBe(false);
  });

  it.each([
    ["Shift+P", {}, true],
    ["Shift+p (caps lock)", { key: "p" }, true],
    ["P without Shift", { shiftKey: false }, false],
    ["with Ctrl", { ctrlKey: true }, false],
    ["with Cmd", { metaKey: true }, false],
    ["with Alt", { altKey: true }, false],
    ["another key", { key: "O" }, false],
    ["typing in a field", { target: { tagName: "INPUT", isContentEditable: false } as unknown as EventTarget }, false],
    ["in editable text", { target: { tagName: "DIV", isContentEditable: true } as unknown as EventTarget }, false],
  ])("%s", (_, over, expected) => {
    expect(isPhotoShortcut(key(over))).toBe(expected);
  });
});
