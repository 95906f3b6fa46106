// The page's entry: the styles, the early commands, the splash's version line, then the root.
import "./styles/theme.css";
import "./styles/tokens.css";
import "./styles/base.css";
import "./styles/shell.css";

import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App, page } from "./App";
import { startModelWorker } from "./model/early";
import { tellAboutReload } from "./shell/reloaded";
import { holdDisabledFieldKeys } from "./viewport/tools/keys";
import { appVersion } from "./workbench/screens";

// Before any other key handler: it keeps the keys of a disabled field from all of them.
holdDisabledFieldKeys();
const objects = page();
tellAboutReload(objects.toasts);
// When the design list at the start holds designs, the one that opens most likely has a model:
// the model worker starts then, as that design is opened. A first run's home screen goes without
// it (its threads competed with the page's start, now and then holding ready up by a second)
// until a model is wanted.
const stopWatching = objects.workbench.store.subscribe((state) => {
  if (state.firstRun) stopWatching();
  else if (state.projects.length > 0) {
    stopWatching();
    startModelWorker();
  }
});
void appVersion(() => objects.client.systemInfo() as Promise<{ version?: unknown }>).then((version) => {
  const line = document.getElementById("splash-version");
  if (line && version) line.textContent = `Version ${version}`;
});

let debugHook = false;
try {
  debugHook = localStorage.getItem("page-debug") === "1";
} catch {
  debugHook = false;
}
if (debugHook) void import("./shell/debug-hook").then((m) => m.installPageHook(objects));

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <App objects={objects} />
    </StrictMode>,
  );
}

// Every illustration is part of the build (and so of the embedded assets), also those whose
// screens come later.
import "./brand/illustrations";
