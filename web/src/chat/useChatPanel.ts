// What the Chat tab holds and does: whether the chat can send, the composer's draft (its text,
// attachments and the files being prepared), attaching by picking, pasting or dropping, sending,
// and keeping the transcript at its bottom.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type ClipboardEvent } from "react";
import { errorText } from "../api/errors";
import type { Attachment, ChatLine } from "../api/types";
import { usePage, useWorkbench } from "../workbench/context";
import { useDragDrop } from "../controls/useDragDrop";
import {
  MAX_ATTACHMENTS,
  baseNames,
  checkAttach,
  checkPaste,
  COMPOSER_TEXT,
  selectionChips,
  selectionNames,
} from "./composer";
import { canStartTurn, currentTier, engineNeeds, type AuthStatus } from "./engine";
import { wordFailure, type WordedFailure } from "./words";

// How near the bottom (in pixels) a scrolled transcript still follows new lines.
export const STICK_PX = 48;

export type ChatAttachment = Attachment & { preview?: string };

export interface CostRecord {
  chargedMicros?: number;
  balanceMicros?: number;
}

export type ChatMessageLine = ChatLine & { attachments?: string[]; cost?: CostRecord };

/** The composer's draft: what is typed and attached, the files being prepared, and its last problem. */
interface Draft {
  text: string;
  attached: ChatAttachment[];
  preparing: string[];
  error: string | null;
}

/** Whether the chat can send now, and the engine's state behind it. */
export function useChatReady() {
  const settings = useWorkbench((s) => s.settings);
  const auth = useWorkbench((s) => s.auth);
  const account = useWorkbench((s) => s.account);
  const need = engineNeeds({ settings, auth, account });
  return { ready: settings !== null && need === null, need, auth, account, settings };
}

export function placeholderFor(
  ready: boolean,
  need: string | null,
  auth: AuthStatus | null,
  hasRevision: boolean,
): string {
  if (ready)
    return hasRevision
      ? "Describe a change, e.g. “make the walls 2 mm thicker”"
      : "Describe what to make, or attach a picture or model file…";
  if (need === "vintrel-sign-in") return "Sign in to Vintrel to design with Vintrel AI";
  if (need === "copilot-sign-in")
    return auth?.timedOut ? "Connecting to Copilot…" : "Sign in to GitHub to design with Copilot";
  return "Starting…";
}

function readPicture(file: File): Promise<ChatAttachment> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onerror = () => reject(reader.error);
    reader.onload = () => {
      const url = String(reader.result);
      const comma = url.indexOf(",");
      resolve({
        kind: "image",
        name: file.name || "pasted picture",
        mime: file.type,
        data: url.slice(comma + 1),
        preview: url,
      });
    };
    reader.readAsDataURL(file);
  });
}

