import { describe, expect, it } from "vitest";
import { FakeShell } from "../testing/fake-shell";
import { subscribe, subscribeOnce } from "./events";

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("event subscriptions", () => {
  it("delivers payloads until stopped", async () => {
    const shell = new FakeShell();
    const seen: unknown[] = [];
    const stop = subscribe(shell, "update-progress", (p) => seen.push(p));
    await settle();
    shell.emit("update-progress", { downloaded: 1, total: 4 });
    stop();
    shell.emit("update-progress", { downloaded: 2, total: 4 });
    expect(seen).toEqual([{ downloaded: 1, total: 4 }]);
    expect(shell.listenerCount("update-progress")).toBe(0);
  });

  it("a stop before listening has started still ends the listener once it starts", async () => {
    const shell = new FakeShell();
    const seen: unknown[] = [];
    const stop = subscribe(shell, "export-saving", (p) => seen.push(p));
    stop();
    await settle();
    shell.emit("export-saving", "lid.3mf");
    expect(seen).toEqual([]);
    expect(shell.listenerCount("export-saving")).toBe(0);
  });

  it("a failure to listen is ignored and the stop function still works", async () => {
    const shell = new FakeShell();
    shell.listenFailure = "Command plugin:event|listen not allowed by ACL";
    const stop = subscribe(shell, "model-progress", () => {});
    await settle();
    expect(() => stop()).not.toThrow();
  });

  it("once delivers only the first event", async () => {
    const shell = new FakeShell();
    const seen: unknown[] = [];
    subscribeOnce(shell, "vintrel-code", (p) => seen.push(p.userCode));
    await settle();
    shell.emit("vintrel-code", { userCode: "AB-12", verificationUri: "https://x/link" });
    shell.emit("vintrel-code", { userCode: "CD-34", verificationUri: "https://x/link" });
    expect(seen).toEqual(["AB-12"]);
    expect(shell.listenerCount("vintrel-code")).toBe(0);
  });
});
