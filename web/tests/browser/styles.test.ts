// The page's styles as Chromium computes them: every theme variable in both themes, the accent
// mapping, the header bar, nested themes, reduced motion. With QM_SCREENSHOTS set to a folder,
// a sheet of the base components is photographed there in each theme and accent.
import { mkdir } from "node:fs/promises";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { hostBuiltPage, type PageHost } from "./serve";

// name, light theme, dark theme
const THEME_VARIABLES: [string, string, string][] = [
  ["--bg", "#F4F5EF", "#121214"],
  ["--panel", "#FBFBF7", "#19191C"],
  ["--panel-2", "#EDF1EA", "#202024"],
  ["--card", "#FFF", "#202024"],
  ["--raised", "#FFF", "#26262B"],
  ["--overlay", "#F9FBF5EB", "#1C1C20EB"],
  ["--scrim", "#102B2970", "#060607B3"],
  ["--text", "#1F3532", "#ECECEF"],
  ["--text-soft", "#3D5C55", "#C9C9D0"],
  ["--muted", "#5A6F68", "#A3A3AD"],
  ["--faint", "#5E7168", "#8E8E99"],
  ["--line", "#D6DDD4", "#2B2B31"],
  ["--line-strong", "#C3CEC2", "#3A3A42"],
  ["--control-line", "#76877F", "#74747E"],
  ["--control-line-hover", "#5E7168", "#92929C"],
  ["--btn", "#FFF", "#FFFFFF0D"],
  ["--btn-hover", "#E9EFE8", "#FFFFFF17"],
  ["--btn-pressed", "#DFE7DF", "#FFFFFF21"],
  ["--btn-line", "#C3CEC2", "#FFFFFF1C"],
  ["--hover", "#1F35320D", "#FFFFFF0F"],
  ["--pressed", "#1F353217", "#FFFFFF1C"],
  ["--field", "#FFF", "#0000003D"],
  ["--track", "#1F353224", "#FFFFFF26"],
  ["--scroll-thumb", "#1F35323D", "#FFFFFF2E"],
  ["--edge", "#FFF0", "#FFFFFF0D"],
  ["--swatch-line", "#0000002E", "#FFFFFF38"],
  ["--text-selection", "#2F6FE033", "#3D8BFF59"],
  ["--teal", "#23645E", "#3FB3A3"],
  ["--teal-hover", "#184E49", "#57C3B4"],
  ["--teal-pressed", "#133F3B", "#33A091"],
  ["--teal-soft", "#E4F0EB", "#3FB3A324"],
  ["--teal-line", "#A9CFC8", "#3FB3A370"],
  ["--teal-text", "#184E49", "#6FD1C3"],
  ["--teal-on", "#FFF", "#04201C"],
  ["--teal-focus", "#0A857B", "#5CC8B8"],
  ["--teal-header", "#1A302F", "#172524"],
  ["--teal-header-accent", "#2F7D74", "#3FB3A3"],
  ["--teal-header-accent-hover", "#2A7168", "#57C3B4"],
  ["--teal-header-on", "#FFF", "#04201C"],
  ["--teal-header-active", "#3F958A59", "#3FB3A333"],
  ["--teal-header-active-text", "#FFF", "#8FE0D4"],
  ["--teal-header-focus", "#7FD6C9", "#5CC8B8"],
  ["--ember", "#E05A10", "#FF7A2E"],
  ["--ember-hover", "#EA6420", "#FF8F50"],
  ["--ember-pressed", "#D6560D", "#EC6A1F"],
  ["--ember-soft", "#E05A101A", "#FF7A2E21"],
  ["--ember-line", "#E05A1080", "#FF7A2E70"],
  ["--ember-text", "#AD4408", "#FF9A5F"],
  ["--ember-on", "#1D0F06", "#1D0F06"],
  ["--ember-focus", "#C9520F", "#FF9A5F"],
  ["--ember-header", "#232329", "#19191C"],
  ["--ember-header-accent", "#FF7A2E", "#FF7A2E"],
  ["--ember-header-accent-hover", "#FF8F50", "#FF8F50"],
  ["--ember-header-on", "#1D0F06", "#1D0F06"],
  ["--ember-header-active", "#FF7A2E33", "#FF7A2E24"],
  ["--ember-header-active-text", "#FFB183", "#FF9A5F"],
  ["--ember-header-focus", "#FF9A5F", "#FF9A5F"],
  ["--selection", "#2F6FE0", "#3D8BFF"],
  ["--selection-soft", "#2F6FE01F", "#3D8BFF2E"],
  ["--selection-line", "#2F6FE080", "#3D8BFF99"],
  ["--selection-text", "#2259BD", "#A3C4FF"],
  ["--success", "#3F9E78", "#3FB37F"],
  ["--success-soft", "#EAF6F0", "#3FB37F1F"],
  ["--success-line", "#BFE0D2", "#3FB37F5C"],
  ["--success-text", "#1F6B4F", "#63D19F"],
  ["--warning", "#D9822B", "#E0A23B"],
  ["--warning-soft", "#FFF4E6", "#E0A23B1F"],
  ["--warning-line", "#EFD2AC", "#E0A23B5C"],
  ["--warning-text", "#8A4A1D", "#F0BB5E"],
  ["--danger", "#A3402A", "#D63A33"],
  ["--danger-hover", "#86331F", "#C43029"],
  ["--danger-soft", "#FBEEE9", "#EF5A4F1F"],
  ["--danger-line", "#E8BCAE", "#EF5A4F66"],
  ["--danger-text", "#A3402A", "#FF867D"],
  ["--on-danger", "#FFF", "#FFF"],
  ["--draft", "#337C76", "#4FB3A9"],
  ["--on-draft", "#FFF", "#06221F"],
  ["--hot", "#F5A524", "#F5A524"],
  ["--hot-line", "#D48B0C", "#D48B0C"],
  ["--on-hot", "#2A1C00", "#241800"],
  ["--guide", "#E8702A", "#F0823E"],
  ["--guide-text", "#A8480C", "#FF9F66"],
  ["--on-guide", "#2A1400", "#2A1400"],
  ["--axis-x", "#C23B2C", "#F2705F"],
  ["--axis-y", "#1F7D44", "#52C47F"],
  ["--axis-z", "#2F63C4", "#6FA0F7"],
  ["--op-cut", "#6B7C75", "#A3A3AD"],
  ["--op-intersect", "#6D58A8", "#AE97F2"],
  ["--op-paint", "#B85C25", "#F2A165"],
  ["--op-blend", "#3F8F88", "#5FC8BD"],
  ["--tip", "#1F3532", "#2C2C32"],
  ["--tip-text", "#F2F5EF", "#ECECEF"],
  ["--tip-muted", "#B9CBC3", "#A3A3AD"],
  ["--tip-line", "#FFFFFF2E", "#FFFFFF1F"],
  ["--shadow-1", "0 1px 2px #0D22201A", "0 1px 2px #00000059"],
  ["--shadow-2", "0 6px 18px #0D222024, 0 1px 3px #0D222014", "0 6px 16px #0006, 0 1px 3px #0000004D"],
  ["--shadow-3", "0 14px 36px #0D22202E, 0 2px 6px #0D222014", "0 18px 48px #0000008C, 0 2px 8px #00000059"],
  ["--vp-bg-top", "#F5F7F3", "#2C2C32"],
  ["--vp-bg-bottom", "#E4E9E2", "#141416"],
  ["--vp-bed", "#F6F8F3", "#222226"],
  ["--vp-bed-edge", "#6F8780", "#6A6A76"],
  ["--vp-grid", "#DDE4DC", "#303037"],
  ["--vp-grid-strong", "#C3CFC5", "#484852"],
  ["--vp-text", "#51655E", "#A1A1AB"],
];

