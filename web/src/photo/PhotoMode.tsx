// The photo mode's dialog: the traced picture with orbit, zoom and focus, and the side panel of
// light, finish, layer lines, depth of field, size and quality, progress, saving and the
// thumbnail. Loaded on first use, as a chunk of its own with its stylesheet.
import { useEffect, useMemo, useRef, useState } from "react";
import { MOUSE } from "three";
import { OrbitControls } from "three/examples/jsm/controls/OrbitControls.js";
import type { ShellBridge } from "../api/bridge";
import { clearPhotoThumbnail, savePhoto, setPhotoThumbnail } from "../api/direct";
import { errorText } from "../api/errors";
import type { ProjectSummary } from "../api/types";
import type { BusyEntry } from "../workbench/busy";
import type { Vec3 } from "./studio";
import { STUDIOS } from "./studio";
import { progressText, type Progress } from "./progress";
import { PhotoSession, photoSceneOf } from "./session";
import {
  FINISH_IDS,
  FINISH_LABELS,
  FSTOPS,
  SAMPLE_COUNTS,
  SIZES,
  readSettings,
  samplesUsed,
  sizeUsed,
  sizesOffered,
  tracedSize,
  writeSettings,
  type ContextLimits,
  type PhotoSettings,
  type PhotoTier,
} from "./settings";
import "./photo.css";

export interface PhotoStage {
  photoScene: Parameters<typeof photoSceneOf>[0]["photoScene"];
  pause(on: boolean): void;
  setCamera(position: Vec3, target: Vec3): void;
}

export interface PhotoModeProps {
  host: HTMLElement;
  stage: PhotoStage;
  /** Only while the saved revision is shown. */
  thumbnailTarget: { id: string; revision: string } | null;
  designName: string;
  bridge: ShellBridge | null;
  tier: PhotoTier;
  adapterName: string;
  dark: boolean;
  storage: Pick<Storage, "getItem" | "setItem"> | null;
  registerBusy(entry: BusyEntry): () => void;
  onSummary(summary: ProjectSummary): void;
  onClose(): void;
}

interface Note {
  text: string;
  error?: boolean;
  undo?: { id: string; revision: string };
}

const fileName = (path: string) => path.split(/[\\/]/).pop() || path;

