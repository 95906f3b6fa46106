// The Bambu Studio status card, for the settings and the onboarding: what was found, with
// "Locate Bambu Studio…" (or "Change…") and "Get Bambu Studio". Asked again whenever the stored
// Bambu Studio path changes.
import { useEffect, useState } from "react";
import { errorText } from "../api/errors";
import { usePage, useWorkbench } from "../workbench/context";
import { bambuCard, type BambuStatus } from "./choices";

export function BambuCard() {
  const { client, workbench } = usePage();
  // A new settings view may carry a new Bambu Studio path: ask again.
  const stored = useWorkbench((s) => s.settings);
  const [status, setStatus] = useState<BambuStatus | string | undefined>(undefined);
  const [failure, setFailure] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    setStatus(undefined);
    client.bambuInstall().then(
      (s) => live && setStatus(s as BambuStatus),
      (e) => live && setStatus(errorText(e)),
    );
    return () => {
      live = false;
    };
  }, [client, stored]);
  const card = bambuCard(status);
  return (
    <section className="bambu-card" aria-label="Bambu Studio" data-done={card.done || undefined}>
      <h4>{card.title}</h4>
      <p>{card.text}</p>
      {card.path ? <p className="bambu-path">{card.path}</p> : null}
      <div className="dialog-buttons">
        <button
          type="button"
          className="small"
          onClick={() =>
            void client.choose("bambu").then(
              (settings) => {
                setFailure(null);
                if (settings) workbench.setSettings(settings);
              },
              (e) => setFailure(errorText(e)),
            )
          }
        >
          {card.locate}
        </button>
        {card.get ? (
          <button
            type="button"
            className="small"
            onClick={() => void client.openLink("bambu-download").catch(() => {})}
          >
            Get Bambu Studio
          </button>
        ) : null}
      </div>
      {failure ? <p role="alert">{failure}</p> : null}
    </section>
  );
}
