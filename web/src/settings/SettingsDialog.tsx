// The Settings dialog: the section list on the left and one scrolling pane with Appearance,
// Graphics, AI, Printer & filaments and About.
import { useEffect, useRef, useState, type ReactNode } from "react";
import { useStore } from "zustand";
import { errorText } from "../api/errors";
import { graphicsInfo, setGpuPreference } from "../api/direct";
import { Lockup } from "../brand/Lockup";
import { Dialog } from "../controls/Dialog";
import { tipAttributes } from "../controls/tooltip";
import { BambuCard } from "../export/BambuCard";
import { graphics } from "../graphics/state";
import { PRESETS, type Preset } from "../graphics/quality";
import { readGpuInfo, type GpuInfo } from "../graphics/adapter";
import type { GraphicsState } from "../graphics/state";
import { trayLabel, trayList } from "../recipe/filament";
import { usePage, useScreens, useWorkbench } from "../workbench/context";
import type { Accent, Appearance } from "../workbench/appearance";
import {
  bedSizeText,
  CUSTOM_PRINTER,
  PRINTER_EVENT,
  PRINTERS,
  printerOf,
  readPrinter,
  savePrinter,
} from "../workbench/printers";
import { appVersion } from "../workbench/screens";
import { AiSection } from "./AiSection";
import { adapterLine, currentSection, frameLine, gpuLines, qualityLine, SECTIONS, TIER_NAMES } from "./sections";
import "./settings.css";

export const THEMES: { id: Appearance; name: string; hint: string }[] = [
  { id: "light", name: "Light", hint: "Warm and bright, the default" },
  { id: "dark", name: "Dark", hint: "Graphite, easy on the eyes in dim rooms" },
  { id: "system", name: "Match system", hint: "Follow the system appearance" },
];
const ACCENTS: { id: Accent; name: string; hint: string }[] = [
  { id: "teal", name: "Teal", hint: "Deep teal, the default" },
  { id: "orange", name: "Orange", hint: "Warm ember orange" },
];

export const FLASH_MS = 1400;

function ThemePreview({ theme, accent }: { theme: "light" | "dark"; accent: Accent }) {
  return (
    <span className="theme-preview" data-preview-theme={theme} data-preview-accent={accent} aria-hidden="true">
      <span className="tp-bar" />
      <span className="tp-side" />
      <span className="tp-stage">
        <span className="tp-part" />
      </span>
    </span>
  );
}

function AppearanceSection() {
  const { appearance } = usePage();
  const [value, setValue] = useState<Appearance>(() => appearance.appearance());
  const [accent, setAccentValue] = useState<Accent>(() => appearance.accent());
  return (
    <>
      <p className="settings-lead">How Quillmere looks. The 3D view follows.</p>
      <fieldset className="settings-radios themes">
        <legend>Theme</legend>
        {THEMES.map((t) => (
          <label key={t.id} className="theme-choice" data-checked={value === t.id || undefined}>
            <input
              type="radio"
              name="theme"
              checked={value === t.id}
              onChange={() => {
                setValue(t.id);
                appearance.setAppearance(t.id);
              }}
            />
            <span className="theme-previews">
              {t.id === "system" ? (
                <>
                  <ThemePreview theme="light" accent={accent} />
                  <ThemePreview theme="dark" accent={accent} />
                </>
              ) : (
                <ThemePreview theme={t.id} accent={accent} />
              )}
              {value === t.id ? (
                <span className="theme-check" aria-hidden="true">
                  ✓
                </span>
              ) : null}
            </span>
            <span className="choice-name">{t.name}</span>
            <small>{t.hint}</small>
          </label>
        ))}
      </fieldset>
      <fieldset className="settings-radios">
        <legend>Accent</legend>
        {ACCENTS.map((a) => (
          <label key={a.id} className="accent-choice">
            <input
              type="radio"
              name="accent"
              checked={accent === a.id}
              onChange={() => {
                setAccentValue(a.id);
                appearance.setAccent(a.id);
              }}
            />
            <span className="accent-dot" data-accent-dot={a.id} aria-hidden="true" />
            <span className="choice-name">{a.name}</span>
            <small>{a.hint}</small>
          </label>
        ))}
      </fieldset>
    </>
  );
}

function useGraphics(): GraphicsState {
  const [state, setState] = useState(() => graphics().get());
  useEffect(() => graphics().subscribe(setState), []);
  return state;
}

