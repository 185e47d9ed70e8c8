// The correction memory's hygiene report as a collapsible block: open by default when something needs
// attention, a caller's expanded flag otherwise. Read-only.
import type { LexiconHealthReport } from "../../services/correction/lexiconHealth";

export type LexiconHealthPanelProps = {
  report: LexiconHealthReport;
  expanded?: boolean;
  onExpandedChange?: (expanded: boolean) => void;
};

export function LexiconHealthPanel({ report, expanded, onExpandedChange }: LexiconHealthPanelProps) {
  const open = expanded ?? report.hasActionableIssues;
  return (
    <details className="lexicon-health" open={open} onToggle={(e) => e.currentTarget.open !== open && onExpandedChange?.(e.currentTarget.open)}>
      <summary>
        词表卫生
        {report.hasActionableIssues ? <span className="lexicon-health-issues"> · 有待关注项</span> : <span className="correction-rules-muted"> · 只读</span>}
      </summary>
      <ul className="lexicon-health-lines">
        {report.summaryLines.map((line) => (
          <li key={line}>{line}</li>
        ))}
      </ul>
    </details>
  );
}
