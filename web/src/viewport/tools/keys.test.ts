// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from "vitest";
import { cameraKeysOff, holdDisabledFieldKeys, inControl, overlayOpen, typingIn } from "./keys";

afterEach(() => {
  document.body.innerHTML = "";
});

/** Lays out markup and answers the element marked `data-at`. */
function at(html: string): Element {
  document.body.innerHTML = html;
  return document.querySelector("[data-at]")!;
}

describe("keys that type into a field", () => {
  it.each<[string, string, boolean]>([
    ["a text field", `<input data-at>`, true],
    ["a number field", `<input type="number" data-at>`, true],
    ["a text area", `<textarea data-at></textarea>`, true],
    ["a select", `<select data-at></select>`, true],
    ["an editable block", `<div contenteditable="true" data-at></div>`, true],
    // Ctrl+Z after dragging a slider is the page's undo, not the browser's text undo.
    ["a range slider", `<input type="range" data-at>`, false],
    ["a check box", `<input type="checkbox" data-at>`, false],
    ["a radio button", `<input type="radio" data-at>`, false],
    ["a plain button", `<button data-at>Fit</button>`, false],
  ])("%s", (_name, html, expected) => {
    expect(typingIn(at(html))).toBe(expected);
  });
});

describe("keys that belong to a control", () => {
  it.each<[string, string, boolean]>([
    ["a text field", `<input data-at>`, true],
    ["a text area", `<textarea data-at></textarea>`, true],
    ["a select", `<select data-at></select>`, true],
    ["a range slider", `<input type="range" data-at>`, true],
    ["an editable block", `<div contenteditable="true" data-at></div>`, true],
    ["a row of the parts tree", `<ul role="tree"><li role="treeitem" tabindex="0" data-at>Box</li></ul>`, true],
    ["an item of a menu", `<div role="menu"><button role="menuitem" data-at>Cut</button></div>`, true],
    ["an option of a list box", `<div role="listbox"><div role="option" data-at>Red</div></div>`, true],
    ["a slider made of a div", `<div role="slider" tabindex="0" data-at></div>`, true],
    ["a button of a toolbar", `<div role="toolbar"><button data-at>Group</button></div>`, true],
    ["anything in a dialog", `<dialog open><button data-at>OK</button></dialog>`, true],
    ["a plain button", `<button data-at>Fit</button>`, false],
    ["the page itself", `<main data-at></main>`, false],
    ["the 3D view", `<section><canvas tabindex="0" data-at></canvas></section>`, false],
  ])("%s", (_name, html, expected) => {
    expect(inControl(at(html))).toBe(expected);
  });

  it.each<[string, EventTarget | null]>([
    ["no target", null],
    ["the window", window],
  ])("%s is no control", (_name, target) => {
    expect(inControl(target)).toBe(false);
  });
});

describe("overlays that keep the camera keys off", () => {
  it.each<[string, string, boolean]>([
    ["an open dialog", `<dialog open></dialog>`, true],
    ["a closed dialog", `<dialog></dialog>`, false],
    ["a popover", `<div class="popover"></div>`, true],
    ["nothing over the page", `<div class="viewport"></div>`, false],
  ])("%s", (_name, html, expected) => {
    document.body.innerHTML = html;
    expect(overlayOpen()).toBe(expected);
    expect(cameraKeysOff({ target: window })).toBe(expected);
  });
});

describe("keys typed after a press on a disabled field", () => {
  // What reaches a shortcut listening on the window, as the workbench's do.
  function typeAfterPress(html: string, keys: KeyboardEventInit[]): string[] {
    const heard: string[] = [];
    const stop = holdDisabledFieldKeys(window);
    const listen = (e: KeyboardEvent) => heard.push(`${e.ctrlKey ? "Ctrl+" : ""}${e.key}`);
    window.addEventListener("keydown", listen);
    try {
      at(html).dispatchEvent(new PointerEvent("pointerdown", { bubbles: true }));
      for (const k of keys) document.body.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, ...k }));
    } finally {
      window.removeEventListener("keydown", listen);
      stop();
    }
    return heard;
  }
  const typed = [{ key: "k" }, { key: "h" }, { key: "Delete" }, { key: "z", ctrlKey: true }, { key: "Tab" }];

  it.each<[string, string, string[]]>([
    ["a disabled text area", `<textarea disabled data-at></textarea>`, ["Tab"]],
    ["a disabled text field", `<input disabled data-at>`, ["Tab"]],
    ["a text area marked unavailable", `<textarea aria-disabled="true" data-at></textarea>`, ["Tab"]],
    ["a disabled check box", `<input type="checkbox" disabled data-at>`, ["k", "h", "Delete", "Ctrl+z", "Tab"]],
    ["the page beside a field", `<div data-at></div><textarea disabled></textarea>`, ["k", "h", "Delete", "Ctrl+z", "Tab"]],
  ])("%s", (_, html, heard) => {
    expect(typeAfterPress(html, typed)).toEqual(heard);
  });

  it("lets the keys through again once focus moves on", () => {
    const heard: string[] = [];
    const stop = holdDisabledFieldKeys(window);
    const listen = (e: KeyboardEvent) => heard.push(e.key);
    window.addEventListener("keydown", listen);
    document.body.innerHTML = `<textarea disabled></textarea><button>Go</button>`;
    document.querySelector("textarea")!.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true }));
    document.body.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, key: "k" }));
    document.querySelector("button")!.focus();
    document.querySelector("button")!.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, key: "h" }));
    window.removeEventListener("keydown", listen);
    stop();
    expect(heard).toEqual(["h"]);
  });
});