export default function PhotoMode(props: PhotoModeProps) {
  const { host, stage, tier, storage } = props;
  const dialog = useRef<HTMLDialogElement>(null);
  const view = useRef<HTMLDivElement>(null);
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const sessionRef = useRef<PhotoSession | null>(null);
  const [settings, setSettings] = useState<PhotoSettings>(() => readSettings(storage, props.dark));
  const [progress, setProgress] = useState<Progress>({
    phase: "preparing",
    samples: 0,
    target: 0,
    elapsed: 0,
    width: 0,
    height: 0,
  });
  const [ready, setReady] = useState(false);
  const [limits, setLimits] = useState<ContextLimits>({
    maxTextureSize: 0,
    maxRenderbufferSize: 0,
    floatTargets: true,
  });
  const [note, setNote] = useState<Note | null>(null);
  const [saving, setSaving] = useState(false);
  const [setting, setSetting] = useState(false);
  const [collapsed, setCollapsed] = useState(false);
  const [marker, setMarker] = useState<{ x: number; y: number } | null>(null);
  const [top, setTop] = useState(0);
  const [layout, setLayout] = useState({ width: 0, height: 0 });
  const close = useRef(props.onClose);
  close.current = props.onClose;

  const size = sizeUsed(settings.resolution, tier, limits);
  const offered = sizesOffered(tier, limits);

  // Below the top bar, following resizes.
  useEffect(() => {
    const bar = document.querySelector(".topbar");
    const place = () => setTop(bar ? bar.getBoundingClientRect().bottom : 0);
    place();
    window.addEventListener("resize", place);
    return () => window.removeEventListener("resize", place);
  }, []);

  useEffect(() => {
    const el = dialog.current!;
    try {
      if (!el.open) el.showModal();
    } catch {
      el.setAttribute("open", "");
    }
    const cancel = (e: Event) => {
      e.preventDefault();
      close.current();
    };
    el.addEventListener("cancel", cancel);
    return () => {
      el.removeEventListener("cancel", cancel);
      if (el.open) el.close();
    };
  }, []);

  // The session lives as long as the dialog; the viewport pauses meanwhile and gets the camera back.
  useEffect(() => {
    const scene = photoSceneOf(stage);
    if (!scene) {
      close.current();
      return;
    }
    stage.pause(true);
    const session = new PhotoSession(canvasRef.current!, scene, { tier, onProgress: setProgress });
    sessionRef.current = session;
    setLimits(session.tracer.limits());
    const controls = new OrbitControls(session.camera, canvasRef.current!);
    controls.target.set(...scene.camera.target);
    controls.enableDamping = false;
    controls.zoomToCursor = true;
    controls.maxPolarAngle = Math.PI / 2 - 0.035;
    controls.minDistance = 0.05 * session.radius;
    controls.maxDistance = 40 * session.radius;
    controls.mouseButtons = { LEFT: MOUSE.ROTATE, MIDDLE: MOUSE.PAN, RIGHT: MOUSE.ROTATE };
    controls.update();
    controls.addEventListener("change", () => session.cameraChanged());
    session.controls = controls;
    let alive = true;
    void session.prepare().then((ok) => {
      if (alive && ok) setReady(true);
    });
    return () => {
      alive = false;
      sessionRef.current = null;
      const position = session.camera.position.toArray() as Vec3;
      const target = controls.target.toArray() as Vec3;
      void session.dispose();
      stage.setCamera(position, target);
      stage.pause(false);
    };
  }, [stage, tier]);

  // Rendering counts as busy work, so that an update is refused meanwhile.
  const busyRender = progress.phase === "preparing" || progress.phase === "rendering";
  useEffect(() => (busyRender ? props.registerBusy({ kind: "render", file: null }) : undefined), [busyRender]); // eslint-disable-line react-hooks/exhaustive-deps

  // Settings: stored and applied at once.
  useEffect(() => {
    writeSettings(storage, settings);
    if (ready) sessionRef.current?.apply(settings);
  }, [settings, ready, storage]);

  // The view area's size decides the window size and the canvas layout.
  useEffect(() => {
    const el = view.current!;
    const observer = new ResizeObserver(() => setLayout({ width: el.clientWidth, height: el.clientHeight }));
    observer.observe(el);
    setLayout({ width: el.clientWidth, height: el.clientHeight });
    return () => observer.disconnect();
  }, []);

  const picture = useMemo(
    () =>
      tracedSize(
        size,
        {
          width: host.clientWidth || layout.width,
          height: host.clientHeight || layout.height,
          dpr: window.devicePixelRatio,
        },
        tier,
        limits,
      ),
    [size, host, layout, tier, limits],
  );
  const fit = useMemo(() => {
    const k = Math.min(layout.width / picture[0], layout.height / picture[1]);
    return { width: Math.max(1, Math.floor(picture[0] * k)), height: Math.max(1, Math.floor(picture[1] * k)) };
  }, [layout, picture]);

  useEffect(() => {
    const session = sessionRef.current;
    if (!ready || !session || layout.width === 0) return;
    try {
      session.setSize(picture[0], picture[1]);
      const dpr = Math.min(window.devicePixelRatio || 1, 2);
      session.tracer.setOutput(
        Math.min(picture[0], Math.round(fit.width * dpr)),
        Math.min(picture[1], Math.round(fit.height * dpr)),
      );
      session.apply(settings);
    } catch (e) {
      setNote({ text: errorText(e), error: true });
    }
    // The settings are applied by their own effect; a size change needs them once more.
  }, [ready, picture, fit]); // eslint-disable-line react-hooks/exhaustive-deps

  const change = (patch: Partial<PhotoSettings>) => setSettings((s) => ({ ...s, ...patch }));
  const hasSample = progress.samples > 0 && progress.phase !== "error";

  async function save() {
    const session = sessionRef.current;
    if (!session || saving || !hasSample || !props.bridge) return;
    setSaving(true);
    const done = props.registerBusy({ kind: "photo", file: null });
    try {
      const png = await session.png();
      const path = await savePhoto(props.bridge, png, `${props.designName || "Model"} photo`);
      if (path) setNote({ text: `Saved ${fileName(path)}` });
    } catch (e) {
      setNote({ text: errorText(e), error: true });
    } finally {
      done();
      setSaving(false);
    }
  }

  async function useAsThumbnail() {
    const session = sessionRef.current;
    const target = props.thumbnailTarget;
    if (!session || !target || setting || !hasSample || !props.bridge) return;
    setSetting(true);
    try {
      const png = await session.thumbnail();
      props.onSummary(await setPhotoThumbnail(props.bridge, png, target.id, target.revision));
      setNote({ text: "Project thumbnail updated.", undo: target });
    } catch (e) {
      setNote({ text: errorText(e), error: true });
    } finally {
      setSetting(false);
    }
  }

  async function undoThumbnail(target: { id: string; revision: string }) {
    if (!props.bridge) return;
    try {
      props.onSummary(await clearPhotoThumbnail(props.bridge, target.id, target.revision));
      setNote({ text: "Back to the drawn thumbnail." });
    } catch (e) {
      setNote({ text: errorText(e), error: true });
    }
  }

  // Ctrl+S (or Cmd+S) saves the image while the dialog is open.
  const saveRef = useRef(save);
  saveRef.current = save;
  useEffect(() => {
    const key = (e: KeyboardEvent) => {
      if ((e.ctrlKey || e.metaKey) && !e.altKey && (e.key === "s" || e.key === "S")) {
        e.preventDefault();
        e.stopPropagation();
        if (!e.repeat) void saveRef.current();
      }
    };
    window.addEventListener("keydown", key, true);
    return () => window.removeEventListener("keydown", key, true);
  }, []);

  // A click (press and release within 4 pixels) focuses with depth of field on.
  const press = useRef<{ x: number; y: number } | null>(null);
  const onPointerDown = (e: React.PointerEvent) => {
    press.current = e.button === 0 ? { x: e.clientX, y: e.clientY } : null;
  };
  const onPointerUp = (e: React.PointerEvent) => {
    const start = press.current;
    press.current = null;
    if (!start || !settings.dof || Math.hypot(e.clientX - start.x, e.clientY - start.y) > 4) return;
    const rect = canvasRef.current!.getBoundingClientRect();
    const x = (e.clientX - rect.left) / rect.width;
    const y = (e.clientY - rect.top) / rect.height;
    const at = sessionRef.current?.focusAt(x, y);
    if (at) setMarker({ x: e.clientX - rect.left, y: e.clientY - rect.top });
  };

  const sizeLabel = (id: (typeof SIZES)[number]["id"]) => {
    const s = SIZES.find((x) => x.id === id)!;
    return id === "window" && progress.width > 0 ? `${s.label} · ${progress.width} × ${progress.height}` : s.label;
  };
  const target = samplesUsed(settings.samples, tier);
  const fraction = progress.target > 0 ? Math.min(1, progress.samples / progress.target) : 0;

  return (
    <dialog
      ref={dialog}
      className="photo-mode"
      aria-label="Photo mode"
      style={{ top, height: `calc(100% - ${top}px)` }}
    >
      <div className="photo-layout" data-collapsed={collapsed || undefined}>
        <div className="photo-view" ref={view}>
          <canvas
            ref={canvasRef}
            className="photo-canvas"
            aria-label="Photo: drag to orbit, middle-drag or Shift-drag to pan, scroll to zoom, click to focus"
            style={{ width: fit.width, height: fit.height }}
            onPointerDown={onPointerDown}
            onPointerUp={onPointerUp}
            onContextMenu={(e) => e.preventDefault()}
          />
          {marker && settings.dof ? (
            <span
              className="photo-focus"
              style={{
                left: `calc(50% - ${fit.width / 2}px + ${marker.x}px)`,
                top: `calc(50% - ${fit.height / 2}px + ${marker.y}px)`,
              }}
              aria-hidden
            />
          ) : null}
        </div>
        <aside className="photo-panel" aria-label="Photo settings">
          <div className="photo-head">
            <h2>Photo</h2>
            <button type="button" className="small" aria-expanded={!collapsed} onClick={() => setCollapsed((c) => !c)}>
              {collapsed ? "Show photo settings" : "Hide photo settings"}
            </button>
            <button
              type="button"
              className="small photo-close"
              aria-label="Close Photo mode (Esc)"
              title="Close (Esc)"
              onClick={() => close.current()}
            >
              ×
            </button>
          </div>
          {collapsed ? null : (
            <div className="photo-controls">
              <label className="photo-field">
                <span>Light</span>
                <select
                  value={settings.preset}
                  onChange={(e) => change({ preset: e.target.value as PhotoSettings["preset"] })}
                >
                  {STUDIOS.map((s) => (
                    <option key={s.id} value={s.id}>
                      {s.label}
                    </option>
                  ))}
                </select>
              </label>
              <label className="photo-field">
                <span>Finish</span>
                <select
                  value={settings.finish}
                  onChange={(e) => change({ finish: e.target.value as PhotoSettings["finish"] })}
                >
                  {FINISH_IDS.map((id) => (
                    <option key={id} value={id}>
                      {FINISH_LABELS[id]}
                    </option>
                  ))}
                </select>
              </label>
              <label className="photo-check">
                <input
                  type="checkbox"
                  checked={settings.layers}
                  onChange={(e) => change({ layers: e.target.checked })}
                />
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
                <select
                  value={size}
                  onChange={(e) => change({ resolution: e.target.value as PhotoSettings["resolution"] })}
                >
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
                  onClick={() => void useAsThumbnail()}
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
          )}
        </aside>
      </div>
    </dialog>
  );
}
