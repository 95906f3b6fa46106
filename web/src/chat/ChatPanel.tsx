// The Chat tab: the transcript of the design's conversation, the running turn, and the composer
// with its attachments, the selected-parts tile and the engine picker beside Send.
import {
  memo,
  useCallback,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type ClipboardEvent,
  type ReactNode,
} from "react";
import { errorText } from "../api/errors";
import { sizeText } from "../api/files";
import type { Attachment, ChatLine } from "../api/types";
import { tipAttributes } from "../controls/tooltip";
import { usePage, useWorkbench } from "../shell/context";
import { Onboarding } from "./Onboarding";
import {
  MAX_ATTACHMENTS,
  MAX_PROMPT,
  baseNames,
  checkAttach,
  checkPaste,
  COMPOSER_TEXT,
  selectionChips,
  selectionNames,
  selectionTitle,
  workingLine,
} from "./composer";
import { canStartTurn, currentTier, engineNeeds, type AccountStatus, type AuthStatus, type Tiers } from "./engine";
import { EnginePicker } from "./EnginePicker";
import type { TurnProgress } from "./progress";
import { failureLink, keptModel, money, turnCost, wordFailure, type WordedFailure } from "./words";
import "./chat.css";

export const STICK_PX = 48;

const IDEAS_EDIT = ["Make the walls 2 mm thicker", "Round the top edges", "Add a name on the front"];
const IDEAS_NEW = [
  "A phone stand that holds my phone at 60°",
  "A small box with a lid that snaps on",
  "A wall hook for keys",
  "A plant pot with drainage holes and a saucer",
];

type ChatAttachment = Attachment & { preview?: string };

