// What the 3D preview holds: the stage, made on first need, and its loaders; the model chosen and
// loaded for the design and revision; the view's settings, projection and printer; the hover
// label and the camera keys.
import { useCallback, useEffect, useRef, useState } from "react";
import { committedPreviewFor, previewGeneration } from "../../api/preview";
import { ReplacedModelError, errorText } from "../../api/errors";
import { graphics } from "../../graphics/state";
import { ModelLoader } from "../../model/loader";
import type { ModelBounds, PreparedModel } from "../../model/types";
import { firstFrameDrawn, onPageReady } from "../../workbench/screens";
import type { NamedView, Vec3 } from "../stage/camera";
import { ViewportStage, type Orientation } from "../stage/stage";
import { mergeView, type ViewSettings } from "../stage/view";
import { readView, writeView } from "../stage/view-record";
import { printerOf, type SizedObject } from "../../workbench/printers";
import { objectSizes } from "../stage/objects";
import { hoverLabel } from "../stage/hover";
import { cameraKeysOff } from "../tools/keys";
import { usePrinterChoice } from "./PrinterFit";
import { NARROW_QUERY } from "../../workbench/layout";
import { useMedia } from "../../controls/useMedia";
import type { ShownKind, ViewportPanelProps } from "./ViewportPanel";

export const WEBGL_MISSING = "The 3D view needs WebGL. Update your graphics driver and restart Quillmere.";
export const PROJECTION_KEY = "viewport-projection";

/** The view a camera key asks for, or null. */
export function cameraKey(e: {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
}): NamedView | "fit" | null {
  if (e.altKey || e.metaKey) return null;
  const ctrl = e.ctrlKey;
  // Plain F fits everything here; a selection's F is taken first by the select tool, which fits it.
  if (!ctrl && (e.key === "Home" || e.key === "F" || e.key === "f")) return "fit";
  if (e.shiftKey) return null;
  const table: Record<string, [NamedView, NamedView | null]> = {
    "1": ["front", "back"],
    "3": ["right", "left"],
    "7": ["top", "bottom"],
    "0": ["iso", null],
  };
  const entry = table[e.key];
  if (!entry) return null;
  return ctrl ? entry[1] : entry[0];
}

/** The model on show: what kind, its size, bounds and objects, and whether it is loading or failed. */
interface Shown {
  kind: ShownKind;
  loading: boolean;
  modelSize: Vec3 | null;
  bounds: ModelBounds | null;
  objects: SizedObject[];
  loadError: string | null;
}

function size(prepared: PreparedModel): Vec3 {
  const { min, max } = prepared.bounds;
  return [max[0] - min[0], max[1] - min[1], max[2] - min[2]];
}

