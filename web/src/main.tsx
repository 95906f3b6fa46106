// The page's entry: the styles, then the application root.
import "./styles/theme.css";
import "./styles/tokens.css";
import "./styles/base.css";

import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./App";

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}

// Every illustration is part of the build (and so of the embedded assets), also those whose
// screens come later.
import "./brand/illustrations";