/** "#RGB", "#RGBA", "#RRGGBB" or "#RRGGBBAA" as Chromium writes a computed colour. */
function rgb(hex: string): string {
  let h = hex.slice(1);
  if (h.length <= 4) h = [...h].map((c) => c + c).join("");
  const [r, g, b] = [0, 2, 4].map((i) => parseInt(h.slice(i, i + 2), 16));
  if (h.length === 8) {
    // Chromium writes alpha with two decimals when they give back the same byte, else three.
    const byte = parseInt(h.slice(6, 8), 16);
    const two = Math.round((byte / 255) * 100) / 100;
    const alpha = Math.round(two * 255) === byte ? two : Math.round((byte / 255) * 1000) / 1000;
    return `rgba(${r}, ${g}, ${b}, ${alpha})`;
  }
  return `rgb(${r}, ${g}, ${b})`;
}

const SHEET = `
  <div class="app">
    <header class="topbar">
      <button class="icon" aria-pressed="true">≡</button>
      <strong>Quillmere</strong>
      <button class="small">Undo</button>
      <button class="primary" id="top-primary">Share</button>
      <span class="badge"></span><span class="badge busy"></span>
    </header>
    <main class="stage" style="display:flex;gap:16px;padding:16px;align-items:flex-start">
      <section style="background:var(--panel);border:1px solid var(--line);border-radius:var(--radius-lg);padding:12px;width:300px;display:grid;gap:8px">
        <div class="eyebrow">Buttons</div>
        <div style="display:flex;gap:6px;flex-wrap:wrap">
          <button>Default</button><button class="primary" id="primary">Primary</button>
          <button class="danger">Delete</button><button aria-disabled="true">Unavailable</button>
          <button class="small">Small</button><button class="icon" aria-pressed="true">★</button>
          <button class="chip">Chip</button>
        </div>
        <div class="field-label">Fields</div>
        <input placeholder="Name the part" /><select><option>PLA Basic</option></select>
        <textarea rows="2">Outside text is always text &lt;b&gt;</textarea>
        <label><input type="checkbox" checked /> Snap</label>
        <div style="display:flex;gap:8px;align-items:center">
          <button class="switch" role="switch" aria-checked="false"></button>
          <button class="switch" role="switch" aria-checked="true"></button>
          <span class="spinner"></span><kbd>Ctrl</kbd><kbd>Z</kbd>
        </div>
        <div class="notice">The lowest point is at z = -1.5 mm.</div>
        <div class="tree-row" style="--depth:0">Box</div>
        <div class="tree-row" style="--depth:1" aria-selected="true">Knob</div>
        <div class="heat-ramp" style="height:8px;border-radius:4px"></div>
      </section>
      <section style="display:grid;gap:10px;width:320px">
        <div class="menu">
          <button class="menu-item">Duplicate</button><hr class="menu-separator" />
          <button class="menu-item destructive">Delete</button>
        </div>
        <div class="empty-card"><h2>Start your model</h2><p>Pick a shape.</p></div>
        <div class="tooltip" style="position:static">
          <span class="tip-label">Move</span> <span class="tip-detail">G</span>
        </div>
      </section>
      <section data-theme="dark" style="background:var(--panel);color:var(--text);padding:12px;border-radius:12px">
        <div class="eyebrow">Nested dark</div>
        <button class="primary" id="nested-primary">Primary</button>
      </section>
    </main>
    <div class="toasts">
      <div class="toast" data-kind="success">Saved.</div>
      <div class="toast" data-kind="warning">Check the size.</div>
      <div class="toast" data-kind="error">The file could not be read.</div>
    </div>
  </div>`;

