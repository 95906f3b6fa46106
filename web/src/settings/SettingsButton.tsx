// The top bar's Settings button, with a dot while an update waits to be installed.
import { useStore } from "zustand";
import { tipAttributes } from "../controls/tooltip";
import { usePage } from "../shell/context";

export function SettingsButton() {
  const { screens, updates } = usePage();
  const offered = useStore(updates.store, (u) => u.update !== null && u.later !== u.update.version);
  return (
    <button
      type="button"
      className="icon settings-button"
      aria-label="Settings"
      {...tipAttributes("Settings", null, offered ? "A new version of Quillmere is ready" : null)}
      onClick={() => screens.openSettings(null)}
    >
      <span aria-hidden="true">⚙</span>
      {offered ? <span className="dot" aria-hidden="true" /> : null}
    </button>
  );
}
