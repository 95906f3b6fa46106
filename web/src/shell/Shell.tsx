// The page's shell: the top bar, the workbench grid, toasts, the tooltip layer and the screens,
// with the start-up effects, the keys that belong to the whole page and the splash release.
import { useEffect, useRef, useState, type ComponentType } from "react";
import { useStore } from "zustand";
import { startTooltips } from "../controls/tooltip";
import { DeleteDesign, Home } from "../home/Home";
import { onFirstFrame, onPageReady, pageReady } from "../workbench/screens";
import { runShortcut, shortcutOf } from "../workbench/arrange";
import { inField, typingIn } from "../viewport/tools/keys";
import { usePage, useWorkbench } from "../workbench/context";
import { gridColumns, NARROW_QUERY } from "../workbench/layout";
import { SidePanel } from "./Panels";
import { ToastStack } from "./ToastStack";
import { TopBar } from "./TopBar";
import { UpdateNotes } from "./UpdateNotice";
import { useMedia } from "../controls/useMedia";
import { ImportDialogHost } from "../import/hosts";
import { ExportDialog } from "../export/ExportDialog";
import { watchPrintCheck } from "../print/page";
import { SettingsDialog } from "../settings/SettingsDialog";
import { AboutDialog } from "../about/AboutDialog";
import { CommandPalette, usePaletteKey } from "../palette/CommandPalette";
import { HelpSheet, useHelpKey } from "../help/HelpSheet";
import { Coach } from "../lesson/Coach";
import { createClipboard, watchClipboardKeys } from "../clipboard/paste";
import { MyAmsDialog } from "../colors/MyAmsDialog";
import { MY_SHAPES_TEXTS, readMyShapes, saveGroupAsMyShape, saveProblem } from "../library/my-shapes";

// The stage (the 3D view, its tools and the 3D library) is a module of its own, so that a home
// screen over a new design does not run it before the page is ready. It is imported, not lazily
// rendered: a suspended boundary's content is held back after its fallback showed, which made a
// design's first frame later.
let stageModule: Promise<ComponentType> | null = null;
const importStage = () => (stageModule ??= import("./Stage").then((m) => m.Stage));

/**
 * The stage once it is wanted and loaded: wanted once a design is to be seen, once the design
 * list holds designs (the one that opens most likely has a model to show), or, in the
 * background, once the page is ready.
 */
function useStage(): ComponentType | null {
  const { workbench, screens } = usePage();
  const [stage, setStage] = useState<{ Stage: ComponentType } | null>(null);
  useEffect(() => {
    let live = true;
    let asked = false;
    const want = () => {
      if (asked) return;
      asked = true;
      void importStage().then((Stage) => live && setStage({ Stage }));
    };
    const check = () => {
      const s = workbench.store.getState();
      const seen = s.project !== null && (!!s.project.revision || !screens.store.getState().home);
      if (seen || (!s.firstRun && s.projects.length > 0)) want();
    };
    const stops = [workbench.store.subscribe(check), screens.store.subscribe(check), onPageReady(want)];
    check();
    return () => {
      live = false;
      stops.forEach((stop) => stop());
    };
  }, [workbench, screens]);
  return stage?.Stage ?? null;
}

function Workbench() {
  const Stage = useStage();
  const narrow = useMedia(NARROW_QUERY);
  const left = useWorkbench((s) => s.left);
  const right = useWorkbench((s) => s.right);
  return (
    <main
      className="workbench"
      data-narrow={narrow || undefined}
      style={{ display: "grid", gridTemplateColumns: gridColumns(left, right, narrow) }}
    >
      <SidePanel side="left" narrow={narrow} />
      {Stage ? <Stage /> : <section className="stage" aria-label="Model" />}
      <SidePanel side="right" narrow={narrow} />
    </main>
  );
}

