import { IconAlertTriangle } from "@tabler/icons-react";
import { ICON_SIZE, ICON_STROKE } from "../../config/productIcons";
import { CONTROL_BTN_DANGER_COMPACT } from "../../services/theme/styleConstants";

// The tooltip of a one-line banner: its message, then the detail.
export const bannerTooltip = (message: string, detail?: string | null) => (detail ? `${message}\n${detail}` : message);

export type AsrErrorBannerProps = { message?: string; detail?: string | null; onOpenSettings?: () => void };

// The engine banner in the welcome page's top bar while the local engine cannot be reached: one
// line, the whole message and the detail in its tooltip.
export function AsrErrorBanner({ message, detail, onOpenSettings }: AsrErrorBannerProps) {
  const shown = message?.trim() || "无法连接本机 ASR，请检查服务是否在运行。";
  return (
    <section className="asr-error-banner" role="alert" title={bannerTooltip(shown, detail)}>
      <IconAlertTriangle size={ICON_SIZE.md} stroke={ICON_STROKE} aria-hidden="true" />
      <div className="asr-error-banner-text">
        <p className="asr-error-banner-message">{shown}</p>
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
