// The page's entry: the styles, the early commands, the splash's version line, then the root.
import "./styles/theme.css";
import "./styles/tokens.css";
import "./styles/base.css";
import "./styles/shell.css";

import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App, page } from "./App";
import { startModelWorker } from "./model/early";
import { appVersion } from "./workbench/screens";

startModelWorker();
const objects = page();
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
