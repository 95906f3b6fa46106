import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createToasts } from "./toasts";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

const texts = (t: ReturnType<typeof createToasts>) =>
  t.store.getState().list.map((x) => `${x.text}${x.leaving ? " (leaving)" : ""}`);

describe("toasts", () => {
  it("shows at most three: a fourth dismisses the oldest", () => {
    const t = createToasts();
    for (const text of ["one", "two", "three", "four"]) t.toast({ text });
    expect(texts(t)).toEqual(["one (leaving)", "two", "three", "four"]);
    vi.advanceTimersByTime(180);
    expect(texts(t)).toEqual(["two", "three", "four"]);
  });

  it("replaces a toast of the same key at once", () => {
    const t = createToasts();
    t.toast({ text: "saved 1", key: "undo" });
    t.toast({ text: "other" });
    t.toast({ text: "saved 2", key: "undo" });
    expect(texts(t)).toEqual(["other", "saved 2"]);
  });

  it.each([
    ["success", {}, 7000],
    ["info", {}, 7000],
    ["warning", {}, 12000],
    ["success with an action", { action: { label: "Undo", run: () => {} } }, 11000],
    ["a given duration", { duration: 2000 }, 2000],
  ] as const)("a %s toast lasts its time", (kind, extra, ms) => {
    const t = createToasts();
    const k = kind.split(" ")[0] as "success" | "info" | "warning";
    t.toast({ kind: k, text: "x", ...extra });
    vi.advanceTimersByTime(ms - 1);
    expect(texts(t)).toEqual(["x"]);
    vi.advanceTimersByTime(1);
    expect(texts(t)).toEqual(["x (leaving)"]);
  });

  it("keeps an error until it is dismissed, also with actions", () => {
    const t = createToasts();
    t.toast({ kind: "error", text: "bad", action: { label: "Retry", run: () => {} } });
    vi.advanceTimersByTime(60_000);
    expect(texts(t)).toEqual(["bad"]);
    expect(t.store.getState().list[0]!.duration).toBe(0);
  });

  it("keeps at most two actions", () => {
    const t = createToasts();
    const a = { label: "a", run: () => {} };
    t.toast({
      text: "x",
      action: a,
      actions: [
        { ...a, label: "b" },
        { ...a, label: "c" },
      ],
    });
    expect(t.store.getState().list[0]!.actions.map((x) => x.label)).toEqual(["a", "b"]);
  });

  it("pauses while the pointer is over it or it holds focus, and resumes with the time left", () => {
    const t = createToasts();
    const id = t.toast({ text: "x" });
    vi.advanceTimersByTime(5000);
    t.hold(id, "pointer", true);
    t.hold(id, "focus", true);
    vi.advanceTimersByTime(20_000);
    t.hold(id, "pointer", false);
    vi.advanceTimersByTime(20_000);
    expect(texts(t)).toEqual(["x"]);
    t.hold(id, "focus", false);
    vi.advanceTimersByTime(1999);
    expect(texts(t)).toEqual(["x"]);
    vi.advanceTimersByTime(1);
    expect(texts(t)).toEqual(["x (leaving)"]);
  });
});
