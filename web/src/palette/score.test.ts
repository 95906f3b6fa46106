import { describe, expect, it } from "vitest";
import {
  groupedCommands,
  matchCommand,
  pushRecent,
  rankCommands,
  readRecent,
  reasonText,
  type PaletteCommand,
} from "./score";

const cmd = (id: string, label: string, extra: Partial<PaletteCommand> = {}): PaletteCommand => ({
  id,
  group: "Edit",
  label,
  disabled: null,
  run: () => {},
  ...extra,
});

function memory(initial: Record<string, string> = {}) {
  const data = { ...initial };
  return { getItem: (k: string) => data[k] ?? null, setItem: (k: string, v: string) => void (data[k] = v), data };
}

describe("matching", () => {
  const rows: [string, string, number | null][] = [
    ["Undo", "undo", 40 + 20 - 0.04],
    ["Undo", "udo", 4 - 0.04],
    ["Redo", "udo", null],
    ["Fit everything", "every", 30 - 0.14],
    ["Show all hidden parts", "hid", 30 - 0.21],
    ["Front view", "ront", 15 - 0.1],
    ["Crème box", "creme", 40 + 20 - 0.09],
  ];
  it.each(rows)("%s against %j", (label, query, score) => {
    const m = matchCommand({ label, group: "Edit" }, query);
    if (score === null) expect(m).toBeNull();
    else expect(m!.score).toBeCloseTo(score, 6);
  });

  it("reads the keywords, the group and the detail", () => {
    expect(matchCommand({ label: "Delete", keywords: "remove erase", group: "Edit" }, "erase")!.score).toBeCloseTo(
      10 - 0.06,
    );
    expect(matchCommand({ label: "Delete", keywords: "remove erase", group: "Edit" }, "rase")!.score).toBeCloseTo(
      5 - 0.06,
    );
    expect(matchCommand({ label: "Delete", group: "Edit" }, "  ")!.score).toBe(0);
  });

  it("highlights the matched spans, merged", () => {
    expect(matchCommand({ label: "Undo", group: "Edit" }, "udo")!.spans).toEqual([
      [0, 1],
      [2, 4],
    ]);
  });

  it("ranks a disabled exact match below an enabled one of equal score, and recent ones up", () => {
    const list = [cmd("a", "Theme: Dark", { disabled: "Busy" }), cmd("b", "Theme: Dark"), cmd("c", "Theme: Light")];
    expect(rankCommands(list, "theme", []).map((r) => r.command.id)).toEqual(["b", "c", "a"]);
    expect(rankCommands(list, "theme", ["c"]).map((r) => r.command.id)).toEqual(["c", "b", "a"]);
    expect(rankCommands([cmd("u", "Undo"), cmd("r", "Redo")], "udo").map((r) => r.command.id)).toEqual(["u"]);
  });

  it("groups a blank query with the available recent commands first", () => {
    const list = [
      cmd("a", "Undo"),
      cmd("b", "Redo", { disabled: "Nothing to redo" }),
      cmd("c", "Select tool", { group: "Tools" }),
    ];
    expect(groupedCommands(list, ["b", "c", "gone"]).map((g) => [g.group, g.commands.map((c) => c.id)])).toEqual([
      ["Recent", ["c"]],
      ["Edit", ["a", "b"]],
      ["Tools", ["c"]],
    ]);
  });
});

describe("the recent list", () => {
  it("keeps five at most, most recent first, without duplicates", () => {
    const storage = memory();
    for (const id of ["a", "b", "c", "d", "e", "f"]) pushRecent(storage, id);
    expect(readRecent(storage)).toEqual(["f", "e", "d", "c", "b"]);
    expect(pushRecent(storage, "d")).toEqual(["d", "f", "e", "c", "b"]);
  });
  it.each([["not json"], ["{}"], ['["a", 1]']])("reads %j as empty", (text) =>
    expect(readRecent(memory({ "command-palette-recent": text }))).toEqual([]),
  );
  it("words reasons as rows show them", () => {
    expect(reasonText("Open a model first.")).toBe("Open a model first");
    expect(reasonText("select parts first")).toBe("Select parts first");
  });
});
