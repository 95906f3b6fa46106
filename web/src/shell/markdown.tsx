// Release notes in light markdown, made into React elements: outside text is never HTML.
import type { ReactNode } from "react";

const BULLET = /^\s*[-*•]\s+/;
const NUMBERED = /^\s*\d+[.)]\s+/;
const HEADING = /^#{1,4}\s+/;

/** **bold**, `code` and *emphasis* within a line. */
export function inline(text: string, key = 0): ReactNode[] {
  const out: ReactNode[] = [];
  const pattern = /\*\*(.+?)\*\*|`([^`]+)`|\*(.+?)\*/g;
  let at = 0;
  let n = key * 1000;
  for (let m = pattern.exec(text); m; m = pattern.exec(text)) {
    if (m.index > at) out.push(text.slice(at, m.index));
    if (m[1] !== undefined) out.push(<strong key={n++}>{m[1]}</strong>);
    else if (m[2] !== undefined) out.push(<code key={n++}>{m[2]}</code>);
    else out.push(<em key={n++}>{m[3]}</em>);
    at = m.index + m[0].length;
  }
  if (at < text.length) out.push(text.slice(at));
  return out;
}

export function LightMarkdown({ text }: { text: string }) {
  const blocks = text.replace(/\r\n?/g, "\n").split(/\n\s*\n/);
  const out: ReactNode[] = [];
  let k = 0;
  for (const block of blocks) {
    const lines = block.split("\n").filter((l) => l.trim() !== "");
    let i = 0;
    while (i < lines.length) {
      const line = lines[i]!;
      if (BULLET.test(line) || NUMBERED.test(line)) {
        const kind = BULLET.test(line) ? BULLET : NUMBERED;
        const items: string[] = [];
        while (i < lines.length && kind.test(lines[i]!)) items.push(lines[i++]!.replace(kind, ""));
        const children = items.map((item, j) => <li key={j}>{inline(item, k + j)}</li>);
        out.push(kind === BULLET ? <ul key={k++}>{children}</ul> : <ol key={k++}>{children}</ol>);
      } else if (HEADING.test(line)) {
        out.push(
          <p key={k++} className="notes-heading">
            <strong>{inline(line.replace(HEADING, ""), k)}</strong>
          </p>,
        );
        i++;
      } else {
        const para: string[] = [];
        while (i < lines.length && !BULLET.test(lines[i]!) && !NUMBERED.test(lines[i]!) && !HEADING.test(lines[i]!))
          para.push(lines[i++]!);
        out.push(
          <p key={k++}>
            {para.flatMap((l, j) => (j === 0 ? inline(l, k + j) : [<br key={`b${j}`} />, ...inline(l, k + j)]))}
          </p>,
        );
      }
    }
  }
  return <div className="light-markdown">{out}</div>;
}