/** Whether the chat can send now, and the engine's state behind it. */
export function useChatReady() {
  const settings = useWorkbench((s) => s.settings);
  const auth = useWorkbench((s) => s.auth as AuthStatus | null);
  const account = useWorkbench((s) => s.account as AccountStatus | null);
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

function fileIcon(name: string) {
  if (/\.(stl|3mf|obj)$/i.test(name)) return "▣";
  if (/\.svg$/i.test(name)) return "✎";
  return "▨";
}

function AttachedNames({ names }: { names: readonly string[] }) {
  if (names.length === 0) return null;
  return (
    <ul className="chat-files" aria-label="Attached files">
      {names.map((n, i) => (
        <li key={i}>
          <span aria-hidden="true">{fileIcon(n)}</span> {n}
        </li>
      ))}
    </ul>
  );
}

/** The reply as plain paragraphs: outside text is only ever text. */
function PlainText({ text }: { text: string }) {
  const paragraphs = text.replace(/\r\n?/g, "\n").split(/\n\s*\n/);
  return (
    <div className="chat-text">
      {paragraphs.map((p, i) => (
        <p key={i}>{p}</p>
      ))}
    </div>
  );
}

function FailureMessage({ worded, latest }: { worded: WordedFailure; latest: boolean }) {
  const { client, chat, screens, updates } = usePage();
  const busy = useWorkbench((s) => s.job !== null || s.queued > 0);
  const { ready, settings } = useChatReady();
  const link = failureLink(worded);
  const kind = settings?.ai?.kind;
  const chooser =
    ["rate-limit", "quota", "not-allowed", "too-long", "model"].includes(worded.reason) &&
    (kind === "vintrel" || kind === "copilot");
  const plans = worded.reason === "quota" && /copilot|premium request/i.test(worded.said);
  const actions: ReactNode[] = [];
  if (latest) {
    if (link === "credits")
      actions.push(
        <button key="c" type="button" onClick={() => void chat.openVintrelPage("credits")}>
          Buy credits
        </button>,
      );
    if (link === "vintrel-sign-in")
      actions.push(
        <button key="s" type="button" onClick={() => void chat.vintrelSignIn()}>
          Sign in to Vintrel
        </button>,
      );
    if (link === "support")
      actions.push(
        <button key="h" type="button" onClick={() => void chat.openVintrelPage("support")}>
          Contact support
        </button>,
      );
    if (link === "update")
      actions.push(
        <button
          key="u"
          type="button"
          onClick={() => {
            void updates.installNow();
            screens.openSettings("about");
          }}
        >
          Download the update
        </button>,
      );
    if (chooser) {
      const off = !ready || busy;
      actions.push(
        <button
          key="m"
          type="button"
          aria-disabled={off || undefined}
          onClick={() => {
            if (off) return;
            const picker = document.querySelector<HTMLSelectElement>(".chat-engine select");
            picker?.focus();
            picker?.showPicker?.();
          }}
        >
          {kind === "vintrel" ? "Choose another tier" : "Choose another AI model"}
        </button>,
      );
    }
    if (plans)
      actions.push(
        <button key="p" type="button" onClick={() => void client.openLink("copilot-plans").catch(() => {})}>
          See Copilot plans
        </button>,
      );
  }
  return (
    <div className="chat-failure">
      <p>{worded.said}</p>
      {worded.todo ? <p>{worded.todo}</p> : null}
      {keptModel(worded) ? null : <p>Nothing was saved: the model is as it was before this request.</p>}
      {worded.detail ? <p className="chat-detail">Details: {worded.detail}</p> : null}
      {worded.url && !link ? (
        <button type="button" className="link" onClick={() => void client.openUrl(worded.url!).catch(() => {})}>
          More about this
        </button>
      ) : null}
      {actions.length ? <div className="chat-failure-actions">{actions}</div> : null}
    </div>
  );
}

interface CostRecord {
  chargedMicros?: number;
  balanceMicros?: number;
}

/** How often a finished message was drawn; the streaming benchmark reads it. */
export const messageRenders = { count: 0 };

function MessageView({
  line,
  latest,
}: {
  line: ChatLine & { attachments?: string[]; cost?: CostRecord };
  latest: boolean;
}) {
  messageRenders.count++;
  const user = line.role === "user";
  const failed = !user && line.text.startsWith("⚠") && line.failure;
  const cost = line.cost && typeof line.cost.chargedMicros === "number" ? line.cost : null;
  return (
    <article className={`chat-message ${user ? "user" : "ai"}`}>
      <h3 className="chat-who">{user ? "You" : "AI"}</h3>
      {user ? (
        <p className="chat-text">{line.text}</p>
      ) : failed ? (
        <FailureMessage worded={wordFailure(line.text, line.failure as never)} latest={latest} />
      ) : (
        <PlainText text={line.text} />
      )}
      <AttachedNames names={line.attachments ?? []} />
      {cost ? <p className="chat-cost">{turnCost(cost.chargedMicros!, cost.balanceMicros, !!failed)}</p> : null}
    </article>
  );
}

// While a turn streams only the running message draws again.
const Message = memo(MessageView);

// The running turn reads the store itself, so a streamed event draws only this message.
function RunningTurn({ busy, onDraw }: { busy: boolean; onDraw: () => void }) {
  const turn = useWorkbench((s) => s.turn as TurnProgress | null);
  useLayoutEffect(onDraw);
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, []);
  if (!turn) return null;
  return (
    <>
      <article className="chat-message user">
        <h3 className="chat-who">You</h3>
        <p className="chat-text">{turn.pending}</p>
        <AttachedNames names={turn.attachments} />
      </article>
      <article className="chat-message ai running" aria-busy={busy}>
        <h3 className="chat-who">AI</h3>
        {turn.builds.length ? (
          <ol className="chat-builds">
            {turn.builds.map((b, i) => (
              <li key={i}>{b}</li>
            ))}
          </ol>
        ) : null}
        {turn.reply ? <PlainText text={turn.reply} /> : null}
        {busy ? (
          <p className="chat-working">
            <span className="spinner" aria-hidden="true" /> {workingLine(turn, now)}
          </p>
        ) : null}
        {turn.thinking ? (
          <details className="chat-thinking">
            <summary>Thinking</summary>
            <p>{turn.thinking}</p>
          </details>
        ) : null}
      </article>
    </>
  );
}

function EmptyTranscript({ onIdea }: { onIdea: (text: string) => void }) {
  const { actions, chat } = usePage();
  const parts = useWorkbench((s) => (s.recipe?.features?.length ?? 0) > 0);
  const busy = useWorkbench((s) => s.job !== null || s.queued > 0);
  const ideas = parts ? IDEAS_EDIT : IDEAS_NEW;
  return (
    <div className="chat-empty">
      <h3>{parts ? "What should change?" : "What would you like to make?"}</h3>
      <p>
        {parts
          ? "The AI edits the model you see. Describe a change, or select parts first to change just those."
          : "Describe the object, its size and what it needs to fit. Attach a sketch, a photo or a model file (STL, 3MF, OBJ) to start from. You can refine it after the first preview."}
      </p>
      <ul className="chat-ideas">
        {ideas.map((idea) => (
          <li key={idea}>
            <button type="button" className="chip" onClick={() => onIdea(idea)}>
              {idea}
            </button>
          </li>
        ))}
      </ul>
      {parts ? (
        <p>
          Want something else entirely?{" "}
          <button
            type="button"
            className="link"
            aria-disabled={busy || undefined}
            onClick={async () => {
              if (busy) return;
              await actions.newDesign();
              chat.askInChat("");
            }}
          >
            Start a new model
          </button>
        </p>
      ) : null}
    </div>
  );
}

