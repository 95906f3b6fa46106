// The third-party notices the build makes: Debian copyright files and npm locks read right, the
// document's sections in order, and on this machine every library the program uses is listed.
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import {
  DEBIAN_LIBRARIES,
  collectNotices,
  debianItem,
  noticesMarkdown,
  parseCopyright,
  runtimePackages,
} from "../scripts/notices";

const COPYRIGHT = `Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: widget
Source: https://example.org/widget

Files: *
Copyright: 2001-2020 Ada Lovelace
           2019 Charles Babbage
License: LGPL-2.1+ or Expat

Files: doc/*
Copyright: 2010 Someone Else
License: CC0-1.0

License: LGPL-2.1+
 This library is free software; see
 /usr/share/common-licenses/LGPL-2.1 for the text.
 .
 Second paragraph.

License: Expat
 Permission is hereby granted.
`;

describe("Debian copyright files", () => {
  it("reads paragraphs with continuation lines and blank-line dots", () => {
    const paragraphs = parseCopyright(COPYRIGHT);
    expect(paragraphs).toHaveLength(5);
    expect(paragraphs[1]!.get("Copyright")).toBe("2001-2020 Ada Lovelace\n          2019 Charles Babbage");
    expect(paragraphs[3]!.get("License")).toContain("for the text.\n\nSecond paragraph.");
  });

  it("takes the paragraph for all files, its owners and the texts of its licences", () => {
    const licenses = mkdtempSync(join(tmpdir(), "licenses-"));
    writeFileSync(join(licenses, "LGPL-2.1"), "GNU LESSER GENERAL PUBLIC LICENSE\nVersion 2.1\n");
    const item = debianItem("Widget", "1.2-3", COPYRIGHT, licenses);
    rmSync(licenses, { recursive: true });
    expect(item).toMatchObject({
      name: "Widget",
      version: "1.2-3",
      license: "LGPL-2.1+ or Expat",
      source: "https://example.org/widget",
      owners: ["2001-2020 Ada Lovelace", "2019 Charles Babbage"],
    });
    // Both licences of the choice, and the full text the first one points at.
    expect(item.texts.map((t) => t.title)).toEqual(["LGPL-2.1+", "Expat", "LGPL-2.1"]);
    expect(item.texts[2]!.text).toContain("Version 2.1");
  });
});

describe("npm packages", () => {
  it("lists what the page's own dependencies reach, not the tools or types", () => {
    const lock = {
      packages: {
        "": { dependencies: { "react-dom": "1", three: "1" }, devDependencies: { vite: "1" } },
        "node_modules/react-dom": { version: "19", dependencies: { scheduler: "0.28" } },
        "node_modules/scheduler": { version: "0.28" },
        "node_modules/three": { version: "0.181" },
        "node_modules/vite": { version: "7", dev: true, dependencies: { esbuild: "1" } },
        "node_modules/esbuild": { version: "0.25", dev: true },
        "node_modules/@types/react": { version: "19" },
      },
    };
    expect(runtimePackages(lock)).toEqual(["react-dom", "scheduler", "three"]);
  });
});

describe("the document", () => {
  const item = (name: string, license: string) => ({
    name,
    version: "1",
    license,
    owners: [`2024 ${name} authors`],
    texts: [{ title: license, text: `${license} text` }],
  });

  it("has its sections in order, permissive libraries before the others, each text once", () => {
    const text = noticesMarkdown({
      compiled: [item("Boost", "BSL-1.0")],
      fonts: [item("Nunito", "OFL-1.1")],
      page: [item("react", "MIT"), item("zustand", "MIT")],
      backEnd: [item("GLib", "LGPL-2.1+"), item("zlib", "Zlib")],
    });
    const headings = [...text.matchAll(/^##? (.*)$/gm)].map((m) => m[1]);
    expect(headings).toEqual([
      "Third-party notices",
      "Native libraries compiled into the executable",
      "Copilot command-line runtime",
      "Fonts compiled into the executable",
      "Packages compiled into the page",
      "Libraries of the back end",
      "Libraries of the back end under other licences",
      "Licence texts",
      "Trademarks",
    ]);
    expect(text.indexOf("### zlib")).toBeLessThan(text.indexOf("### GLib"));
    expect(text).toContain("### MIT: react, zustand");
    expect(text.match(/MIT text/g)).toHaveLength(1);
  });
});

describe("on this machine", () => {
  // Reads the system's copyright files, Boost's alone 50,000 lines: slow on a busy machine.
  it("lists the page's packages, the fonts and every back-end library with its licence", { timeout: 60_000 }, () => {
    const inputs = collectNotices(join(import.meta.dirname, ".."));
    expect(inputs.page.map((p) => p.name)).toEqual([
      "react",
      "react-dom",
      "scheduler",
      "three",
      "three-mesh-bvh",
      "zustand",
    ]);
    expect(inputs.fonts.map((f) => f.name)).toEqual([
      "DejaVu fonts",
      "@fontsource/nunito",
      "@fontsource/pacifico",
      "@fontsource/saira-stencil-one",
    ]);
    expect(inputs.backEnd.map((b) => b.name)).toEqual(DEBIAN_LIBRARIES.map(([name]) => name));
    for (const entry of [...inputs.compiled, ...inputs.fonts, ...inputs.page, ...inputs.backEnd]) {
      expect(entry.license, entry.name).not.toBe("");
      expect(entry.version, entry.name).not.toBe("");
      expect(entry.texts.length, entry.name).toBeGreaterThan(0);
    }
  });
});
