// The tool strip's History group: Undo and Redo with their reasons and details, and the
// History menu, newest first, down to the empty model.
import { useRef, useState } from "react";
import { Icon, type IconName } from "../controls/icons";
import { Menu, type MenuEntry } from "../controls/Menu";
import { tipAttributes } from "../controls/tooltip";
import { relativeTime } from "../workbench/screens";
import type { WorkbenchState } from "../workbench/state";
import { usePage, useWorkbench } from "../workbench/context";

interface RevisionInfo {
  label?: string;
  source?: string;
  time?: number;
}

const SOURCE_ICON: Record<string, IconName> = {
  chat: "sparkle",
  editor: "pencil",
  dimensions: "ruler",
  import: "import",
  sample: "cube",
};

function lowerFirst(text: string) {
  return text.charAt(0).toLowerCase() + text.slice(1);
}

export function revisionsOf(state: WorkbenchState): RevisionInfo[] {
  const history = state.project?.history;
  return Array.isArray(history) ? (history as RevisionInfo[]) : [];
}

function revisionLabel(list: RevisionInfo[], n: number): string {
  if (n === 0) return "Empty model";
  return list[n - 1]?.label || `Revision ${n}`;
}

/** Why Undo or Redo cannot run now, or null. */
export function historyReason(state: WorkbenchState, delta: -1 | 1): string | null {
  if (state.job && state.job.kind !== "edit") return "wait for the current task";
  const project = state.project;
  if (delta < 0) return project?.canUndo || state.queued > 0 ? null : "nothing to undo";
  return project?.canRedo ? null : "nothing to redo";
}

export function historyEntries(state: WorkbenchState, go: (n: number) => void): MenuEntry[] {
  const project = state.project;
  const list = revisionsOf(state);
  const count = project?.revisionCount ?? 0;
  if (count === 0) return [{ kind: "heading", label: "No changes yet" }];
  const busy = state.job !== null;
  const entries: MenuEntry[] = [{ kind: "heading", label: "History · newest first" }];
  for (let n = count; n >= 1; n--) {
    const info = list[n - 1];
    entries.push({
      label: revisionLabel(list, n),
      icon: <Icon name={SOURCE_ICON[info?.source ?? ""] ?? "pencil"} />,
      detail: info?.time ? relativeTime(info.time) : undefined,
      checked: project!.revisionNumber === n,
      disabled: busy,
      onSelect: () => go(n),
    });
  }
  entries.push({ label: "Empty model", checked: project!.revisionNumber === 0, disabled: busy, onSelect: () => go(0) });
  return entries;
}

export function HistoryTools() {
  const { actions } = usePage();
  const state = useWorkbench((s) => s);
  const [open, setOpen] = useState(false);
  const menuButton = useRef<HTMLButtonElement>(null);
  const project = state.project;
  const list = revisionsOf(state);
  const n = project?.revisionNumber ?? 0;
  const count = project?.revisionCount ?? 0;

  const tool = (delta: -1 | 1) => {
    const reason = historyReason(state, delta);
    const label = delta < 0 ? "Undo" : "Redo";
    const target = n + delta;
    const detail = reason ?? (target >= 0 && target <= count ? revisionLabel(list, target) : undefined);
    return (
      <button
        type="button"
        className="tool"
        data-tool={label.toLowerCase()}
        aria-label={label}
        aria-disabled={reason ? true : undefined}
        {...tipAttributes(label, delta < 0 ? "Ctrl+Z" : "Ctrl+Y / Ctrl+Shift+Z", reason ? lowerFirst(reason) : detail)}
        onClick={() => {
          if (!reason) void actions.undoRedo(delta);
        }}
      >
        <Icon name={delta < 0 ? "undo" : "redo"} />
        <span className="tool-label">{label}</span>
      </button>
    );
  };

  return (
    <div role="group" aria-label="History" className="tool-group">
      {tool(-1)}
      {tool(1)}
      <button
        ref={menuButton}
        type="button"
        className="tool"
        data-tool="history"
        aria-haspopup="menu"
        aria-expanded={open}
        aria-label="History"
        {...tipAttributes("History", null, "Go back to any revision")}
        onClick={() => setOpen((o) => !o)}
      >
        <Icon name="history" />
        <span className="tool-label">History</span>
      </button>
      <Menu
        open={open}
        anchor={menuButton}
        onClose={() => setOpen(false)}
        label="History"
        items={historyEntries(state, (to) => void actions.goToRevision(to))}
      />
    </div>
  );
}
