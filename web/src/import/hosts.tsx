// The import dialog over the workbench, and the file drop onto the stage with its overlay.
import { useState } from "react";
import { usePage, useWorkbench } from "../workbench/context";
import { useDragDrop } from "../controls/useDragDrop";
import { droppedFile } from "./actions";
import { ImportDialog } from "./ImportDialog";
import "./files.css";

export function ImportDialogHost() {
  const { imports, files } = usePage();
  const status = useWorkbench((s) => s.job?.status ?? null);
  return <ImportDialog store={imports} status={status} onCancelImport={files.cancelImport} />;
}

export const DROP_OUTLINE = "Drop the drawing to add it to the model as a part";
export const DROP_MODEL = "Drop the model file to start a new model from it";

/** The drop overlay's text while an acceptable file is dragged over the window. */
export function FileDrop() {
  const { bridge, files, workbench } = usePage();
  const [text, setText] = useState<string | null>(null);
  const acceptable = (paths: string[]) => {
    const s = workbench.store.getState();
    return s.settings !== null && s.project !== null && s.job === null ? droppedFile(paths) : null;
  };
  useDragDrop(bridge, (e) => {
    if (e.type === "enter") {
      const file = acceptable(e.paths);
      setText(file ? (file.outline ? DROP_OUTLINE : DROP_MODEL) : null);
    } else if (e.type === "leave") setText(null);
    else if (e.type === "drop") {
      setText(null);
      const file = acceptable(e.paths);
      if (!file) return;
      void (file.outline ? files.addOutline(file.path) : files.importFile(file.path));
    }
  });
  if (!text) return null;
  return (
    <div className="drop-overlay" role="status">
      <p>{text}</p>
    </div>
  );
}
