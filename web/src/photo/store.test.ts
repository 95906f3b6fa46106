import { afterEach, describe, expect, it } from "vitest";
import { closePhoto, isPhotoShortcut, openPhoto, photoStore, setPhotoAvailable, togglePhoto } from "./store";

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
  afterEach(() => photoStore.setState({ open: false, available: false }));

  it("opens only while available, and closes when availability is lost", () => {
    openPhoto();
    expect(photoStore.getState().open).toBe(false);
    setPhotoAvailable(true);
    togglePhoto();
    expect(photoStore.getState()).toEqual({ open: true, available: true });
    setPhotoAvailable(false);
    expect(photoStore.getState()).toEqual({ open: false, available: false });
    setPhotoAvailable(true);
    expect(photoStore.getState().open).toBe(false);
    openPhoto();
    closePhoto();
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
