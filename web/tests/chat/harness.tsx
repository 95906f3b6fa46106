// A test-only page that mounts the chat panel on page objects over a fake shell, so that the
// browser tests can photograph its states and stream a scripted turn into it. Never shipped.
import "../../src/styles/theme.css";
import "../../src/styles/tokens.css";
import "../../src/styles/base.css";
import "../../src/styles/shell.css";
import { Profiler } from "react";
import { createRoot } from "react-dom/client";
import { flushSync } from "react-dom";
import { ChatPanel, messageRenders } from "../../src/chat/ChatPanel";
import { AboutDialog } from "../../src/about/AboutDialog";
import { SettingsDialog } from "../../src/settings/SettingsDialog";
import { buildCommands } from "../../src/palette/commands";
import { foldCommands, rankCommands } from "../../src/palette/score";
import { freshTurn } from "../../src/chat/progress";
import type { ChatLine } from "../../src/api/types";
import { testPage, testSettings, testView, WithPage } from "../../src/testing/page";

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
      <SettingsDialog />
      <AboutDialog />
    </WithPage>,
  ),
);

const ready = testSettings({ ai: { kind: "copilot" } });
const signedIn = { signedIn: true, login: "ada", host: "github.com", error: null, timedOut: false };
const recipe = { title: "Stand", features: [{ id: "base", name: "Base", op: "add", shape: { kind: "box" } }] };

