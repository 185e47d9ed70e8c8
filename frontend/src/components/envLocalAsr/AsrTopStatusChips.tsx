import type { AsrEnvPresentation } from "../../services/asr/asrEnvPresentation";
import { TopBarStatusIndicator } from "../widgets/TopBarStatusIndicator";

export type AsrTopStatusChipsProps = {
  presentation: Pick<AsrEnvPresentation, "chipLabel" | "tone" | "chipOk" | "chipTitle" | "ffmpegChipOk" | "ffmpegChipTitle">;
  onOpenSettings?: () => void;
  disabled?: boolean;
  context?: string;
};

// The engine chips of a top bar: FFmpeg (only when missing), then the engine's readiness.
export function AsrTopStatusChips({ presentation, onOpenSettings, disabled, context }: AsrTopStatusChipsProps) {
  const title = (base: string) => [base, context, onOpenSettings ? "打开本机 ASR 配置" : undefined].filter(Boolean).join(" · ");
  return (
    <>
      {presentation.ffmpegChipOk ? null : (
        <TopBarStatusIndicator label="FFmpeg" tone="error" title={title(presentation.ffmpegChipTitle)} onClick={onOpenSettings} disabled={disabled} />
      )}
      <TopBarStatusIndicator label={presentation.chipLabel} tone={presentation.tone} title={title(presentation.chipTitle)} onClick={onOpenSettings} disabled={disabled} />
    </>
  );
}
