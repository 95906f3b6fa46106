// The tool strip's Arrange group: Group, Ungroup, Duplicate, Hide or Show and Delete, each
// unavailable with its reason as the tooltip's detail.
import { Icon, type IconName } from "../controls/icons";
import { tipAttributes } from "../controls/tooltip";
import { arrangeIntent, arrangeReason, selectionHidden, SHORTCUT_TEXTS, type ArrangeTool } from "../workbench/arrange";
import { useMemo } from "react";
import { editBlocker } from "../workbench/pipeline";
import { usePage, useWorkbench } from "../workbench/context";

const lowerFirst = (text: string) => text.charAt(0).toLowerCase() + text.slice(1);

const TOOLS: { tool: ArrangeTool; label: string; shortcut: string; detail: string }[] = [
  { tool: "group", label: "Group", shortcut: SHORTCUT_TEXTS.group, detail: "Keep the selected parts together" },
  { tool: "ungroup", label: "Ungroup", shortcut: SHORTCUT_TEXTS.ungroup, detail: "Release the group's parts" },
  { tool: "duplicate", label: "Duplicate", shortcut: SHORTCUT_TEXTS.duplicate, detail: "Copy the selected parts" },
  { tool: "hide", label: "Hide", shortcut: SHORTCUT_TEXTS.hide, detail: "Leave the selected parts out of the model" },
  { tool: "delete", label: "Delete", shortcut: SHORTCUT_TEXTS.delete, detail: "Remove the selected parts" },
];

export function ArrangeTools() {
  const { workbench, actions } = usePage();
  // The reasons follow from the recipe, the selection and what blocks edits alone, so the strip
  // renders again only when one of them changes, not on every pointer move over the view.
  const blocker = useWorkbench(editBlocker);
  const recipe = useWorkbench((s) => s.recipe);
  const selection = useWorkbench((s) => s.selection);
  const showing = useWorkbench(selectionHidden);
  // Read from the store, which holds the blocker, recipe and selection this render subscribed to.
  const reasons = useMemo(() => {
    const state = workbench.store.getState();
    return new Map(TOOLS.map(({ tool }) => [tool, arrangeReason(state, tool)]));
  }, [workbench, blocker, recipe, selection]);
  return (
    <div role="group" aria-label="Arrange" className="tool-group">
      {TOOLS.map(({ tool, label: name, shortcut, detail }) => {
        const label = tool === "hide" && showing ? "Show" : name;
        const reason = reasons.get(tool) ?? null;
        return (
          <button
            key={tool}
            type="button"
            className="tool"
            data-tool={tool}
            aria-label={label}
            aria-disabled={reason ? true : undefined}
            {...tipAttributes(label, shortcut, reason ? lowerFirst(reason) : detail)}
            onClick={() => {
              if (reason) return;
              const intent = arrangeIntent(workbench.store.getState(), tool, actions.undoToast);
              if (intent) workbench.applyEdit(intent);
            }}
          >
            <Icon name={(tool === "hide" && showing ? "show" : tool) satisfies IconName} />
            <span className="tool-label">{label}</span>
          </button>
        );
      })}
    </div>
  );
}
