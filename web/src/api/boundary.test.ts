// The modules made from the back end's lists against those lists: a list changed without its
// module, or a module changed by hand, fails here.
import { readdirSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import {
  BOUNDARY,
  commandsModule,
  formatted,
  readCommands,
  readRoot,
  readSentences,
  rootPath,
  sentencesModule,
  sentencesWrittenElsewhere,
} from "../../scripts/boundary";
import { wordsIn } from "./sentence-words";

describe("the modules made from the back end's lists", () => {
  it.each(BOUNDARY)("$module is what $list makes", async ({ list, module, make }) => {
    expect(readRoot(module)).toBe(await formatted(module, make(readRoot(list))));
  });
});

describe("the command list", () => {
  const rows = readCommands(readRoot("src/app/commands.def"));

  it("reads every row with where it runs, its answer and its arguments", () => {
    expect(rows.length).toBeGreaterThan(70);
    expect(rows.find((r) => r.name === "list_projects")).toEqual({
      name: "list_projects",
      runs: "task",
      answer: "list(ProjectSummary)",
      args: [],
    });
    expect(rows.find((r) => r.name === "save_photo")).toMatchObject({ answer: "maybe(text)", args: null });
    expect(rows.find((r) => r.name === "commit_edit")?.args).toEqual([
      { key: "id", kind: "text", optional: false },
      { key: "epoch", kind: "u64", optional: false },
      { key: "changes", kind: "value", optional: true },
      { key: "recipe", kind: "value", optional: true },
      { key: "label", kind: "text", optional: false },
      { key: "coalesce", kind: "text", optional: true },
    ]);
  });

  it.each([
    ["a record", "ProjectView", "answer: ProjectView };"],
    ["nothing", "none", "answer: null };"],
    ["a list of records", "list(ProjectSummary)", "answer: ProjectSummary[] };"],
    ["a record or null", "maybe(UpdateInfo)", "answer: UpdateInfo | null };"],
    ["bytes or null", "maybe(bytes)", "answer: ArrayBuffer | null };"],
    ["records by text keys", "map(Placement)", "answer: Record<string, Placement> };"],
  ])("types an answer of %s", (_what, answer, typed) => {
    const made = commandsModule(`QM_COMMAND(probe, task, ${answer}, QM_ARG(id, text) QM_OPT(note, text))\n`);
    expect(made).toContain(`probe: { runs: "task"; args: { id: string; note?: string | null }; ${typed}`);
  });

  it.each([
    ["an answer it does not know", "QM_COMMAND(probe, task, nothing, )"],
    ["an argument kind it does not know", "QM_COMMAND(probe, task, none, QM_ARG(id, word))"],
    ["a row without an answer", "QM_COMMAND(probe, task, QM_ARG(id, text))"],
  ])("refuses %s", (_what, row) => {
    expect(() => commandsModule(`${row}\n`)).toThrow();
  });
});

describe("the sentence list", () => {
  const rows = readSentences(readRoot("src/records/include/records/page_sentences.def"));

  it("reads each row's sentence and words", () => {
    expect(rows.find((r) => r.name === "stale_epoch")).toEqual({
      name: "stale_epoch",
      sentence: "This model changed in the meantime. Refresh and try again.",
      words: [],
    });
    expect(rows.find((r) => r.name === "too_slow")?.words).toEqual(["took longer than {n} minutes"]);
  });

  it("reads a sentence that a row names from its library's header", () => {
    const header = `inline constexpr std::string_view signed_out_sentence = "Sign in \\"here\\".";\n`;
    const read = (path: string) => (path.endsWith("vintrel/errors.hpp") ? header : "");
    expect(readSentences(`QM_SENTENCE(probe, vintrel::signed_out_sentence, "Sign in")\n`, read)).toEqual([
      { name: "probe", sentence: 'Sign in "here".', words: ["Sign in"] },
    ]);
    expect(() => readSentences(`QM_SENTENCE(probe, vintrel::gone_sentence)\n`, read)).toThrow(/gone_sentence/);
    expect(() => readSentences(`QM_SENTENCE(probe, elsewhere::sentence)\n`, read)).toThrow(/elsewhere/);
    expect(rows.find((r) => r.name === "vintrel_signed_out")?.sentence).toBe("Sign in to Vintrel to use Vintrel AI.");
  });

  it("finds a listed sentence written as code outside the list, and not where comments quote it", () => {
    const list = [
      { name: "gone", sentence: "That preview is no longer available.", words: [] },
      { name: "slow", sentence: "{} took longer than 40 minutes; the saved model was kept.", words: [] },
      { name: "short", sentence: "Copilot", words: [] },
    ];
    const files = [
      { path: "src/a.cpp", text: 'return "That preview is no longer available.";\n' },
      { path: "src/b.cpp", text: '// Answers "That preview is no longer available."\nint b;\n/* "Copilot" */\n' },
      { path: "web/src/c.ts", text: 'if (text.endsWith(" took longer than 40 minutes; the saved model was kept."))\n' },
      { path: "web/src/c.test.ts", text: 'expect(x).toBe("That preview is no longer available.");\n' },
      { path: "src/d.cpp", text: 'const char* url = "https://x"; // "Copilot"\n' },
    ];
    expect(sentencesWrittenElsewhere(list, files)).toEqual(["src/a.cpp: gone", "web/src/c.ts: slow"]);
  });

  it("is the one place the back end and the page write its sentences", () => {
    const files: { path: string; text: string }[] = [];
    const walk = (folder: string) => {
      for (const entry of readdirSync(rootPath(folder), { withFileTypes: true })) {
        const path = join(folder, entry.name);
        if (entry.isDirectory()) {
          if (entry.name !== "node_modules") walk(path);
        } else if (/\.(cpp|hpp|h|def|ts|tsx)$/.test(entry.name)) files.push({ path, text: readRoot(path) });
      }
    };
    for (const folder of ["src", "libs", "tools", "web/src"]) walk(folder);
    expect(files.length).toBeGreaterThan(500);
    expect(sentencesWrittenElsewhere(rows, files)).toEqual([]);
  });

  it("refuses a row whose sentence has lost its first words", () => {
    const row = `QM_SENTENCE(probe, "The service stopped.", "took longer than {n} minutes")\n`;
    expect(() => sentencesModule(row)).toThrow(/probe/);
  });

  it.each([
    ["{n} as a whole number", "took longer than {n} minutes", "It took longer than 12 minutes.", true],
    ["{n} only as a number", "took longer than {n} minutes", "It took longer than some minutes.", false],
    ["either apostrophe", "doesn't read pictures", "This model doesn’t read pictures.", true],
    ["any case", "Buy credits", "please buy credits", true],
    ["dots as dots", "Model unchanged.", "Model unchangedX", false],
  ])("looks for words with %s", (_what, words, text, found) => {
    expect(wordsIn({ sentence: "", words: [words] }).test(text)).toBe(found);
  });

  it("looks for words at the start only when asked", () => {
    const sentence = { sentence: "Sign in to Vintrel to use Vintrel AI.", words: ["Sign in to Vintrel"] };
    expect(wordsIn(sentence, "start").test("Please sign in to Vintrel")).toBe(false);
    expect(wordsIn(sentence).test("Please sign in to Vintrel")).toBe(true);
  });
});
