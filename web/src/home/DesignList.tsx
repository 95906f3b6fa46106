// The design list of the home screen and of the design popover: search above eight designs,
// cards with thumbnails, a card menu, inline renaming, duplicating and the delete question.
import { useEffect, useRef, useState } from "react";
import type { ProjectSummary } from "../api/types";
import { Menu, type MenuEntry } from "../controls/Menu";
import { usePage, useWorkbench } from "../workbench/context";
import { relativeTime } from "../workbench/screens";
import { cleanName, listedDesigns, SEARCH_ABOVE } from "./designs";
import { thumbnailUrl } from "./thumbnails";

const BUSY_REASON = "Wait for the current task to finish";
const JUST_ADDED_MS = 1800;

function Thumbnail({ design }: { design: ProjectSummary }) {
  const { client } = usePage();
  const [url, setUrl] = useState<string | null | undefined>(undefined);
  useEffect(() => {
    let live = true;
    setUrl(undefined);
    void thumbnailUrl(client, design.id, String(design.updated)).then((u) => live && setUrl(u));
    return () => {
      live = false;
    };
  }, [client, design.id, design.updated]);
  if (url === undefined) return <span className="card-thumb skeleton" aria-hidden="true" />;
  if (url === null)
    return (
      <span className="card-thumb none" aria-hidden="true">
        ◆
      </span>
    );
  return <img className="card-thumb" src={url} alt="" />;
}

export interface DesignListProps {
  variant: "home" | "menu";
  /** Called after a card opened a design or closed the screen. */
  onDone?: () => void;
}

