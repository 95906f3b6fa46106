// The breadcrumbs shown in the status bar while the user works inside a group.
import { tipAttributes } from "../controls/tooltip";
import { usePage, useWorkbench } from "../workbench/context";
import { breadcrumbs } from "./crumbs";

export function Crumbs() {
  const { workbench } = usePage();
  const recipe = useWorkbench((s) => s.recipe);
  const focus = useWorkbench((s) => s.focus);
  const crumbs = breadcrumbs({ recipe, focus });
  if (crumbs.length === 0) return null;
  return (
    <nav className="crumbs" aria-label="Group you're working in">
      {crumbs.map((c, i) => (
        <span key={c.path ?? ""} className="crumb">
          {i > 0 ? (
            <span className="crumb-gap" aria-hidden="true">
              ›
            </span>
          ) : null}
          <button
            type="button"
            className="small ghost"
            aria-current={c.focused ? "location" : undefined}
            {...(c.path === null ? tipAttributes("Back to the whole model (Esc)") : {})}
            onClick={() => (c.focused ? workbench.select([c.path!]) : workbench.setFocus(c.path))}
          >
            {c.label}
          </button>
        </span>
      ))}
    </nav>
  );
}
