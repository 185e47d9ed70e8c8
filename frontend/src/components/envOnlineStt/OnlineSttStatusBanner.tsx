// The one-line status of the online engine at the top of its settings page, with the probe button.
import { CONTROL_BTN_SECONDARY_COMPACT } from "../../services/theme/styleConstants";
import type { OnlineSttEnvPresentation } from "../../services/stt/sttOnlineProviderContract";

export type OnlineSttStatusBannerProps = { presentation: OnlineSttEnvPresentation; busy: boolean; disabled: boolean; onRefresh: () => void };

export function OnlineSttStatusBanner({ presentation: p, busy, disabled, onRefresh }: OnlineSttStatusBannerProps) {
  return (
    <section className={`env-asr-banner env-asr-banner-${p.tone}`} aria-label="在线 STT 状态" data-tone={p.tone}>
      <div className="env-asr-banner-head">
        <span className={`status-dot status-tone-${p.tone}`} aria-hidden="true" />
        <h3 className="type-title env-asr-banner-title">{p.bannerTitle}</h3>
        <button type="button" className={CONTROL_BTN_SECONDARY_COMPACT} disabled={disabled} aria-busy={busy} onClick={onRefresh}>
          {busy ? "探测中…" : "探测连接"}
        </button>
      </div>
      <p className="env-asr-banner-detail">{p.bannerDetail}</p>
    </section>
  );
}
