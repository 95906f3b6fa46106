// "About Quillmere": the product, its version, the problem report with the version information,
// the credits and the full notices.
import { useEffect, useRef, useState } from "react";
import { errorText } from "../api/errors";
import { graphicsInfo } from "../api/direct";
import { Illustration } from "../brand/Illustration";
import { Lockup } from "../brand/Lockup";
import { Dialog } from "../controls/Dialog";
import { graphics } from "../graphics/state";
import { usePage, useScreens } from "../workbench/context";
import { CREDITS, versionInfo, type SystemInfo } from "./credits";
import { readGpuInfo } from "../graphics/adapter";
import "./about.css";

export const COPIED = "Copied to the clipboard.";
export const NOT_COPIED = "Couldn’t copy it: select the text below instead.";

function AboutBody() {
  const { client, bridge, chat } = usePage();
  const [system, setSystem] = useState<SystemInfo | null | undefined>(undefined);
  const [info, setInfo] = useState<string | null>(null);
  const [status, setStatus] = useState<string | null>(null);
  const [notices, setNotices] = useState<string | null>(null);
  const built = useRef<Promise<string> | null>(null);

  const build = () => {
    built.current ??= (async () => {
      const sys = await client.systemInfo().then(
        (s) => (s && typeof s === "object" ? s : null),
        () => null,
      );
      const gpuInfo = bridge ? await graphicsInfo(bridge).then(readGpuInfo, () => null) : null;
      setSystem(sys);
      const text = versionInfo(sys, graphics().get().gpu, gpuInfo);
      setInfo(text);
      return text;
    })();
    return built.current;
  };
  useEffect(() => {
    void build();
  }, []);

  const copy = async () => {
    const text = await build();
    try {
      await navigator.clipboard.writeText(text);
      setStatus(COPIED);
    } catch {
      setStatus(NOT_COPIED);
    }
  };

  return (
    <div className="about-body">
      <div className="about-banner">
        <Illustration name="aboutBanner" />
        <Lockup size={40} tagline />
      </div>
      <p>Design multi-color, printable 3D models by hand or with AI.</p>
      <p className="about-version">{system?.version ? `Version ${system.version}` : "\u00a0"}</p>
      <p className="about-former">Formerly Tinkerloom.</p>
      <section aria-labelledby="about-report">
        <h3 id="about-report">Report a problem</h3>
        <p>
          Report an issue on the Vintrel website: it opens a support request about this version of Quillmere, with the
          version filled in. Copy the version info (the system, WebKitGTK and the graphics too) and include it, with
          what you did and what happened. The data folder holds your projects and settings.
        </p>
        <div className="about-actions">
          <button type="button" onClick={() => void chat.openVintrelPage("support")}>
            Report an issue
          </button>
          <button type="button" onClick={() => void copy()}>
            Copy version info
          </button>
          <button
            type="button"
            onClick={() =>
              client.showDataFolder().then(
                () => setStatus(null),
                (e) => setStatus(errorText(e)),
              )
            }
          >
            Show data folder
          </button>
        </div>
        <p className="about-status" role="status">
          {status ?? ""}
        </p>
        <pre className="about-info" aria-label="Version info">
          {info ?? ""}
        </pre>
      </section>
      <p>Quillmere is built with these open-source projects, among others:</p>
      <table className="about-credits">
        <thead>
          <tr>
            <th scope="col">Project</th>
            <th scope="col">License</th>
          </tr>
        </thead>
        <tbody>
          {CREDITS.map((c) => (
            <tr key={c.project}>
              <td>
                {c.project}
                <small>{c.role}</small>
              </td>
              <td>{c.license}</td>
            </tr>
          ))}
        </tbody>
      </table>
      {notices === null ? (
        <button
          type="button"
          onClick={() =>
            import("./third-party-notices").then(
              (m) => setNotices(String(m.default)),
              () => setNotices(""),
            )
          }
        >
          Show all notices and licenses
        </button>
      ) : (
        <pre className="about-notices" tabIndex={0} aria-label="Notices and licenses">
          {notices || "The notices couldn't be loaded."}
        </pre>
      )}
      <p className="about-note">
        The notices and the font licenses are also in the licenses folder where Quillmere is installed.
      </p>
    </div>
  );
}

export function AboutDialog() {
  const { screens } = usePage();
  const open = useScreens((s) => s.about);
  return (
    <Dialog open={open} title="About Quillmere" className="about" onClose={() => screens.closeAbout()}>
      <AboutBody />
    </Dialog>
  );
}
