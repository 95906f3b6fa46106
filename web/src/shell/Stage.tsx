// The stage: the 3D view with its empty card, the status bar and the save status.
import { Phrases } from "../controls/Phrases";
import { useEffect, useMemo, useState } from "react";
import type { CommandClient } from "../api/client";
import { WarningsChip } from "../inspector/WarningsChip";
import { placementOnPlane, setPointerPlacement } from "../clipboard/paste";
import { workplaneOf } from "../workbench/viewport/tools-state";
import { DEFAULT_FRAME } from "../model/frame";
import { toggleHoles } from "../viewport/tools/select/select-tool";
import { useStore } from "zustand";
import { PaintBar, PaintTip } from "../paint/PaintBar";
import { tipAttributes } from "../controls/tooltip";
import { shownRevision } from "../workbench/pipeline";
import { featureName, findFeature } from "../recipe/tree";
import { relativeTime } from "../workbench/screens";
import { SAMPLES } from "../workbench/actions";
import { ViewportPanel, type ViewportHandle } from "../viewport/panel/ViewportPanel";
import { ViewportTools } from "../viewport/panel/ViewportTools";
import type { WorkbenchState } from "../workbench/state";
import { usePage, useWorkbench } from "../workbench/context";
import { revisionsOf } from "./HistoryTools";
import { fitAttribute, nextFit, statusOverflows } from "../workbench/layout";
import { UpdateNotice } from "./UpdateNotice";
import { Crumbs } from "./Crumbs";
import { FileDrop } from "../import/hosts";
import { PrintChip } from "../print/PrintPanel";
import { ViewLegend } from "../print/OverlayLegend";
import { linkViewport } from "../print/link";
import { PhotoMount } from "../photo/PhotoMount";

export const SAVE_REFRESH_MS = 30_000;

const DRAFT_PREFIX = "draft/";
const draftRevision = (d: { turn: string; build: number }) => `${DRAFT_PREFIX}${d.turn}/${d.build}`;

/** The viewport's model reader, which reads a chat turn's draft by its revision text. */
function draftMeshes(
  client: Pick<CommandClient, "mesh" | "draft" | "dropReadAhead">,
): Pick<CommandClient, "mesh" | "dropReadAhead"> {
  return {
    dropReadAhead: () => client.dropReadAhead(),
    mesh: (id: string, revision: string) =>
      revision.startsWith(DRAFT_PREFIX)
        ? client.draft(id, revision.slice(DRAFT_PREFIX.length).split("/")[0]!)
        : client.mesh(id, revision),
  };
}

/** The status bar's status: the first that applies, or null. */
export function stageStatus(s: WorkbenchState): string | null {
  if (s.job?.kind === "chat") return "The AI is working…";
  if (s.job && s.job.kind !== "edit") return s.job.status;
  if (s.queued > 0) return "Saving…";
  if (s.preview.error) return `Can't build this: ${s.preview.error}`;
  if (s.preview.updating) return "Updating the preview…";
  const p = s.project;
  if (p && p.revisionNumber < p.revisionCount && s.preview.generation === null)
    return `Revision ${p.revisionNumber} of ${p.revisionCount}`;
  return null;
}

/** The status's button: "Show chat" while a chat turn runs out of sight, "Cancel" for imports and samples. */
export function stageAction(s: WorkbenchState): "chat" | "cancel" | null {
  if (s.job?.kind === "chat") return s.right.open && s.right.tab === "chat" ? null : "chat";
  if (s.job?.kind === "import" || s.job?.kind === "sample") return "cancel";
  return null;
}

/**
 * Keeps the status bar's data-fit attribute (read by the styles) at the fewest steps of shed
 * detail that let its right-hand items fit, one step per measurement.
 */
