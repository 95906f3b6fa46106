// The Chat tab's badge: the running turn, or a reply the user has not seen.
import { useWorkbench } from "../workbench/context";

export function chatBadge(running: boolean, unread: boolean): string | null {
  if (running) return "The AI is working";
  if (unread) return "New reply";
  return null;
}

export function ChatBadge() {
  const text = useWorkbench((s) => chatBadge(s.job?.kind === "chat", s.unread));
  if (!text) return null;
  return <span className={text === "New reply" ? "badge" : "badge busy"} aria-label={text} title={text} />;
}
