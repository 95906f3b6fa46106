// The third-party notices, made at build time from what the build really uses: the packages
// the page's modules are compiled from (the locked npm packages reachable from the page's own
// dependencies, with their licence files), the back end's libraries and fonts (their Debian
// copyright files and the font packages' own licences). `noticesPlugin` serves the result as
// the module "virtual:third-party-notices", whose default export is the Markdown text.
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync, readdirSync } from "node:fs";
import { join, resolve } from "node:path";
import type { Plugin } from "vite";

/** One piece of software the application includes. */
export interface NoticeItem {
  name: string;
  version: string;
  /** The licence as its owners name it ("MIT", "LGPL-2.1+"). */
  license: string;
  source?: string;
  /** The owners' copyright lines. */
  owners: string[];
  /** The licence texts that apply, each under its title. */
  texts: { title: string; text: string }[];
}

export interface NoticeInputs {
  compiled: NoticeItem[];
  fonts: NoticeItem[];
  page: NoticeItem[];
  backEnd: NoticeItem[];
}

// ---- Debian copyright files --------------------------------------------------------------------

type Paragraph = Map<string, string>;

/** The paragraphs of a machine-readable copyright file, each field with its continuation lines. */
export function parseCopyright(text: string): Paragraph[] {
  const paragraphs: Paragraph[] = [];
  let current: Paragraph | null = null;
  let field = "";
  for (const line of text.split(/\r?\n/)) {
    if (!line.trim()) {
      current = null;
      continue;
    }
    if (/^\s/.test(line)) {
      if (current && field) {
        const more = line.trim() === "." ? "" : line.replace(/^\s/, "");
        current.set(field, `${current.get(field)}\n${more}`);
      }
      continue;
    }
    const colon = line.indexOf(":");
    if (colon < 0) continue;
    if (!current) paragraphs.push((current = new Map()));
    field = line.slice(0, colon);
    current.set(field, line.slice(colon + 1).trim());
  }
  return paragraphs;
}

const firstLine = (value: string | undefined) => (value ?? "").split("\n")[0]!.trim();

/** The names a licence expression uses: "GPL-2+ or LGPL-3+" → ["GPL-2+", "LGPL-3+"]. */
const licenseNames = (expression: string) =>
  expression
    .split(/\s+(?:or|and)\s+|,\s*/i)
    .map((n) => n.replace(/\s+with\s+.*$/i, "").trim())
    .filter(Boolean);

/** The licence text for `name`: the file's own paragraph, else the system's common licence. */
function licenseText(paragraphs: Paragraph[], name: string, commonLicenses: string): string | null {
  for (const p of paragraphs) {
    if (p.has("Files") || !p.has("License")) continue;
    const [short, ...body] = p.get("License")!.split("\n");
    if (short!.trim().toLowerCase() === name.toLowerCase() && body.join("\n").trim()) return body.join("\n").trim();
  }
  const common = join(commonLicenses, name.replace(/\+$/, ""));
  return existsSync(common) ? readFileSync(common, "utf8").trim() : null;
}

/** A Debian package's entry from its copyright file: the paragraph for all its files. */
export function debianItem(
  name: string,
  version: string,
  copyright: string,
  commonLicenses = "/usr/share/common-licenses",
): NoticeItem {
  const paragraphs = parseCopyright(copyright);
  const header = paragraphs.find((p) => p.has("Format") || p.has("Upstream-Name"));
  const files = paragraphs.filter((p) => p.has("Files"));
  const main = files.find((p) => p.get("Files")!.split(/\s+/).includes("*")) ?? files[0];
  const license = firstLine(main?.get("License")) || "see the owners' notice";
  const owners = (main?.get("Copyright") ?? "")
    .split("\n")
    .map((l) => l.trim())
    .filter(Boolean);
  const texts: NoticeItem["texts"] = [];
  const inline = main?.get("License")?.split("\n").slice(1).join("\n").trim();
  if (inline) texts.push({ title: license, text: inline });
  else
    for (const n of licenseNames(license)) {
      const text = licenseText(paragraphs, n, commonLicenses);
      if (text) texts.push({ title: n, text });
    }
  // A paragraph that points at the system's copy of a licence gets that full text too.
  for (const t of [...texts])
    for (const [, ref] of t.text.matchAll(/\/usr\/share\/common-licenses\/([\w.+-]*\w)/g)) {
      const file = join(commonLicenses, ref!);
      const text = existsSync(file) ? readFileSync(file, "utf8").trim() : "";
      if (text && !texts.some((x) => x.text === text)) texts.push({ title: ref!, text });
    }
  const source = firstLine(header?.get("Source")) || undefined;
  return { name, version, license, source, owners, texts };
}

// ---- npm packages -------------------------------------------------------------------------------

interface LockPackage {
  version?: string;
  license?: string;
  dev?: boolean;
  dependencies?: Record<string, string>;
  resolved?: string;
}

