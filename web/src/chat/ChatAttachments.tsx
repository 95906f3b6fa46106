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
  if (a.kind === "image") return { short: "Picture", tip: a.name };
  const size = sizeText(a.size);
  if (a.kind === "model") {
    const parts = a.parts ?? [];
    const solid = parts.filter((p) => !p.negative).length;
    const rows = parts.map(
      (p) =>
        `· ${[p.object, p.name].filter(Boolean).join(" / ") || "Part"}${p.negative ? " (hole)" : ""}: ${sizeText(p.size)}`,
    );
    return {
      short: solid > 1 ? `${solid} parts · ${size}` : size,
      tip: [a.name, `${size} · ${a.triangles} triangles`, ...rows, ...a.notes].join("\n"),
    };
  }
  const n = a.contours;
  return {
    short: `Drawing · ${size}`,
    tip: [a.name, `SVG outline · ${size} · ${n} ${n === 1 ? "contour" : "contours"}`, ...a.notes].join("\n"),
  };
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
