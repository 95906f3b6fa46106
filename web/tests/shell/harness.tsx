// A test-only page that mounts the update notice and the toast stack on page objects over a
// fake shell, so that the browser tests can photograph their states. Never part of the shipped page.
import "../../src/styles/theme.css";
import "../../src/styles/tokens.css";
import "../../src/styles/base.css";
import "../../src/styles/shell.css";
import { createRoot } from "react-dom/client";
import { flushSync } from "react-dom";
import { ToastStack } from "../../src/shell/ToastStack";
import { UpdateNotice } from "../../src/shell/UpdateNotice";
import { testPage, WithPage } from "../../src/testing/page";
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

const shellHarness = {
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
