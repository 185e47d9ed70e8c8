import { IconAlertTriangle } from "@tabler/icons-react";
import { ICON_SIZE, ICON_STROKE } from "../../config/productIcons";
import { CONTROL_BTN_DANGER_COMPACT } from "../../services/theme/styleConstants";

export type AsrErrorBannerProps = { message?: string; detail?: string | null; onOpenSettings?: () => void };

// The engine banner above the welcome page while the local engine cannot be reached.
export function AsrErrorBanner({ message, detail, onOpenSettings }: AsrErrorBannerProps) {
  return (
    <section className="asr-error-banner" role="alert" title={detail ?? undefined}>
      <IconAlertTriangle size={ICON_SIZE.md} stroke={ICON_STROKE} aria-hidden="true" />
      <div className="asr-error-banner-text">
        <p className="asr-error-banner-message">{message?.trim() || "无法连接本机 ASR，请检查服务是否在运行。"}</p>
        {detail ? <p className="asr-error-banner-detail">{detail}</p> : null}
      </div>
      {onOpenSettings ? (
        <button type="button" className={CONTROL_BTN_DANGER_COMPACT} onClick={onOpenSettings}>
          打开环境 → 本机 ASR
        </button>
      ) : null}
    </section>
  );
}
