// The Print tab's list of what to check, each with its fixes.
import type { PrintPanelState } from "./usePrintPanel";

export function PrintIssues({ panel }: { panel: PrintPanelState }) {
  const { issues, issueAction, issueExtra } = panel;
  return (
    <section aria-label="To check">
      <h4>{issues.length ? `To check · ${issues.length}` : "To check"}</h4>
      {issues.length ? (
        <ul className="print-issues">
          {issues.map((issue, n) => (
            <li key={n} data-kind={issue.kind}>
              <span>{issue.text}</span>
              {issue.action ? (
                <button type="button" className="small" onClick={() => issueAction(issue)}>
                  {issue.action}
                </button>
              ) : null}
              {issue.extra ? (
                <button type="button" className="small" onClick={() => issueExtra(issue)}>
                  {issue.extra}
                </button>
              ) : null}
            </li>
          ))}
        </ul>
      ) : (
        <p>No problems found: it should print without supports.</p>
      )}
    </section>
  );
}
