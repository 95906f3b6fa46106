// Matching palette commands against the query, the ranking, and the recent list.

export interface PaletteCommand {
  id: string;
  group: string;
  label: string;
  detail?: string;
  keywords?: string;
  icon?: string;
  shortcut?: string;
  /** Why it is unavailable, or null. */
  disabled: string | null;
  run: () => void;
}

export const GROUP_ORDER = ["Edit", "Tools", "View", "Designs", "Settings", "Help", "Samples", "Add a shape"];
export const RESULT_LIMIT = 60;
export const RECENT_KEY = "command-palette-recent";
export const RECENT_MAX = 5;

const fold = (text: string) =>
  text
    .toLowerCase()
    .normalize("NFD")
    .replace(/[\u0300-\u036f]/g, "");

// The folded texts of a command, kept while the command object lives (the palette builds its
// list afresh on each opening), and of the last query: a keystroke then folds only the query.
type Folded = { label: string; hay: string };
const foldedCommands = new WeakMap<object, Folded>();
function foldedOf(command: Pick<PaletteCommand, "label" | "keywords" | "group" | "detail">): Folded {
  let f = foldedCommands.get(command);
  if (!f) {
    f = {
      label: fold(command.label),
      hay: fold([command.keywords ?? "", command.group, command.detail ?? ""].join(" ")),
    };
    foldedCommands.set(command, f);
  }
  return f;
}
/** Folds the commands' texts ahead of the first keystroke, as the palette opens. */
export function foldCommands(commands: readonly PaletteCommand[]) {
  for (const command of commands) foldedOf(command);
}
let lastQuery: { query: string; words: string[]; whole: string } | null = null;
function foldedQuery(query: string) {
  if (lastQuery?.query !== query)
    lastQuery = { query, words: fold(query).split(/\s+/).filter(Boolean), whole: fold(query.trim()) };
  return lastQuery;
}

// A letter or digit, by its code: a regular expression literal here made an object per call.
const isWordChar = (code: number) => (code >= 97 && code <= 122) || (code >= 48 && code <= 57);
const wordStart = (text: string, at: number) => at === 0 || !isWordChar(text.charCodeAt(at - 1));

export interface Match {
  score: number;
  /** [start, end) spans of the label to highlight. */
  spans: [number, number][];
}

function merge(flat: readonly number[]): [number, number][] {
  const sorted: [number, number][] = [];
  for (let k = 0; k < flat.length; k += 2) sorted.push([flat[k]!, flat[k + 1]!]);
  sorted.sort((a, b) => a[0] - b[0]);
  const out: [number, number][] = [];
  for (const s of sorted) {
    const last = out[out.length - 1];
    if (last && s[0] <= last[1]) last[1] = Math.max(last[1], s[1]);
    else out.push(s);
  }
  return out;
}

// The spans of the command being scored, reused from one command to the next: most commands of a
// keystroke do not match, and a fresh array for each made the garbage that a keystroke now and
// then paid for with a collection.
const scratch: number[] = [];

/** The command's score for the query, or null when it does not match; 0 for no words. */
export function matchCommand(
  command: Pick<PaletteCommand, "label" | "keywords" | "group" | "detail">,
  query: string,
): Match | null {
  const { words, whole } = foldedQuery(query);
  if (words.length === 0) return { score: 0, spans: [] };
  const { label, hay } = foldedOf(command);
  let score = 0;
  scratch.length = 0;
  for (let w = 0; w < words.length; w++) {
    const word = words[w]!;
    let found = false;
    for (let at = label.indexOf(word); at >= 0; at = label.indexOf(word, at + 1)) {
      if (wordStart(label, at)) {
        score += at === 0 ? 40 : 30;
        scratch.push(at, at + word.length);
        found = true;
        break;
      }
    }
    if (found) continue;
    const inside = label.indexOf(word);
    if (inside >= 0) {
      score += 15;
      scratch.push(inside, inside + word.length);
      continue;
    }
    let starts = false;
    for (let at = hay.indexOf(word); at >= 0; at = hay.indexOf(word, at + 1))
      if (wordStart(hay, at)) {
        starts = true;
        break;
      }
    if (starts) {
      score += 10;
      continue;
    }
    if (word.length >= 3 && hay.includes(word)) {
      score += 5;
      continue;
    }
    if (word.length >= 2 && scatteredIn(label, word)) {
      score += 4;
      continue;
    }
    return null;
  }
  if (label.startsWith(whole)) score += 20;
  score -= command.label.length / 100;
  const keep = label.length === command.label.length;
  return { score, spans: keep ? merge(scratch) : [] };
}

/** Whether the word's letters come in order in the label within three times its length; their
 * spans go on the scratch list when they do. */
function scatteredIn(label: string, word: string): boolean {
  const mark = scratch.length;
  let from = 0;
  let first = -1;
  for (let k = 0; k < word.length; k++) {
    const i = label.indexOf(word[k]!, from);
    if (i < 0 || (first >= 0 && i - first >= 3 * word.length)) {
      scratch.length = mark;
      return false;
    }
    if (first < 0) first = i;
    scratch.push(i, i + 1);
    from = i + 1;
  }
  return true;
}

export interface Ranked {
  command: PaletteCommand;
  spans: [number, number][];
  score: number;
}

/** The matching commands, best first, at most 60. */
export function rankCommands(
  commands: readonly PaletteCommand[],
  query: string,
  recent: readonly string[] = [],
): Ranked[] {
  const out: (Ranked & { order: number })[] = [];
  for (let order = 0; order < commands.length; order++) {
    const command = commands[order]!;
    const m = matchCommand(command, query);
    if (!m) continue;
    let score = m.score;
    if (command.disabled) score -= 25;
    if (recent.includes(command.id)) score += 6;
    out.push({ command, spans: m.spans, score, order });
  }
  out.sort((a, b) => b.score - a.score || a.order - b.order);
  return out.slice(0, RESULT_LIMIT);
}

/** The grouped view of a blank query: the available recent commands, then every group. */
export function groupedCommands(commands: readonly PaletteCommand[], recent: readonly string[]) {
  const byId = new Map(commands.map((c) => [c.id, c]));
  const groups: { group: string; commands: PaletteCommand[] }[] = [];
  const recentShown = recent.flatMap((id) => {
    const c = byId.get(id);
    return c && !c.disabled ? [c] : [];
  });
  if (recentShown.length) groups.push({ group: "Recent", commands: recentShown });
  for (const group of GROUP_ORDER) {
    const list = commands.filter((c) => c.group === group);
    if (list.length) groups.push({ group, commands: list });
  }
  return groups;
}

type Store = Pick<Storage, "getItem" | "setItem">;

export function readRecent(storage: Store | null): string[] {
  try {
    const value = JSON.parse(storage?.getItem(RECENT_KEY) ?? "[]");
    return Array.isArray(value) && value.every((v) => typeof v === "string") ? value.slice(0, RECENT_MAX) : [];
  } catch {
    return [];
  }
}

export function pushRecent(storage: Store | null, id: string): string[] {
  const next = [id, ...readRecent(storage).filter((r) => r !== id)].slice(0, RECENT_MAX);
  try {
    storage?.setItem(RECENT_KEY, JSON.stringify(next));
  } catch {
    // Only a preference.
  }
  return next;
}

/** The edit pipeline's reason as a palette row shows it: capitalised, no final full stop. */
export function reasonText(reason: string | null): string | null {
  if (!reason) return null;
  const text = reason.charAt(0).toUpperCase() + reason.slice(1);
  return text.endsWith(".") ? text.slice(0, -1) : text;
}