/** The packages reachable from the root's dependencies through their own dependencies. */
export function runtimePackages(lock: { packages: Record<string, LockPackage> }): string[] {
  const seen = new Set<string>();
  const queue = Object.keys(lock.packages[""]?.dependencies ?? {});
  while (queue.length) {
    const name = queue.shift()!;
    if (seen.has(name) || !lock.packages[`node_modules/${name}`]) continue;
    seen.add(name);
    queue.push(...Object.keys(lock.packages[`node_modules/${name}`]!.dependencies ?? {}));
  }
  return [...seen].sort();
}

function licenseFile(folder: string): string | null {
  if (!existsSync(folder)) return null;
  const file = readdirSync(folder).find((f) => /^(licen[cs]e|copying)(\.(md|txt))?$/i.test(f));
  return file ? readFileSync(join(folder, file), "utf8").trim() : null;
}

/** Copyright lines found in a licence text. */
const ownersIn = (text: string | null) =>
  (text ?? "")
    .split("\n")
    .map((l) => l.trim())
    .filter((l) => /^copyright\b/i.test(l) || /^\(c\)/i.test(l) || /©/.test(l));

export function npmItems(folder: string, names?: string[]): NoticeItem[] {
  const lock = JSON.parse(readFileSync(join(folder, "package-lock.json"), "utf8"));
  return (names ?? runtimePackages(lock)).map((name) => {
    const entry: LockPackage = lock.packages[`node_modules/${name}`] ?? {};
    const text = licenseFile(join(folder, "node_modules", name));
    const pkgFile = join(folder, "node_modules", name, "package.json");
    const pkg = existsSync(pkgFile) ? JSON.parse(readFileSync(pkgFile, "utf8")) : {};
    const repository = typeof pkg.repository === "string" ? pkg.repository : pkg.repository?.url;
    return {
      name,
      version: entry.version ?? pkg.version ?? "",
      license: entry.license ?? pkg.license ?? "",
      source: pkg.homepage ?? repository ?? `https://www.npmjs.com/package/${name}`,
      owners: ownersIn(text),
      texts: text ? [{ title: entry.license ?? "licence", text }] : [],
    };
  });
}

// ---- the document ---------------------------------------------------------------------------------

// Licences that ask only for the notice to travel with the software.
const PERMISSIVE = /^(expat|mit|bsd|boost|bsl|zlib|apache|isc|ftl|x11|libpng|public-domain|bitstream|ofl)/i;

