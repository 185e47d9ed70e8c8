// The export dialogs of the workspace, driven by the export controller: the finalisation wizard,
// the delivery dialog, the bundle scope dialog and the bundle name-conflict dialog.
import { useEffect } from "react";
import type { ExportController } from "../../controllers/useExportController";
import type { ProjectControllerApi } from "../../controllers/useProjectController";
import { countFrozenSegments, segmentsForDeliveryExport } from "../../services/exchange/deliveryExportFormat";
import { registerDeliveryModeTranscribeAction } from "../../services/exchange/deliveryFinalChecklist";
import { syncOnboardingExport } from "../../services/onboarding/onboardingAutoSync";
import { BundleImportNameConflictDialog } from "./BundleImportNameConflictDialog";
import { DeliveryExportDialog } from "./DeliveryExportDialog";
import { DeliveryModeWizard } from "./DeliveryModeWizard";
import { ExportBundleScopeDialog } from "./ExportBundleScopeDialog";

export type BundleDialogsSource = Pick<
  ExportController,
  | "exportBundleScopeOpen"
  | "exportBundleScope"
  | "canExportCurrentProjectBundle"
  | "setExportBundleScope"
  | "closeExportBundleScope"
  | "confirmExportBundleScope"
  | "bundleImportConflictPending"
  | "bundleImportConflictDrafts"
  | "setBundleImportConflictDraft"
  | "applyAllBundleImportOverwrite"
  | "applyAllBundleImportRename"
  | "cancelBundleImportConflict"
  | "confirmBundleImportConflict"
>;

// The export scope and the import conflict dialogs of the bundle operations.
export function BundleDialogs({ c, busy }: { c: BundleDialogsSource; busy: boolean }) {
  return (
    <>
      <ExportBundleScopeDialog
        open={c.exportBundleScopeOpen}
        busy={busy}
        scope={c.exportBundleScope}
        canExportCurrentProject={c.canExportCurrentProjectBundle}
        onScopeChange={c.setExportBundleScope}
        onCancel={c.closeExportBundleScope}
        onConfirm={() => void c.confirmExportBundleScope()}
      />
      <BundleImportNameConflictDialog
        preview={c.bundleImportConflictPending}
        drafts={c.bundleImportConflictDrafts}
        busy={busy}
        onEdit={c.setBundleImportConflictDraft}
        onOverwriteAll={c.applyAllBundleImportOverwrite}
        onRenameAll={c.applyAllBundleImportRename}
        onCancel={c.cancelBundleImportConflict}
        onConfirm={() => void c.confirmBundleImportConflict()}
      />
    </>
  );
}

export type ExportDialogsSource = Pick<
  ProjectControllerApi,
  | "busy"
  | "current"
  | "getCurrentSegmentsSnapshot"
  | "deliveryModeOpen"
  | "openDeliveryMode"
  | "closeDeliveryMode"
  | "continueToDeliveryExport"
  | "deliveryExportOpen"
  | "openDeliveryExport"
  | "closeDeliveryExport"
  | "exportDeliveryDocx"
  | "canApplyCorrectionRules"
  | "correctionRulesBlockReason"
  | "requestPostTranscribeProcessing"
  | "stageB"
> &
  BundleDialogsSource;

// The finalisation wizard, the delivery dialog and the bundle dialogs, with the wizard's way into
// rule correction and smart revision.
export function ExportDialogs({ c, onOpenLlmSettings }: { c: ExportDialogsSource; onOpenLlmSettings: () => void }) {
  const { openDeliveryMode } = c;
  useEffect(() => {
    registerDeliveryModeTranscribeAction(() => {
      syncOnboardingExport();
      openDeliveryMode();
    });
    return () => registerDeliveryModeTranscribeAction(null);
  }, [openDeliveryMode]);
  const segments = c.deliveryModeOpen || c.deliveryExportOpen ? c.getCurrentSegmentsSnapshot() : [];
  return (
    <>
      <DeliveryModeWizard
        open={c.deliveryModeOpen}
        busy={c.busy}
        projectName={c.current?.name ?? ""}
        project={c.current}
        segments={segments}
        ruleCorrection={{ available: c.canApplyCorrectionRules, blockReason: c.correctionRulesBlockReason, open: () => void c.requestPostTranscribeProcessing() }}
        smartRevision={{ available: c.stageB.postTranscribeStageBBlockReason === undefined, blockReason: c.stageB.postTranscribeStageBBlockReason, open: c.stageB.offer }}
        onClose={c.closeDeliveryMode}
        onContinue={() => {
          syncOnboardingExport();
          c.continueToDeliveryExport(c.openDeliveryExport);
        }}
      />
      <DeliveryExportDialog
        open={c.deliveryExportOpen}
        busy={c.busy}
        project={c.current}
        segments={segmentsForDeliveryExport(segments)}
        frozenCount={countFrozenSegments(segments)}
        onClose={c.closeDeliveryExport}
        onOpenLlmSettings={onOpenLlmSettings}
        onExport={(request) => {
          c.closeDeliveryExport();
          syncOnboardingExport();
          void c.exportDeliveryDocx(request);
        }}
      />
      <BundleDialogs c={c} busy={c.busy} />
    </>
  );
}
