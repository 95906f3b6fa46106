import { describe, expect, it } from "vitest";
import type { LocalServer, ProgressKind, TierView } from "../api/records";
import type { ModelProgress } from "../api/types";
import { testSettings } from "../testing/page";
import { canStartTurn, connectionLabel, currentTier, engineNeeds } from "./engine";
import { checkAttach, checkPaste, selectionChips, selectionTitle, workingLine } from "./composer";
import { freshTurn, turnProgress, type ProgressView } from "./progress";

const ev = (kind: ProgressKind, text = "", turnId = "t1", projectId = "p1"): ModelProgress => ({
  projectId,
  turnId,
  kind,
  text,
});

/** Runs a stream of events from a fresh turn; answers the final view and target. */
function run(events: ModelProgress[], chatShown = true) {
  let view: ProgressView = {
    turn: freshTurn("make a box", [], 0),
    job: { kind: "chat", status: "Starting…" },
    draft: null,
    unread: false,
    chatShown,
  };
  let target: { id: string; turn: string } | null = { id: "p1", turn: "" };
  for (const e of events) {
    const r = turnProgress(view, target, e);
    target = r.target;
    if (r.patch) view = { ...view, ...r.patch };
  }
  return { view, target };
}

describe("turnProgress", () => {
  it("follows a turn's status, steps, thinking, builds, drafts and reply", () => {
    const { view, target } = run(
      [
        ev("status", "Reading the design…"),
        ev("step", "2"),
        ev("thinking", "x".repeat(1000)),
        ev("writing", "2048"),
        ev("build", "Built 3 parts"),
        ev("draft", "1"),
        ev("delta", "Here "),
        ev("delta", "it is"),
      ],
      false,
    );
    expect(target).toEqual({ id: "p1", turn: "t1" });
    expect(view.turn).toMatchObject({ step: 2, writing: 0, builds: ["Built 3 parts"], reply: "Here it is" });
    expect(view.turn!.thinking).toHaveLength(900);
    expect(view.draft).toEqual({ turn: "t1", build: 1 });
    expect(view.job!.status).toBe("Checking the result…");
    expect(view.unread).toBe(true);
  });

  const ignored: [string, ModelProgress[]][] = [
    ["another design's events", [ev("message", "hello", "t1", "p2")]],
    ["another turn's events after the first turn id", [ev("status", "A"), ev("message", "other", "t2")]],
  ];
  it.each(ignored)("ignores %s", (_name, events) => {
    const { view } = run(events);
    expect(view.turn!.reply).toBe("");
  });

  it("keeps the status while writing and restarts the reply", () => {
    const { view } = run([ev("writing", "10"), ev("thinking", "hm"), ev("message", "one"), ev("restart")]);
    expect(view.turn!.status).toBe("Starting…");
    expect(view.turn!.reply).toBe("");
  });

  it("appends builds in the order they arrive", () => {
    const { view } = run([ev("build", "second"), ev("draft", "2"), ev("build", "first"), ev("draft", "1")]);
    expect(view.turn!.builds).toEqual(["second", "first"]);
    expect(view.draft).toEqual({ turn: "t1", build: 1 });
  });

  it("does nothing without a target", () => {
    const r = turnProgress(run([]).view, null, ev("message", "x"));
    expect(r.patch).toBeNull();
  });
});