function useStatusFit(bar: HTMLElement | null) {
  useEffect(() => {
    if (!bar || typeof ResizeObserver === "undefined") return;
    let taken: number[] = [];
    let frame = 0;
    const measure = () => {
      const style = getComputedStyle(bar);
      // A page wider than the window (its stage at its least) cuts the bar off: the window bounds it.
      const width = Math.min(bar.clientWidth, window.innerWidth - Math.max(0, bar.getBoundingClientRect().left));
      const room = width - (parseFloat(style.paddingLeft) || 0) - (parseFloat(style.paddingRight) || 0);
      const left = bar.querySelector<HTMLElement>(":scope > .status-hint, :scope > .crumbs");
      const status = bar.querySelector<HTMLElement>(":scope > .status-text");
      const right = [...bar.children]
        .filter((c) => c !== left)
        .map((c) => (c as HTMLElement).getBoundingClientRect().width);
      const leftShown = !!left?.textContent?.trim() || !!status?.textContent?.trim();
      const gap = parseFloat(style.columnGap) || 0;
      const next = nextFit(taken, room, statusOverflows(room, right, gap, leftShown));
      if (next.length === taken.length) return;
      taken = next;
      bar.dataset.fit = fitAttribute(taken.length);
      // Look again once the styles took this step.
      frame = requestAnimationFrame(measure);
    };
    const again = () => {
      cancelAnimationFrame(frame);
      measure();
    };
    const sizes = new ResizeObserver(again);
    const watch = () => {
      sizes.disconnect();
      sizes.observe(bar);
      for (const child of bar.children) sizes.observe(child);
    };
    // Chips come and go and their texts change: each change is measured, and new ones watched.
    const contents = new MutationObserver(() => {
      watch();
      again();
    });
    watch();
    contents.observe(bar, { childList: true, subtree: true, characterData: true });
    // The window bounds the bar too, and narrowing it need not resize a bar the page overflows.
    window.addEventListener("resize", again);
    measure();
    return () => {
      window.removeEventListener("resize", again);
      cancelAnimationFrame(frame);
      sizes.disconnect();
      contents.disconnect();
    };
  }, [bar]);
}

export function stageHint(s: WorkbenchState): string {
  if (!s.recipe || (s.recipe.features?.length ?? 0) === 0 || s.job) return "";
  if (s.selection.length === 1) {
    const part = findFeature(s.recipe, s.selection[0]!);
    return `“${part ? featureName(part) : s.selection[0]!.split("/").pop()}” selected`;
  }
  if (s.selection.length > 1) return `${s.selection.length} parts selected`;
  return "Click a part to select it · double-click a group to work inside it";
}

/** The status bar's chips: the print estimate first, then the build's warnings. */
export function StatusChips() {
  return (
    <>
      <PrintChip />
      <WarningsChip />
    </>
  );
}

export function EmptyCard() {
  const { actions, files, chat, workbench } = usePage();
  const job = useWorkbench((s) => s.job);
  const ready = useWorkbench((s) => s.settings !== null);
  // A sketch is drawn on the middle of the bed, just where the card stands; the status bar
  // still says what is running meanwhile.
  const sketching = useWorkbench((s) => s.tool === "sketch");
  if (sketching) return null;
  if (job?.kind === "chat")
    return (
      <div className="empty-card">
        <h2>The AI is designing your model</h2>
        <p>Each build appears here as soon as it's made.</p>
      </div>
    );
  if (job && job.kind !== "edit")
    return (
      <div className="empty-card" role="status">
        <span className="spinner" aria-hidden="true" /> {job.status}
      </div>
    );
  return (
    <div className="empty-card">
      <h2>Start your model</h2>
      <p>Add shapes and combine them, describe it to AI, or begin with a file or a sample.</p>
      <div className="empty-actions">
        <button type="button" disabled={!ready} onClick={() => workbench.openTab("left", "shapes")}>
          Add a shape
        </button>
        <button type="button" onClick={() => chat.askInChat("")}>
          Describe it
        </button>
        <button
          type="button"
          disabled={!ready}
          {...tipAttributes("Import a model", null, "Start from an STL, 3MF or OBJ file")}
          onClick={() => void files.importFile()}
        >
          Import…
        </button>
      </div>
      <div className="empty-samples">
        <span>Or build a sample</span>
        {SAMPLES.map((s) => (
          <button
            key={s.id}
            type="button"
            className="chip"
            disabled={!ready}
            onClick={() => void actions.buildSample(s.id, s.name)}
          >
            {s.name}
          </button>
        ))}
      </div>
    </div>
  );
}

