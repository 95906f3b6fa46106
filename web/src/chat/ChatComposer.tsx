// The Chat tab's composer: the selected-parts tile, suggestions, attachments, the box, its problem,
// Attach, the engine picker and Send or Stop, and the notes on effort and balance.
import { tipAttributes } from "../controls/tooltip";
import { AttachmentTile } from "./ChatAttachments";
import { MAX_PROMPT, selectionTitle } from "./composer";
import { EnginePicker } from "./EnginePicker";
import { money } from "./words";
import { placeholderFor, type ChatPanelState } from "./useChatPanel";

export function ChatComposer({ chat }: { chat: ChatPanelState }) {
  const { ready, need, auth, settings, account, project, busy, running, text, setText, attached, setAttached } = chat;
  const { preparing, setLeftOut, selectionKey, showSelection, names, chips, box, typed, room, pickFiles } = chat;
  const { paste, canSend, send, hasRevision, problem, effort, tier, lowBalance, stopWork, openCredits } = chat;
  return (
    <div className="chat-composer">
      {showSelection ? (
        <div
          className="chat-selection"
          {...tipAttributes(`Selected: ${names.join(", ")}`, null, "The AI reads the selected parts with your message")}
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
          <button type="button" className="danger" onClick={stopWork}>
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
          <button type="button" className="link" onClick={openCredits}>
            Buy credits
          </button>
        </p>
      ) : null}
    </div>
  );
}
