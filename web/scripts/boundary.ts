// What crosses between the back end and the page, made from the back end's own lists: the
// commands with their arguments and answers (src/app/commands.def), the records they answer
// with, key by key (src/records/include/records/keys.def), and the sentences the page
// recognises (src/records/include/records/page_sentences.def). `npm run boundary` writes the
// three modules into src/api; the build and the page's tests fail while a written module and
// its list part.
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { format, resolveConfig } from "prettier";
import { wordsIn } from "../src/api/sentence-words";

const root = resolve(import.meta.dirname, "../..");

/** The lists, and the modules made from them, as paths from the repository's root. */
export const BOUNDARY = [
  { list: "src/app/commands.def", module: "web/src/api/commands.ts", make: commandsModule },
  { list: "src/records/include/records/keys.def", module: "web/src/api/records.ts", make: recordsModule },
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

/** The headers of the libraries whose own sentences a row may name, by namespace. */
const LIBRARY_SENTENCES: Record<string, string> = {
  vintrel: "libs/vintrel-ai/include/vintrel/errors.hpp",
};

/** A library's sentence `ns::name`, as its header writes it (`name = "…";`). */
export function librarySentence(qualified: string, read: (path: string) => string = readRoot): string {
  const [space, name] = qualified.split("::");
  const header = space === undefined ? undefined : LIBRARY_SENTENCES[space];
  if (header === undefined || name === undefined) throw new Error(`${qualified} names no library's sentence`);
  const found = new RegExp(`\\b${name}\\s*=\\s*"((?:[^"\\\\]|\\\\.)*)"`).exec(read(header));
  if (!found) throw new Error(`${header} writes no ${name}`);
  return unquote(found[1]!);
}

export function readSentences(list: string, read: (path: string) => string = readRoot): SentenceRow[] {
  const rows: SentenceRow[] = [];
  for (const line of list.split("\n")) {
    const row = /^QM_SENTENCE\((\w+),\s*(?:(\w+::\w+)\s*,?)?(.*)\)\s*$/.exec(line);
    if (!row) continue;
    const literals = [...row[3]!.matchAll(LITERAL)].map((m) => unquote(m[1]!));
    if (row[2] !== undefined) literals.unshift(librarySentence(row[2], read));
    const [sentence, ...words] = literals;
    if (sentence === undefined) throw new Error(`${row[1]} has no sentence`);
    rows.push({ name: row[1]!, sentence, words });
  }
  return rows;
}

const camel = (name: string) => name.replace(/_(\w)/g, (_m, c: string) => c.toUpperCase());

// ---- the sentences written once --------------------------------------------------------------

/** Where a sentence of the list may be written: the list, the module made from it, the headers of
 * the libraries that own theirs, and tests, which quote what they expect. */
export function mayWriteSentences(path: string): boolean {
  return (
    path === BOUNDARY[2].list ||
    path === BOUNDARY[2].module ||
    Object.values(LIBRARY_SENTENCES).includes(path) ||
    /(^|\/)(tests|testing|e2e)\//.test(path) ||
    /\.test\.tsx?$|_test\.cpp$/.test(path)
  );
}

/** A source without its comments, which may quote a sentence to say what the code does. */
function withoutComments(text: string): string {
  return text.replace(/\/\*[\s\S]*?\*\//g, "").replace(/(^|[\s;{}(),])\/\/.*$/gm, "$1");
}

/**
 * Each place outside the list where code writes one of its sentences (a template's fixed pieces
 * of 16 characters or more), as "path: name": the page and the back end both say and recognise a
 * listed sentence through its name, so a copy would let the two drift apart unseen.
 */
export function sentencesWrittenElsewhere(rows: SentenceRow[], files: { path: string; text: string }[]): string[] {
  const found: string[] = [];
  for (const file of files) {
    if (mayWriteSentences(file.path)) continue;
    const code = withoutComments(file.text);
    for (const row of rows) {
      const pieces = row.sentence.split("{}").filter((piece) => piece.trim().length >= 16);
      if (pieces.some((piece) => code.includes(piece))) found.push(`${file.path}: ${row.name}`);
    }
  }
  return found;
}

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
  const wrapped = /^(list|maybe|map)\((.+)\)$/.exec(answer);
  if (wrapped) {
    const inner = answerType(wrapped[2]!, records);
    const grouped = inner.includes(" ") ? `(${inner})` : inner;
    if (wrapped[1] === "map") return `Record<string, ${inner}>`;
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
  return `${header("src/app/commands.def")}import type { ${imports} } from "./records";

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

// ---- records ---------------------------------------------------------------------------------

/** The `#define` bodies of a list, joined across their continued lines. */
function definitions(list: string): Map<string, string> {
  const out = new Map<string, string>();
  const joined = list.replace(/\\\n/g, " ");
  for (const m of joined.matchAll(/^#define (QM_(?:WORDS|KEYS)_\w+)\(\w\)(.*)$/gm)) out.set(m[1]!, m[2]!);
  return out;
}

export interface RecordKey {
  name: string;
  form: string;
  presence: string;
}

export function readRecords(list: string) {
  const defs = definitions(list);
  const words = new Map<string, string[]>();
  const keys = new Map<string, RecordKey[]>();
  for (const [name, body] of defs) {
    if (name.startsWith("QM_WORDS_"))
      words.set(
        name.slice(9),
        [...body.matchAll(/N\(\w+,\s*"([^"]*)"\)/g)].map((m) => m[1]!),
      );
    else
      keys.set(
        name.slice(8),
        [...body.matchAll(/X\((\w+),\s*([\w<>]+),\s*(\w+),/g)].map((m) => ({
          // A member named after a C++ keyword drops its trailing "_" in JSON.
          name: m[1]!.replace(/_$/, ""),
          form: m[2]!,
          presence: m[3]!,
        })),
      );
  }
  const records = [...list.replace(/\\\n/g, " ").matchAll(/R\((\w+),\s*(\w+),\s*"[^"]*",\s*\w+\)/g)].map((m) => ({
    type: m[1]!,
    keys: m[2]!,
  }));
  return { words, keys, records };
}

// The values tagged by `kind`: the value set of their words and, in its order, the record of
// each alternative (records/shapes.cpp walks them alike).
const TAGGED: Record<string, { form: string; words: string; alternatives: string[] }> = {
  AiProvider: {
    form: "Provider",
    words: "ProviderKind",
    alternatives: ["VintrelProvider", "CopilotProvider", "ByokConnection", "LocalConnection"],
  },
  Attachment: {
    form: "",
    words: "AttachmentKind",
    alternatives: ["ImageAttachment", "ModelAttachment", "ProfileAttachment"],
  },
  FilamentChoice: { form: "Choice", words: "FilamentChoiceKind", alternatives: ["SpoolChoice", "MixChoice"] },
};

// The forms of forms.hpp as what they write; the forgiving forms write what they forgive.
const FORM_TYPES: Record<string, string> = {
  Text: "string",
  Flag: "boolean",
  U32: "number",
  U64: "number",
  USize: "number",
  I64: "number",
  F64: "number",
  Pair: "[number, number]",
  Triple: "[number, number, number]",
  LeadingTriple: "number[]",
  LenientCount: "number",
  Json: "unknown",
  RecipeJson: "Recipe",
  Server: "LocalServer",
  Provider: "AiProvider",
  LenientProvider: "AiProvider",
  LenientTier: "string",
  LenientByokList: "ByokConnection[]",
  LenientLocal: "LocalConnection | null",
  LenientAms: "Ams",
  LenientGpu: "GpuPreference",
  LenientAppearance: "Appearance",
  LenientFlag: "boolean",
  Choice: "FilamentChoice",
  MixPartForm: "number | string",
  TrayRecord: "Tray",
  UnitList: "(Tray | null)[][]",
};

function formType(form: string): string {
  const m = /^(\w+)<(.+)>$/.exec(form);
  if (m) {
    const inner = formType(m[2]!);
    if (m[1] === "List") return /[ |]/.test(inner) ? `(${inner})[]` : `${inner}[]`;
    if (m[1] === "Maybe") return `${inner} | null`;
    if (m[1] === "Name" || m[1] === "Record" || m[1] === "Inline") return inner;
    throw new Error(`No form is called ${m[1]}`);
  }
  if (form in FORM_TYPES) return FORM_TYPES[form]!;
  if (/^[A-Z]\w*$/.test(form)) return form;
  throw new Error(`No form is called ${form}`);
}

export function recordsModule(list: string): string {
  const { words, keys, records } = readRecords(list);
  const sets = [...words].map(([name, w]) => `export type ${name} = ${w.map((x) => JSON.stringify(x)).join(" | ")};`);
  const interfaces = records.map(({ type, keys: table }) => {
    const rows = keys.get(table);
    if (!rows) throw new Error(`${type} has no key table ${table}`);
    const inline = rows.filter((k) => k.form.startsWith("Inline<")).map((k) => formType(k.form));
    const fields = rows
      .filter((k) => !k.form.startsWith("Inline<"))
      .map((k) => {
        const t = formType(k.form);
        // What the writer may leave out is optional; what it writes as null is nullable.
        if (k.presence === "Optional" || k.presence === "DefaultOmitted") return `  ${k.name}?: ${t};`;
        if (k.presence === "Nullable") return `  ${k.name}: ${t} | null;`;
        return `  ${k.name}: ${t};`;
      });
    const extend = inline.length ? ` extends ${inline.join(", ")}` : "";
    return `export interface ${type}${extend} {\n${fields.join("\n")}\n}`;
  });
  const tagged = Object.entries(TAGGED).map(([name, t]) => {
    const w = words.get(t.words);
    if (!w || w.length !== t.alternatives.length) throw new Error(`${name}: ${t.words} does not name its alternatives`);
    const alts = t.alternatives.map((a, i) => `({ kind: ${JSON.stringify(w[i])} } & ${a})`);
    return `export type ${name} =\n  | ${alts.join("\n  | ")};`;
  });
  return `${header("src/records/include/records/keys.def")}import type { Recipe } from "../recipe/types";

// The value sets, by their words.
${sets.join("\n")}

// The records, key by key, as their writers write them.
${interfaces.join("\n\n")}

// The values tagged by \`kind\`.
${tagged.join("\n\n")}
`;
}
