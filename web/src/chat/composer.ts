// The composer's rules: what may be attached, how many, how big, and the selected-parts tile.
import { isModelFile, isOutlineFile, isPictureFile, shownFileName } from "../api/files";
import { featureName, findFeature } from "../recipe/tree";
import type { Recipe } from "../recipe/types";

export const MAX_ATTACHMENTS = 6;
export const MAX_PICTURE_BYTES = 5_000_000;
export const MAX_PROMPT = 8000;
export const PICTURE_TYPES = ["image/png", "image/jpeg", "image/webp", "image/gif"];

export const COMPOSER_TEXT = {
  notAttachable: "Only PNG, JPEG, WebP and GIF pictures, STL, 3MF and OBJ models and SVG drawings can be attached.",
  tooMany: `Attach at most ${MAX_ATTACHMENTS} pictures and models to one message.`,
  pasteOnly: "Paste PNG, JPEG, WebP or GIF pictures, or use the attach button for models and SVG drawings.",
  tooBig: (name: string) => `${name || "The picture"} is larger than 5 MB.`,
  unreadable: (name: string) => `Could not read ${name || "the picture"}.`,
};

export const isAttachable = (path: string) => isPictureFile(path) || isModelFile(path) || isOutlineFile(path);

/** The paths to attach, or the sentence that stops it. */
export function checkAttach(paths: readonly string[], room: number): { paths: string[]; error: string | null } {
  const ok = paths.filter(isAttachable);
  const error = ok.length < paths.length ? COMPOSER_TEXT.notAttachable : null;
  if (ok.length === 0) return { paths: [], error };
  if (ok.length > room) return { paths: [], error: COMPOSER_TEXT.tooMany };
  return { paths: ok, error };
}

export interface PastedFile {
  name: string;
  type: string;
  size: number;
}

/** The pasted pictures to read, or the sentence that stops the paste. */
export function checkPaste<T extends PastedFile>(
  files: readonly T[],
  room: number,
): { files: T[]; error: string | null } {
  const pictures = files.filter((f) => PICTURE_TYPES.includes(f.type));
  if (pictures.length === 0) return { files: [], error: COMPOSER_TEXT.pasteOnly };
  if (pictures.length > room) return { files: [], error: COMPOSER_TEXT.tooMany };
  const big = pictures.find((f) => f.size > MAX_PICTURE_BYTES);
  if (big) return { files: [], error: COMPOSER_TEXT.tooBig(big.name) };
  return { files: pictures, error: null };
}

export const baseNames = (paths: readonly string[]) => paths.map(shownFileName);

/** "Selected: A, B and 2 more" for more than three parts. */
export function selectionTitle(names: readonly string[]): string {
  if (names.length > 3) return `Selected: ${names.slice(0, 2).join(", ")} and ${names.length - 2} more`;
  return `Selected: ${names.join(", ")}`;
}

const ROUND_KINDS = new Set(["sphere", "ellipsoid", "capsule", "torus", "mesh"]);

/** The suggestion chips for the selected parts (solids and holes only). */
export function selectionChips(recipe: Recipe | null, paths: readonly string[]): string[] {
  if (!recipe) return [];
  const parts = paths.flatMap((p) => {
    const f = findFeature(recipe, p);
    return f && (f.op === "add" || f.op === "cut") ? [f] : [];
  });
  if (parts.length === 0) return [];
  const one = parts.length === 1;
  const chips: string[] = [];
  if (parts.some((f) => !ROUND_KINDS.has(f.shape?.kind ?? ""))) chips.push("Round these edges 1 mm");
  if (parts.every((f) => f.op === "add")) chips.push(one ? "Make this a hole" : "Make these holes");
  if (parts.every((f) => f.op === "cut")) chips.push(one ? "Make this solid" : "Make these solid");
  chips.push(one ? "Center it on the bed" : "Center them on the bed");
  return chips;
}

export function selectionNames(recipe: Recipe | null, paths: readonly string[]): string[] {
  return paths.map((p) => {
    const f = recipe ? findFeature(recipe, p) : undefined;
    return f ? featureName(f) : (p.split("/").pop() ?? p);
  });
}

/** "512 B", "3.4 KB", "120 KB". */
export function byteText(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  const kb = bytes / 1024;
  return `${bytes < 10240 ? kb.toFixed(1) : Math.round(kb).toString()} KB`;
}

/** Minutes, a colon and two-digit seconds. */
export function elapsedText(ms: number): string {
  const s = Math.max(0, Math.floor(ms / 1000));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
}

export interface WorkingTurn {
  status: string;
  step: number;
  bytes: number;
  writing: number;
  startedAt: number;
}

/** The working line under the running turn. */
export function workingLine(turn: WorkingTurn, now: number): string {
  const head = turn.writing > 0 ? `Writing the design · ${byteText(turn.writing)}` : turn.status || "Working…";
  const parts: string[] = [];
  if (turn.step >= 2) parts.push(`step ${turn.step}`);
  parts.push(elapsedText(now - turn.startedAt));
  if (turn.bytes > 0 && turn.writing <= 0) parts.push(`${byteText(turn.bytes)} received`);
  return `${head} · ${parts.join(" · ")}`;
}