export function useChatPanel() {
  const page = usePage();
  const { client, workbench, chat, bridge } = page;
  const project = useWorkbench((s) => s.project);
  const recipe = useWorkbench((s) => s.recipe);
  const selection = useWorkbench((s) => s.selection);
  const turn = useWorkbench((s) => s.turn !== null);
  const job = useWorkbench((s) => s.job);
  const busy = useWorkbench((s) => s.job !== null || s.queued > 0);
  const chatProblem = useWorkbench((s) => s.chatProblem);
  const ask = useWorkbench((s) => s.ask);
  const tiers = useWorkbench((s) => s.tiers);
  const { ready, need, auth, account, settings } = useChatReady();

  const [draft, setDraft] = useState<Draft>({ text: "", attached: [], preparing: [], error: null });
  const { text, attached, preparing, error } = draft;
  const update =
    <K extends keyof Draft>(key: K) =>
    (next: Draft[K] | ((value: Draft[K]) => Draft[K])) =>
      setDraft((d) => {
        const value = typeof next === "function" ? (next as (value: Draft[K]) => Draft[K])(d[key]) : next;
        return Object.is(value, d[key]) ? d : { ...d, [key]: value };
      });
  const setText = update("text");
  const setAttached = update("attached");
  const setPreparing = update("preparing");
  const setError = update("error");
  const [leftOut, setLeftOut] = useState<string | null>(null);
  const [dropping, setDropping] = useState(false);
  const box = useRef<HTMLTextAreaElement>(null);
  const log = useRef<HTMLDivElement>(null);
  const section = useRef<HTMLDivElement>(null);
  const stick = useRef(true);
  const typed = useRef(0);

  const designId = project?.id ?? null;
  const room = MAX_ATTACHMENTS - attached.length - preparing.length;
  const selectionKey = selection.join("\n");
  const showSelection = ready && !!project && selection.length > 0 && leftOut !== selectionKey;
  const names = showSelection ? selectionNames(recipe, selection) : [];
  const chips = showSelection && text === "" && !busy ? selectionChips(recipe, selection) : [];

  // Switching designs clears the composer and sticks the transcript to the bottom.
  useEffect(() => {
    setText("");
    setAttached([]);
    setPreparing([]);
    setError(null);
    stick.current = true;
  }, [designId]);

  useEffect(() => {
    if (job?.kind === "chat") stick.current = true;
  }, [job?.kind]);

  // A request to open the chat with a text fills the box once the chat can send.
  useEffect(() => {
    if (!ask || !ready) return;
    if (ask.text) setText(ask.text);
    requestAnimationFrame(() => box.current?.focus());
    chat.clearAsk();
  }, [ask, ready, chat]);

  const stickToBottom = useCallback(() => {
    const el = log.current;
    if (el && stick.current) el.scrollTop = el.scrollHeight;
  }, []);
  useLayoutEffect(stickToBottom);

  const attachPaths = async (paths: string[]) => {
    if (!ready || !project) return;
    setError(null);
    const checked = checkAttach(paths, room);
    if (checked.error) setError(checked.error);
    if (checked.paths.length === 0) return;
    const tiles = baseNames(checked.paths);
    setPreparing((p) => [...p, ...tiles]);
    const id = project.id;
    try {
      const answer = await workbench.withBusy({ kind: "attach", file: null }, client.attach(id, checked.paths));
      if (workbench.store.getState().project?.id === id) {
        typed.current++;
        setAttached((list) => [...list, ...(answer as ChatAttachment[])].slice(0, MAX_ATTACHMENTS));
      }
    } catch (e) {
      if (workbench.store.getState().project?.id === id) setError(errorText(e));
    } finally {
      setPreparing((p) => p.filter((n) => !tiles.includes(n)));
    }
  };

  const pickFiles = async () => {
    try {
      const paths = await client.pick("attach");
      if (paths.length) await attachPaths(paths);
    } catch (e) {
      setError(errorText(e));
    }
  };

  // Files dropped on the chat section are attached; elsewhere the stage takes them.
  const over = (position: { x: number; y: number }) => {
    const el = section.current;
    if (!el) return false;
    const r = el.getBoundingClientRect();
    const x = position.x / (window.devicePixelRatio || 1);
    const y = position.y / (window.devicePixelRatio || 1);
    return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
  };
  const accepts = (paths: string[]) => {
    const s = workbench.store.getState();
    return (
      s.project !== null && s.job === null && s.queued === 0 && paths.some((p) => checkAttach([p], 1).paths.length > 0)
    );
  };
  useDragDrop(bridge, (e) => {
    if (e.type === "leave") return setDropping(false);
    if (e.type === "enter" || e.type === "over") {
      if ("paths" in e) setDropping(accepts(e.paths) && over(e.position));
      else setDropping((d) => d && over(e.position));
      return;
    }
    setDropping(false);
    if (e.type === "drop" && over(e.position) && accepts(e.paths)) void attachPaths(e.paths);
  });

  const paste = async (e: ClipboardEvent<HTMLTextAreaElement>) => {
    const files = [...(e.clipboardData?.files ?? [])];
    if (files.length === 0) return;
    e.preventDefault();
    if (!ready || !project) return;
    setError(null);
    const checked = checkPaste(files, room);
    if (checked.error) return setError(checked.error);
    for (const file of checked.files) {
      try {
        const picture = await readPicture(file);
        typed.current++;
        setAttached((list) => [...list, picture].slice(0, MAX_ATTACHMENTS));
      } catch {
        setError(COMPOSER_TEXT.unreadable(file.name));
      }
    }
  };

  const canSend = ready && !!project && !busy && preparing.length === 0 && (text.trim() !== "" || attached.length > 0);

  const send = async () => {
    if (!canSend) return;
    const prompt = text.trim();
    const files = attached;
    const paths = showSelection ? selection : [];
    setText("");
    setAttached([]);
    setError(null);
    const mark = ++typed.current;
    const started = await chat.sendChat(prompt, files, paths);
    if (!started && typed.current === mark) {
      setText((t) => (t === "" ? prompt : t));
      setAttached((list) => (list.length === 0 ? files : list));
    }
  };

  const hasRevision = !!project?.revision;
  const problem = error ?? (ready && chatProblem ? joinWorded(wordFailure(chatProblem)) : null);
  const messages = (project?.messages ?? []) as ChatMessageLine[];
  const lastAi = messages.length - 1;
  const running = job?.kind === "chat";
  const effort = settings?.ai?.kind === "copilot" ? ((settings.ai.effort ?? settings.effort) as string | null) : null;
  const tier = currentTier(tiers, settings?.ai?.kind === "vintrel" ? settings.ai.tier : (settings?.tier ?? null));
  const lowBalance = settings?.ai?.kind === "vintrel" && !running && account?.signedIn && !canStartTurn(account, tier);

  return {
    ready,
    need,
    auth,
    settings,
    account,
    project,
    busy,
    turn,
    running,
    text,
    setText,
    attached,
    setAttached,
    preparing,
    leftOut,
    setLeftOut,
    selectionKey,
    showSelection,
    names,
    chips,
    dropping,
    box,
    log,
    section,
    stick,
    typed,
    room,
    stickToBottom,
    pickFiles,
    paste,
    canSend,
    send,
    hasRevision,
    problem,
    messages,
    lastAi,
    effort,
    tier,
    lowBalance,
    stopWork: () => chat.stopWork(),
    openCredits: () => void chat.openVintrelPage("credits"),
  };
}

export type ChatPanelState = ReturnType<typeof useChatPanel>;

export const joinWorded = (w: WordedFailure) => (w.todo ? `${w.said} ${w.todo}` : w.said);
