// The welcome page's top-bar banner while the next transcription goes online and the online service
// is not ready: title, detail and tone from the online presentation, on one line like the engine's.
import { IconAlertTriangle } from "@tabler/icons-react";
import { useMemo } from "react";
import { ICON_SIZE, ICON_STROKE } from "../../config/productIcons";
import { bannerTooltip } from "../envLocalAsr/AsrErrorBanner";
import { buildOnlineSttEnvPresentation, isOnlineTranscribeReady, type OnlineSttEnvPresentation } from "../../services/stt/sttOnlineProviderContract";
import { resolveEffectiveTranscribeSource, type TranscribeSource } from "../../services/transcribe/transcribeSource";
import { CONTROL_BTN_DANGER_COMPACT, CONTROL_BTN_PRIMARY_COMPACT } from "../../services/theme/styleConstants";

export function useOnlineSttBannerView(source: TranscribeSource, onlineRefresh: number) {
  return useMemo(() => {
    const onlineView = buildOnlineSttEnvPresentation();
    const online = resolveEffectiveTranscribeSource(source, isOnlineTranscribeReady()) === "online";
    return { onlineView, showOnlineBanner: online && !onlineView.chipOk && (onlineView.tone === "warn" || onlineView.tone === "error") };
  }, [source, onlineRefresh]);
}

export function OnlineSttEnvBanner({ view, onOpenSettings }: { view: OnlineSttEnvPresentation; onOpenSettings?: () => void }) {
  const error = view.tone === "error";
  return (
    <section className={error ? "asr-error-banner" : "asr-error-banner online-stt-banner-warn"} role="alert" title={bannerTooltip(view.bannerTitle, view.bannerDetail)}>
      <IconAlertTriangle size={ICON_SIZE.md} stroke={ICON_STROKE} aria-hidden="true" />
      <div className="asr-error-banner-text">
        <p className="asr-error-banner-message">{view.bannerTitle}</p>
        {view.bannerDetail ? <p className="asr-error-banner-detail">{view.bannerDetail}</p> : null}
      </div>
      {onOpenSettings ? (
        <button type="button" className={error ? CONTROL_BTN_DANGER_COMPACT : CONTROL_BTN_PRIMARY_COMPACT} onClick={onOpenSettings}>
          打开环境 → 在线 STT
        </button>
      ) : null}
    </section>
  );
}
