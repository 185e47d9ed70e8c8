// The progress card of a long operation: spinner, texts, a determinate or running bar, the time
// waited and, for a transcription, the stop button. "banner" floats without dimming the window;
// "docked" is a strip in the layout of the page that holds it.
import { CONTROL_BTN_DANGER } from "../../services/theme/styleConstants";
import { CspProgressFill } from "../csp/CspLayout";

export type BlockingProgressCardProps = {
  title: string;
  lead: string;
  detail?: string;
  warning?: string;
  elapsedSec: number;
  variant: "blocking" | "banner" | "docked";
  density?: "default" | "compact";
  vocabularyLines?: readonly string[];
  onStop?: () => void;
  stopping?: boolean;
  stoppingLabel?: string;
  progressValue?: number;
};

export function BlockingProgressCard(p: BlockingProgressCardProps) {
  const percent = p.progressValue === undefined ? null : Math.min(100, Math.max(0, Math.round(p.progressValue * 100)));
  const card = (
    <div
      className={`progress-card progress-card-${p.variant === "docked" ? "docked" : (p.density ?? "default")}`}
      role="status"
      aria-live="polite"
      aria-busy="true"
      data-testid={p.variant === "blocking" ? "busy-progress-card" : "transcribe-progress-card"}
    >
      <span className="progress-card-spinner" aria-hidden="true" />
      <div className="progress-card-texts">
        <p className="progress-card-title">{p.title}</p>
        <p className="progress-card-lead">{p.lead}</p>
        {p.detail ? <p className="progress-card-detail">{p.detail}</p> : null}
        {p.warning ? <p className="progress-card-warning">{p.warning}</p> : null}
        {p.vocabularyLines?.map((line) => (
          <p key={line} className="progress-card-vocabulary">
            {line}
          </p>
        ))}
      </div>
      {percent === null ? (
        <div className="csp-progress progress-card-bar progress-card-bar-indeterminate" role="progressbar" aria-label={p.title}>
          <span className="progress-card-bar-run" />
        </div>
      ) : (
        <div role="progressbar" aria-label={p.title} aria-valuemin={0} aria-valuemax={100} aria-valuenow={percent}>
          <CspProgressFill percent={percent} className="progress-card-bar" />
        </div>
      )}
      <p className="progress-card-elapsed">已等待 {p.elapsedSec}s</p>
      {p.onStop ? (
        <button type="button" className={`${CONTROL_BTN_DANGER} progress-card-stop`} disabled={p.stopping} onClick={p.onStop}>
          {p.stopping ? (p.stoppingLabel ?? "正在停止…") : "停止转写"}
        </button>
      ) : null}
    </div>
  );
  if (p.variant === "docked") return card;
  return <div className={p.variant === "blocking" ? "progress-card-layer progress-card-layer-blocking" : "progress-card-layer progress-card-layer-banner"}>{card}</div>;
}
