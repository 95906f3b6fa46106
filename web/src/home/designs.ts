// The design list's pure rules: order, search and which designs the home screen leaves out.
import type { ProjectSummary, ProjectView } from "../api/types";
import { untouched } from "../workbench/actions";

export const SEARCH_ABOVE = 8;
export const UNTITLED = "Untitled model";

/** Lower case without accents: "É" and "e" compare equal. */
export function foldText(text: string): string {
  return text
    .normalize("NFD")
    .replace(/\p{M}+/gu, "")
    .toLowerCase();
}

export function matchesSearch(name: string, search: string): boolean {
  return foldText(name).includes(foldText(search.trim()));
}

/** The open design kept ready when it is untouched and still named "Untitled model". */
export function keptEmpty(project: ProjectView | null): string | null {
  return project && untouched(project) && project.name === UNTITLED ? project.id : null;
}

export function listedDesigns(
  projects: readonly ProjectSummary[],
  project: ProjectView | null,
  variant: "home" | "menu",
  search: string,
): ProjectSummary[] {
  const hidden = variant === "home" ? keptEmpty(project) : null;
  return [...projects]
    .filter((p) => p.id !== hidden)
    .sort((a, b) => b.updated - a.updated)
    .filter((p) => !search.trim() || matchesSearch(p.name, search));
}

/** Whitespace runs as single spaces, trimmed; null when nothing would change. */
export function cleanName(text: string, current: string): string | null {
  const name = text.replace(/\s+/g, " ").trim();
  return name === "" || name === current ? null : name;
}
