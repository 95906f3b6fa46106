// @vitest-environment happy-dom
// The chat turn and account flows over a fake shell: what a failed send leaves, the Copilot
// status asked again while the runtime starts, and the Vintrel device sign-in.
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Invocation } from "../testing/fake-shell";
import type { ProgressKind } from "../api/records";
import { testPage, testSettings, testView } from "../testing/page";
import { COPILOT_RETRY_MS, PROGRESS_FRAME_MS } from "./chat";

afterEach(() => vi.useRealTimers());

function pageWith(answer: (call: Invocation) => unknown) {
  const page = testPage();
  page.shell.answer = answer;
  page.workbench.store.setState({ settings: testSettings() });
  page.workbench.applyProjectView(testView("p1"));
  return page;
}
const fail = (text: string) => {
  throw new Error(text);
};

describe("sending a turn", () => {
  it("shows a failure as the design's own line when the back end stored one", async () => {
    const line = { role: "assistant", text: "⚠ The build failed.", failure: { reason: "build" as const } };
    const page = pageWith((c) =>
      c.command === "chat"
        ? fail("The build failed.")
        : c.command === "open_project"
          ? testView("p1", { messages: [{ role: "user", text: "box" }, line] })
          : null,
    );
    expect(await page.chat.sendChat("box", [])).toBe(false);
    const s = page.workbench.store.getState();
    expect(s.chatProblem).toBeNull();
    expect(s.project!.messages).toHaveLength(2);
    expect(s.job).toBeNull();
    expect(s.notice).toBeNull();
  });

  it("keeps the sentence as the chat problem without a line, and reloads the account for a sign-in", async () => {
    const page = pageWith((c) =>
      c.command === "chat"
        ? fail("Sign in to Vintrel to use Vintrel AI.")
        : c.command === "open_project"
          ? testView("p1")
          : null,
    );
    expect(await page.chat.sendChat("box", [])).toBe(false);
    expect(page.workbench.store.getState().chatProblem).toBe("Sign in to Vintrel to use Vintrel AI.");
    expect(page.shell.calls.some((c) => c.command === "vintrel_status")).toBe(true);
  });

  it("shows nothing after the user pressed Stop", async () => {
    let reject: (e: Error) => void = () => {};
    const page = pageWith((c) =>
      c.command === "chat" ? new Promise((_, r) => (reject = r)) : c.command === "open_project" ? testView("p1") : null,
    );
    const sent = page.chat.sendChat("box", []);
    await vi.waitFor(() => expect(page.workbench.store.getState().job?.kind).toBe("chat"));
    page.chat.stopWork();
    expect(page.shell.calls.at(-1)).toMatchObject({ command: "cancel_edit", args: { id: "p1" } });
    reject(new Error("Cancelled."));
    expect(await sent).toBe(false);
    expect(page.workbench.store.getState().chatProblem).toBeNull();
  });

  it("follows the turn's events, drops other turns' and leaves the answered design", async () => {
    vi.useFakeTimers();
    let answer: (v: unknown) => void = () => {};
    const page = pageWith((c) => (c.command === "chat" ? new Promise((r) => (answer = r)) : null));
    const sent = page.chat.sendChat("box", []);
    await vi.waitFor(() => expect(page.workbench.store.getState().turn).not.toBeNull());
    const ev = (kind: ProgressKind, text: string, turnId = "t1") =>
      page.chat.onProgress({ projectId: "p1", turnId, kind, text });
    ev("status", "Reading…");
    ev("draft", "1");
    ev("message", "other turn", "t2");
    ev("delta", "Done");
    vi.advanceTimersByTime(PROGRESS_FRAME_MS);
    const s = page.workbench.store.getState();
    expect(s.draft).toEqual({ turn: "t1", build: 1 });
    expect((s.turn as { reply: string }).reply).toBe("Done");
    answer(testView("p1", { revision: "r2", revisionCount: 1, revisionNumber: 1 }));
    expect(await sent).toBe(true);
    expect(page.workbench.store.getState()).toMatchObject({ turn: null, draft: null, job: null });
    expect(page.workbench.store.getState().project!.revision).toBe("r2");
  });
});

describe("the Copilot status", () => {
  it("is asked again after 10 s while the runtime is still starting", async () => {
    vi.useFakeTimers();
    let asked = 0;
    const page = pageWith((c) => {
      if (c.command !== "auth_status") return null;
      asked++;
      return asked < 3
        ? {
            signedIn: false,
            login: null,
            host: null,
            error: "Copilot is still starting on this computer.",
            timedOut: false,
          }
        : { signedIn: true, login: "ada", host: "github.com", error: null, timedOut: false };
    });
    await page.chat.loadCopilotStatus();
    expect(page.workbench.store.getState().auth).toMatchObject({ timedOut: true });
    await vi.advanceTimersByTimeAsync(COPILOT_RETRY_MS - 1);
    expect(asked).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(asked).toBe(2);
    await vi.advanceTimersByTimeAsync(COPILOT_RETRY_MS);
    expect(asked).toBe(3);
    expect(page.workbench.store.getState().auth).toMatchObject({ signedIn: true, login: "ada" });
    expect(page.shell.calls.some((c) => c.command === "list_models")).toBe(true);
    await vi.advanceTimersByTimeAsync(COPILOT_RETRY_MS * 3);
    expect(asked).toBe(3);
  });
});

describe("the Vintrel sign-in", () => {
  it("shows the code, then the account, and clears a sign-in problem", async () => {
    let finish: (v: unknown) => void = () => {};
    const page = pageWith((c) => {
      if (c.command === "vintrel_sign_in") return new Promise((r) => (finish = r));
      if (c.command === "vintrel_tiers") return { tiers: [{ id: "balanced", name: "Balanced" }], default: "balanced" };
      if (c.command === "vintrel_status") return { signedIn: false, configured: true };
      return null;
    });
    const stop = page.chat.watchAccount();
    page.workbench.store.setState({ chatProblem: "Sign in to Vintrel to use Vintrel AI." });
    const signing = page.chat.vintrelSignIn();
    expect(await page.chat.vintrelSignIn()).toBe(false);
    page.shell.emit("vintrel-code", { userCode: "ABCD-1234", verificationUri: "https://vintrel.example/link" });
    expect(page.workbench.store.getState().vintrelLogin).toMatchObject({
      running: true,
      code: { userCode: "ABCD-1234" },
    });
    finish({ signedIn: true, email: "ada@example.com", balanceMicros: 2_000_000, configured: true });
    expect(await signing).toBe(true);
    const s = page.workbench.store.getState();
    expect(s.account).toMatchObject({ signedIn: true, email: "ada@example.com" });
    expect(s.vintrelLogin).toEqual({ code: null, running: false, error: "" });
    expect(s.chatProblem).toBeNull();
    page.shell.emit("vintrel-turn", { balanceMicros: 1_500_000 });
    expect(page.workbench.store.getState().account).toMatchObject({ balanceMicros: 1_500_000 });
    stop();
    expect(page.shell.listenerCount("vintrel-code")).toBe(0);
  });

  it("is silent when cancelled and shows any other failure", async () => {
    const rows: [string, string][] = [
      ["Sign-in cancelled.", ""],
      ["The sign-in code expired. Start again.", "The sign-in code expired. Start again."],
    ];
    for (const [text, shown] of rows) {
      const page = pageWith((c) => (c.command === "vintrel_sign_in" ? fail(text) : null));
      expect(await page.chat.vintrelSignIn()).toBe(false);
      expect(page.workbench.store.getState().vintrelLogin).toEqual({ code: null, running: false, error: shown });
    }
  });
});
