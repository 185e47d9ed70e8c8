// The start dialog of a transcription: the source, what the run will overwrite, the vocabulary
// lines that travel with it and the confirm button.
import { readSelectedSttOnlineProviderId } from "../../services/stt/sttOnlineProviderContract";
import { transcribeSourceExplanation, type TranscribeSource } from "../../services/transcribe/transcribeSource";
import { CONTROL_BTN_LINK, CONTROL_BTN_PRIMARY_COMPACT, CONTROL_BTN_SECONDARY_COMPACT } from "../../services/theme/styleConstants";
import { CompactFloatingDialog } from "../panel/CompactFloatingDialog";
import { TranscribeSourceSwitch } from "./TranscribeSourceSwitch";

export type AutoTranscribeStartDialogProps = {
  open: boolean;
  busy: boolean;
  modelPrepareBusy: boolean;
  source: TranscribeSource;
  onlineReady: boolean;
  onSourceChange: (source: TranscribeSource) => void;
  hasExistingText: boolean;
  segmentCount: number;
  // The language of a local run, shown with the local source.
  localLanguageLine?: string;
  vocabularyLines: readonly string[];
  showGlossaryLink: boolean;
  onOpenGlossary?: () => void;
  onCancel: () => void;
  onConfirm: () => void;
};

export function confirmTranscribeLabel(busy: boolean, hasExistingText: boolean): string {
  if (busy) return "转写中…";
  return hasExistingText ? "覆盖并开始转录" : "开始转录";
}

export function AutoTranscribeStartDialog(p: AutoTranscribeStartDialogProps) {
  const confirmDisabled = p.busy || (p.source === "online" && !p.onlineReady) || (p.source === "local" && p.modelPrepareBusy);
  const close = () => {
    if (!p.busy) p.onCancel();
  };
  return (
    <CompactFloatingDialog
      id="auto-transcribe-start-v1"
      title="自动转录"
      open={p.open && !p.busy}
      onClose={close}
      fallbackHeight={200}
      defaultWidth={420}
      bounds={{ minWidth: 320, minHeight: 160, maxWidth: 480 }}
      fit="autoFit"
      footer={
        <>
          <button type="button" className={CONTROL_BTN_SECONDARY_COMPACT} disabled={p.busy} onClick={close}>
            取消
          </button>
          <button type="button" className={CONTROL_BTN_PRIMARY_COMPACT} disabled={confirmDisabled} onClick={p.onConfirm}>
            {confirmTranscribeLabel(p.busy, p.hasExistingText)}
          </button>
        </>
      }
    >
      <div className="transcribe-start-body">
        <TranscribeSourceSwitch source={p.source} onlineReady={p.onlineReady} disabled={p.busy} compact onChange={p.onSourceChange} />
        <p className="transcribe-start-primary">{p.hasExistingText ? `覆盖 ${p.segmentCount} 条语段并重新转写` : "识别当前音频并写入语段"}</p>
        <p className="transcribe-start-meta">{transcribeSourceExplanation(p.source, p.onlineReady, readSelectedSttOnlineProviderId())}</p>
        {p.source === "local" && p.localLanguageLine ? <p className="transcribe-start-meta">{p.localLanguageLine}</p> : null}
        {p.hasExistingText ? <p className="transcribe-start-warning">未保存的手改会丢失，建议先保存或导出。</p> : null}
        {p.vocabularyLines.length > 0 ? (
          <section className="transcribe-start-vocabulary" aria-label="术语偏置">
            <h3 className="transcribe-start-section-title">术语偏置</h3>
            {p.vocabularyLines.map((line) => (
              <p key={line} className="transcribe-start-meta">
                {line}
              </p>
            ))}
            {p.showGlossaryLink && p.onOpenGlossary ? (
              <button type="button" className={CONTROL_BTN_LINK} disabled={p.busy} onClick={p.onOpenGlossary}>
                前往词表…
              </button>
            ) : null}
          </section>
        ) : null}
      </div>
    </CompactFloatingDialog>
  );
}
