// What crosses between the back end and the page, made from the back end's own lists: the
// commands with their arguments and answers (src/app/commands.def) and the sentences the page
// recognises (src/records/include/records/page_sentences.def). `npm run boundary` writes the
// two modules into src/api; the build and the page's tests fail while a written module and its
// list part.
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { format, resolveConfig } from "prettier";
import { wordsIn } from "../src/api/sentence-words";

const root = resolve(import.meta.dirname, "../..");

/** The lists, and the modules made from them, as paths from the repository's root. */
export const BOUNDARY = [
  { list: "src/app/commands.def", module: "web/src/api/commands.ts", make: commandsModule },
  { list: "src/records/include/records/page_sentences.def", module: "web/src/api/sentences.ts", make: sentencesModule },
] as const;

export const readRoot = (path: string) => readFileSync(resolve(root, path), "utf8");
export const rootPath = (path: string) => resolve(root, path);

/** A module as the page's formatter writes it, so the written one reads like the rest. */
export async function formatted(module: string, text: string): Promise<string> {
  const path = rootPath(module);
  return format(text, { ...(await resolveConfig(path)), filepath: path });
}

const header = (list: string) =>
  `// Made from ${list} by web/scripts/boundary.ts (npm run boundary); edit the list, not this file.\n`;

const LITERAL = /"((?:[^"\\]|\\.)*)"/g;
const unquote = (body: string) => JSON.parse(`"${body}"`) as string;

// ---- sentences -------------------------------------------------------------------------------

export interface SentenceRow {
  name: string;
  sentence: string;
  words: string[];
}

export function readSentences(list: string): SentenceRow[] {
  const rows: SentenceRow[] = [];
  for (const line of list.split("\n")) {
    const row = /^QM_SENTENCE\((\w+),(.*)\)\s*$/.exec(line);
    if (!row) continue;
    const [sentence, ...words] = [...row[2]!.matchAll(LITERAL)].map((m) => unquote(m[1]!));
    if (sentence === undefined) throw new Error(`${row[1]} has no sentence`);
    rows.push({ name: row[1]!, sentence, words });
  }
  return rows;
}

const camel = (name: string) => name.replace(/_(\w)/g, (_m, c: string) => c.toUpperCase());

export function sentencesModule(list: string): string {
  const rows = readSentences(list);
  for (const row of rows) {
    const first = row.words[0];
    if (first !== undefined && !wordsIn({ sentence: row.sentence, words: [first] }).test(row.sentence))
      throw new Error(`${row.name}: "${first}" is not in its sentence`);
  }
  const body = rows
    .map((row) => {
      const words = row.words.length === 0 ? "" : `, words: ${JSON.stringify(row.words)}`;
      return `  ${camel(row.name)}: { sentence: ${JSON.stringify(row.sentence)}${words} },`;
    })
    .join("\n");
  return `${header("src/records/include/records/page_sentences.def")}
/** A back-end sentence; \`words\` are what the page looks for in a text instead of the whole. */
export interface Sentence {
  readonly sentence: string;
  readonly words?: readonly string[];
}

export const SENTENCES = {
${body}
} as const satisfies Record<string, Sentence>;
`;
}

// ---- commands --------------------------------------------------------------------------------

export interface CommandArg {
  key: string;
  kind: string;
  optional: boolean;
}

export interface CommandRow {
  name: string;
  runs: "inline" | "task";
  answer: string;
  /** null: the raw body and its headers instead of keyed arguments. */
  args: CommandArg[] | null;
}

export function readCommands(list: string): CommandRow[] {
  const rows: CommandRow[] = [];
  const start = /^QM_(COMMAND|MISSING)\(/gm;
  for (let m = start.exec(list); m; m = start.exec(list)) {
    let end = m.index + m[0].length;
    for (let depth = 1; depth > 0 && end < list.length; end++)
      depth += list[end] === "(" ? 1 : list[end] === ")" ? -1 : 0;
    const text = list.slice(m.index + m[0].length, end - 1);
    const head = /^\s*(\w+),\s*(inline_|task),\s*((?:\w+\()*\w+\)*),/.exec(text);
    const balanced = (t: string) => t.split("(").length === t.split(")").length;
    if (!head || !balanced(head[3]!)) throw new Error(`A row of the command list cannot be read: ${text}`);
    const fields = text.slice(head[0].length);
    const args = /QM_BODY\(\)/.test(fields)
      ? null
      : [...fields.matchAll(/QM_(ARG|OPT)\((\w+),\s*(\w+)\)/g)].map((f) => ({
          key: f[2]!,
          kind: f[3]!,
          optional: f[1] === "OPT",
        }));
    rows.push({ name: head[1]!, runs: head[2] === "inline_" ? "inline" : "task", answer: head[3]!, args });
  }
  return rows;
}

const ARG_TYPES: Record<string, string> = {
  text: "string",
  u64: "number",
  i32: "number",
  number: "number",
  flag: "boolean",
  texts: "string[]",
  array: "unknown[]",
  object: "Record<string, unknown>",
  value: "unknown",
};

const ANSWER_TYPES: Record<string, string> = {
  none: "null",
  bytes: "ArrayBuffer",
  text: "string",
  texts: "string[]",
  value: "unknown",
  array: "unknown[]",
  object: "Record<string, unknown>",
};

/** The answer's type and the page records it names. */
function answerType(answer: string, records: Set<string>): string {
  const wrapped = /^(list|maybe)\((.+)\)$/.exec(answer);
  if (wrapped) {
    const inner = answerType(wrapped[2]!, records);
    const grouped = inner.includes(" ") ? `(${inner})` : inner;
    return wrapped[1] === "list" ? `${grouped}[]` : `${inner} | null`;
  }
  if (answer in ANSWER_TYPES) return ANSWER_TYPES[answer]!;
  if (!/^[A-Z]\w*$/.test(answer)) throw new Error(`No answer is called ${answer}`);
  records.add(answer);
  return answer;
}

function argsType(row: CommandRow): string {
  if (row.args === null) return "Uint8Array";
  if (row.args.length === 0) return "Record<string, never>";
  const fields = row.args.map((a) => {
    const type = ARG_TYPES[a.kind];
    if (!type) throw new Error(`${row.name}: no argument kind ${a.kind}`);
    return a.optional ? `${a.key}?: ${type} | null` : `${a.key}: ${type}`;
  });
  return `{ ${fields.join("; ")} }`;
}

export function commandsModule(list: string): string {
  const rows = readCommands(list);
  const records = new Set<string>();
  const lines = rows.map((row) => {
    const answer = answerType(row.answer, records);
    return `  ${row.name}: { runs: "${row.runs}"; args: ${argsType(row)}; answer: ${answer} };`;
  });
  const imports = [...records].sort().join(", ");
  return `${header("src/app/commands.def")}import type { ${imports} } from "./types";

/** Each command of the back end: where it runs, its arguments and what a success answers. */
export interface Commands {
${lines.join("\n")}
}

export type Command = keyof Commands;
export type CommandArgs<C extends Command> = Commands[C]["args"];
export type CommandAnswer<C extends Command> = Commands[C]["answer"];
/** The commands that answer the raw bytes of a document. */
export type BytesCommand = { [C in Command]: Commands[C]["answer"] extends ArrayBuffer ? C : never }[Command];
/** The commands whose arguments are the raw body and its headers. */
export type BodyCommand = { [C in Command]: Commands[C]["args"] extends Uint8Array ? C : never }[Command];
`;
}
