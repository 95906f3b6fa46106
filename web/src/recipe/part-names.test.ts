// The parts list's names against the rows the back end's recipe tests read
// (src/recipe/tests/data/part_names.json): the print check's sentences, written there, name a
// part exactly as the list shows it.
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it } from "vitest";
import { featureName } from "./tree";
import type { Feature } from "./types";

interface Row {
  what: string;
  feature: Feature;
  name: string;
}

const table = resolve(import.meta.dirname, "../../../src/recipe/tests/data/part_names.json");
const rows: Row[] = JSON.parse(readFileSync(table, "utf8")).rows;

describe("a part's name, as the back end names it", () => {
  it.each(rows.map((row) => [row.what, row] as const))("%s", (_, row) => {
    expect(featureName(row.feature)).toBe(row.name);
  });
});
