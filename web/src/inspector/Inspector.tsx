// The Inspector tab: the part panel for one selected part, the selection panel for several, and
// the model panel when nothing is selected.
import "./inspector.css";
import { findFeature } from "../recipe/tree";
import { useWorkbench } from "../workbench/context";
import { ModelPanel, SelectionPanel } from "./ModelPanel";
import { PartPanel } from "./PartPanel";

export function Inspector() {
  const recipe = useWorkbench((s) => s.recipe);
  const selection = useWorkbench((s) => s.selection);
  const report = useWorkbench((s) => s.preview.report ?? s.project?.report ?? null);
  if (!recipe) return null;
  const paths = selection.filter((p) => findFeature(recipe, p));
  if (paths.length === 1) return <PartPanel key={paths[0]} recipe={recipe} path={paths[0]!} report={report} />;
  if (paths.length > 1) return <SelectionPanel recipe={recipe} paths={paths} />;
  return <ModelPanel recipe={recipe} />;
}
