// The top bar: the brand button, the design button and the tool strip with roving focus.
import { useEffect, useRef } from "react";
import { BrandMark } from "../brand/Mark";
import { moveFocus } from "../controls/focus";
import { tipAttributes } from "../controls/tooltip";
import { usePage } from "../workbench/context";
import { DesignButton } from "./DesignButton";
import { ArrangeTools } from "./ArrangeTools";
import { HistoryTools } from "./HistoryTools";
import { ExportButton } from "../export/ExportDialog";
import { LayFlatButton } from "../print/LayFlat";
import { PhotoButton } from "../photo/PhotoButton";
import { ColorsButton } from "../colors/ColorsButton";
import { PrecisionTools, ToolsGroup } from "./ViewTools";
import { useBarFolding } from "./fold";
import { BalanceChip, GithubLogin, SettingsButton } from "../settings/SettingsButton";
import { PaletteButton } from "../palette/CommandPalette";

const TOOL = "button.tool";

export function TopBar() {
  const { screens } = usePage();
  const strip = useRef<HTMLDivElement>(null);
  const last = useRef<HTMLElement | null>(null);
  const bar = useRef<HTMLElement>(null);
  useBarFolding(bar);

  // One button of the strip is tabbable: the last focused one, else the first available.
  useEffect(() => {
    const el = strip.current;
    if (!el) return;
    const update = () => {
      const tools = [...el.querySelectorAll<HTMLElement>(TOOL)];
      const chosen =
        (last.current && tools.includes(last.current) ? last.current : null) ??
        tools.find((t) => t.getAttribute("aria-disabled") !== "true") ??
        tools[0];
      for (const t of tools) t.tabIndex = t === chosen ? 0 : -1;
    };
    update();
    const observer = new MutationObserver(update);
    observer.observe(el, { subtree: true, childList: true, attributes: true, attributeFilter: ["aria-disabled"] });
    const focus = (e: FocusEvent) => {
      if ((e.target as HTMLElement).matches(TOOL)) {
        last.current = e.target as HTMLElement;
        update();
      }
    };
    el.addEventListener("focusin", focus);
    return () => {
      observer.disconnect();
      el.removeEventListener("focusin", focus);
    };
  }, []);

  return (
    <header ref={bar} className="topbar">
      <button
        type="button"
        className="brand-button"
        aria-label="Quillmere home"
        {...tipAttributes("Home", null, "New designs, samples and your recent work")}
        onClick={() => screens.showHome()}
      >
        <BrandMark size={26} />
      </button>
      <DesignButton />
      <div
        ref={strip}
        role="toolbar"
        aria-label="Editing tools"
        className="tool-strip"
        onKeyDown={(e) => {
          if (!(e.target as HTMLElement).matches(TOOL)) return;
          moveFocus(e, TOOL, { next: ["ArrowRight"], previous: ["ArrowLeft"] });
        }}
      >
        <HistoryTools />
        <ArrangeTools />
        <ToolsGroup>
          <LayFlatButton />
        </ToolsGroup>
        <PrecisionTools />
      </div>
      <PaletteButton />
      <div className="topbar-end">
        <ColorsButton />
        <PhotoButton />
        <ExportButton />
        <BalanceChip />
        <GithubLogin />
        <SettingsButton />
      </div>
    </header>
  );
}
