// What the photo mode holds while it is open: the tracing session and its progress, the settings
// (stored and applied at once), the picture's size in the view, and saving the picture or making it
// the design's thumbnail.
import { useEffect, useMemo, useRef, useState } from "react";
import { MOUSE } from "three";
import { OrbitControls } from "three/examples/jsm/controls/OrbitControls.js";
import { clearPhotoThumbnail, savePhoto, setPhotoThumbnail } from "../api/direct";
import { errorText } from "../api/errors";
import { useModal } from "../controls/useModal";
import type { PhotoModeProps } from "./PhotoMode";
import type { Vec3 } from "./studio";
import type { Progress } from "./progress";
import { PhotoSession, photoSceneOf } from "./session";
import {
  SIZES,
  readSettings,
  samplesUsed,
  sizeUsed,
  sizesOffered,
  tracedSize,
  writeSettings,
  type ContextLimits,
  type PhotoSettings,
} from "./settings";

export interface Note {
  text: string;
  error?: boolean;
  undo?: { id: string; revision: string };
}

/** The session's side: how far the picture is, whether the session is ready, what the GPU allows. */
interface Trace {
  progress: Progress;
  ready: boolean;
  limits: ContextLimits;
}

/** The panel's side: its last note and whether a save or a thumbnail is under way. */
interface Work {
  note: Note | null;
  saving: boolean;
  setting: boolean;
}

const fileName = (path: string) => path.split(/[\\/]/).pop() || path;

export function usePhotoMode(props: PhotoModeProps) {
  const { host, stage, tier, storage } = props;
  const dialog = useRef<HTMLDialogElement>(null);
  const view = useRef<HTMLDivElement>(null);
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const sessionRef = useRef<PhotoSession | null>(null);
  const [settings, setSettings] = useState<PhotoSettings>(() => readSettings(storage, props.dark));
  const [trace, setTrace] = useState<Trace>(() => ({
    progress: { phase: "preparing", samples: 0, target: 0, elapsed: 0, width: 0, height: 0 },
    ready: false,
    limits: { maxTextureSize: 0, maxRenderbufferSize: 0, floatTargets: true },
  }));
  const [work, setWork] = useState<Work>({ note: null, saving: false, setting: false });
  const [collapsed, setCollapsed] = useState(false);
  const [marker, setMarker] = useState<{ x: number; y: number } | null>(null);
  const [top, setTop] = useState(0);
  const [layout, setLayout] = useState({ width: 0, height: 0 });
  const close = useModal(dialog, props.onClose);
  const { progress, ready, limits } = trace;
  const { note, saving, setting } = work;
  const patchTrace = <K extends keyof Trace>(key: K, value: Trace[K]) =>
    setTrace((t) => (Object.is(t[key], value) ? t : { ...t, [key]: value }));
  const patchWork = (patch: Partial<Work>) => setWork((w) => ({ ...w, ...patch }));
  const setNote = (note: Note) => patchWork({ note });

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

  // The session lives as long as the dialog; the viewport pauses meanwhile and gets the camera back.
  useEffect(() => {
    const scene = photoSceneOf(stage);
    if (!scene) {
      close();
      return;
    }
    stage.pause(true);
    const session = new PhotoSession(canvasRef.current!, scene, {
      tier,
      onProgress: (progress) => patchTrace("progress", progress),
    });
    sessionRef.current = session;
    patchTrace("limits", session.tracer.limits());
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
      if (alive && ok) patchTrace("ready", true);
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
    patchWork({ saving: true });
    const done = props.registerBusy({ kind: "photo", file: null });
    try {
      const png = await session.png();
      const path = await savePhoto(props.bridge, png, `${props.designName || "Model"} photo`);
      if (path) setNote({ text: `Saved ${fileName(path)}` });
    } catch (e) {
      setNote({ text: errorText(e), error: true });
    } finally {
      done();
      patchWork({ saving: false });
    }
  }

  async function useAsThumbnail() {
    const session = sessionRef.current;
    const target = props.thumbnailTarget;
    if (!session || !target || setting || !hasSample || !props.bridge) return;
    patchWork({ setting: true });
    try {
      const png = await session.thumbnail();
      props.onSummary(await setPhotoThumbnail(props.bridge, png, target.id, target.revision));
      setNote({ text: "Project thumbnail updated.", undo: target });
    } catch (e) {
      setNote({ text: errorText(e), error: true });
    } finally {
      patchWork({ setting: false });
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

  return {
    props,
    dialog,
    view,
    canvasRef,
    close,
    settings,
    change,
    progress,
    note,
    saving,
    setting,
    collapsed,
    toggleCollapsed: () => setCollapsed((c) => !c),
    marker,
    top,
    size,
    offered,
    fit,
    hasSample,
    save,
    setAsThumbnail: useAsThumbnail,
    undoThumbnail,
    onPointerDown,
    onPointerUp,
    sizeLabel,
    target,
    fraction,
  };
}

export type PhotoModeState = ReturnType<typeof usePhotoMode>;
