// A test-only page that mounts the update notice and the toast stack on page objects over a
// fake shell, so that the browser tests can photograph their states, and the top bar alone with
// the shell's styles, as it stands while the page loads. Never part of the shipped page.
import "../../src/styles/theme.css";
import "../../src/styles/tokens.css";
import "../../src/styles/base.css";
import "../../src/styles/shell.css";
import { createRoot, type Root } from "react-dom/client";
import { flushSync } from "react-dom";
import { ToastStack } from "../../src/shell/ToastStack";
import { TopBar } from "../../src/shell/TopBar";
import { UpdateNotice } from "../../src/shell/UpdateNotice";
import { testPage, testView, WithPage } from "../../src/testing/page";
import type { UpdateState } from "../../src/workbench/updates";
import type { ToastOptions } from "../../src/workbench/toasts";

const page = testPage();
let blocker: string | null = null;
const root = createRoot(document.getElementById("root")!);
flushSync(() =>
  root.render(
    <WithPage page={page}>
      <div className="update-shot" style={{ padding: 16, width: 640 }}>
        <UpdateNotice updates={page.updates} blocker={() => blocker} />
      </div>
      <ToastStack />
    </WithPage>,
  ),
);

let bar: Root | null = null;
const frame = () => new Promise((done) => requestAnimationFrame(done));

const shellHarness = {
  /**
   * Mounts the top bar afresh in a box `width` pixels wide, showing the design `name` (none: still
   * loading), and answers its folds once they have held for ten frames, whether its contents then
   * overflow it, and whether the name is cut off in how wide a design button.
   */
  async topBar(width: number, name: string | null = null) {
    bar?.unmount();
    if (name === null) page.workbench.store.setState({ project: null });
    else page.workbench.applyProjectView(testView("p1", { name }), false);
    let box = document.getElementById("bar-box");
    if (!box) {
      box = document.createElement("div");
      box.id = "bar-box";
      document.body.append(box);
    }
    box.style.width = `${width}px`;
    bar = createRoot(box);
    flushSync(() =>
      bar!.render(
        <WithPage page={page}>
          <TopBar />
        </WithPage>,
      ),
    );
    const header = box.querySelector<HTMLElement>(".topbar")!;
    let seen = header.dataset.fold ?? "";
    for (let still = 0; still < 10; still++) {
      await frame();
      const now = header.dataset.fold ?? "";
      if (now !== seen) still = 0;
      seen = now;
    }
    const shown = header.querySelector<HTMLElement>(".design-name")!;
    return {
      fold: seen,
      overflowing: header.scrollWidth > header.clientWidth + 1,
      nameCut: shown.scrollWidth > shown.clientWidth + 1,
      button: header.querySelector(".design-button")!.getBoundingClientRect().width,
      palette: header.querySelector<HTMLElement>(".palette-button")!.innerText.replace("⌕", "").trim(),
    };
  },
  /** Sets the update store's state (over a fresh offer of 1.3.0) and the blocker's sentence. */
  update(state: Partial<UpdateState>, reason: string | null = null) {
    blocker = reason;
    flushSync(() =>
      page.updates.store.setState({
        phase: "idle",
        progress: null,
        failed: null,
        waiting: false,
        later: null,
        update: { version: "1.3.0", currentVersion: "1.2.0", notes: "**Faster** builds", date: null },
        ...state,
      }),
    );
  },
  toast(options: ToastOptions) {
    // Functions do not cross from the test; an action's button is drawn with one that does nothing.
    const action = options.action ? { ...options.action, run: () => {} } : undefined;
    flushSync(() => void page.toasts.toast({ ...options, action }));
  },
  theme(theme: "light" | "dark") {
    document.documentElement.setAttribute("data-theme", theme);
  },
};
(window as unknown as { shellHarness: typeof shellHarness }).shellHarness = shellHarness;
