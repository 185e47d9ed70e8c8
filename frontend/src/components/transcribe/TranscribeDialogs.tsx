// The transcription's views in the workspace: the banners and progress card, the start dialog,
// the batch dialog and the dialog that holds back leaving during a run.
import type { ProjectControllerApi } from "../../controllers/useProjectController";
import { localRecognitionLanguageLine } from "../../services/asr/localAsrModelCatalog";
import { transcribeStoppingLabel } from "../../services/transcribe/transcribePreview";
import { shouldShowGlossaryLink } from "../../services/transcribe/transcribeSource";
import { AutoTranscribeStartDialog } from "./AutoTranscribeStartDialog";
import { BatchTranscribeQueueDialog } from "./BatchTranscribeQueueDialog";
import { TranscribeNavBlockDialog } from "./TranscribeNavBlockDialog";
import { TranscribeWorkspaceBanners } from "./TranscribeWorkspaceBanners";

export type TranscribeDialogsSource = Pick<
  ProjectControllerApi,
  | "busy"
  | "busyReason"
  | "current"
  | "currentFileId"
  | "error"
  | "setError"
  | "transcribeFailureDiag"
  | "setTranscribeFailureDiag"
  | "transcribeProgress"
  | "transcribePreviewWarning"
  | "transcribeSource"
  | "setTranscribeSource"
  | "onlineTranscribeReady"
  | "transcribeVocabularyPreflightLines"
  | "transcribeCancelling"
  | "cancelTranscribe"
  | "cancelBatchTranscribe"
  | "transcribeStartDialogOpen"
  | "transcribeStartHasExistingText"
  | "overwriteSegmentCount"
  | "prepareModelBusy"
  | "localAsrModelCatalog"
  | "asrKnownCaps"
  | "cancelTranscribeStart"
  | "confirmTranscribeStart"
  | "batchQueueOpen"
  | "batchTranscribeRunning"
  | "batchQueueItems"
  | "closeBatchQueueDialog"
  | "transcribeNavBlockOpen"
  | "transcribeNavBlockStopping"
  | "cancelTranscribeNavBlock"
  | "confirmTranscribeNavBlock"
>;

export function TranscribeDialogs({ c, onOpenLocalAsr, onOpenGlossary }: { c: TranscribeDialogsSource; onOpenLocalAsr?: () => void; onOpenGlossary?: () => void }) {
  const batch = c.busyReason === "batch_transcribe";
  return (
    <>
      <TranscribeWorkspaceBanners
        diag={c.transcribeFailureDiag}
        error={c.error}
        busy={c.busy}
        busyReason={c.busyReason}
        progress={c.transcribeProgress}
        previewWarning={c.transcribePreviewWarning}
        source={c.transcribeSource}
        mediaDurationSec={batch ? null : c.current?.files.find((f) => f.id === c.currentFileId)?.duration_sec}
        vocabularyLines={c.transcribeVocabularyPreflightLines}
        cancelling={c.transcribeCancelling}
        onStop={() => void (batch ? c.cancelBatchTranscribe() : c.cancelTranscribe())}
        onDismiss={() => {
          c.setTranscribeFailureDiag(null);
          c.setError("");
        }}
        onOpenEnvironment={onOpenLocalAsr}
      />
      <AutoTranscribeStartDialog
        open={c.transcribeStartDialogOpen}
        busy={c.busy}
        modelPrepareBusy={c.prepareModelBusy}
        source={c.transcribeSource}
        onlineReady={c.onlineTranscribeReady}
        onSourceChange={c.setTranscribeSource}
        hasExistingText={c.transcribeStartHasExistingText}
        segmentCount={c.overwriteSegmentCount}
        localLanguageLine={localRecognitionLanguageLine(c.localAsrModelCatalog.recognitionLanguage, c.asrKnownCaps?.recognition_languages)}
        vocabularyLines={c.transcribeVocabularyPreflightLines}
        showGlossaryLink={shouldShowGlossaryLink(c.transcribeVocabularyPreflightLines)}
        onOpenGlossary={
          onOpenGlossary &&
          (() => {
            c.cancelTranscribeStart();
            onOpenGlossary();
          })
        }
        onCancel={c.cancelTranscribeStart}
        onConfirm={() => void c.confirmTranscribeStart()}
      />
      <BatchTranscribeQueueDialog
        open={c.batchQueueOpen}
        running={c.batchTranscribeRunning}
        items={c.batchQueueItems}
        progress={c.transcribeProgress}
        onStop={() => void c.cancelBatchTranscribe()}
        onClose={c.closeBatchQueueDialog}
      />
      <TranscribeNavBlockDialog
        open={c.transcribeNavBlockOpen}
        mode={batch ? "batch" : "single"}
        stopping={c.transcribeNavBlockStopping}
        stoppingLabel={transcribeStoppingLabel(c.transcribeSource)}
        onStay={c.cancelTranscribeNavBlock}
        onStop={c.confirmTranscribeNavBlock}
      />
    </>
  );
}
