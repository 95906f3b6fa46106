// The tool strip's Arrange group: Group, Ungroup, Duplicate, Hide or Show and Delete, each
// unavailable with its reason as the tooltip's detail.
import { Icon, type IconName } from "../controls/icons";
import { tipAttributes } from "../controls/tooltip";
import { arrangeIntent, arrangeReason, selectionHidden, SHORTCUT_TEXTS, type ArrangeTool } from "./arrange";
import { usePage, useWorkbench } from "./context";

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
  const state = useWorkbench((s) => s);
  const showing = selectionHidden(state);
  return (
    <div role="group" aria-label="Arrange" className="tool-group">
      {TOOLS.map(({ tool, label: name, shortcut, detail }) => {
        const label = tool === "hide" && showing ? "Show" : name;
        const reason = arrangeReason(state, tool);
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
