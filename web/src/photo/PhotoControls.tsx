// The photo mode's settings and what it does with the picture: light, finish, layer lines, depth of
// field, size and quality, the progress, saving, the thumbnail and the last note.
import { progressText } from "./progress";
import { STUDIOS } from "./studio";
import { FINISH_IDS, FINISH_LABELS, FSTOPS, SAMPLE_COUNTS, type PhotoSettings } from "./settings";
import type { PhotoModeState } from "./usePhotoMode";

export function PhotoControls({ photo }: { photo: PhotoModeState }) {
  const { props, settings, change, size, offered, sizeLabel, target, fraction, progress } = photo;
  const { hasSample, saving, setting, note, save, setAsThumbnail, undoThumbnail } = photo;
  const { tier } = props;
  return (
    <div className="photo-controls">
      <label className="photo-field">
        <span>Light</span>
        <select value={settings.preset} onChange={(e) => change({ preset: e.target.value as PhotoSettings["preset"] })}>
          {STUDIOS.map((s) => (
            <option key={s.id} value={s.id}>
              {s.label}
            </option>
          ))}
        </select>
      </label>
      <label className="photo-field">
        <span>Finish</span>
        <select value={settings.finish} onChange={(e) => change({ finish: e.target.value as PhotoSettings["finish"] })}>
          {FINISH_IDS.map((id) => (
            <option key={id} value={id}>
              {FINISH_LABELS[id]}
            </option>
          ))}
        </select>
      </label>
      <label className="photo-check">
        <input type="checkbox" checked={settings.layers} onChange={(e) => change({ layers: e.target.checked })} />
        <span>Layer lines</span>
        <small>0.2 mm</small>
      </label>
      <label className="photo-check">
        <input type="checkbox" checked={settings.dof} onChange={(e) => change({ dof: e.target.checked })} />
        <span>Depth of field</span>
      </label>
      {settings.dof ? (
        <div className="photo-field">
          <label htmlFor="photo-aperture">Aperture f/{settings.fstop}</label>
          <input
            id="photo-aperture"
            type="range"
            min={0}
            max={FSTOPS.length - 1}
            step={1}
            value={FSTOPS.indexOf(settings.fstop)}
            onChange={(e) => change({ fstop: FSTOPS[Number(e.target.value)] })}
          />
          <small>Click the model to focus.</small>
        </div>
      ) : null}
      <label className="photo-field">
        <span>Size</span>
        <select value={size} onChange={(e) => change({ resolution: e.target.value as PhotoSettings["resolution"] })}>
          {offered.map((id) => (
            <option key={id} value={id}>
              {sizeLabel(id)}
            </option>
          ))}
        </select>
      </label>
      <label className="photo-field" title={`Graphics: ${props.adapterName}`}>
        <span>Quality</span>
        <select value={target} onChange={(e) => change({ samples: Number(e.target.value) })}>
          {SAMPLE_COUNTS.map((n) => (
            <option key={n} value={n}>
              {n} samples
            </option>
          ))}
        </select>
      </label>
      <div className="photo-progress">
        <progress aria-label="Samples" max={1} value={fraction} />
        <span role="status">{progressText(progress)}</span>
      </div>
      {tier === "software" ? (
        <p className="photo-hint">
          Your graphics run in software here, so pictures render slowly. Smaller sizes finish sooner.
        </p>
      ) : tier === "low" ? (
        <p className="photo-hint">
          This graphics chip is modest: pictures take a little longer. Smaller sizes finish sooner.
        </p>
      ) : null}
      <div className="photo-actions">
        <button type="button" className="primary" disabled={!hasSample || saving} onClick={() => void save()}>
          {saving ? "Saving…" : "Save image…"}
        </button>
        <button
          type="button"
          disabled={!props.thumbnailTarget || !hasSample || setting}
          title={
            props.thumbnailTarget
              ? "Show this picture in the project list and in 3MF exports of this version"
              : "Save your changes first: only a saved model gets a thumbnail"
          }
          onClick={() => void setAsThumbnail()}
        >
          {setting ? "Setting…" : "Use as thumbnail"}
        </button>
      </div>
      {note ? (
        <p className="photo-note" data-error={note.error || undefined} role={note.error ? "alert" : "status"}>
          {note.text}
          {note.undo ? (
            <>
              {" "}
              <button type="button" className="link" onClick={() => void undoThumbnail(note.undo!)}>
                Undo
              </button>
            </>
          ) : null}
        </p>
      ) : null}
    </div>
  );
}
