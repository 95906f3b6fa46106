// Background work that an update installation must not cut off, and the sentence that says
// what is still running.
import { createStore, type StoreApi } from "zustand/vanilla";
import type { WorkbenchState } from "./state";

export type BusyKind = "import" | "attach" | "export" | "photo" | "render";

export interface BusyEntry {
  kind: BusyKind;
  file: string | null;
}

export interface BusyWorkState {
  list: BusyEntry[];
}

/** The background work an update must wait for. */
export type BusyWorkStore = StoreApi<BusyWorkState>;

export function createBusyWork() {
  const store = createStore<BusyWorkState>()(() => ({ list: [] }));

  /** Lists the work; the answered function removes exactly this entry. */
  function registerBusy(entry: BusyEntry): () => void {
    const own = { ...entry };
    store.setState((s) => ({ list: [...s.list, own] }));
    return () => store.setState((s) => ({ list: s.list.filter((e) => e !== own) }));
  }

  /** Lists the work for the promise's lifetime. */
  function withBusy<T>(entry: BusyEntry, promise: Promise<T>): Promise<T> {
    const remove = registerBusy(entry);
    return promise.finally(remove);
  }

  return { store, registerBusy, withBusy };
}

/** Why an update cannot be installed now, or null when nothing would be cut off. */
export function updateBlocker(workbench: StoreApi<WorkbenchState>, busy: BusyWorkStore): string | null {
  const { job, project } = workbench.getState();
  if (job?.kind === "chat") {
    return `The AI is still working on “${project?.name || "this model"}”. Update when it's done, or stop it first.`;
  }
  const list = busy.getState().list;
  const find = (kind: BusyKind) => list.find((e) => e.kind === kind);
  const importing = find("import");
  if (importing)
    return `Quillmere is still importing “${importing.file ?? ""}”. Update when it's done, or stop it first.`;
  if (find("attach")) return "Quillmere is still preparing attachments for the chat. Update when it's done.";
  const exporting = find("export");
  // Until the save dialog is answered the file has no name yet: the design stands for it.
  if (exporting)
    return `Quillmere is still exporting “${exporting.file ?? (project?.name || "this model")}”. Update when it's done.`;
  if (find("photo")) return "Quillmere is still saving a photo. Update when it's done.";
  if (find("render")) return "Quillmere is still rendering a photo. Update when it's done, or stop it first.";
  return null;
}
