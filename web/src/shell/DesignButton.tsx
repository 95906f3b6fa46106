// The top bar's design button and its popover: home, a new design, the samples and the list.
import { useRef, useState } from "react";
import { Popover } from "../controls/Popover";
import { tipAttributes } from "../controls/tooltip";
import { DesignList } from "../home/DesignList";
import { SAMPLES } from "../workbench/actions";
import { usePage, useWorkbench } from "../workbench/context";

export function DesignButton() {
  const { actions, screens, files } = usePage();
  const name = useWorkbench((s) => s.project?.name ?? null);
  const busy = useWorkbench((s) => s.job !== null || s.queued > 0);
  const ready = useWorkbench((s) => s.settings !== null);
  const [open, setOpen] = useState(false);
  const anchor = useRef<HTMLButtonElement>(null);
  const shown = name ?? "Loading…";
  const run = (action: () => void) => () => {
    setOpen(false);
    action();
  };
  return (
    <>
      <button
        ref={anchor}
        type="button"
        className="design-button"
        aria-label={`Project: ${shown}`}
        aria-haspopup="dialog"
        aria-expanded={open}
        {...tipAttributes("Designs", null, "Open, rename or start a design")}
        onClick={() => setOpen((o) => !o)}
      >
        <span className="design-name">{shown}</span>
        <span aria-hidden="true">▾</span>
      </button>
      <Popover open={open} anchor={anchor} onClose={() => setOpen(false)} label="Designs" className="design-popover">
        <div className="design-popover-actions">
          <button type="button" disabled={busy} onClick={run(() => screens.showHome())}>
            <strong>Home</strong> <span>Start a design, a sample or the lesson</span>
          </button>
          <button
            type="button"
            disabled={busy}
            {...tipAttributes("New design", "Ctrl+N")}
            onClick={run(() => void actions.newDesign())}
          >
            <strong>New design</strong> <kbd>Ctrl+N</kbd>
          </button>
          <button type="button" disabled={busy || !ready} onClick={run(() => void files.importFile())}>
            <strong>Import…</strong> <span>An STL, 3MF or OBJ model, or an SVG drawing</span>
          </button>
        </div>
        <div className="eyebrow">Samples</div>
        <div className="design-popover-samples">
          {SAMPLES.map((s) => (
            <button
              key={s.id}
              type="button"
              className="chip"
              disabled={busy || !ready}
              onClick={run(() => void actions.buildSample(s.id, s.name))}
            >
              {s.name}
            </button>
          ))}
        </div>
        <DesignList variant="menu" onDone={() => setOpen(false)} />
      </Popover>
    </>
  );
}