function GraphicsSection() {
  const { bridge } = usePage();
  const g = useGraphics();
  const [info, setInfo] = useState<GpuInfo | null>(null);
  const [on, setOn] = useState(true);
  const [gpuError, setGpuError] = useState<string | null>(null);
  const [frames, setFrames] = useState(() => frameLine(graphics().frames.summary()));
  useEffect(() => {
    let live = true;
    if (bridge)
      graphicsInfo(bridge).then(
        (answer) => {
          const i = readGpuInfo(answer);
          if (!live || !i) return;
          setInfo(i);
          setOn(i.preference !== "system");
        },
        () => {},
      );
    const timer = setInterval(() => setFrames(frameLine(graphics().frames.summary())), 500);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [bridge]);
  const gpu = g.gpu;
  const lines = gpuLines(info, on);
  const cantMeasure = g.benchmarking || gpu.software || !gpu.renderer;
  const whyNot = g.benchmarking
    ? "It is measuring now."
    : gpu.software || !gpu.renderer
      ? "The 3D view draws in software here: there is no graphics processor to measure."
      : null;
  return (
    <>
      <div className="settings-row">
        <h4>Graphics processor</h4>
        <p className="gpu-name">
          {gpu.name}{" "}
          <span
            className="tier-badge"
            {...tipAttributes("Performance tier", null, "From the graphics card model and a short measurement")}
          >
            {TIER_NAMES[gpu.tier]}
          </span>
        </p>
        <p className="settings-note">{adapterLine(gpu, g.benchmarking)}</p>
        <button
          type="button"
          aria-disabled={cantMeasure || undefined}
          {...(whyNot ? tipAttributes("Run benchmark again", null, whyNot) : {})}
          onClick={() => {
            if (cantMeasure) return;
            void graphics().benchmark({ sinceDraw: () => Infinity }, true);
          }}
        >
          {g.benchmarking ? "Measuring…" : "Run benchmark again"}
        </button>
      </div>
      <fieldset className="settings-radios">
        <legend>Quality</legend>
        {PRESETS.map((p) => (
          <label key={p.id}>
            <input
              type="radio"
              name="quality"
              checked={g.preset === p.id}
              onChange={() => graphics().setPreset(p.id as Preset)}
            />
            <span className="choice-name">{p.id === "auto" ? `Auto (${TIER_NAMES[gpu.tier]})` : p.label}</span>
          </label>
        ))}
        <p className="settings-note">{qualityLine(g.quality)}</p>
      </fieldset>
      <div className="settings-row">
        <label className="settings-switch">
          <input
            type="checkbox"
            role="switch"
            className="switch"
            checked={on}
            disabled={info === null}
            onChange={async (e) => {
              const next = e.target.checked;
              setOn(next);
              setGpuError(null);
              if (!bridge) return;
              try {
                const answer = readGpuInfo(await setGpuPreference(bridge, next ? "highPerformance" : "system"));
                if (answer) setInfo(answer);
              } catch (error) {
                setGpuError(errorText(error));
              }
            }}
          />
          <span>Use high-performance GPU</span>
        </label>
        <p className="settings-note">{lines.text}</p>
        {lines.restart ? <p className="settings-note strong">{lines.restart}</p> : null}
        {gpuError ? (
          <p className="settings-error" role="alert">
            {gpuError}
          </p>
        ) : null}
      </div>
      <div className="settings-row">
        <h4>Frame rate</h4>
        <p className="settings-note">{frames}</p>
      </div>
    </>
  );
}

function PrinterSection() {
  const { myAms } = usePage();
  const [choice, setChoice] = useState(readPrinter);
  const { ams } = useStore(myAms.store);
  useEffect(() => {
    const follow = () => setChoice(readPrinter());
    window.addEventListener(PRINTER_EVENT, follow);
    return () => window.removeEventListener(PRINTER_EVENT, follow);
  }, []);
  const printer = printerOf(choice);
  const brands = [...new Set(PRINTERS.map((p) => p.brand!))];
  const trays = trayList(ams);
  return (
    <>
      <BambuCard />
      <div className="settings-row">
        <label>
          <h4>Printer</h4>
          <select
            value={choice.id}
            onChange={(e) => {
              const next = { ...choice, id: e.target.value };
              savePrinter(next);
              setChoice(next);
            }}
          >
            {brands.map((b) => (
              <optgroup key={b} label={b}>
                {PRINTERS.filter((p) => p.brand === b).map((p) => (
                  <option key={p.id} value={p.id}>{`${b} ${p.name}`}</option>
                ))}
              </optgroup>
            ))}
            <option value={CUSTOM_PRINTER}>{`Custom · ${bedSizeText(choice.custom)}`}</option>
          </select>
        </label>
        <p className="settings-note">
          {`The bed in the 3D view (${bedSizeText(printer.bed)}) and the printer Export suggests.`}
          {choice.id === CUSTOM_PRINTER ? " Set the custom size under the 3D view." : ""}
        </p>
      </div>
      <div className="settings-row">
        <h4>My AMS</h4>
        <p className="settings-note">
          {trays.length === 0
            ? "Tell Quillmere what’s loaded in your AMS, so color matching and exports use your spools."
            : `${trays.length} ${trays.length === 1 ? "spool" : "spools"} loaded. Color matching and exports use them.`}
        </p>
        {trays.length ? (
          <p className="ams-dots">
            {trays.slice(0, 17).map((t) => (
              <span
                key={t.key}
                className="ams-dot"
                style={{ background: t.color }}
                role="img"
                aria-label={`${t.key}: ${trayLabel(t)}`}
                {...tipAttributes(`${t.key}: ${trayLabel(t)}`)}
              />
            ))}
          </p>
        ) : null}
        <button type="button" onClick={() => myAms.openAmsDialog("trays")}>
          My AMS…
        </button>
      </div>
    </>
  );
}

export function updateStatus(u: {
  phase: string;
  update: { version: string } | null;
  checked: null | "current" | { problem: string };
}): string | null {
  if (u.phase === "checking") return "Checking for updates…";
  if (u.phase === "downloading" && u.update) return `Updating to Quillmere ${u.update.version}…`;
  if (u.checked && typeof u.checked === "object") return u.checked.problem;
  if (u.update) return `Quillmere ${u.update.version} is available.`;
  if (u.checked === "current") return "Quillmere is up to date.";
  return null;
}

function AboutSection() {
  const { client, updates, screens, workbench } = usePage();
  const settings = useWorkbench((s) => s.settings);
  const u = useStore(updates.store);
  const [version, setVersion] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    void appVersion(() => client.systemInfo()).then((v) => live && setVersion(v));
    return () => {
      live = false;
    };
  }, [client]);
  const status = updateStatus(u);
  const auto = settings?.checkForUpdates !== false;
  return (
    <>
      <Lockup size={34} tagline />
      <p className="settings-version">{version ? `Version ${version}` : "\u00a0"}</p>
      <div className="settings-row">
        <label className="settings-switch">
          <input
            type="checkbox"
            role="switch"
            className="switch"
            checked={auto}
            disabled={settings === null}
            onChange={async (e) => {
              try {
                workbench.setSettings(await client.setCheckForUpdates(e.target.checked));
              } catch (error) {
                workbench.showNotice(errorText(error));
              }
            }}
          />
          <span>Check for updates automatically</span>
        </label>
        <p className="settings-note">
          Once a day, Quillmere asks its update site whether there’s a newer version. Nothing about you or your designs
          is sent.
        </p>
        <div className="settings-actions">
          <button
            type="button"
            aria-disabled={u.phase !== "idle" || undefined}
            onClick={() => u.phase === "idle" && void updates.checkNow()}
          >
            Check now
          </button>
          {u.update && u.phase === "idle" ? (
            <button type="button" className="primary" onClick={() => void updates.installNow()}>
              Update and restart
            </button>
          ) : null}
        </div>
        {status ? (
          <p className="settings-note" role="status">
            {status}
          </p>
        ) : null}
      </div>
      <button type="button" onClick={() => screens.openAbout()}>
        About & licenses
      </button>
    </>
  );
}