describe("the engine", () => {
  const signedIn = {
    signedIn: true,
    email: null,
    name: null,
    balanceMicros: 100,
    status: null,
    error: null,
    configured: true,
  };
  const rows: [string, unknown, string | null][] = [
    ["no settings", null, "starting"],
    ["Vintrel signed out", { ai: { kind: "vintrel" } }, "vintrel-sign-in"],
    ["Copilot signed out", { ai: { kind: "copilot" } }, "copilot-sign-in"],
    ["own key", { ai: { kind: "byok" } }, null],
    ["local", { ai: { kind: "local" } }, null],
  ];
  it.each(rows)("%s needs %s", (_n, settings, need) =>
    expect(engineNeeds({ settings: settings as never, auth: null, account: null })).toBe(need),
  );
  it("is ready once the account is signed in", () =>
    expect(engineNeeds({ settings: testSettings(), auth: null, account: signedIn })).toBeNull());

  it("names connections and picks tiers", () => {
    const tier = (id: string, minStartMicros = 0): TierView => ({
      id,
      name: id,
      description: "",
      minStartMicros,
      vision: false,
    });
    expect(connectionLabel({ kind: "byok", name: "openai", type: "openai", baseUrl: "", model: "gpt-5" })).toBe(
      "openai · gpt-5",
    );
    expect(connectionLabel({ kind: "local", server: "ollama", baseUrl: "", model: "qwen" })).toBe("Ollama · qwen");
    // A server word the page does not know yet, from a newer back end.
    expect(connectionLabel({ kind: "local", server: "odd" as LocalServer, baseUrl: "", model: "m" })).toBe(
      "Local server · m",
    );
    const tiers = { tiers: [tier("fast"), tier("balanced", 200)], default: "balanced" };
    expect(currentTier(tiers, "fast")!.id).toBe("fast");
    expect(currentTier(tiers, "gone")!.id).toBe("balanced");
    expect(currentTier({ tiers: [tier("a")], default: "" }, "gone")!.id).toBe("a");
    expect(currentTier(null, "x")).toBeNull();
    expect(canStartTurn(signedIn, tiers.tiers[1]!)).toBe(false);
    expect(canStartTurn({ ...signedIn, balanceMicros: 200 }, tiers.tiers[1]!)).toBe(true);
    expect(canStartTurn(null, tiers.tiers[1]!)).toBe(true);
  });
});

describe("composer checks", () => {
  it("refuses files that can't be attached and more than the room", () => {
    expect(checkAttach(["a.png", "b.docx"], 6)).toEqual({
      paths: ["a.png"],
      error: "Only PNG, JPEG, WebP and GIF pictures, STL, 3MF and OBJ models and SVG drawings can be attached.",
    });
    const seven = Array.from({ length: 7 }, (_, i) => `p${i}.png`);
    expect(checkAttach(seven, 6)).toEqual({ paths: [], error: "Attach at most 6 pictures and models to one message." });
    expect(checkAttach(["a.stl", "b.svg", "c.3mf"], 6).paths).toHaveLength(3);
  });

  it("pastes only small pictures", () => {
    const big = { name: "shot.png", type: "image/png", size: 6_000_000 };
    expect(checkPaste([big], 6).error).toBe("shot.png is larger than 5 MB.");
    expect(checkPaste([{ ...big, name: "" }], 6).error).toBe("The picture is larger than 5 MB.");
    expect(checkPaste([{ name: "a.txt", type: "text/plain", size: 1 }], 6).error).toBe(
      "Paste PNG, JPEG, WebP or GIF pictures, or use the attach button for models and SVG drawings.",
    );
    expect(checkPaste([{ ...big, size: 5_000_000 }], 6)).toEqual({ files: [{ ...big, size: 5_000_000 }], error: null });
  });

  it("names the selection and offers its chips", () => {
    expect(selectionTitle(["A", "B", "C", "D"])).toBe("Selected: A, B and 2 more");
    expect(selectionTitle(["A", "B", "C"])).toBe("Selected: A, B, C");
    const recipe = {
      title: "t",
      features: [
        { id: "box", op: "add", shape: { kind: "box" } },
        { id: "ball", op: "add", shape: { kind: "sphere" } },
        { id: "hole", op: "cut", shape: { kind: "cylinder" } },
      ],
    };
    expect(selectionChips(recipe as never, ["ball"])).toEqual(["Make this a hole", "Center it on the bed"]);
    expect(selectionChips(recipe as never, ["box", "hole"])).toEqual([
      "Round these edges 1 mm",
      "Center them on the bed",
    ]);
    expect(selectionChips(recipe as never, ["hole"])).toEqual([
      "Round these edges 1 mm",
      "Make this solid",
      "Center it on the bed",
    ]);
  });

  it("writes the working line", () => {
    const turn = { status: "Thinking…", step: 3, bytes: 20480, writing: 0, startedAt: 0 };
    expect(workingLine(turn, 75_000)).toBe("Thinking… · step 3 · 1:15 · 20 KB received");
    expect(workingLine({ ...turn, writing: 1500, step: 1 }, 5_000)).toBe("Writing the design · 1.5 KB · 0:05");
    expect(workingLine({ ...turn, status: "", bytes: 0, step: 0 }, 0)).toBe("Working… · 0:00");
  });
});
