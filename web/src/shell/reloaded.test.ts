import { describe, expect, it, vi } from "vitest";
import { RELOADED_TEXT, tellAboutReload } from "./reloaded";

describe("the page loaded again after its process ended", () => {
  it.each([
    ["the mark alone", "?reloaded=1", "", true, "/"],
    ["the mark among other terms", "?a=1&reloaded=1", "#x", true, "/?a=1#x"],
    ["no mark", "?a=1", "", false, null],
    ["an empty query", "", "", false, null],
  ])("with %s", (_, search, hash, told, address) => {
    const toast = vi.fn();
    const replaceState = vi.fn();
    expect(tellAboutReload({ toast }, { search, pathname: "/", hash }, { replaceState })).toBe(told);
    expect(toast.mock.calls).toEqual(told ? [[{ kind: "warning", text: RELOADED_TEXT, key: "page-reloaded", duration: 0 }]] : []);
    expect(replaceState.mock.calls.map((c) => c[2])).toEqual(address === null ? [] : [address]);
  });
});
