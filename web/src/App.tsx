// The application root: the page's objects made once, and the shell over them.
import { useState } from "react";
import { shellBridge } from "./api/bridge";
import { PageContext, type PageObjects } from "./workbench/context";
import { createPage } from "./shell/page";
import { Shell } from "./shell/Shell";

let pageObjects: PageObjects | null = null;

/** The page's objects; made on first use so that the early commands go out as the script loads. */
export function page(): PageObjects {
  return (pageObjects ??= createPage(shellBridge()));
}

export function App({ objects }: { objects?: PageObjects }) {
  const [value] = useState(() => objects ?? page());
  return (
    <PageContext.Provider value={value}>
      <Shell />
    </PageContext.Provider>
  );
}