let host: PageHost;
let page: Page;

async function showSheet(theme: string, accent: string) {
  await page.evaluate(
    ([sheet, theme, accent]) => {
      // As the application does when it takes the theme over from the page shell's bootstrap.
      document.documentElement.style.removeProperty("color-scheme");
      document.documentElement.style.removeProperty("background");
      document.documentElement.dataset.theme = theme;
      document.documentElement.dataset.accent = accent;
      // The sheet takes the place of the application's root, which the page has mounted.
      let root = document.getElementById("root")!;
      if (!root.dataset.sheet) {
        const fresh = root.cloneNode(false) as HTMLElement;
        root.replaceWith(fresh);
        root = fresh;
        root.dataset.sheet = "1";
        root.innerHTML = sheet;
      }
    },
    [SHEET, theme, accent],
  );
}

const style = (selector: string, property: string) =>
  page.evaluate(
    ([selector, property]) => getComputedStyle(document.querySelector(selector)!).getPropertyValue(property),
    [selector, property],
  );

/** Colour checks read end states: transitions would show the colour half-way. */
const settleAtOnce = (on: boolean) =>
  page.evaluate((on) => {
    document.getElementById("no-transitions")?.remove();
    if (!on) return;
    const style = document.createElement("style");
    style.id = "no-transitions";
    style.textContent = "*, *::before, *::after { transition: none !important; }";
    document.head.append(style);
  }, on);