function attachmentLines(a: ChatAttachment): { short: string; tip: string } {
  const x = a as Record<string, unknown>;
  const size = Array.isArray(x.size) ? sizeText(x.size as number[]) : "";
  const notes = Array.isArray(x.notes) ? (x.notes as string[]) : [];
  if (a.kind === "model") {
    const parts = Array.isArray(x.parts)
      ? (x.parts as { object?: string; name?: string; size?: number[]; negative?: boolean }[])
      : [];
    const solid = parts.filter((p) => !p.negative).length;
    const rows = parts.map(
      (p) =>
        `· ${[p.object, p.name].filter(Boolean).join(" / ") || "Part"}${p.negative ? " (hole)" : ""}: ${
          Array.isArray(p.size) ? sizeText(p.size) : ""
        }`,
    );
    return {
      short: solid > 1 ? `${solid} parts · ${size}` : size,
      tip: [a.name, `${size} · ${String(x.triangles ?? 0)} triangles`, ...rows, ...notes].join("\n"),
    };
  }
  if (a.kind === "profile") {
    const n = Array.isArray(x.contours) ? x.contours.length : Number(x.contours ?? 0);
    return {
      short: `Drawing · ${size}`,
      tip: [a.name, `SVG outline · ${size} · ${n} ${n === 1 ? "contour" : "contours"}`, ...notes].join("\n"),
    };
  }
  return { short: "Picture", tip: a.name };
}

