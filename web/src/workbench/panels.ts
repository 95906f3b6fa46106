// The side panels: the tab each shows, whether it is open, its width, and the narrow window's
// drawer that carries the left panel. Opening the chat tab from a rail or a tab list counts its
// replies as read.
import type { WorkbenchCore } from "./edit-intent";
import type { Panel, WorkbenchState } from "./state";

export type PanelSide = "left" | "right";

export function createPanels({ get, set }: WorkbenchCore) {
  function change(side: PanelSide, patch: Partial<Panel>, extra: Partial<WorkbenchState> = {}) {
    set({ [side]: { ...get()[side], ...patch }, ...extra });
  }

  const readChat = (tab: string): Partial<WorkbenchState> => (tab === "chat" ? { unread: false } : {});

  /** The width as the resizer left it, already clamped to the window. */
  function setPanelWidth(side: PanelSide, width: number) {
    change(side, { width });
  }

  function setPanelOpen(side: PanelSide, open: boolean) {
    change(side, { open });
  }

  /** Switches the tab of a panel that is showing. */
  function chooseTab(side: PanelSide, tab: string) {
    change(side, { tab }, readChat(tab));
  }

  /** Opens a panel at a tab; the left one opens the narrow window's drawer too. */
  function openTab(side: PanelSide, tab: string) {
    change(side, { tab, open: true }, side === "left" ? { drawer: true } : readChat(tab));
  }

  /** Opens a panel at a tab, leaving the drawer and the unread mark as they are. */
  function showTab(side: PanelSide, tab: string) {
    change(side, { tab, open: true });
  }

  function closeDrawer() {
    set({ drawer: false });
  }

  return { setPanelWidth, setPanelOpen, chooseTab, openTab, showTab, closeDrawer };
}