beforeAll(async () => {
  host = await hostBuiltPage();
  page = await host.browser.newPage({ viewport: { width: 1100, height: 720 } });
  await page.goto(host.url);
  await showSheet("light", "teal");
  await settleAtOnce(true);
}, 120_000);

afterAll(async () => {
  await host?.close();
});

describe("theme variables in Chromium", () => {
  it.each(["light", "dark"] as const)("the %s set", async (theme) => {
    await showSheet(theme, "teal");
    const values = await page.evaluate(
      (names) => names.map((n) => getComputedStyle(document.documentElement).getPropertyValue(n).trim()),
      THEME_VARIABLES.map(([name]) => name),
    );
    const expected = THEME_VARIABLES.map(([, light, dark]) => (theme === "light" ? light : dark));
    const wrong = THEME_VARIABLES.flatMap(([name], i) =>
      values[i]!.toUpperCase() === expected[i]!.toUpperCase() ? [] : [`${name}: ${values[i]} (want ${expected[i]})`],
    );
    expect(wrong).toEqual([]);
    expect(await style("html", "color-scheme")).toBe(theme);
    expect(await style("html", "background-color")).toBe(rgb(theme === "light" ? "#F4F5EF" : "#121214"));
  });

  it("font stacks end in DejaVu before the generic family", async () => {
    expect(await style("html", "font-family")).toBe(
      '"Segoe UI Variable Text", "Segoe UI", system-ui, "DejaVu Sans", sans-serif',
    );
    expect(await style("h2", "font-family")).toContain('"DejaVu Sans", sans-serif');
  });
});

