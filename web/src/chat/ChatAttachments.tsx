// The composer's attachment tiles: a picture's preview or a file's icon, its size and parts.
import { sizeText } from "../api/files";
import { tipAttributes } from "../controls/tooltip";
import type { ChatAttachment } from "./useChatPanel";

export function fileIcon(name: string) {
  if (/\.(stl|3mf|obj)$/i.test(name)) return "▣";
  if (/\.svg$/i.test(name)) return "✎";
  return "▨";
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

export function AttachmentTile({ a, onRemove }: { a: ChatAttachment; onRemove: () => void }) {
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
