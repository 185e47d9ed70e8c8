// The editor's two text-tool panels bound to their controllers: find and replace, and the
// rule-correction preview.
import type { CorrectionRulesController } from "../../controllers/useCorrectionRulesController";
import type { FindReplaceController } from "../../controllers/useFindReplaceController";
import type { WorkbenchTextTools } from "./EditorWorkbenchToolbar";
import { CorrectionRulesPreviewDialog } from "./CorrectionRulesPreviewDialog";
import { FindReplaceDialog } from "./FindReplaceDialog";

export type EditorTextToolsSource = FindReplaceController & CorrectionRulesController & { busy: boolean };

export function workbenchTextTools(c: EditorTextToolsSource): WorkbenchTextTools {
  return {
    correctionRulesPhase: c.correctionRulesDialog.phase,
    canApplyCorrectionRules: c.canApplyCorrectionRules,
    correctionRulesBlockReason: c.correctionRulesBlockReason,
    openCorrectionRulesManual: () => void c.openCorrectionRulesManual(),
    findReplacePhase: c.findReplaceDialog.phase,
    canFindReplace: c.canFindReplace,
    findReplaceBlockReason: c.findReplaceBlockReason,
    openFindReplace: (text) => c.openFindReplace(text),
  };
}

// The highlight the editor shows: the active match, else the focused rule change.
export const editorTextToolHighlight = (c: EditorTextToolsSource) => c.findReplaceEditorHighlight ?? c.correctionRulesEditorHighlight;

export function EditorTextToolDialogs({ c }: { c: EditorTextToolsSource }) {
  return (
    <>
      <FindReplaceDialog
        state={c.findReplaceDialog}
        busy={c.busy}
        onClose={c.closeFindReplace}
        onFindChange={c.setFindReplaceFindText}
        onReplaceChange={c.setFindReplaceReplaceText}
        onRunSearch={c.findReplaceRunSearch}
        onSelectMatch={c.findReplaceSelectMatch}
        onPrev={c.findReplaceGoPrev}
        onNext={c.findReplaceGoNext}
        onReplaceCurrent={c.findReplaceCurrent}
        onReplaceAndNext={c.findReplaceReplaceAndNext}
        onRequestReplaceAll={c.findReplaceRequestReplaceAll}
        onConfirmReplaceAll={() => void c.findReplaceConfirmReplaceAll()}
        onCancelReplaceAllPreview={c.findReplaceCancelReplaceAllPreview}
      />
      <CorrectionRulesPreviewDialog
        state={c.correctionRulesDialog}
        busy={c.busy}
        stableConflictMessage={c.correctionRulesStableConflictMessage}
        previewFocusSegmentIdx={c.correctionRulesPreviewFocusIdx}
        onCancel={c.cancelCorrectionRules}
        onConfirm={() => void c.confirmCorrectionRulesWriteback()}
        onCloseEmpty={c.closeCorrectionRulesEmpty}
        onToggleSegment={c.toggleCorrectionRulesSegment}
        onFocusSegment={c.focusCorrectionRulesPreviewSegment}
      />
    </>
  );
}
