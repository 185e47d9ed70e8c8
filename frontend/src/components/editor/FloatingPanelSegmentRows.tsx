// The segment rows shared by the editor's floating panels (find and replace, rule correction, smart
// revision): a bordered list, and a row with its segment meta, a text body and a trailing control.
import type { ReactNode } from "react";

export function FloatingPanelSegmentList({ rowCount, className, children }: { rowCount: number; className?: string; children: ReactNode }) {
  if (rowCount <= 0) return null;
  return <ul className={["floating-segment-list", className].filter(Boolean).join(" ")}>{children}</ul>;
}

export type FloatingPanelSegmentRowProps = {
  id?: string;
  segmentNumber: number;
  timeLabel?: string;
  suffix?: string;
  active?: boolean;
  disabled?: boolean;
  bodyLayout?: "truncate" | "wrap";
  onClick?: () => void;
  trailing?: ReactNode;
  children?: ReactNode;
};

export function floatingSegmentRowTitle(segmentNumber: number, timeLabel?: string, suffix?: string): string {
  return [`语段 ${segmentNumber}`, timeLabel || null, suffix || null].filter(Boolean).join(" · ");
}

export function FloatingPanelSegmentRow(props: FloatingPanelSegmentRowProps) {
  const { id, segmentNumber, timeLabel, suffix, active = false, disabled = false, bodyLayout = "truncate", onClick, trailing, children } = props;
  const numberOnly = !timeLabel && !suffix;
  const meta = (
    <span className={numberOnly ? "floating-segment-meta floating-segment-meta-natural" : "floating-segment-meta floating-segment-meta-fixed"} title={floatingSegmentRowTitle(segmentNumber, timeLabel, suffix)}>
      <strong>{`语段${segmentNumber}`}</strong>
      {timeLabel ? ` · ${timeLabel}` : null}
      {suffix ? ` · ${suffix}` : null}
    </span>
  );
  const body = <span className={`floating-segment-body floating-segment-body-${bodyLayout}`}>{children}</span>;
  const className = [
    "floating-segment-row",
    `floating-segment-row-${bodyLayout}`,
    active ? "floating-segment-row-active" : "",
    onClick ? "floating-segment-row-button" : "",
  ]
    .filter(Boolean)
    .join(" ");
  return (
    <li id={id} className="floating-segment-item">
      {onClick && trailing ? (
        // A control in the trailing slot cannot sit inside a button.
        <div
          role="button"
          tabIndex={disabled ? -1 : 0}
          aria-disabled={disabled || undefined}
          className={className}
          onClick={() => !disabled && onClick()}
          onKeyDown={(e) => {
            if (disabled || (e.key !== "Enter" && e.key !== " ") || e.target !== e.currentTarget) return;
            e.preventDefault();
            onClick();
          }}
        >
          {meta}
          {body}
          {trailing}
        </div>
      ) : onClick ? (
        <button type="button" className={className} disabled={disabled} onClick={onClick}>
          {meta}
          {body}
          {trailing}
        </button>
      ) : (
        <div className={className}>
          {meta}
          {body}
          {trailing}
        </div>
      )}
    </li>
  );
}
