// A test-only page that mounts the chat panel on page objects over a fake shell, so that the
// browser tests can photograph its states and stream a scripted turn into it. Never shipped.
import "../../src/styles/theme.css";
import "../../src/styles/tokens.css";
import "../../src/styles/base.css";
import "../../src/styles/shell.css";
import { Profiler } from "react";
import { createRoot } from "react-dom/client";
import { flushSync } from "react-dom";
import { ChatPanel } from "../../src/chat/ChatPanel";
import { freshTurn } from "../../src/chat/progress";
import type { ChatLine } from "../../src/api/types";
import { testPage, testView, WithPage } from "../../src/testing/page";

const page = testPage();
page.shell.answer = () => new Promise(() => {});
const commits: Record<string, number> = {};
const root = createRoot(document.getElementById("root")!);
flushSync(() =>
  root.render(
    <WithPage page={page}>
      <Profiler
        id="chat"
        onRender={(id) => {
          commits[id] = (commits[id] ?? 0) + 1;
        }}
      >
        <div className="side right" style={{ width: 360, height: 640, display: "flex", flexDirection: "column" }}>
          <section className="panel" style={{ flex: 1, minHeight: 0 }}>
            <div className="panel-body" style={{ height: "100%" }}>
              <ChatPanel />
            </div>
          </section>
        </div>
      </Profiler>
    </WithPage>,
  ),
);

const ready = { ai: { kind: "copilot", model: null, effort: null } };
const signedIn = { signedIn: true, login: "ada", host: "github.com", error: null };
const recipe = { title: "Stand", features: [{ id: "base", name: "Base", op: "add", shape: { kind: "box" } }] };

const chatHarness = {
  state(name: string, messages: ChatLine[] = []) {
    flushSync(() => {
      page.workbench.store.setState({ job: null, turn: null, draft: null, chatProblem: null });
      if (name === "not-ready") {
        page.workbench.store.setState({ settings: { ai: { kind: "vintrel", tier: "balanced" } }, auth: null, account: { signedIn: false, email: null, name: null, balanceMicros: null, status: null, error: null, configured: true } });
        page.workbench.applyProjectView(testView("p1"));
        return;
      }
      page.workbench.store.setState({ settings: ready, auth: signedIn });
      page.workbench.applyProjectView(testView("p1", { recipe: recipe as never, revision: messages.length ? "r1" : null, messages }));
      if (name === "running") {
        page.workbench.store.setState({
          job: { kind: "chat", status: "Building the model…" },
          turn: { ...freshTurn("A phone stand that holds my phone at 60°", ["sketch.png"], Date.now() - 75_000), status: "Building the model…", step: 3, builds: ["Base plate 80 × 60 × 4 mm", "Back rest at 60°"], reply: "I made a base and a back rest; now adding the lip.", thinking: "The lip should be 6 mm tall so the phone cannot slide off…", bytes: 20480 },
          draft: { turn: "t1", build: 2 },
        });
      }
    });
  },
  /** Streams `count` reply events at `perSecond`; answers the React commits of the panel. */
  async stream(history: number, count: number, perSecond: number) {
    const messages: ChatLine[] = Array.from({ length: history }, (_, i) => ({ role: i % 2 ? "assistant" : "user", text: `Message ${i}: make the walls ${i} mm thicker, and round every edge by half a millimetre.` }));
    this.state("ready", messages);
    page.workbench.setTurnTarget({ id: "p1", turn: "" });
    flushSync(() => page.workbench.store.setState({ job: { kind: "chat", status: "Thinking…" }, turn: freshTurn("go", []) }));
    for (const k of Object.keys(commits)) delete commits[k];
    const gap = 1000 / perSecond;
    const start = performance.now();
    for (let i = 0; i < count; i++) {
      page.chat.onProgress({ projectId: "p1", turnId: "t1", kind: "delta", text: `word${i} ` });
      const due = start + (i + 1) * gap;
      await new Promise((r) => setTimeout(r, Math.max(0, due - performance.now())));
    }
    return { commits: { ...commits }, elapsed: performance.now() - start };
  },
  problem(text: string) {
    flushSync(() => page.workbench.store.setState({ chatProblem: text }));
  },
};
Object.assign(window, { chatHarness });
