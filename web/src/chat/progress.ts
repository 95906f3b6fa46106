// A running chat turn as the page follows it: its start and the reducer of `model-progress`. The
// turn's record is a field of the workbench's state.
import type { ModelProgress } from "../api/types";
import type { TurnProgress } from "../workbench/state";

export type { TurnProgress };

export const EMPTY_PROMPT = "Use the attached files as reference.";
export const THINKING_SHOWN = 900;

export function freshTurn(prompt: string, attachments: string[], now = Date.now()): TurnProgress {
  return {
    pending: prompt.trim() === "" ? EMPTY_PROMPT : prompt,
    attachments,
    status: "Starting…",
    builds: [],
    reply: "",
    startedAt: now,
    step: 0,
    thinking: "",
    bytes: 0,
    writing: 0,
  };
}

/** What a progress event reads: the turn's part of the workbench state. */
export interface ProgressView {
  turn: TurnProgress | null;
  job: { kind: string; status: string } | null;
  draft: { turn: string; build: number } | null;
  unread: boolean;
  /** The right panel shows the chat. */
  chatShown: boolean;
}

export interface ProgressResult {
  target: { id: string; turn: string } | null;
  patch: Partial<Omit<ProgressView, "chatShown">> | null;
}

const numberIn = (text: string) => {
  const m = /-?\d+(\.\d+)?/.exec(text);
  return m ? Number(m[0]) : 0;
};

/**
 * Applies one event of the turn that the target names; events of other designs, and of other
 * turns once the first turn id was seen, change nothing.
 */
export function turnProgress(
  view: ProgressView,
  target: { id: string; turn: string } | null,
  event: ModelProgress,
): ProgressResult {
  if (!target || event.projectId !== target.id || (target.turn !== "" && target.turn !== event.turnId))
    return { target, patch: null };
  const next = { id: target.id, turn: event.turnId };
  const patch: Partial<Omit<ProgressView, "chatShown">> = {};
  const text = typeof event.text === "string" ? event.text : "";
  const turn = view.turn ? { ...view.turn } : null;
  const status = (s: string) => {
    if (view.job) patch.job = { ...view.job, status: s };
    if (turn) turn.status = s;
  };
  const unread = () => {
    if (!view.chatShown) patch.unread = true;
  };
  switch (event.kind) {
    case "status":
      status(text);
      break;
    case "step":
      if (turn) Object.assign(turn, { step: numberIn(text), thinking: "", writing: 0 });
      status("Thinking…");
      break;
    case "thinking":
      if (turn) {
        turn.thinking = text.length > THINKING_SHOWN ? text.slice(-THINKING_SHOWN) : text;
        if (turn.writing <= 0) turn.status = "Thinking…";
      }
      break;
    case "bytes":
      if (turn) turn.bytes = numberIn(text);
      break;
    case "writing":
      if (turn) turn.writing = numberIn(text);
      break;
    case "build":
      if (turn) Object.assign(turn, { writing: 0, builds: [...turn.builds, text] });
      status("Building the model…");
      break;
    case "draft":
      patch.draft = { turn: event.turnId, build: numberIn(text) };
      status("Checking the result…");
      break;
    case "message":
      if (turn) turn.reply = text;
      unread();
      break;
    case "restart":
      if (turn) turn.reply = "";
      break;
    default:
      if (turn) turn.reply += text;
      unread();
  }
  if (turn) patch.turn = turn;
  return { target: next, patch };
}
