import { describe, expect, it } from "vitest";
import { FakeShell } from "../testing/fake-shell";
import type { UpdateInfo } from "../api/types";
import { createUpdates, updateNoticeText, type UpdateState } from "./updates";

const info = (version: string): UpdateInfo => ({ version, currentVersion: "1.2.0", notes: "- faster", date: null });
const settle = () => new Promise((r) => setTimeout(r, 0));

function setup(pending: UpdateInfo | null, options: { blocker?: () => string | null; install?: () => unknown } = {}) {
  const shell = new FakeShell();
  let changed = () => {};
  const client = {
    pendingUpdate: async () => pending,
    checkForUpdate: async () => null,
    installUpdate: async () => options.install?.(),
  };
  const updates = createUpdates({
    client: client as never,
    bridge: shell,
    blocker: options.blocker ?? (() => null),
    watchBlocker: (c) => {
      changed = c;
      return () => {};
    },
  });
  return { shell, updates, changed: () => changed(), state: () => updates.store.getState() };
}

describe("the update offer", () => {
  it("keeps a put-off version put off when pending_update names it, and offers it again on update-available", async () => {
    const s = setup(info("1.3.0"));
    const stop = s.updates.watchUpdates();
    await settle();
    s.updates.putOff();
    expect(updateNoticeText(s.state(), null)).toBeNull();
    // A later start asks pending_update again: the same version stays put off.
    const again = setup(info("1.3.0"));
    again.updates.store.setState({ later: "1.3.0" });
    again.updates.watchUpdates();
    await settle();
    expect(updateNoticeText(again.state(), null)).toBeNull();
    // The background check offers it again.
    s.shell.emit("update-available", info("1.3.0"));
    expect(updateNoticeText(s.state(), null)).toBe("Quillmere 1.3.0 is available.");
    stop();
  });

  it("waits with the blocker's sentence while work runs, and starts nothing when the work ends", async () => {
    let busy: string | null = "Quillmere is still importing “part.stl”. Update when it's done, or stop it first.";
    let installs = 0;
    const s = setup(info("1.3.0"), { blocker: () => busy, install: () => void installs++ });
    s.updates.watchUpdates();
    await settle();
    await s.updates.installNow();
    expect(updateNoticeText(s.state(), busy)).toBe(busy);
    busy = null;
    s.changed();
    expect(updateNoticeText(s.state(), busy)).toBe("Quillmere 1.3.0 is available.");
    expect(installs).toBe(0);
  });

  it("shows a failed installation's sentence and returns to idle", async () => {
    const s = setup(info("1.3.0"), {
      install: () => {
        throw new Error("The update's signature did not match.");
      },
    });
    s.updates.watchUpdates();
    await settle();
    await s.updates.installNow();
    expect(s.state().phase).toBe("idle");
    expect(updateNoticeText(s.state(), null)).toBe("The update's signature did not match.");
  });

  const base: UpdateState = {
    phase: "downloading",
    update: info("2.0.0"),
    progress: null,
    failed: null,
    waiting: false,
    checked: null,
    later: null,
    notes: false,
  };
  it.each([
    ["no progress yet", null, "Downloading Quillmere 2.0.0…"],
    ["a percentage with a total", { downloaded: 250, total: 1000 }, "Downloading Quillmere 2.0.0… 25%"],
    ["megabytes without a total", { downloaded: 5_000_000, total: null }, "Downloading Quillmere 2.0.0… 4.8 MB"],
    ["whole megabytes from 10", { downloaded: 50_000_000, total: null }, "Downloading Quillmere 2.0.0… 48 MB"],
    ["complete", { downloaded: 1000, total: 1000 }, "Installing Quillmere 2.0.0: it restarts in a moment."],
  ])("progress: %s", (_name, progress, text) => {
    expect(updateNoticeText({ ...base, progress }, null)).toBe(text);
  });

  it("ignores an offer while downloading", async () => {
    const s = setup(null);
    s.updates.watchUpdates();
    s.updates.store.setState({ ...base });
    s.shell.emit("update-available", info("3.0.0"));
    expect(s.state().update?.version).toBe("2.0.0");
  });
});