describe("accents", () => {
  it.each([
    { theme: "light", accent: "teal", fill: "#23645E", text: "#FFF", focus: "#0A857B" },
    { theme: "dark", accent: "teal", fill: "#3FB3A3", text: "#04201C", focus: "#5CC8B8" },
    { theme: "light", accent: "orange", fill: "#E05A10", text: "#1D0F06", focus: "#C9520F" },
    { theme: "dark", accent: "orange", fill: "#FF7A2E", text: "#1D0F06", focus: "#FF9A5F" },
  ])("a primary button in $theme with $accent", async ({ theme, accent, fill, text, focus }) => {
    await showSheet(theme, accent);
    expect(await style("#primary", "background-color")).toBe(rgb(fill));
    expect(await style("#primary", "color")).toBe(rgb(text));
    // Keyboard focus draws the ring.
    await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    await page.focus("#primary");
    await page.keyboard.press("Shift+Tab");
    await page.keyboard.press("Tab");
    expect(await style(":focus-visible", "outline-color")).toBe(rgb(focus));
    expect(await style(":focus-visible", "outline-width")).toBe("2px");
  });

  it("the header bar stays dark in the light theme", async () => {
    await showSheet("light", "teal");
    expect(await style(".topbar", "background-color")).toBe(rgb("#1A302F"));
    expect(await style("#top-primary", "background-color")).toBe(rgb("#2F7D74"));
    expect(await style(".topbar", "color")).toBe(rgb("#F2F5EF"));
    expect(await style(".topbar", "color-scheme")).toBe("dark");
  });

  it("an element with its own theme takes that theme's accent colours", async () => {
    await showSheet("light", "orange");
    expect(await style("#primary", "background-color")).toBe(rgb("#E05A10"));
    expect(await style("#nested-primary", "background-color")).toBe(rgb("#FF7A2E"));
    await showSheet("light", "teal");
    expect(await style("#nested-primary", "background-color")).toBe(rgb("#3FB3A3"));
  });

  it("switching the accent repaints without anything being rendered again", async () => {
    await showSheet("dark", "teal");
    const before = await page.evaluate(() => document.getElementById("primary"));
    expect(await style("#primary", "background-color")).toBe(rgb("#3FB3A3"));
    await page.evaluate(() => (document.documentElement.dataset.accent = "orange"));
    expect(await style("#primary", "background-color")).toBe(rgb("#FF7A2E"));
    expect(await style(".topbar", "background-color")).toBe(rgb("#19191C"));
    expect(before).toEqual(await page.evaluate(() => document.getElementById("primary")));
  });
});

describe("base rules", () => {
  // selector, property, computed value (light theme, teal accent, a 1100 × 720 window)
  it.each([
    ["html", "font-size", "14px"],
    ["html", "line-height", "20.3px"],
    ["body", "margin-top", "0px"],
    ["body", "overflow-y", "hidden"],
    ["h2", "font-weight", "600"],
    ["h2", "margin-top", "0px"],
    ["#primary", "min-height", "32px"],
    ["#primary", "border-top-left-radius", "6px"],
    ["#primary", "font-weight", "600"],
    ["#primary", "white-space", "nowrap"],
    ["button[aria-disabled='true']", "opacity", "0.45"],
    ["button[aria-disabled='true']", "cursor", "default"],
    ["button.small", "min-height", "26px"],
    ["button.small", "font-size", "12.5px"],
    ["main button.icon[aria-pressed='true']", "background-color", rgb("#E4F0EB")],
    [".topbar button.icon[aria-pressed='true']", "background-color", rgb("#3F958A59")],
    ["button.icon[aria-pressed='true']", "width", "32px"],
    ["button.chip", "height", "26px"],
    ["button.chip", "border-top-left-radius", "999px"],
    ["input", "border-top-color", rgb("#76877F")],
    ["input", "min-height", "32px"],
    ["textarea", "padding-left", "10px"],
    [".switch[aria-checked='true']", "width", "34px"],
    [".switch[aria-checked='true']", "height", "20px"],
    [".switch[aria-checked='true']", "background-color", rgb("#23645E")],
    [".spinner", "width", "12px"],
    [".spinner", "border-top-color", rgb("#23645E")],
    [".spinner", "animation-name", "spin"],
    [".badge.busy", "width", "11px"],
    ["kbd", "border-bottom-width", "2px"],
    ["kbd", "font-size", "10.5px"],
    [".eyebrow", "text-transform", "uppercase"],
    [".eyebrow", "letter-spacing", "1.05px"],
    [".field-label", "letter-spacing", "0.84px"],
    [".notice", "background-color", rgb("#EDF1EA")],
    [".notice", "margin-left", "12px"],
    [".toasts", "z-index", "50"],
    [".toasts", "width", "560px"],
    [".toast", "min-height", "44px"],
    [".toast", "border-top-left-radius", "12px"],
    [".tooltip", "z-index", "60"],
    [".tooltip", "background-color", rgb("#1F3532")],
    [".tooltip", "pointer-events", "none"],
    [".menu", "min-width", "220px"],
    [".menu-item", "height", "30px"],
    [".menu-item.destructive", "color", rgb("#A3402A")],
    [".empty-card", "max-width", "480px"],
    [".empty-card", "border-top-left-radius", "16px"],
    [".tree-row[aria-selected='true']", "padding-left", "20px"],
    [".tree-row[aria-selected='true']", "color", rgb("#1F3532")],
    [".topbar", "height", "48px"],
    [".topbar", "z-index", "12"],
    [".topbar", "column-gap", "6px"],
    [".app", "min-height", "560px"],
  ])("%s %s", async (selector, property, value) => {
    await showSheet("light", "teal");
    expect(await style(selector, property)).toBe(value);
  });

  it("a switch's knob sits 3 px inside its edge and moves 14 px when on", async () => {
    await showSheet("light", "teal");
    const knob = (selector: string) =>
      page.evaluate((selector) => {
        const s = getComputedStyle(document.querySelector(selector)!, "::after");
        return [s.top, s.left, s.width, s.transform];
      }, selector);
    expect(await knob(".switch[aria-checked='false']")).toEqual(["3px", "3px", "12px", "none"]);
    expect(await knob(".switch[aria-checked='true']")).toEqual(["3px", "3px", "12px", "matrix(1, 0, 0, 1, 14, 0)"]);
  });

  it("a dialog is at most 560 px wide and 32 px narrower than a small window", async () => {
    await showSheet("light", "teal");
    await page.evaluate(() => {
      const dialog = document.createElement("dialog");
      dialog.id = "sized";
      document.body.append(dialog);
      dialog.showModal();
    });
    expect(await style("#sized", "width")).toBe("560px");
    await page.setViewportSize({ width: 500, height: 720 });
    expect(await style("#sized", "width")).toBe("468px");
    await page.setViewportSize({ width: 1100, height: 720 });
    await page.evaluate(() => document.getElementById("sized")!.remove());
  });
});

