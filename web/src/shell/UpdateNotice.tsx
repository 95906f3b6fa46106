// The update notice with its buttons, and the dialog with the release notes.
import { useStore } from "zustand";
import { Dialog } from "../controls/Dialog";
import { tipAttributes } from "../controls/tooltip";
import { updateNoticeText, type Updates } from "../workbench/updates";
import { LightMarkdown } from "./markdown";

export function UpdateNotice({ updates, blocker }: { updates: Updates; blocker: () => string | null }) {
  const s = useStore(updates.store, (x) => x);
  const reason = blocker();
  const text = updateNoticeText(s, reason);
  if (!text || !s.update) return null;
  const downloading = s.phase === "downloading";
  const warning = s.failed !== null && !downloading;
  const blocked = reason !== null;
  const total = s.progress?.total ?? null;
  return (
    <div className="notice update-notice" data-kind={warning ? "warning" : "info"} role="status">
      <span className="update-text">{text}</span>
      {downloading ? (
        <div
          className="update-progress"
          role="progressbar"
          aria-label="Download"
          aria-valuemin={0}
          aria-valuemax={100}
          aria-valuenow={total ? Math.floor(((s.progress?.downloaded ?? 0) / total) * 100) : undefined}
        />
      ) : (
        <span className="update-buttons">
          <button
            type="button"
            className="small primary"
            aria-disabled={blocked || undefined}
            {...tipAttributes(blocked ? reason : `Download Quillmere ${s.update.version}, install it and restart`)}
            onClick={() => void updates.installNow()}
          >
            {s.failed ? "Try again" : "Update and restart"}
          </button>
          {s.update.notes ? (
            <button type="button" className="small" onClick={() => updates.showNotes(true)}>
              What’s new
            </button>
          ) : null}
          <button
            type="button"
            className="small"
            {...tipAttributes(
              "Later",
              null,
              "Quillmere offers it again at its next daily check, and Check now in Settings › About finds it any time",
            )}
            onClick={() => updates.putOff()}
          >
            Later
          </button>
        </span>
      )}
    </div>
  );
}

export function UpdateNotes({ updates }: { updates: Updates }) {
  const s = useStore(updates.store, (x) => x);
  const update = s.update;
  return (
    <Dialog
      open={s.notes && update !== null}
      title={`What’s new in Quillmere ${update?.version ?? ""}`}
      onClose={() => updates.showNotes(false)}
    >
      <LightMarkdown text={update?.notes ?? ""} />
      <div className="dialog-buttons">
        <button type="button" onClick={() => updates.showNotes(false)}>
          Close
        </button>
        <button type="button" className="primary" onClick={() => void updates.installNow()}>
          Update and restart
        </button>
      </div>
    </Dialog>
  );
}
