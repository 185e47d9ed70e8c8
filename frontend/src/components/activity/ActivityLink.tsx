import type { MouseEvent } from "react";

// The in-text action links of the feed and the checklist.
export function ActivityLink({ label, onRun }: { label: string; onRun: () => void }) {
  return (
    <a
      href="#"
      className="activity-link"
      onClick={(event: MouseEvent) => {
        event.preventDefault();
        onRun();
      }}
    >
      {label}
    </a>
  );
}