describe("motion", () => {
  it("reduced motion settles dialogs and toasts at once but keeps spinners turning", async () => {
    await showSheet("light", "teal");
    await settleAtOnce(false);
    await page.evaluate(() => {
      const dialog = document.createElement("dialog");
      dialog.id = "dialog";
      dialog.textContent = "Rename";
      document.body.append(dialog);
      dialog.showModal();
    });
    expect(await style("#dialog", "animation-duration")).toBe("0.24s");
    expect(await style(".spinner", "animation-duration")).toBe("0.8s");
    await page.emulateMedia({ reducedMotion: "reduce" });
    expect(await style("#dialog", "animation-duration")).toBe("0.001s");
    expect(await style(".toast", "animation-duration")).toBe("0.001s");
    expect(await style("button", "transition-duration")).toContain("0.001s");
    expect(await style(".spinner", "animation-duration")).toBe("2.4s");
    expect(await style(".spinner", "animation-iteration-count")).toBe("infinite");
    expect(await style(".badge.busy", "animation-duration")).toBe("2.4s");
    await page.emulateMedia({ reducedMotion: "no-preference" });
    await page.evaluate(() => {
      (document.getElementById("dialog") as HTMLDialogElement).close();
      document.getElementById("dialog")!.remove();
    });
    await settleAtOnce(true);
  });
});

describe("screenshots", () => {
  // Only a run that names a folder in QM_SCREENSHOTS takes them; other runs list it as skipped.
  const folder = process.env.QM_SCREENSHOTS;
  it.skipIf(!folder)("photographs the component sheet in each theme and accent (QM_SCREENSHOTS)", async () => {
    if (!folder) throw new Error("QM_SCREENSHOTS names no folder");
    await mkdir(folder, { recursive: true });
    for (const theme of ["light", "dark"]) {
      for (const accent of ["teal", "orange"]) {
        await showSheet(theme, accent);
        await page.screenshot({ path: join(folder, `styles-${theme}-${accent}.png`) });
      }
    }
  });
});
