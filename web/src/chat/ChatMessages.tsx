// The Chat tab's transcript: the messages, a failure with what to do about it, the running turn,
// and the empty transcript's ideas.
import { memo, useEffect, useLayoutEffect, useState, type ReactNode } from "react";
import { usePage, useWorkbench } from "../workbench/context";
import { workingLine } from "./composer";
import { failureLink, keptModel, turnCost, wordFailure, type WordedFailure } from "./words";
import { fileIcon } from "./ChatAttachments";
import { useChatReady, type ChatMessageLine } from "./useChatPanel";

const IDEAS_EDIT = ["Make the walls 2 mm thicker", "Round the top edges", "Add a name on the front"];
const IDEAS_NEW = [
  "A phone stand that holds my phone at 60°",
  "A small box with a lid that snaps on",
  "A wall hook for keys",
  "A plant pot with drainage holes and a saucer",
];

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

/** How often a finished message was drawn; the streaming benchmark reads it. */
export const messageRenders = { count: 0 };

function MessageView({ line, latest }: { line: ChatMessageLine; latest: boolean }) {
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
        <FailureMessage worded={wordFailure(line.text, line.failure)} latest={latest} />
      ) : (
        <PlainText text={line.text} />
      )}
      <AttachedNames names={line.attachments ?? []} />
      {cost ? <p className="chat-cost">{turnCost(cost.chargedMicros!, cost.balanceMicros, !!failed)}</p> : null}
    </article>
  );
}

// While a turn streams only the running message draws again.
export const Message = memo(MessageView);

// The running turn reads the store itself, so a streamed event draws only this message.
export function RunningTurn({ busy, onDraw }: { busy: boolean; onDraw: () => void }) {
  const turn = useWorkbench((s) => s.turn);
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

export function EmptyTranscript({ onIdea }: { onIdea: (text: string) => void }) {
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