const fence = (text: string) => {
  const longest = Math.max(2, ...[...text.matchAll(/`+/g)].map((m) => m[0].length));
  const ticks = "`".repeat(longest + 1);
  return `${ticks}text\n${text}\n${ticks}`;
};

function entry(item: NoticeItem): string {
  const lines = [`### ${item.name} ${item.version}`.trimEnd(), "", `- Licence: ${item.license}`];
  if (item.source) lines.push(`- Source: ${item.source}`);
  if (item.owners.length) lines.push("- Owners:", ...item.owners.map((o) => `  - ${o}`));
  return lines.join("\n");
}

const section = (title: string, intro: string, items: NoticeItem[]) =>
  [`## ${title}`, "", intro, "", ...items.map(entry).flatMap((e) => [e, ""])].join("\n");

/** The notices as Markdown, in the order the About dialog shows them. */
export function noticesMarkdown(inputs: NoticeInputs): string {
  const all = [...inputs.compiled, ...inputs.fonts, ...inputs.page, ...inputs.backEnd];
  const permissive = inputs.backEnd.filter((i) => PERMISSIVE.test(i.license));
  const other = inputs.backEnd.filter((i) => !PERMISSIVE.test(i.license));
  // One copy of each licence text, with the software it belongs to.
  const texts = new Map<string, { title: string; users: string[] }>();
  for (const item of all)
    for (const t of item.texts) {
      const seen = texts.get(t.text);
      if (seen) seen.users.push(item.name);
      else texts.set(t.text, { title: t.title, users: [item.name] });
    }
  const parts = [
    "# Third-party notices",
    "",
    "Quillmere includes software, fonts and libraries made by others. Each is listed below with " +
      "its version, its licence, where its source is found and its owners' notices; the full " +
      "licence texts follow. This list was made when this copy of Quillmere was built.",
    "",
    section(
      "Native libraries compiled into the executable",
      "Compiled into the program from their sources.",
      inputs.compiled,
    ),
    "## Copilot command-line runtime",
    "",
    "This build embeds no Copilot command-line runtime.",
    "",
    section("Fonts compiled into the executable", "The faces of text shapes.", inputs.fonts),
    section("Packages compiled into the page", "Bundled into the page's modules.", inputs.page),
    section(
      "Libraries of the back end",
      "The system libraries the program runs with, as the system's packages provide them.",
      permissive,
    ),
    section("Libraries of the back end under other licences", "Used as shared libraries, unchanged.", other),
    "## Licence texts",
    "",
    ...[...texts.values()].flatMap(({ title, users }, i) => [
      `### ${title}: ${users.join(", ")}`,
      "",
      fence([...texts.keys()][i]!),
      "",
    ]),
    "## Trademarks",
    "",
    "Bambu Lab, Bambu Studio, Prusa, Creality, GitHub and Copilot are trademarks of their " +
      "owners. They are named here and in the program only to say what Quillmere works with; " +
      "Quillmere is not made, endorsed or supported by them.",
    "",
  ];
  return parts.join("\n");
}

// ---- gathering from this machine ---------------------------------------------------------------------

/** The back end's libraries by their Debian package; Boost is compiled in from its headers. */
export const DEBIAN_COMPILED = [["Boost (Asio, Process)", "libboost1.81-dev"]] as const;
export const DEBIAN_LIBRARIES = [
  ["fmt", "libfmt-dev"],
  ["oneTBB", "libtbb-dev"],
  ["GMP", "libgmp-dev"],
  ["Clipper", "libpolyclipping-dev"],
  ["zlib", "zlib1g-dev"],
  ["Brotli", "libbrotli-dev"],
  ["FreeType", "libfreetype-dev"],
  ["GLib", "libglib2.0-dev"],
  ["libsecret", "libsecret-1-dev"],
  ["libpci (pciutils)", "libpci-dev"],
  ["GTK 3", "libgtk-3-dev"],
  ["WebKitGTK", "libwebkit2gtk-4.1-dev"],
] as const;

/** The installed version of each package, asked of the package database once. */
function debianVersions(packages: readonly string[]): Map<string, string> {
  const versions = new Map<string, string>();
  try {
    const out = execFileSync("dpkg-query", ["-W", "-f=${Package} ${Version}\\n", ...packages], { encoding: "utf8" });
    for (const line of out.split("\n")) {
      const [pkg, version] = line.split(" ");
      if (pkg && version) versions.set(pkg.replace(/:.*$/, ""), version);
    }
  } catch {
    // Not a Debian system's package database: the versions stay unnamed.
  }
  return versions;
}

function debianPackage(name: string, pkg: string, docs: string, versions: Map<string, string>): NoticeItem {
  const file = join(docs, pkg, "copyright");
  if (!existsSync(file)) throw new Error(`notices: ${file} is missing; scripts/setup installs ${pkg}`);
  return debianItem(name, versions.get(pkg) ?? "", readFileSync(file, "utf8"));
}

/** Everything the notices list, read from the tree and the system. */
export function collectNotices(webDir: string, docs = "/usr/share/doc"): NoticeInputs {
  const versions = debianVersions(
    [...DEBIAN_COMPILED, ...DEBIAN_LIBRARIES].map(([, pkg]): string => pkg).concat("fonts-dejavu-core"),
  );
  const fontsDir = resolve(webDir, "../libs/tl-kernel/fonts");
  const fontLicense = (file: string) => readFileSync(join(fontsDir, "licenses", file), "utf8").trim();
  const fontPackages = npmItems(fontsDir, [
    "@fontsource/nunito",
    "@fontsource/pacifico",
    "@fontsource/saira-stencil-one",
  ]);
  const licenseOf: Record<string, string> = {
    "@fontsource/nunito": "Nunito-OFL.txt",
    "@fontsource/pacifico": "Pacifico-OFL.txt",
    "@fontsource/saira-stencil-one": "SairaStencilOne-OFL.txt",
  };
  const fonts = [
    { ...debianPackage("DejaVu fonts", "fonts-dejavu-core", docs, versions) },
    ...fontPackages.map((f) => {
      const text = fontLicense(licenseOf[f.name]!);
      return { ...f, owners: ownersIn(text), texts: [{ title: "OFL-1.1", text }] };
    }),
  ];
  return {
    compiled: DEBIAN_COMPILED.map(([name, pkg]) => debianPackage(name, pkg, docs, versions)),
    fonts,
    page: npmItems(webDir),
    backEnd: DEBIAN_LIBRARIES.map(([name, pkg]) => debianPackage(name, pkg, docs, versions)),
  };
}

const VIRTUAL = "virtual:third-party-notices";

/** Serves the notices module to the page build; the text is made once per build. */
export function noticesPlugin(webDir: string): Plugin {
  let text: string | null = null;
  return {
    name: "quillmere-third-party-notices",
    resolveId: (id) => (id === VIRTUAL ? `\0${VIRTUAL}` : null),
    load(id) {
      if (id !== `\0${VIRTUAL}`) return null;
      text ??= noticesMarkdown(collectNotices(webDir));
      return `export default ${JSON.stringify(text)};`;
    },
  };
}
