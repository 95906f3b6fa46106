// The chat's fields of the workbench store and their one writer: the running turn and its
// problem, the question asked from elsewhere, and the AI accounts. The chat reads the store and
// changes these only through the actions here.
import type { WorkbenchCore } from "./edit-intent";
import type { TurnProgress, WorkbenchState } from "./state";

export type AccountFields = Pick<WorkbenchState, "auth" | "models" | "account" | "tiers" | "vintrelLogin">;

/** The design and turn whose progress events the store follows (an empty turn: the next one seen). */
export type TurnTarget = { id: string; turn: string } | null;

/** What one progress event changes of the turn's fields. */
export type TurnPatch = Partial<Pick<WorkbenchState, "turn" | "job" | "draft" | "unread">>;

export function createChatFields({ set }: WorkbenchCore, setTurnTarget: (target: TurnTarget) => void) {
  return {
    /** A turn starts: its progress so far, and no problem left from the one before. */
    startTurn(turn: TurnProgress) {
      set({ chatProblem: null, turn });
    },
    setChatProblem(chatProblem: string | null) {
      set({ chatProblem });
    },
    /** A question for the chat's composer, asked from elsewhere on the page; null once taken. */
    setAsk(ask: WorkbenchState["ask"]) {
      set({ ask });
    },
    /** The running turn's progress events, applied as one change, and the turn they are of. */
    applyTurnProgress(target: TurnTarget, patch: TurnPatch) {
      setTurnTarget(target);
      set(patch);
    },
    /** The AI accounts' states as their commands answered them. */
    setAccounts(patch: Partial<AccountFields>) {
      set(patch);
    },
  };
}
