// The page's commands against the back end's one list of them (src/app/commands.def): every
// command the page's API modules send is one the back end's dispatcher has.
import { readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { readCommands, readRoot } from "../../scripts/boundary";

const apiDir = import.meta.dirname;

/** The command names a module sends: the name its call, raw, invoke, send or upload calls pass. */
function sentCommands(source: string): string[] {
  const names = new Set<string>();
  const calls = /\b(?:call|raw|invoke|send|upload)(?:<[^(\n]*>)?\(\s*(?:bridge,\s*)?"(\w+)"/g;
  for (const sent of source.matchAll(calls)) names.add(sent[1]);
  return [...names].sort();
}

const commands = new Map(readCommands(readRoot("src/app/commands.def")).map((row) => [row.name, row.runs]));
const modules = readdirSync(apiDir).filter((file) => file.endsWith(".ts") && !file.endsWith(".test.ts"));

describe("the page's commands", () => {
  it("reads the back end's list with where each command runs", () => {
    expect(commands.get("list_projects")).toBe("task");
    expect(commands.get("open_project")).toBe("task");
    expect(commands.get("preview_edit")).toBe("task");
    expect(commands.get("read_preview")).toBe("inline");
    expect(commands.size).toBeGreaterThan(70);
  });

  it("finds the names a module sends, whatever the call's type argument", () => {
    const source = `this.call<ProjectView>("open_project", { id }); this.raw("read_mesh", {});
      bridge.invoke("save_photo", png); this.call<Map<string, number>>("list_projects");
      send(bridge, "get_settings"); upload(bridge, "set_photo_thumbnail", png, {});`;
    expect(sentCommands(source)).toEqual([
      "get_settings",
      "list_projects",
      "open_project",
      "read_mesh",
      "save_photo",
      "set_photo_thumbnail",
    ]);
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
