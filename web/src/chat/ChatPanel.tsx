// The Chat tab: the transcript of the design's conversation, the running turn, and the composer
// with its attachments, the selected-parts tile and the engine picker beside Send.
import { Onboarding } from "./Onboarding";
import { ChatComposer } from "./ChatComposer";
import { EmptyTranscript, Message, RunningTurn } from "./ChatMessages";
import { STICK_PX, useChatPanel } from "./useChatPanel";
import "./chat.css";

export { messageRenders } from "./ChatMessages";
export { joinWorded, placeholderFor, STICK_PX, useChatReady } from "./useChatPanel";

export function ChatPanel() {
  const panel = useChatPanel();
  const { ready, need, messages, turn, lastAi, running, stickToBottom, setText, box, log, section, stick } = panel;
  const { dropping } = panel;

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
      <ChatComposer chat={panel} />
      {dropping ? (
        <div className="drop-overlay chat-drop" role="status">
          <p>Drop to attach pictures or models</p>
        </div>
      ) : null}
    </div>
  );
}
