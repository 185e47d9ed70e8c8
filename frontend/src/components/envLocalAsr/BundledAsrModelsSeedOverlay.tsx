import { CspProgressFill } from "../csp/CspLayout";
import { CONTROL_BTN_GHOST_COMPACT, CONTROL_BTN_PRIMARY } from "../../services/theme/styleConstants";
import type { BundledSeedEngineNotice, BundledSeedGateState } from "../../services/asr/bundledSeed";

const TITLE = "正在准备内置语音模型";

// Beside the workspace: the engine's state when the application cannot manage it.
function EngineNotice({ notice, onDismiss }: { notice: BundledSeedEngineNotice; onDismiss?: () => void }) {
  return (
    <section className="seed-engine-notice" role="status" aria-label="本机 ASR 启动提示">
      <div className="seed-engine-notice-text">
        <p className="seed-engine-notice-state">{notice.state}</p>
        {notice.detail ? <p className="seed-engine-notice-detail">{notice.detail}</p> : null}
        <p className="seed-engine-notice-remedy">{notice.remedy}</p>
      </div>
      {onDismiss ? (
        <button type="button" className={CONTROL_BTN_GHOST_COMPACT} onClick={onDismiss}>
          知道了
        </button>
      ) : null}
    </section>
  );
}

// Covers the window while the shipped models are checked or copied, or when that failed.
export function BundledAsrModelsSeedOverlay({ gate, onRetry, onDismissNotice }: { gate: BundledSeedGateState; onRetry: () => void; onDismissNotice?: () => void }) {
  if (gate.kind === "ready" && gate.notice) return <EngineNotice notice={gate.notice} onDismiss={onDismissNotice} />;
  if (gate.kind === "idle" || gate.kind === "ready") return null;
  const line = gate.kind === "error" ? gate.message : gate.kind === "seeding" ? gate.message : `${TITLE}…`;
  return (
    <div className="seed-overlay" role="dialog" aria-modal="true" aria-label={TITLE} aria-busy={gate.kind !== "error"}>
      <div className="seed-overlay-card">
        <p className={gate.kind === "error" ? "seed-overlay-line seed-overlay-error" : "seed-overlay-line"}>{line}</p>
        {gate.kind === "error" ? (
          <button type="button" className={CONTROL_BTN_PRIMARY} onClick={onRetry}>
            重试
          </button>
        ) : (
          <CspProgressFill className="csp-progress-compact" percent={gate.kind === "seeding" ? gate.percent : 0} />
        )}
      </div>
    </div>
  );
}