export function useViewportPanel({
  client,
  projectId,
  revision,
  onShown,
  savedStatus,
  covered = false,
  onHandle,
  storage,
  hoverMap,
  keyTaken,
}: ViewportPanelProps) {
  const host = useRef<HTMLDivElement>(null);
  const stageRef = useRef<ViewportStage | null>(null);
  const loaderRef = useRef<ModelLoader | null>(null);
  const shownKey = useRef<string | null>(null);
  const shownProject = useRef<string | null>(null);
  const [failed, setFailed] = useState<string | null>(null);
  const [shown, setShown] = useState<Shown>({
    kind: "none",
    loading: false,
    modelSize: null,
    bounds: null,
    objects: [],
    loadError: null,
  });
  const patchShown = (patch: Partial<Shown>) => setShown((s) => ({ ...s, ...patch }));
  const [printerChoice, choosePrinter] = usePrinterChoice();
  const printer = printerOf(printerChoice);
  const [view, setView] = useState<ViewSettings>(() => readView(storage ?? null));
  const viewRef = useRef(view);
  viewRef.current = view;
  // The camera's rotation goes to the view cube without a render of this panel.
  const orientation = useRef<{ last: Orientation | null; listener: ((o: Orientation) => void) | null }>({
    last: null,
    listener: null,
  });
  const subscribeOrientation = useCallback((listener: (o: Orientation) => void) => {
    orientation.current.listener = listener;
    if (orientation.current.last) listener(orientation.current.last);
    return () => {
      if (orientation.current.listener === listener) orientation.current.listener = null;
    };
  }, []);
  const [ortho, setOrtho] = useState(() => {
    try {
      return storage?.getItem(PROJECTION_KEY) === "orthographic";
    } catch {
      return false;
    }
  });
  const [hover, setHover] = useState<string | null>(null);
  const narrow = useMedia(NARROW_QUERY);
  const shownCallback = useRef(onShown);
  shownCallback.current = onShown;
  // The hover highlight on the stage, as JSON; a new model drops it.
  const lit = useRef("null");
  const hoverMapRef = useRef(hoverMap);
  hoverMapRef.current = hoverMap;
  const keyTakenRef = useRef(keyTaken);
  keyTakenRef.current = keyTaken;
  const coveredRef = useRef(covered);
  coveredRef.current = covered;

  // Made on first need; null when no stage can be made (or before the panel mounted).
  const makeStage = useRef<() => ViewportStage | null>(() => null);
  // While the first model's bytes are being read, the stage is not made (a call to make it is
  // kept for then): making it means the view's WebGL context, its first frame and the programs
  // linked after it, which under software WebGL hold the page's thread for long stretches, and
  // while it is held the answer's body is not read and the model worker is not handed it.
  const hold = useRef({ count: 0, wanted: false });
  // A stage that has drawn nothing yet draws nothing until its first model is shown (or fails
  // to load): an empty view drawn meanwhile links programs of its own and takes its still
  // frames, which under software WebGL delay the model's first frame by a second or more. At
  // the start the splash covers the view until that frame anyway.
  const firstModel = useRef({ waiting: false, uncovered: false });
  const applyCover = useCallback(() => {
    const stage = stageRef.current;
    if (!stage) return;
    const on = coveredRef.current || firstModel.current.waiting;
    if (!on) firstModel.current.uncovered = true;
    stage.cover(on);
  }, []);
  // Bumped when the stage is made, so that the settings below reach it.
  const [made, setMade] = useState(0);

  // The loaders live as long as the panel, and so does the stage once it is made. Making the
  // stage means the view's WebGL context and the adapter's probe, which take a noticeable part of
  // a second in a browser that has just started: a covered view (under the home screen, or
  // before the design at the start has opened) does not hold up the page's ready or the design's
  // opening for it.
  useEffect(() => {
    const loader = new ModelLoader();
    loader.warm();
    loaderRef.current = loader;
    const prepareLoader = new ModelLoader();
    let queue: Promise<unknown> = Promise.resolve();
    let gone = false;
    let stage: ViewportStage | null = null;
    let tried = false;
    const stops: (() => void)[] = [];
    const make = (): ViewportStage | null => {
      if (tried || gone) return stage;
      if (hold.current.count > 0) {
        hold.current.wanted = true;
        return null;
      }
      tried = true;
      try {
        stage = new ViewportStage(host.current!, graphics());
      } catch {
        setFailed(WEBGL_MISSING);
        firstFrameDrawn();
        return null;
      }
      const created = stage;
      stageRef.current = created;
      applyCover();
      stops.push(
        created.onOrientation((o) => {
          orientation.current.last = o;
          orientation.current.listener?.(o);
        }),
      );
      // Moving over the same part keeps its highlight rather than rebuilding it on every move.
      stops.push(
        created.onHover((hit) => {
          const label = hoverLabel(hit, created.model());
          setHover(label?.text ?? null);
          const map = hoverMapRef.current;
          const target = map ? map(hit) : (label?.target ?? null);
          const key = JSON.stringify(target);
          if (key === lit.current) return;
          lit.current = key;
          created.highlight(target, "hover");
        }),
      );
      onHandle?.({
        stage: created,
        look: (view) => created.look(view),
        prepare(bytes) {
          const run = queue.then(() => {
            if (gone) throw new ReplacedModelError();
            return prepareLoader.load(bytes);
          });
          queue = run.catch(() => {});
          return run;
        },
      });
      setMade((n) => n + 1);
      return created;
    };
    makeStage.current = make;
    let later: ReturnType<typeof setTimeout> | null = null;
    // With a model to show, the loading below makes it once the model has been asked for; a
    // covered view is made once it is uncovered, a model is to be shown or the page is ready.
    if (!coveredRef.current && !(projectId && revision)) make();
    else stops.push(onPageReady(() => (later = setTimeout(make, 0))));
    return () => {
      gone = true;
      makeStage.current = () => null;
      if (later) clearTimeout(later);
      for (const stop of stops) stop();
      loader.dispose();
      prepareLoader.dispose();
      loaderRef.current = null;
      if (stage) {
        onHandle?.(null);
        stage.dispose();
        stageRef.current = null;
      }
    };
    // The loaders are made once; the handle callback is read at mount.
  }, []);

  useEffect(() => {
    stageRef.current?.projection(ortho ? "orthographic" : "perspective");
  }, [ortho, failed, made]);

  useEffect(() => {
    stageRef.current?.setView(view);
  }, [view, failed, made]);

  useEffect(() => {
    stageRef.current?.bed([...printer.bed]);
  }, [printer.bed[0], printer.bed[1], printer.bed[2], failed, made]);

  const changeView = (change: Partial<ViewSettings>) =>
    setView((old) => {
      const next = mergeView(old, change);
      writeView(storage ?? null, next);
      return next;
    });

  // Choosing and loading the model whenever the design or revision changes.
  useEffect(() => {
    const loader = loaderRef.current;
    shownCallback.current?.(null);
    if (!loader || failed) return;
    if (!projectId || !revision) {
      client.dropReadAhead?.();
      firstModel.current.waiting = false;
      applyCover();
      stageRef.current?.clear();
      lit.current = "null";
      setHover(null);
      shownKey.current = null;
      patchShown({ kind: "none", modelSize: null, objects: [], loading: false, loadError: null });
      return;
    }
    const key = `${projectId}:${revision}`;
    const preview = previewGeneration(revision) !== null;
    const linked = committedPreviewFor(projectId, revision);
    if (linked !== null && linked === shownKey.current) {
      // A preview that has just been committed is already on screen.
      shownKey.current = key;
      patchShown({ kind: "saved" });
      shownCallback.current?.({ key, draft: false });
      return;
    }
    // The model is asked for before the stage is made, so that the back end reads it meanwhile;
    // the first model is with the worker before the stage is made at all.
    const asked = client.mesh(projectId, revision);
    let held = stageRef.current === null;
    let stage = held ? null : makeStage.current();
    if (!held && !stage) {
      asked.catch(() => {});
      return;
    }
    if (held) hold.current.count++;
    if (!firstModel.current.uncovered) firstModel.current.waiting = true;
    const shownOrFailed = () => {
      if (!firstModel.current.waiting) return;
      firstModel.current.waiting = false;
      applyCover();
    };
    const release = () => {
      if (!held) return;
      held = false;
      if (--hold.current.count > 0 || !hold.current.wanted) return;
      hold.current.wanted = false;
      makeStage.current();
    };
    let live = true;
    patchShown({ loading: true, loadError: null });
    void (async () => {
      try {
        const bytes = await asked;
        if (!live) return;
        const loading = loader.load(new Uint8Array(bytes).slice());
        if (held) {
          release();
          stage = makeStage.current();
          if (!stage) {
            loading.catch(() => {});
            return;
          }
          // The worker reads and prepares the model meanwhile: the programs its first frame
          // draws with are linked now, with the view's settings they are drawn in.
          stage.setView(viewRef.current);
          stage.warm();
        }
        const prepared = await loading;
        if (!live || !stage) return;
        stage.show(prepared, { keepView: shownProject.current === projectId });
        shownOrFailed();
        lit.current = "null";
        setHover(null);
        shownProject.current = projectId;
        shownKey.current = key;
        patchShown({
          modelSize: size(prepared),
          bounds: prepared.bounds,
          objects: objectSizes(prepared),
          kind: preview ? "preview" : "saved",
          loading: false,
        });
        shownCallback.current?.(preview ? { key, draft: false, preview: true } : { key, draft: false });
      } catch (error) {
        if (!live || error instanceof ReplacedModelError) return;
        shownOrFailed();
        if (held) {
          release();
          makeStage.current();
        }
        patchShown({ loading: false, loadError: errorText(error) });
        firstFrameDrawn();
      }
    })();
    return () => {
      live = false;
      release();
    };
  }, [client, projectId, revision, failed]);

  // Declared after the loading, so that a model to show is asked for before the stage is made.
  useEffect(() => {
    if (!covered) makeStage.current();
    applyCover();
  }, [covered]);

  // Camera keys anywhere outside the page's controls, while no dialog or popover is open.
  useEffect(() => {
    const key = (e: KeyboardEvent) => {
      if (e.defaultPrevented || e.repeat || cameraKeysOff(e)) return;
      if (keyTakenRef.current?.(e.key)) return;
      const view = cameraKey(e);
      if (!view || !stageRef.current) return;
      e.preventDefault();
      stageRef.current.look(view);
    };
    window.addEventListener("keydown", key);
    return () => window.removeEventListener("keydown", key);
  }, []);

  const { kind } = shown;
  const status =
    kind === "preview" ? "Preview · not saved yet" : kind === "saved" ? (savedStatus ?? "Saved model") : null;

  const toggleOrtho = () => {
    const next = !ortho;
    setOrtho(next);
    try {
      storage?.setItem(PROJECTION_KEY, next ? "orthographic" : "perspective");
    } catch {
      // Only a preference.
    }
  };

  return {
    host,
    stageRef,
    failed,
    ...shown,
    status,
    view,
    changeView,
    ortho,
    toggleOrtho,
    hover,
    narrow,
    printerChoice,
    choosePrinter,
    printer,
    subscribeOrientation,
    made,
  };
}

export type ViewportPanelState = ReturnType<typeof useViewportPanel>;