/** Releases the splash once the page has something to show. */
export function useSplashRelease() {
  const { workbench } = usePage();
  const done = useRef(false);
  useEffect(() => {
    const release = () => {
      if (done.current) return;
      done.current = true;
      pageReady();
      stop();
    };
    const frames = () => requestAnimationFrame(() => requestAnimationFrame(release));
    let waiting = false;
    let timer: ReturnType<typeof setTimeout> | null = null;
    let stopFrame: () => void = () => {};
    const check = () => {
      const s = workbench.store.getState();
      if (done.current) return;
      if (!s.project) {
        if (s.notice?.kind === "error") release();
        return;
      }
      if (!s.project.revision || s.shown) return frames();
      if (waiting) return;
      waiting = true;
      stopFrame = onFirstFrame(release);
      timer = setTimeout(release, 4000);
    };
    const unsubscribe = workbench.store.subscribe(check);
    function stop() {
      unsubscribe();
      stopFrame();
      if (timer) clearTimeout(timer);
    }
    check();
    return stop;
  }, [workbench]);
}

export function Shell() {
  const page = usePage();
  const { actions, screens } = page;
  const home = useStore(screens.store, (s) => s.home);

  useEffect(() => actions.startPage(), [actions]);
  useEffect(() => page.updates.watchUpdates(), [page.updates]);
  useEffect(() => startTooltips(), []);
  useEffect(() => watchPrintCheck(page.workbench, page.print), [page.workbench, page.print]);
  useEffect(() => page.chat.watchAccount(), [page.chat]);
  usePaletteKey();
  useHelpKey();
  useEffect(() => {
    const clipboard = createClipboard({ workbench: page.workbench, client: page.client });
    const unwatch = watchClipboardKeys(clipboard);
    // The view's context menu copies and cuts the selection, and pastes at the point it was opened on.
    const unlend = page.workbench.viewport.menu.provide({
      paste: (at) => void clipboard.paste({ at }),
      copy: (cut) => void clipboard.copy(cut),
      saveShape: {
        problem: (path) => {
          const recipe = page.workbench.store.getState().recipe;
          return recipe ? saveProblem(recipe, path, readMyShapes(page.storage).length) : MY_SHAPES_TEXTS.gone;
        },
        save: (path) => {
          const recipe = page.workbench.store.getState().recipe;
          if (!recipe) return;
          const problem = saveGroupAsMyShape(recipe, path, {
            storage: page.storage,
            toasts: page.toasts,
            show: () => page.workbench.openTab("left", "shapes"),
          });
          if (problem) page.workbench.showNotice(problem);
        },
      },
    });
    return () => {
      unlend();
      unwatch();
    };
  }, [page.workbench, page.client, page.storage, page.toasts]);
  useSplashRelease();

  // Ctrl+N, taken before other handlers, unless a dialog other than home is open.
  useEffect(() => {
    const key = (e: KeyboardEvent) => {
      if (!e.ctrlKey || e.shiftKey || e.altKey || (e.key !== "n" && e.key !== "N")) return;
      e.preventDefault();
      e.stopPropagation();
      if (e.repeat) return;
      const dialogs = [...document.querySelectorAll("dialog[open]")];
      if (dialogs.some((d) => !d.classList.contains("home"))) return;
      screens.hideHome();
      void actions.newDesign();
    };
    window.addEventListener("keydown", key, true);
    return () => window.removeEventListener("keydown", key, true);
  }, [actions, screens]);

  // The workbench's shortcuts, outside fields, with no dialog open and not taken already. Undo
  // and redo also work from a slider or a check box, which have no undo of their own (the
  // browser's would undo some text field typed in earlier).
  useEffect(() => {
    const key = (e: KeyboardEvent) => {
      if (e.defaultPrevented) return;
      if (document.querySelector("dialog[open]")) return;
      const shortcut = shortcutOf(e);
      if (!shortcut) return;
      if (shortcut === "undo" || shortcut === "redo" ? typingIn(e.target) : inField(e.target)) return;
      if (e.repeat) {
        e.preventDefault();
        return;
      }
      if (runShortcut({ workbench: page.workbench, actions }, shortcut)) e.preventDefault();
    };
    window.addEventListener("keydown", key);
    return () => window.removeEventListener("keydown", key);
  }, [actions, page.workbench]);

  return (
    <div className="app" data-home={home || undefined}>
      <TopBar />
      <Workbench />
      <ImportDialogHost />
      <ExportDialog />
      <MyAmsDialog />
      <UpdateNotes updates={page.updates} />
      <ToastStack />
      <CommandPalette />
      <Home />
      <SettingsDialog />
      <AboutDialog />
      <HelpSheet />
      <DeleteDesign />
      <Coach />
    </div>
  );
}
