// The top bar's status chips for the source of the next transcription: the online chip (with the
// engine chips for reference) when it goes online, otherwise the engine chips.
import { useMemo } from "react";
import type { AsrEnvPresentation } from "../../services/asr/asrEnvPresentation";
import { buildOnlineSttEnvPresentation, isOnlineTranscribeReady } from "../../services/stt/sttOnlineProviderContract";
import { resolveEffectiveTranscribeSource, type TranscribeSource } from "../../services/transcribe/transcribeSource";
import { AsrTopStatusChips } from "../envLocalAsr/AsrTopStatusChips";
import { TopBarStatusIndicator } from "../widgets/TopBarStatusIndicator";

export type TranscribeTopStatusChipsProps = {
  source: TranscribeSource;
  presentation: AsrEnvPresentation;
  onlineRefresh: number;
  onOpenAsrSettings?: () => void;
  onOpenOnlineSettings?: () => void;
  disabled?: boolean;
  hideWhenReady?: boolean;
};

export function TranscribeTopStatusChips(p: TranscribeTopStatusChipsProps) {
  const online = useMemo(() => ({ ready: isOnlineTranscribeReady(), view: buildOnlineSttEnvPresentation() }), [p.onlineRefresh]);
  const engineReady = p.presentation.chipOk && p.presentation.ffmpegChipOk;
  if (resolveEffectiveTranscribeSource(p.source, online.ready) === "online") {
    return (
      <>
        {p.hideWhenReady && online.view.chipOk ? null : (
          <TopBarStatusIndicator
            label={online.view.chipLabel}
            tone={online.view.tone}
            title={`${online.view.chipTitle} · 打开在线 STT 配置`}
            onClick={p.onOpenOnlineSettings ?? p.onOpenAsrSettings}
            disabled={p.disabled}
          />
        )}
        {p.onOpenAsrSettings && !(p.hideWhenReady && engineReady) ? (
          <AsrTopStatusChips presentation={p.presentation} onOpenSettings={p.onOpenAsrSettings} disabled={p.disabled} context="当前转写走在线 STT，本机 ASR 供参考" />
        ) : null}
      </>
    );
  }
  if (!p.onOpenAsrSettings || (p.hideWhenReady && engineReady)) return null;
  return <AsrTopStatusChips presentation={p.presentation} onOpenSettings={p.onOpenAsrSettings} disabled={p.disabled} />;
}
