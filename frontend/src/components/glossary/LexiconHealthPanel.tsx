// A read-only, collapsible view of the lexicon health report.
import { useState } from "react";
import type { LexiconHealthReport } from "../../services/glossary/lexiconHealth";

type Props = { report: LexiconHealthReport; expanded?: boolean; onToggle?: (open: boolean) => void };

export function LexiconHealthPanel({ report, expanded, onToggle }: Props) {
  const [ownOpen, setOwnOpen] = useState(report.hasActionableIssues);
  const open = expanded ?? ownOpen;
  return (
    <details
      className="lexicon-health"
      open={open}
      onToggle={(e) => {
        const next = (e.target as HTMLDetailsElement).open;
        if (next === open) return;
        setOwnOpen(next);
        onToggle?.(next);
      }}
    >
      <summary>
        词表卫生
        {report.hasActionableIssues ? <span className="lexicon-health-flag"> · 有待关注项</span> : " · 只读"}
      </summary>
      <ul>
        {report.summaryLines.map((line) => (
          <li key={line}>{line}</li>
        ))}
      </ul>
    </details>
  );
}