const CONTENT: Record<string, () => ReactNode> = {
  appearance: () => <AppearanceSection />,
  graphics: () => <GraphicsSection />,
  ai: () => <AiSection />,
  printer: () => <PrinterSection />,
  about: () => <AboutSection />,
};

const LEADS: Record<string, string | undefined> = {
  ai: "Vintrel AI designs and changes models from what you describe. Modeling by hand works without it.",
};

export function SettingsDialog() {
  const { screens } = usePage();
  const request = useScreens((s) => s.settings);
  return (
    <Dialog open={request !== null} title="Settings" className="settings" onClose={() => screens.closeSettings()}>
      {request ? <SettingsBody section={request.section} at={request.at} /> : null}
    </Dialog>
  );
}

function SettingsBody({ section, at }: { section: string | null; at: number }) {
  const pane = useRef<HTMLDivElement>(null);
  const [current, setCurrent] = useState(0);
  const [flash, setFlash] = useState<string | null>(null);
  const target = useRef<number | null>(null);

  const sectionEls = () => SECTIONS.map((s) => pane.current?.querySelector<HTMLElement>(`#settings-${s.id}`) ?? null);
  const topOf = (el: HTMLElement | null) => {
    const p = pane.current!;
    return el ? el.getBoundingClientRect().top - p.getBoundingClientRect().top : Infinity;
  };

  // A request with a section scrolls straight there and flashes it.
  useEffect(() => {
    const p = pane.current;
    if (!p) return;
    const i = SECTIONS.findIndex((s) => s.id === section);
    if (i < 0) {
      p.scrollTop = 0;
      setCurrent(0);
      return;
    }
    const el = sectionEls()[i];
    p.scrollTop += topOf(el ?? null) - 4;
    setCurrent(i);
    setFlash(SECTIONS[i]!.id);
    const timer = setTimeout(() => setFlash(null), FLASH_MS);
    return () => clearTimeout(timer);
  }, [section, at]);

  // While a click's smooth scroll runs, the clicked section stays marked. The scroll ends
  // where it was headed, or when it turns back (the user took over by a way the pane does not
  // hear of, such as its scroll bar); not every engine sends `scrollend`.
  const heading = useRef<{ top: number; last: number } | null>(null);
  const onScroll = () => {
    const p = pane.current;
    if (!p) return;
    const h = heading.current;
    if (target.current !== null && h) {
      const arrived = Math.abs(p.scrollTop - h.top) <= 1;
      const back = Math.sign(p.scrollTop - h.last) === -Math.sign(h.top - h.last) && p.scrollTop !== h.last;
      h.last = p.scrollTop;
      if (!arrived && !back) return;
      target.current = null;
      if (arrived) return;
    } else if (target.current !== null) return;
    setCurrent(currentSection(sectionEls().map(topOf), p.scrollTop, p.scrollHeight, p.clientHeight));
  };

  const cancelTarget = () => {
    target.current = null;
  };

  useEffect(() => {
    const p = pane.current;
    if (!p) return;
    const end = () => {
      if (target.current === null) return;
      const i = target.current;
      target.current = null;
      const top = topOf(sectionEls()[i] ?? null);
      if (top < -4 || top > p.clientHeight) onScroll();
    };
    p.addEventListener("scrollend", end);
    return () => p.removeEventListener("scrollend", end);
  });

  return (
    <div className="settings-layout">
      <nav className="settings-nav" aria-label="Settings sections">
        <ul>
          {SECTIONS.map((s, i) => (
            <li key={s.id}>
              <button
                type="button"
                aria-current={current === i ? "true" : undefined}
                onClick={() => {
                  const p = pane.current;
                  if (!p) return;
                  setCurrent(i);
                  const wanted = p.scrollTop + topOf(sectionEls()[i] ?? null) - 4;
                  const top = Math.round(Math.max(0, Math.min(wanted, p.scrollHeight - p.clientHeight)));
                  // Already there: no scroll follows, and none must be waited for.
                  if (Math.abs(top - p.scrollTop) <= 1) {
                    target.current = null;
                    return;
                  }
                  target.current = i;
                  heading.current = { top, last: p.scrollTop };
                  if (typeof p.scrollTo === "function") p.scrollTo({ top, behavior: "smooth" });
                  else p.scrollTop = top;
                }}
              >
                <span aria-hidden="true" className="settings-icon">
                  {s.icon}
                </span>
                {s.name}
              </button>
            </li>
          ))}
        </ul>
      </nav>
      <div
        className="settings-pane"
        ref={pane}
        onScroll={onScroll}
        onWheel={cancelTarget}
        onPointerDown={cancelTarget}
        onKeyDown={cancelTarget}
      >
        {SECTIONS.map((s) => (
          <section
            key={s.id}
            id={`settings-${s.id}`}
            className="settings-section"
            data-flash={flash === s.id || undefined}
            aria-labelledby={`settings-${s.id}-title`}
          >
            <h3 id={`settings-${s.id}-title`}>{s.name}</h3>
            {LEADS[s.id] ? <p className="settings-lead">{LEADS[s.id]}</p> : null}
            {CONTENT[s.id]!()}
          </section>
        ))}
      </div>
    </div>
  );
}