function SaveStatus() {
  const project = useWorkbench((s) => s.project);
  const [, tick] = useState(0);
  useEffect(() => {
    const t = setInterval(() => tick((n) => n + 1), SAVE_REFRESH_MS);
    return () => clearInterval(t);
  }, []);
  if (!project || project.revisionNumber === 0) return null;
  const info = revisionsOf({ project } as WorkbenchState)[project.revisionNumber - 1];
  const when = info?.time ? ` · ${relativeTime(info.time)}` : "";
  return (
    <span
      className="save-status"
      {...tipAttributes(
        `Revision ${project.revisionNumber} of ${project.revisionCount}`,
        null,
        "History in the toolbar lists every change",
      )}
    >
      Saved{when}
    </span>
  );
}

export function Stage({ onHandle }: { onHandle?: (handle: ViewportHandle | null) => void }) {
  const { client, workbench, storage, updates, files, screens, actions } = usePage();
  const action = useWorkbench(stageAction);
  const [bar, setBar] = useState<HTMLElement | null>(null);
  useStatusFit(bar);
  // The update notice words its blocker from the running task: draw it again when that changes.
  useWorkbench((s) => s.job);
  const projectId = useWorkbench((s) => s.project?.id ?? null);
  const saved = useWorkbench(shownRevision);
  // The AI's latest draft build shows in place of the design while its turn runs.
  const draft = useWorkbench((s) => s.draft);
  const revision = draft && projectId ? draftRevision(draft) : saved;
  const meshes = useMemo(() => draftMeshes(client), [client]);
  const status = useWorkbench(stageStatus);
  const hint = useWorkbench(stageHint);
  const inGroup = useWorkbench((s) => s.focus !== null && s.recipe !== null);
  const [viewport, setViewport] = useState<ViewportHandle | null>(null);
  const { gizmo } = workbench.viewport;
  const holesOn = useStore(gizmo, (g) => g.holes);
  const holes = useMemo(
    () => ({ on: holesOn, toggle: () => toggleHoles(gizmo, workbench) }),
    [holesOn, gizmo, workbench],
  );
  const [section, setSection] = useState<HTMLElement | null>(null);
  // Nothing is drawn before a design is open (the splash covers the page) or while the home
  // screen covers the view.
  const home = useStore(screens.store, (s) => s.home);
  const covered = home || projectId === null;
  return (
    <section className="stage" aria-label="Model" ref={setSection}>
      <UpdateNotice updates={updates} blocker={workbench.updateBlocker} />
      <ViewportPanel
        client={meshes}
        projectId={projectId}
        revision={revision}
        savedStatus={draft ? `Draft · build ${draft.build} · not saved yet` : undefined}
        covered={covered}
        storage={storage}
        empty={<EmptyCard />}
        beside={<ViewLegend />}
        photo={workbench.viewport.photo}
        onHandle={(handle) => {
          linkViewport(handle);
          const { tools, gizmo } = workbench.viewport;
          const working = () => ({
            plane: workplaneOf(tools.getState(), workbench.store.getState().project?.id) ?? DEFAULT_FRAME,
            grid: gizmo.getState().grid,
          });
          setPointerPlacement(
            handle?.stage ? placementOnPlane(handle.stage.tools, () => working().plane) : null,
            handle?.stage ? working : null,
          );
          setViewport(handle);
          onHandle?.(handle);
        }}
        onShown={(shown) =>
          workbench.setShown(shown ? { preview: false, ...shown, draft: shown.key.includes(`:${DRAFT_PREFIX}`) } : null)
        }
        holes={holes}
        keyTaken={(key) => /^[0-9]$/.test(key) && workbench.store.getState().tool === "paint"}
      >
        <ViewportTools
          stage={viewport?.stage ?? null}
          workbench={workbench}
          ghosts={
            viewport
              ? { ghost: (id, path) => client.featureGhost(id, path), prepare: (bytes) => viewport.prepare(bytes) }
              : null
          }
        />
      </ViewportPanel>
      <FileDrop />
      <PaintBar />
      <PaintTip />
      <div className="status-bar" ref={setBar}>
        {inGroup ? <Crumbs /> : <Phrases text={hint} className="status-hint" nameFirst={hint.startsWith("“")} />}
        <span className="status-text" role="status">
          {status}
        </span>
        {action === "chat" ? (
          <button type="button" className="small" onClick={() => actions.openRightTab("chat")}>
            Show chat
          </button>
        ) : action === "cancel" ? (
          <button type="button" className="small" onClick={files.cancelImport}>
            Cancel
          </button>
        ) : null}
        <StatusChips />
        <SaveStatus />
      </div>
      <PhotoMount handle={viewport} host={section} />
    </section>
  );
}
