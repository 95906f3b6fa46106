// The page's entry: the styles, then the application root.
import "./styles/theme.css";
import "./styles/tokens.css";
import "./styles/base.css";

import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./App";
// Every illustration is part of the build, also those whose screens come later.
import "./brand/illustrations";

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}
