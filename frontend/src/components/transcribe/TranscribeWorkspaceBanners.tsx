// What the workspace shows of a transcription: the failure banner with the last run's diagnosis,
// and while a run or a batch is under way the floating progress card with its stop button.
import { IconAlertTriangle } from "@tabler/icons-react";
import { useEffect, useState } from "react";
import { createPortal } from "react-dom";
import { ICON_SIZE, ICON_STROKE } from "../../config/productIcons";
import type { TranscribeTimelineSnapshot } from "../../ipc/projectTranscribeApi";
import { isTranscribeBusyReason } from "../../services/asr/transcribeBusy";
import { transcribeBusyCopy, transcribeStoppingLabel, type TranscribeProgress } from "../../services/transcribe/transcribePreview";
import {
  formatTranscribeDiagSummary,
  shouldShowTranscribeEnvAction,
  transcribeFailureBannerTitle,
} from "../../services/transcribe/transcribeResultHints";
import type { TranscribeSource } from "../../services/transcribe/transcribeSource";
import { CONTROL_BTN_SECONDARY_COMPACT, CONTROL_BTN_DANGER_COMPACT } from "../../services/theme/styleConstants";
import { BlockingProgressCard } from "./BlockingProgressCard";
import { useTranscribeProgressSlot } from "../../services/transcribe/transcribeProgressSlot";

const ELAPSED_TICK_MS = 500;

// Seconds since `busy` turned on, counted every 500 ms; 0 while idle.
export function useBusyElapsedSec(busy: boolean): number {
  const [startedAt, setStartedAt] = useState<number | null>(null);
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!busy) {
      setStartedAt(null);
      return;
    }
    setStartedAt(Date.now());
    setNow(Date.now());
    const timer = setInterval(() => setNow(Date.now()), ELAPSED_TICK_MS);
    return () => clearInterval(timer);
  }, [busy]);
  return startedAt === null ? 0 : Math.max(0, Math.floor((now - startedAt) / 1000));
}

export type TranscribeDiagBannerProps = {
  diag: TranscribeTimelineSnapshot;
  error: string;
  onDismiss: () => void;
  onOpenEnvironment?: () => void;
};

export function TranscribeDiagBanner({ diag, error, onDismiss, onOpenEnvironment }: TranscribeDiagBannerProps) {
  return (
    <section className="transcribe-diag-banner" role="alert">
      <IconAlertTriangle size={ICON_SIZE.md} stroke={ICON_STROKE} aria-hidden="true" />
      <div className="transcribe-diag-banner-text">
        <p className="transcribe-diag-banner-title">{transcribeFailureBannerTitle(diag)}</p>
        {error.trim() !== "" ? <p className="transcribe-diag-banner-line">{error}</p> : null}
        {formatTranscribeDiagSummary(diag).map((line) => (
          <p key={line} className="transcribe-diag-banner-line">
            {line}
          </p>
        ))}
      </div>
      <div className="transcribe-diag-banner-actions">
        {shouldShowTranscribeEnvAction(diag) && onOpenEnvironment ? (
          <button type="button" className={CONTROL_BTN_DANGER_COMPACT} onClick={onOpenEnvironment}>
            打开环境 → 本机 ASR
          </button>
        ) : null}
        <button type="button" className={CONTROL_BTN_SECONDARY_COMPACT} onClick={onDismiss}>
          关闭
        </button>
      </div>
    </section>
  );
}

export type TranscribeWorkspaceBannersProps = {
  diag: TranscribeTimelineSnapshot | null;
  error: string;
  busy: boolean;
  busyReason: string | null;
  progress: TranscribeProgress | null;
  previewWarning?: string | null;
  source: TranscribeSource;
  // Length of the recording a single run transcribes; none during a batch.
  mediaDurationSec?: number | null;
  vocabularyLines: readonly string[];
  cancelling: boolean;
  onStop: () => void;
  onDismiss: () => void;
  onOpenEnvironment?: () => void;
};

export function TranscribeWorkspaceBanners(p: TranscribeWorkspaceBannersProps) {
  const running = p.busy && isTranscribeBusyReason(p.busyReason as never);
  const elapsedSec = useBusyElapsedSec(running);
  const copy = transcribeBusyCopy(p.source, p.progress, elapsedSec, p.mediaDurationSec);
  const slot = useTranscribeProgressSlot();
  // In the editor the card takes its place above the list; elsewhere it floats.
  const card = running ? (
    <BlockingProgressCard
      variant={slot ? "docked" : "banner"}
      density="compact"
      title={copy.title}
      lead={copy.lead}
      detail={copy.detail}
      progressValue={copy.progressValue}
      warning={p.previewWarning ?? undefined}
      elapsedSec={elapsedSec}
      vocabularyLines={p.vocabularyLines}
      onStop={p.onStop}
      stopping={p.cancelling}
      stoppingLabel={transcribeStoppingLabel(p.source)}
    />
  ) : null;
  return (
    <>
      {p.diag ? <TranscribeDiagBanner diag={p.diag} error={p.error} onDismiss={p.onDismiss} onOpenEnvironment={p.onOpenEnvironment} /> : null}
      {card && slot ? createPortal(card, slot) : card}
    </>
  );
}
