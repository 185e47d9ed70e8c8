import type { EnvStatusTone } from "../../services/theme/styleConstants";

export type TopBarStatusIndicatorProps = {
  label: string;
  tone?: EnvStatusTone;
  ok?: boolean;
  onClick?: () => void;
  title?: string;
  disabled?: boolean;
};

export function TopBarStatusIndicator({ label, tone, ok, onClick, title, disabled }: TopBarStatusIndicatorProps) {
  const effective: EnvStatusTone = tone ?? (ok ? "ok" : "error");
  const content = (
    <>
      <span className={`status-dot status-tone-${effective}`} aria-hidden="true" />
      <span>{label}</span>
    </>
  );
  if (!onClick) {
    return (
      <span className="status-indicator" title={title}>
        {content}
      </span>
    );
  }
  return (
    <button type="button" className="status-indicator" title={title ?? label} aria-label={title ?? label} disabled={disabled} onClick={onClick}>
      {content}
    </button>
  );
}