const chatHarness = {
  state(name: string, messages: ChatLine[] = []) {
    flushSync(() => {
      page.workbench.store.setState({ job: null, turn: null, draft: null, chatProblem: null });
      if (name === "not-ready") {
        page.workbench.store.setState({
          settings: testSettings(),
          auth: null,
          account: {
            signedIn: false,
            email: null,
            name: null,
            balanceMicros: null,
            status: null,
            error: null,
            configured: true,
          },
        });
        page.workbench.applyProjectView(testView("p1"));
        return;
      }
      page.workbench.store.setState({ settings: ready, auth: signedIn });
      page.workbench.applyProjectView(
        testView("p1", { recipe: recipe as never, revision: messages.length ? "r1" : null, messages }),
      );
      if (name === "running") {
        page.workbench.store.setState({
          job: { kind: "chat", status: "Building the model…" },
          turn: {
            ...freshTurn("A phone stand that holds my phone at 60°", ["sketch.png"], Date.now() - 75_000),
            status: "Building the model…",
            step: 3,
            builds: ["Base plate 80 × 60 × 4 mm", "Back rest at 60°"],
            reply: "I made a base and a back rest; now adding the lip.",
            thinking: "The lip should be 6 mm tall so the phone cannot slide off…",
            bytes: 20480,
          },
          draft: { turn: "t1", build: 2 },
        });
      }
    });
  },
  /** Streams `count` reply events at `perSecond`; answers the React commits of the panel. */
  async stream(history: number, count: number, perSecond: number) {
    const messages: ChatLine[] = Array.from({ length: history }, (_, i) => ({
      role: i % 2 ? "assistant" : "user",
      text: `Message ${i}: make the walls ${i} mm thicker, and round every edge by half a millimetre.`,
    }));
    this.state("ready", messages);
    page.workbench.setTurnTarget({ id: "p1", turn: "" });
    flushSync(() =>
      page.workbench.store.setState({ job: { kind: "chat", status: "Thinking…" }, turn: freshTurn("go", []) }),
    );
    for (const k of Object.keys(commits)) delete commits[k];
    messageRenders.count = 0;
    const start = performance.now();
    const long: number[] = [];
    const at: number[] = [];
    // The first mount of the earlier messages ends just before the stream starts and is reported
    // late; only tasks that start during the stream count.
    let setup = 0;
    const observer = new PerformanceObserver((list) =>
      list.getEntries().forEach((e) => {
        if (e.startTime < start) {
          setup = Math.max(setup, e.duration);
          return;
        }
        long.push(e.duration);
        at.push(Math.round(e.startTime - start));
      }),
    );
    observer.observe({ type: "longtask", buffered: false });
    // Every 20 ms the events due by then are delivered, as the shell's message pump would.
    let sent = 0;
    while (sent < count) {
      const due = Math.min(count, Math.floor(((performance.now() - start) * perSecond) / 1000) + 1);
      for (; sent < due; sent++)
        page.chat.onProgress({ projectId: "p1", turnId: "t1", kind: "delta", text: `word${sent} ` });
      await new Promise((r) => setTimeout(r, 20));
    }
    await new Promise((r) => setTimeout(r, 100));
    observer.disconnect();
    return {
      commits: { ...commits },
      earlierMessageRenders: messageRenders.count,
      longTasks: long.length,
      longestTask: Math.max(0, ...long),
      longTaskStarts: at,
      setupTask: setup,
      elapsed: performance.now() - start,
      shown: document.querySelector(".chat-message.running .chat-text")?.textContent?.length ?? 0,
    };
  },
  /** Per keystroke of `query`, ms to rank the table with `designs` designs, and a substring filter's. */
  palette(designs: number, query: string, rounds: number) {
    const projects = Array.from({ length: designs }, (_, i) => ({
      id: `d${i}`,
      name: `Design ${i} bracket`,
      updated: 1_700_000_000 + i,
    }));
    page.workbench.store.setState({ projects });
    const commands = buildCommands({ ...page, openHelp: () => {} });
    // The palette folds its commands' texts as it opens.
    foldCommands(commands);
    // The JavaScript heap in use; it falls only when a collection ran.
    const heap = () => (performance as unknown as { memory?: { usedJSHeapSize: number } }).memory?.usedJSHeapSize ?? 0;
    const ranked: number[] = [];
    const collected: boolean[] = [];
    for (let r = 0; r < rounds; r++)
      for (let n = 1; n <= query.length; n++) {
        const q = query.slice(0, n);
        const before = heap();
        const t = performance.now();
        rankCommands(commands, q, []);
        ranked.push(performance.now() - t);
        collected.push(heap() < before);
      }
    // The anchor in a loop of its own, so that its garbage is not collected in a ranked keystroke.
    const naive: number[] = [];
    for (let r = 0; r < rounds; r++)
      for (let n = 1; n <= query.length; n++) {
        const low = query.slice(0, n).toLowerCase();
        const t = performance.now();
        commands.filter((c) => c.label.toLowerCase().includes(low) || (c.keywords ?? "").includes(low));
        naive.push(performance.now() - t);
      }
    const median = (v: number[]) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)]!;
    const max = (v: number[]) => Math.max(...v);
    const calm = ranked.filter((_, i) => !collected[i]);
    return {
      commands: commands.length,
      median: median(ranked),
      max: max(ranked),
      first: ranked[0]!,
      maxAfterFirst: max(ranked.slice(1)),
      maxAt: ranked.indexOf(max(ranked)),
      keystrokes: ranked.length,
      p95: [...ranked].sort((a, b) => a - b)[Math.floor(ranked.length * 0.95)]!,
      collections: collected.filter(Boolean).length,
      maxCalm: max(calm),
      collectedTimes: ranked.filter((_, i) => collected[i]),
      anchorMedian: median(naive),
    };
  },
  /** ms from the click that opens a dialog to the frame after it is drawn. */
  async openTime(which: "settings" | "about") {
    const t = performance.now();
    flushSync(() => (which === "settings" ? page.screens.openSettings(null) : page.screens.openAbout()));
    await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    const ms = performance.now() - t;
    flushSync(() => {
      page.screens.closeSettings();
      page.screens.closeAbout();
    });
    return ms;
  },
  problem(text: string) {
    flushSync(() => page.workbench.store.setState({ chatProblem: text }));
  },
};
Object.assign(window, { chatHarness });
