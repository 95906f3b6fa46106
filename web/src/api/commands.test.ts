// The page's commands against the back end's one list of them (src/app/commands.def): every
// command the page's API modules send is one the back end's dispatcher has.
import { readFileSync, readdirSync } from "node:fs";
import { join, resolve } from "node:path";
import { describe, expect, it } from "vitest";

const apiDir = import.meta.dirname;
const definitions = resolve(apiDir, "../../../src/app/commands.def");

type Runs = "inline" | "task";

/** The rows of the back end's list: each command's name and where it runs. */
function backEndCommands(text: string): Map<string, Runs> {
  const rows = new Map<string, Runs>();
  for (const row of text.matchAll(/^QM_(?:COMMAND|MISSING)\((\w+),\s*(inline_|task)\b/gm)) {
    rows.set(row[1], row[2] === "inline_" ? "inline" : "task");
  }
  return rows;
}

/** The command names a module sends: the first argument of its call, raw or invoke calls. */
function sentCommands(source: string): string[] {
  const names = new Set<string>();
  for (const sent of source.matchAll(/\b(?:call|raw|invoke)(?:<[^(\n]*>)?\(\s*"(\w+)"/g)) names.add(sent[1]);
  return [...names].sort();
}

const commands = backEndCommands(readFileSync(definitions, "utf8"));
const modules = readdirSync(apiDir).filter((file) => file.endsWith(".ts") && !file.endsWith(".test.ts"));

describe("the page's commands", () => {
  it("reads the back end's list with where each command runs", () => {
    expect(commands.get("list_projects")).toBe("inline");
    expect(commands.get("open_project")).toBe("task");
    expect(commands.get("preview_edit")).toBe("task");
    expect(commands.get("read_preview")).toBe("inline");
    expect(commands.size).toBeGreaterThan(70);
  });

  it("finds the names a module sends, whatever the call's type argument", () => {
    const source = `this.call<ProjectView>("open_project", { id }); this.raw("read_mesh", {});
      bridge.invoke("save_photo", png); this.call<Map<string, number>>("list_projects");`;
    expect(sentCommands(source)).toEqual(["list_projects", "open_project", "read_mesh", "save_photo"]);
  });

  it.each(modules)("%s names only commands the back end has", (file) => {
    const unknown = sentCommands(readFileSync(join(apiDir, file), "utf8")).filter((name) => !commands.has(name));
    expect(unknown).toEqual([]);
  });

  it("sends every command the client offers through the one list", () => {
    const sent = sentCommands(readFileSync(join(apiDir, "client.ts"), "utf8"));
    expect(sent.length).toBeGreaterThan(60);
  });
});
