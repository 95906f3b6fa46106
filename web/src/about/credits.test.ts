// The credits against what ships: the page's npm dependencies and the libraries the built
// program links (skipped, with the reason, when the program is not built).
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it } from "vitest";
import { builtProgram } from "../../tests/built";
import { describeAdapter } from "../graphics/adapter";
import { CREDITS, LEFT_TO_NOTICES, memoryText, versionInfo } from "./credits";

const shipped = new Set(CREDITS.flatMap((c) => c.ships));
const program = builtProgram("QM_QUILLMERE", "src/quillmere");

describe("the credits", () => {
  it("name every package the page bundles", () => {
    const pkg = JSON.parse(readFileSync(resolve(import.meta.dirname, "../../package.json"), "utf8"));
    const missing = Object.keys(pkg.dependencies).filter((name) => !shipped.has(name));
    expect(missing).toEqual([]);
  });

  it.skipIf(!program.path)("name every library the program links", () => {
    const out = execFileSync("readelf", ["-d", program.path!], { encoding: "utf8" });
    const linked = [...out.matchAll(/\(NEEDED\)\s+Shared library: \[([^\]]+)\]/g)].map((m) =>
      m[1]!.replace(/\.so(\.\d+)*$/, ""),
    );
    expect(linked.length).toBeGreaterThan(0);
    const missing = linked.filter((lib) => !shipped.has(lib) && !LEFT_TO_NOTICES.includes(lib));
    expect(missing).toEqual([]);
  });

  it("give the fonts their licences and no engine that does not ship", () => {
    const byName = Object.fromEntries(CREDITS.map((c) => [c.project, c.license]));
    expect(byName["DejaVu"]).toBe("Bitstream Vera Fonts License");
    expect(byName["Manifold"]).toBeUndefined();
    expect(byName["Clipper2"]).toBeUndefined();
    expect(byName["Clipper"]).toBe("BSL-1.0");
  });
});

describe("version info", () => {
  const probe = { renderer: "Mesa Intel(R) UHD Graphics 620", vendor: "Intel", caps: {} as never };
  const gpu = describeAdapter(probe, null);
  it("writes the lines in order", () => {
    const text = versionInfo({ version: "1.2.0", windows: "Debian GNU/Linux 12 (bookworm)", webview2: "2.48.1" }, gpu, {
      adapters: [
        { name: "Intel UHD 620", memory: 512 },
        { name: "NVIDIA MX150", memory: 2048 },
      ],
      hybrid: true,
      preference: "highPerformance",
      applied: true,
    }).split("\n");
    expect(text[0]).toBe("Quillmere 1.2.0");
    expect(text[1]).toBe("Debian GNU/Linux 12 (bookworm)");
    expect(text[2]).toBe("WebKitGTK 2.48.1");
    expect(text[3]).toMatch(/^GPU: /);
    expect(text[4]).toBe("WebGL: Mesa Intel(R) UHD Graphics 620");
    expect(text[5]).toBe("Adapters: Intel UHD 620 (512 MB), NVIDIA MX150 (2 GB)");
    expect(text[6]).toBe("High-performance GPU: on, in use");
  });
  it("says what is unknown", () => {
    const text = versionInfo(null, describeAdapter(null, null), null).split("\n");
    expect(text.slice(0, 3)).toEqual(["Quillmere (version unknown)", "Linux (version unknown)", "WebKitGTK unknown"]);
    expect(text).toHaveLength(4);
    expect(memoryText(1024)).toBe("1 GB");
  });
});