export function DesignList({ variant, onDone }: DesignListProps) {
  const { actions, screens } = usePage();
  const projects = useWorkbench((s) => s.projects);
  const project = useWorkbench((s) => s.project);
  const busy = useWorkbench((s) => s.job !== null || s.queued > 0);
  const importing = useWorkbench((s) => s.job !== null && s.job.kind !== "edit");
  const [search, setSearch] = useState("");
  const [renaming, setRenaming] = useState<string | null>(null);
  const [added, setAdded] = useState<string | null>(null);
  const [menu, setMenu] = useState<{ id: string; at: { x: number; y: number } | null } | null>(null);
  const listRef = useRef<HTMLUListElement>(null);
  const menuAnchor = useRef<HTMLElement | null>(null);

  const all = listedDesigns(projects, project, variant, "");
  const shown = listedDesigns(projects, project, variant, search);
  const openId = project?.id ?? null;

  useEffect(() => {
    if (!added) return;
    listRef.current?.querySelector<HTMLElement>(`[data-design="${CSS.escape(added)}"] .card-main`)?.focus();
    const t = setTimeout(() => setAdded(null), JUST_ADDED_MS);
    return () => clearTimeout(t);
  }, [added]);

  const blockedOnOpen = (id: string) => id === openId && importing;

  async function duplicate(id: string) {
    const copy = await actions.duplicateDesign(id);
    if (copy) {
      setSearch("");
      setAdded(copy.id);
    }
  }

  function rename(id: string) {
    if (!blockedOnOpen(id)) setRenaming(id);
  }

  function askDelete(design: ProjectSummary) {
    if (!blockedOnOpen(design.id)) screens.askDelete(design);
  }

  function menuItems(design: ProjectSummary): MenuEntry[] {
    const items: MenuEntry[] = [];
    const isOpen = design.id === openId;
    if (!isOpen)
      items.push({
        label: "Open",
        disabled: busy,
        title: busy ? BUSY_REASON : undefined,
        onSelect: () => {
          onDone?.();
          void actions.openDesign(design.id);
        },
      });
    const blocked = blockedOnOpen(design.id);
    items.push(
      {
        label: "Rename",
        shortcut: "F2",
        disabled: blocked,
        title: blocked ? BUSY_REASON : undefined,
        onSelect: () => rename(design.id),
      },
      { label: "Duplicate", onSelect: () => void duplicate(design.id) },
      { label: "Show in folder", onSelect: () => void reveal(design.id) },
      { kind: "separator" },
      {
        label: "Delete…",
        shortcut: "Del",
        danger: true,
        disabled: blocked,
        title: blocked ? BUSY_REASON : undefined,
        onSelect: () => askDelete(design),
      },
    );
    return items;
  }

  const { client, workbench } = usePage();
  async function reveal(id: string) {
    try {
      await client.revealProject(id);
    } catch (error) {
      workbench.showNotice(error instanceof Error ? error.message : String(error));
    }
  }

  const menuDesign = menu ? (shown.find((d) => d.id === menu.id) ?? null) : null;

  if (all.length === 0)
    return (
      <div className="design-empty">
        <strong>Your designs will show up here</strong>
        <p>Start one above, or build a sample to see how it's done.</p>
      </div>
    );

  return (
    <div className={`design-list ${variant}`}>
      {all.length > SEARCH_ABOVE ? (
        <input
          type="search"
          className="design-search"
          aria-label="Search designs"
          placeholder={`Search ${all.length} designs`}
          value={search}
          onChange={(e) => setSearch(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Escape" && search) {
              e.stopPropagation();
              e.preventDefault();
              setSearch("");
            }
          }}
        />
      ) : null}
      {shown.length === 0 ? (
        <div className="design-empty">
          <p>No designs match “{search}”</p>
          <button type="button" onClick={() => setSearch("")}>
            Clear the search
          </button>
        </div>
      ) : (
        <ul ref={listRef} className="design-cards">
          {shown.map((design) => {
            const isOpen = design.id === openId;
            const second = isOpen ? "Open now" : `Edited ${relativeTime(design.updated)}`;
            return (
              <li key={design.id} data-design={design.id} className={added === design.id ? "just-added" : undefined}>
                {renaming === design.id ? (
                  <RenameField
                    name={design.name}
                    onDone={(name) => {
                      setRenaming(null);
                      const clean = name === null ? null : cleanName(name, design.name);
                      if (clean) void actions.renameDesign(design.id, clean);
                    }}
                  />
                ) : (
                  <button
                    type="button"
                    className="card-main"
                    aria-label={`${design.name}, ${second.toLowerCase()}`}
                    disabled={!isOpen && busy}
                    onClick={() => {
                      onDone?.();
                      if (!isOpen) void actions.openDesign(design.id);
                    }}
                    onContextMenu={(e) => {
                      e.preventDefault();
                      menuAnchor.current = e.currentTarget;
                      setMenu({ id: design.id, at: { x: e.clientX, y: e.clientY } });
                    }}
                    onKeyDown={(e) => {
                      if ((e.key === "F10" && e.shiftKey) || e.key === "ContextMenu") {
                        e.preventDefault();
                        menuAnchor.current =
                          e.currentTarget.parentElement?.querySelector(".card-more") ?? e.currentTarget;
                        setMenu({ id: design.id, at: null });
                      } else if (e.key === "F2") {
                        e.preventDefault();
                        rename(design.id);
                      } else if (e.key === "Delete") {
                        e.preventDefault();
                        askDelete(design);
                      }
                    }}
                  >
                    <Thumbnail design={design} />
                    <span className="card-name">{design.name}</span>
                    <span className="card-when">{second}</span>
                  </button>
                )}
                <button
                  type="button"
                  className="icon card-more"
                  aria-label="More actions"
                  aria-haspopup="menu"
                  onClick={(e) => {
                    menuAnchor.current = e.currentTarget;
                    setMenu({ id: design.id, at: null });
                  }}
                >
                  ⋯
                </button>
              </li>
            );
          })}
        </ul>
      )}
      {menuDesign ? (
        <Menu
          open
          anchor={menuAnchor}
          at={menu!.at}
          onClose={() => setMenu(null)}
          label={`Actions for ${menuDesign.name}`}
          items={menuItems(menuDesign)}
        />
      ) : null}
    </div>
  );
}

function RenameField({ name, onDone }: { name: string; onDone: (name: string | null) => void }) {
  const done = useRef(false);
  const finish = (value: string | null) => {
    if (done.current) return;
    done.current = true;
    onDone(value);
  };
  return (
    <input
      className="card-rename"
      aria-label="Design name"
      defaultValue={name}
      maxLength={90}
      autoFocus
      onFocus={(e) => e.currentTarget.select()}
      onBlur={(e) => finish(e.currentTarget.value)}
      onKeyDown={(e) => {
        if (e.key === "Enter") {
          e.preventDefault();
          finish(e.currentTarget.value);
        } else if (e.key === "Escape") {
          e.preventDefault();
          e.stopPropagation();
          finish(null);
        }
      }}
    />
  );
}
