// @vitest-environment happy-dom
// The photo mode's, the paint bar's and the help sheet's state belong to one page each: a test
// or a second view that changes its own leaves every other page's as it was.
import { describe, expect, it } from "vitest";
import type { PageObjects } from "./context";
import { testPage } from "../testing/page";

type Case = [string, (page: PageObjects) => void, (page: PageObjects) => unknown];

const cases: Case[] = [
  [
    "photo mode",
    (p) => {
      p.workbench.viewport.photo.setAvailable(true);
      p.workbench.viewport.photo.open();
    },
    (p) => p.workbench.viewport.photo.store.getState(),
  ],
  [
    "the paint bar",
    (p) => {
      p.workbench.viewport.paintStatus.setResult("Painted “Lid”.");
      p.workbench.viewport.paintStatus.setPlan(null, { x: 4, y: 5 });
    },
    (p) => {
      const { result, pointer } = p.workbench.viewport.paintStatus.store.getState();
      return { result: result?.text ?? null, pointer };
    },
  ],
  ["the help sheet", (p) => p.help.open(), (p) => p.help.store.getState()],
];

describe("a page's own stores", () => {
  it.each(cases)("%s of one page leaves another's as it was", (_, change, read) => {
    const one = testPage();
    const two = testPage();
    const before = read(two);
    change(one);
    expect(read(one)).not.toEqual(before);
    expect(read(two)).toEqual(before);
  });
});