function AttachmentTile({ a, onRemove }: { a: ChatAttachment; onRemove: () => void }) {
  const { short, tip } = attachmentLines(a);
  const preview = typeof a.preview === "string" ? a.preview : null;
  return (
    <li className="chat-tile" {...tipAttributes(a.name, null, tip.split("\n").slice(1).join("\n"))}>
      {preview && preview.startsWith("data:image/") ? (
        <img src={preview} alt="" />
      ) : (
        <span aria-hidden="true">{fileIcon(a.name)}</span>
      )}
      <span className="chat-tile-name">{a.name}</span>
      <small>{short}</small>
      <button type="button" className="icon" aria-label={`Remove ${a.name}`} onClick={onRemove}>
        ×
      </button>
    </li>
  );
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

export function ChatPanel() {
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
  const tiers = useWorkbench((s) => s.tiers as Tiers | null);
  const { ready, need, auth, account, settings } = useChatReady();

  const [text, setText] = useState("");
  const [attached, setAttached] = useState<ChatAttachment[]>([]);
  const [preparing, setPreparing] = useState<string[]>([]);
  const [error, setError] = useState<string | null>(null);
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
    workbench.store.setState({ ask: null });
  }, [ask, ready, workbench]);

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
  useEffect(() => {
    if (!bridge) return;
    let stop: (() => void) | null = null;
    let stopped = false;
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
        s.project !== null &&
        s.job === null &&
        s.queued === 0 &&
        paths.some((p) => checkAttach([p], 1).paths.length > 0)
      );
    };
    bridge.window
      .onDragDrop((e) => {
        if (e.type === "leave") return setDropping(false);
        if (e.type === "enter" || e.type === "over") {
          if ("paths" in e) setDropping(accepts(e.paths) && over(e.position));
          else setDropping((d) => d && over(e.position));
          return;
        }
        setDropping(false);
        if (e.type === "drop" && over(e.position) && accepts(e.paths)) void attachRef.current(e.paths);
      })
      .then(
        (s) => (stopped ? s() : (stop = s)),
        () => {},
      );
    return () => {
      stopped = true;
      stop?.();
    };
  }, [bridge, workbench]);
  const attachRef = useRef(attachPaths);
  attachRef.current = attachPaths;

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
  const messages = (project?.messages ?? []) as (ChatLine & { attachments?: string[]; cost?: CostRecord })[];
  const lastAi = messages.length - 1;
  const running = job?.kind === "chat";
  const effort = settings?.ai?.kind === "copilot" ? ((settings.ai.effort ?? settings.effort) as string | null) : null;
  const tier = currentTier(tiers, (settings?.ai?.tier as string) ?? (settings?.tier as string) ?? null);
  const lowBalance = settings?.ai?.kind === "vintrel" && !running && account?.signedIn && !canStartTurn(account, tier);

  return (
    <div className="chat" ref={section} data-chat-drop>
      <div
        className="chat-log"
        role="log"
        aria-label="Conversation"
        aria-live="polite"
        ref={log}
        onScroll={(e) => {
          const el = e.currentTarget;
          stick.current = el.scrollHeight - el.scrollTop - el.clientHeight <= STICK_PX;
        }}
      >
        {!ready ? (
          <Onboarding need={need} />
        ) : messages.length === 0 && !turn ? (
          <EmptyTranscript
            onIdea={(idea) => {
              setText(idea);
              box.current?.focus();
            }}
          />
        ) : (
          <>
            {messages.map((m, i) => (
              <Message key={i} line={m} latest={i === lastAi && !turn} />
            ))}
            {turn ? <RunningTurn busy={running} onDraw={stickToBottom} /> : null}
          </>
        )}
      </div>
      <div className="chat-composer">
        {showSelection ? (
          <div
            className="chat-selection"
            {...tipAttributes(
              `Selected: ${names.join(", ")}`,
              null,
              "The AI reads the selected parts with your message",
            )}
          >
            <span>{selectionTitle(names)}</span>
            <small>Sent with your message</small>
            <button
              type="button"
              className="icon"
              aria-label="Leave out the selected parts"
              onClick={() => setLeftOut(selectionKey)}
            >
              ×
            </button>
          </div>
        ) : null}
        {chips.length ? (
          <ul className="chat-ideas" aria-label="Suggestions">
            {chips.map((c) => (
              <li key={c}>
                <button type="button" className="chip" onClick={() => setText(c)}>
                  {c}
                </button>
              </li>
            ))}
          </ul>
        ) : null}
        {attached.length || preparing.length ? (
          <ul className="chat-tiles" aria-label="Attachments">
            {attached.map((a, i) => (
              <AttachmentTile
                key={`${a.name}-${i}`}
                a={a}
                onRemove={() => setAttached((l) => l.filter((_, j) => j !== i))}
              />
            ))}
            {preparing.map((n, i) => (
              <li key={`p-${n}-${i}`} className="chat-tile preparing">
                <span className="spinner" aria-hidden="true" />
                <span className="chat-tile-name">{n}</span>
                <small>Preparing…</small>
              </li>
            ))}
          </ul>
        ) : null}
        <textarea
          ref={box}
          aria-label="Describe a model or a change"
          rows={3}
          maxLength={MAX_PROMPT}
          disabled={!ready}
          placeholder={placeholderFor(ready, need, auth, hasRevision)}
          value={text}
          onChange={(e) => {
            typed.current++;
            setText(e.target.value);
          }}
          onPaste={(e) => void paste(e)}
          onKeyDown={(e) => {
            if (e.key === "Enter" && !e.shiftKey && !e.nativeEvent.isComposing) {
              e.preventDefault();
              void send();
            }
          }}
        />
        {problem ? (
          <p className="chat-problem" role="alert">
            {problem}
          </p>
        ) : null}
        <div className="chat-actions">
          <button
            type="button"
            className="icon"
            aria-label="Attach pictures or models"
            aria-disabled={!ready || busy || !project || room <= 0 || undefined}
            {...tipAttributes("Attach", null, "Pictures, models (STL, 3MF, OBJ) or SVG drawings")}
            onClick={() => {
              if (!ready || busy || !project || room <= 0) return;
              void pickFiles();
            }}
          >
            +
          </button>
          {ready ? <EnginePicker /> : null}
          {running ? (
            <button type="button" className="danger" onClick={() => chat.stopWork()}>
              Stop
            </button>
          ) : (
            <button type="button" className="primary" aria-disabled={!canSend || undefined} onClick={() => void send()}>
              Send
            </button>
          )}
        </div>
        {settings?.ai?.kind === "copilot" && (effort === "xhigh" || effort === "max") ? (
          <p className="chat-note">Extra high and Max effort can think for minutes per step. High is usually enough.</p>
        ) : null}
        {lowBalance ? (
          <p className="chat-note">
            Your balance ({money(account!.balanceMicros)}) is too low to start a {tier?.name ?? "this tier"} turn.{" "}
            <button type="button" className="link" onClick={() => void chat.openVintrelPage("credits")}>
              Buy credits
            </button>
          </p>
        ) : null}
      </div>
      {dropping ? (
        <div className="drop-overlay chat-drop" role="status">
          <p>Drop to attach pictures or models</p>
        </div>
      ) : null}
    </div>
  );
}

export const joinWorded = (w: WordedFailure) => (w.todo ? `${w.said} ${w.todo}` : w.said);
