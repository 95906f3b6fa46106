// How the page looks for a back-end sentence's words in a text: in any case, `{n}` a whole
// number, an apostrophe either apostrophe. Also what checks that a sentence holds its words.
import type { Sentence } from "./sentences";

/** Any of a sentence's words in a text, as the page looks for them (see sentences.ts). */
export function wordsIn(sentence: Sentence, at: "start" | "anywhere" = "anywhere"): RegExp {
  const words = (sentence.words ?? [sentence.sentence]).map((w) =>
    w
      .replace(/[.*+?^$()|[\]\\{}]/g, "\\$&")
      .replace(/\\\{n\\\}/g, "\\d+")
      .replace(/'/g, "['’]"),
  );
  return new RegExp(`${at === "start" ? "^" : ""}(?:${words.join("|")})`, "i");
}
