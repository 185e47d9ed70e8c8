import { CspProgressFill } from "../csp/CspLayout";
import { CONTROL_BTN_PRIMARY } from "../../services/theme/styleConstants";
import type { BundledSeedGateState } from "../../services/asr/bundledSeed";

const TITLE = "正在准备内置语音模型";

// Covers the window while the shipped models are checked or copied, or when that failed.
export function BundledAsrModelsSeedOverlay({ gate, onRetry }: { gate: BundledSeedGateState; onRetry: () => void }) {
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
